// SPDX-License-Identifier: MIT
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QVariantAnimation>

class QGraphicsDropShadowEffect;

namespace folvia::ui {

// One button of the table toolbar, 40 high: an icon in its accent colour and
// a label, framed in the accent colour while hovered (or while active, as
// SYNC while it syncs). The filled style is ADD COLUMN's purple gradient
// with a white icon and label, which rises slightly and glows purple while
// hovered. Every change of look eases over 300 ms; when the hovered flag
// changes, the icon swaps with a scale transition (the old one shrinking
// away while the new one grows in). Where the toolbar has no room, the
// button is compact: its icon alone in a 40 by 40 square, with its label as
// the tooltip. The label is its accessible name either way.
class ToolbarButton : public QAbstractButton {
    Q_OBJECT
public:
    ToolbarButton(QString glyph, const QString &label, QColor accent, QWidget *parent = nullptr);

    void setGlyph(QString glyph);
    void setFilled(bool filled);
    void setActive(bool active);
    // Turns the icon (degrees), for SYNC's spinner.
    void setIconAngle(qreal degrees);
    void setCompact(bool compact);
    bool isCompact() const { return m_compact; }
    // The width with the label, whether or not the button is compact now.
    int labelledWidth() const;
    static constexpr int compactWidth() { return 40; }

    QSize sizeHint() const override;

    bool isHovered() const { return m_hovered; }
    // How far the hovered look has come (0 to 1), and the icon swap.
    qreal hoverProgress() const { return m_hoverProgress; }
    qreal iconSwapProgress() const { return m_iconSwap; }
    bool isAnimating() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void setHovered(bool hovered);
    void applyGlow();

    QString m_glyph;
    QColor m_accent;
    bool m_filled = false;
    bool m_active = false;
    bool m_compact = false;
    bool m_hovered = false;
    qreal m_angle = 0;
    qreal m_hoverProgress = 0;
    qreal m_activeProgress = 0;
    qreal m_iconSwap = 1;
    QVariantAnimation m_hoverAnimation;
    QVariantAnimation m_activeAnimation;
    QVariantAnimation m_iconAnimation;
    QGraphicsDropShadowEffect *m_glow = nullptr;
};

} // namespace folvia::ui
