// SPDX-License-Identifier: MIT
#include "overlay_host.h"

#include <QChildEvent>
#include <QEvent>
#include <QMetaObject>
#include <QRegion>
#include <QScreen>

namespace folvia::ui {

namespace {

constexpr const char *kLayerProperty = "folviaOverlayLayer";

} // namespace

OverlayHost *OverlayHost::of(QWidget *anyWidgetInWindow)
{
    if (!anyWidgetInWindow)
        return nullptr;
    if (auto *existing = find(anyWidgetInWindow))
        return existing;
    return new OverlayHost(anyWidgetInWindow->window());
}

OverlayHost *OverlayHost::find(QWidget *anyWidgetInWindow)
{
    if (!anyWidgetInWindow)
        return nullptr;
    // A host is always a direct child of its window, never a window itself.
    return anyWidgetInWindow->window()->findChild<OverlayHost *>(QString(), Qt::FindDirectChildrenOnly);
}

OverlayHost::OverlayHost(QWidget *window) : QWidget(window), m_window(window)
{
    setObjectName(QStringLiteral("overlayHost"));
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    window->installEventFilter(this);
    fitToWindow();
    updateMask();
    show();
    raise();
}

void OverlayHost::addLayer(QWidget *w, OverlayLayer layer)
{
    if (!w)
        return;
    w->setProperty(kLayerProperty, static_cast<int>(layer));
    if (w->parentWidget() != this)
        w->setParent(this);
    w->installEventFilter(this);
    if (layer == OverlayLayer::Dialog)
        w->setGeometry(rect());
    restack();
    updateMask();
}

OverlayLayer OverlayHost::layerOf(const QWidget *w)
{
    bool ok = false;
    const int value = w ? w->property(kLayerProperty).toInt(&ok) : 0;
    return ok ? static_cast<OverlayLayer>(value) : OverlayLayer::Notifications;
}

QRect OverlayHost::visibleRect() const
{
    if (!m_window)
        return rect();
    const QScreen *screen = m_window->screen();
    if (!screen || !m_window->isVisible())
        return rect();
    const QRect available = screen->availableGeometry();
    const QRect onScreen(mapFromGlobal(available.topLeft()), available.size());
    const QRect visible = rect() & onScreen;
    return visible.isEmpty() ? rect() : visible;
}

void OverlayHost::restack()
{
    // Raising in layer order, each layer's widgets in their current order,
    // leaves the highest layer on top and keeps later widgets above earlier
    // ones within a layer.
    QList<QWidget *> widgets;
    for (QObject *child : children()) {
        if (auto *w = qobject_cast<QWidget *>(child); w && !w->isWindow())
            widgets.append(w);
    }
    for (int layer = 0; layer <= static_cast<int>(OverlayLayer::Popup); ++layer) {
        for (QWidget *w : widgets) {
            if (static_cast<int>(layerOf(w)) == layer)
                w->raise();
        }
    }
}

void OverlayHost::fitToWindow()
{
    if (m_window && geometry() != m_window->rect())
        setGeometry(m_window->rect());
}

void OverlayHost::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    for (QObject *child : children()) {
        if (auto *w = qobject_cast<QWidget *>(child); w && layerOf(w) == OverlayLayer::Dialog)
            w->setGeometry(rect());
    }
    emit geometryChanged();
    scheduleMaskUpdate();
}

bool OverlayHost::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::Resize:
            fitToWindow();
            break;
        case QEvent::Move:
        case QEvent::ScreenChangeInternal:
            emit geometryChanged();
            break;
        case QEvent::ChildAdded: {
            // A widget added to the window later would cover the overlays.
            auto *added = static_cast<QChildEvent *>(event)->child();
            if (added != this && added->isWidgetType())
                QMetaObject::invokeMethod(this, &QWidget::raise, Qt::QueuedConnection);
            break;
        }
        default:
            break;
        }
        return false;
    }
    if (watched->isWidgetType() && static_cast<QWidget *>(watched)->parentWidget() == this) {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
            // At once: a dialog that just opened must take the next click.
            updateMask();
            break;
        case QEvent::Move:
        case QEvent::Resize:
            scheduleMaskUpdate();
            break;
        case QEvent::ParentChange:
            if (static_cast<QWidget *>(watched)->parentWidget() != this)
                watched->removeEventFilter(this);
            scheduleMaskUpdate();
            break;
        default:
            break;
        }
    }
    return false;
}

void OverlayHost::scheduleMaskUpdate()
{
    // Cards and menus change several times per event; one mask per turn.
    if (m_maskPending)
        return;
    m_maskPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_maskPending = false;
            updateMask();
        },
        Qt::QueuedConnection);
}

void OverlayHost::updateMask()
{
    // The mask decides both where the host paints and where it takes the
    // pointer: only the shown layers' own rectangles.
    QRegion region;
    for (QObject *child : children()) {
        if (auto *w = qobject_cast<QWidget *>(child); w && !w->isWindow() && w->isVisibleTo(this))
            region += w->geometry();
    }
    if (region.isEmpty()) {
        // An empty mask means "no mask" to Qt; one hidden pixel outside the
        // window keeps the host out of the way instead.
        region = QRegion(-1, -1, 1, 1);
    }
    setMask(region);
}

} // namespace folvia::ui
