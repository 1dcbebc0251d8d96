// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QPushButton>
#include <QString>

#include "control_style.h"

#include <ui/theme/control_face.h>

#include <functional>
#include <optional>

namespace folvia::ui {

// The one button of the program: a rounded, gradient-filled box with its
// label centred in it. Without a fill colour it is the blue primary button.
// A stock push button that the program's style draws from its face; it takes
// focus by Tab and click, presses on Space and Return, and its label is its
// accessible name. Colours are fixed or palette keys read at paint time, so
// the button follows theme changes without being rebuilt.
class ThemedButton : public QPushButton, public StyledControl {
    Q_OBJECT
public:
    explicit ThemedButton(const QString &label = QString(), QWidget *parent = nullptr);

    // The press action; the button is enabled exactly while one is set. Callers
    // that connect clicked() instead keep the button enabled themselves.
    void setOnPressed(std::function<void()> onPressed);
    bool hasOnPressed() const { return static_cast<bool>(m_onPressed); }

    void setColor(std::optional<QColor> color);
    // A fill colour taken from the current palette at paint time.
    void setColorKey(QString key, QColor fallback);
    std::optional<QColor> color() const;
    void setDisabledColor(std::optional<QColor> color);
    // Drawn over the fill while pressed, in place of the light black layer.
    void setPressedColor(std::optional<QColor> color);
    // A neutral black border instead of the blue one.
    void setSecondary(bool secondary);
    bool isSecondary() const { return m_face.neutralBorder; }
    void setLabelColor(QColor color);
    void setLabelColorKey(QString key, QColor fallback);
    QColor labelColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    ControlFace controlFace() const override { return m_face; }

    static constexpr int kMinimumWidth = 60;
    static constexpr int kMinimumHeight = 18;
    static constexpr qreal kRadius = 5.0;

private:
    std::function<void()> m_onPressed;
    ControlFace m_face;
};

// The three button variants. Without an action the button is disabled (drawn
// at half strength, takes no clicks). The overloads without an action give an
// enabled button for callers that connect clicked().
ThemedButton *primaryButton(const QString &label, std::function<void()> onPressed, QWidget *parent = nullptr);
ThemedButton *secondaryButton(const QString &label, std::function<void()> onPressed, QWidget *parent = nullptr);
ThemedButton *dangerButton(const QString &label, std::function<void()> onPressed, QWidget *parent = nullptr);
ThemedButton *primaryButton(const QString &label, QWidget *parent = nullptr);
ThemedButton *secondaryButton(const QString &label, QWidget *parent = nullptr);
ThemedButton *dangerButton(const QString &label, QWidget *parent = nullptr);

} // namespace folvia::ui
