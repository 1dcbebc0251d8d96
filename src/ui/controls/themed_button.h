// SPDX-License-Identifier: MIT
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>

#include "control_style.h"

#include <functional>
#include <optional>

namespace folvia::ui {

// The one button of the program: a rounded, gradient-filled box with its
// label centred in it. Without a fill colour it is the blue primary button.
// The label colour is either a fixed colour or a palette key read at paint
// time, so the button follows theme changes without being rebuilt.
class ThemedButton : public QAbstractButton {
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
    bool isSecondary() const { return m_secondary; }
    void setLabelColor(QColor color);
    void setLabelColorKey(QString key, QColor fallback);
    QColor labelColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    static constexpr int kMinimumWidth = 60;
    static constexpr int kMinimumHeight = 18;
    static constexpr qreal kRadius = 5.0;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRect labelRect() const;

    std::function<void()> m_onPressed;
    std::optional<ThemedColor> m_color;
    std::optional<QColor> m_disabledColor;
    std::optional<QColor> m_pressedColor;
    bool m_secondary = false;
    ThemedColor m_labelColor{QColor(Qt::white)};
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

// The fixed colours of the variants.
inline constexpr QRgb kPrimaryGradientTop = 0xFF277DFF;    // (39, 125, 255)
inline constexpr QRgb kPrimaryGradientBottom = 0xFF0165FF; // (1, 101, 255)
inline constexpr QRgb kButtonBorderBlue = 0xFF0067FF;      // (0, 103, 255)
inline constexpr QRgb kDangerRed = 0xFFFF3B30;             // (255, 59, 48)

} // namespace folvia::ui
