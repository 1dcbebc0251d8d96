// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QImage>
#include <QMargins>
#include <QPointer>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace folvia::ui {

// The frosted floating surface of dialogs, menus and floating windows: what
// lies behind it is shown blurred under a translucent fill, clipped to a
// rounded shape, with an optional border. Size limits are the widget's own
// (setFixedSize, setMinimumSize, setMaximumSize). The panel cannot draw
// outside its own rectangle, so the layer holding it paints its shadow with
// paintShadow.
class GlassPanel : public QWidget {
    Q_OBJECT
public:
    explicit GlassPanel(QWidget *parent = nullptr);

    // The content; the panel takes ownership. A new child replaces the old.
    void setChild(QWidget *child);
    QWidget *child() const { return m_child; }
    void setPadding(QMargins padding);
    void setBorderRadius(qreal radius);
    qreal borderRadius() const { return m_radius; }
    // Absent: the palette's "floatingWindowBorder".
    void setBorderColor(std::optional<QColor> colour);
    void setShowBorder(bool show);
    bool showsBorder() const { return m_showBorder; }

    // Takes a fresh picture of what lies behind the panel (it does so itself
    // when shown, moved or resized).
    void refreshBackdrop();
    const QImage &backdrop() const { return m_backdrop; }
    // While the panel follows the pointer (a drag moving or resizing it),
    // its backdrop is kept as it was and not retaken per step: a fresh one
    // costs a blur of everything behind the panel. Ending the live phase
    // takes a fresh picture, so a settled panel looks as it always does.
    void setLiveGeometry(bool live);
    bool hasLiveGeometry() const { return m_live; }

    // A panel lying wholly on an opaque surface of its parent has nothing
    // behind it to blur: the fill shows that surface as it is, so no picture
    // is taken (a window-wide paint and a blur at every showing).
    void setOverOpaqueSurface(bool opaque);

    // The panel's shadow, for the layer below it: box is the panel's geometry
    // in the painter's coordinates.
    static void paintShadow(QPainter &painter, const QRectF &box, qreal radius);

    static constexpr qreal kDefaultRadius = 12.0;
    static constexpr qreal kBackdropSigma = 10.0;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void scheduleBackdrop();

    QVBoxLayout *m_layout;
    QPointer<QWidget> m_child;
    qreal m_radius = kDefaultRadius;
    std::optional<QColor> m_borderColour;
    bool m_showBorder = false;
    QImage m_backdrop;
    // Where the backdrop's top left lies in the panel: only the part of the
    // panel inside its window is pictured.
    QPoint m_backdropOffset;
    bool m_backdropPending = false;
    bool m_live = false;
    bool m_overOpaque = false;
};

} // namespace folvia::ui
