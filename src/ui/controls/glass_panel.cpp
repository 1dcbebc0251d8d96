// SPDX-License-Identifier: MIT
#include "glass_panel.h"

#include "backdrop_blur.h"
#include "control_style.h"

#include <ui/theme/theme_look.h>

#include <QEvent>
#include <QMetaObject>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace folvia::ui {

GlassPanel::GlassPanel(QWidget *parent) : QWidget(parent), m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    setAttribute(Qt::WA_StyledBackground, false);
    // The backdrop is a picture of what lies beneath in the old colours.
    followTheme(this, [this] { scheduleBackdrop(); });
}

void GlassPanel::setChild(QWidget *child)
{
    if (m_child == child)
        return;
    if (m_child)
        m_child->deleteLater();
    m_child = child;
    if (child)
        m_layout->addWidget(child);
}

void GlassPanel::setPadding(QMargins padding)
{
    m_layout->setContentsMargins(padding);
}

void GlassPanel::setBorderRadius(qreal radius)
{
    m_radius = radius;
    update();
}

void GlassPanel::setBorderColor(std::optional<QColor> colour)
{
    m_borderColour = colour;
    update();
}

void GlassPanel::setShowBorder(bool show)
{
    m_showBorder = show;
    update();
}

void GlassPanel::paintShadow(QPainter &painter, const QRectF &box, qreal radius)
{
    paintRoundedShadow(painter, box, radius, paletteColor(u"floatingWindowShadow", Qt::transparent), QPointF(0, 8), 24,
                       2);
}

void GlassPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A dialog places the frame around its panel, not the panel itself: the
    // backdrop must follow every ancestor that moves or resizes, or it stays
    // the picture of where the panel was.
    for (QWidget *ancestor = parentWidget(); ancestor && !ancestor->isWindow(); ancestor = ancestor->parentWidget())
        ancestor->installEventFilter(this);
    scheduleBackdrop();
}

bool GlassPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize)
        scheduleBackdrop();
    return QWidget::eventFilter(watched, event);
}

void GlassPanel::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    scheduleBackdrop();
}

void GlassPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    scheduleBackdrop();
}

void GlassPanel::setLiveGeometry(bool live)
{
    if (m_live == live)
        return;
    m_live = live;
    if (!live)
        scheduleBackdrop();
}

void GlassPanel::setOverOpaqueSurface(bool opaque)
{
    m_overOpaque = opaque;
    if (opaque)
        m_backdrop = QImage();
    update();
}

void GlassPanel::scheduleBackdrop()
{
    if (m_live || m_overOpaque)
        return;
    // A picture per event-loop turn at most: opening a dialog moves and
    // resizes its panel several times.
    if (m_backdropPending)
        return;
    m_backdropPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_backdropPending = false;
            if (isVisible() && !m_live)
                refreshBackdrop();
        },
        Qt::QueuedConnection);
}

void GlassPanel::refreshBackdrop()
{
    QWidget *top = window();
    if (top == this || m_overOpaque) {
        m_backdrop = QImage();
        return;
    }
    // What lies outside the window is never shown, so it is neither
    // pictured nor blurred: a panel taller than its window costs no more
    // than one that fits.
    const QRect area = QRect(mapTo(top, QPoint(0, 0)), size()) & top->rect();
    if (area.isEmpty()) {
        m_backdrop = QImage();
        return;
    }
    // The blur reaches past the edges; a margin keeps them from darkening.
    const int margin = static_cast<int>(3 * kBackdropSigma);
    const QRect grown = area.adjusted(-margin, -margin, margin, margin) & top->rect();
    QImage captured = captureBelow(this, grown);
    if (captured.isNull()) {
        m_backdrop = QImage();
        return;
    }
    const QImage blurred = blurredAtReducedSize(captured, kBackdropSigma);
    m_backdrop = blurred.copy(area.translated(-grown.topLeft()));
    m_backdropOffset = mapFrom(top, area.topLeft());
    update();
}

void GlassPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, m_radius, m_radius);
    painter.setClipPath(shape);
    if (!m_backdrop.isNull())
        painter.drawImage(QPointF(m_backdropOffset), m_backdrop);
    painter.fillPath(shape, paletteColor(u"glassyWidgetBackground", QColor(0xCAFFFFFF)));
    painter.setClipping(false);
    if (m_showBorder) {
        const QColor border = m_borderColour ? *m_borderColour : paletteColor(u"floatingWindowBorder", Qt::gray);
        painter.setPen(QPen(border, 1.0));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(shape);
    }
}

} // namespace folvia::ui
