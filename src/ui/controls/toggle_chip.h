// SPDX-License-Identifier: MIT
#pragma once

#include <QAbstractButton>
#include <QColor>

#include <functional>

namespace folvia::ui {

// A small icon chip in the caller's colour; the caller passes the on or off
// colour, so the chip itself holds no choice. Stronger while hovered.
class ToggleChip : public QAbstractButton {
    Q_OBJECT
public:
    ToggleChip(QString glyph, QColor colour, QString tooltip, std::function<void()> onTap, QWidget *parent = nullptr);

    void setColor(QColor colour);
    QColor color() const { return m_colour; }
    void setGlyph(QString glyph);
    void setPadding(int padding);
    bool isHovered() const { return m_hovered; }

    QSize sizeHint() const override;

    static constexpr int kIconSize = 15;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QString m_glyph;
    QColor m_colour;
    std::function<void()> m_onTap;
    int m_padding = 4;
    bool m_hovered = false;
};

} // namespace folvia::ui
