// SPDX-License-Identifier: MIT
#pragma once

#include <ui/theme/themed_color.h>

#include <QColor>
#include <QTimer>
#include <QWidget>

namespace folvia::ui {

// An indeterminate progress ring: an arc that turns while the widget is shown.
// It animates only while visible. With FOLVIA_FREEZE_ANIMATIONS set in the
// environment it stands still, so screenshots are reproducible.
class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(QWidget *parent = nullptr);

    // A palette key is read at each paint, so the ring follows the theme.
    void setColor(ThemedColor colour);
    void setColor(QColor colour) { setColor(ThemedColor(colour)); }
    QColor color() const { return m_colour.resolve(); }
    void setStrokeWidth(qreal width);
    qreal strokeWidth() const { return m_strokeWidth; }
    // The side of the square it asks for.
    void setDiameter(int diameter);

    bool isAnimating() const { return m_timer.isActive(); }

    QSize sizeHint() const override { return QSize(m_diameter, m_diameter); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QTimer m_timer;
    ThemedColor m_colour;
    qreal m_strokeWidth = 2.0;
    int m_diameter = 16;
    int m_angle = 0;
};

} // namespace folvia::ui
