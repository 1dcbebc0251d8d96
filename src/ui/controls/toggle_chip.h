// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QToolButton>

#include <ui/theme/control_face.h>

#include <functional>

namespace folvia::ui {

// A small icon chip in the caller's colour; the caller passes the on or off
// colour, so the chip itself holds no choice. Stronger while hovered. A
// stock tool button the program's style draws; its tooltip is its
// accessible name.
class ToggleChip : public QToolButton, public StyledControl {
    Q_OBJECT
public:
    ToggleChip(QString glyph, QColor colour, QString tooltip, std::function<void()> onTap, QWidget *parent = nullptr);

    void setColor(QColor colour);
    QColor color() const { return m_face.fill->resolve(); }
    void setGlyph(QString glyph);
    void setPadding(int padding);
    bool isHovered() const { return m_hovered; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    ControlFace controlFace() const override { return m_face; }

    static constexpr int kIconSize = 15;

protected:
    bool event(QEvent *event) override;

private:
    ControlFace m_face;
    std::function<void()> m_onTap;
    int m_padding = 4;
    bool m_hovered = false;
};

} // namespace folvia::ui
