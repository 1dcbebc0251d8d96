// SPDX-License-Identifier: MIT
#pragma once

#include <QPointer>
#include <QWidget>

namespace folvia::ui {

// Bottom to top: the notification column, modal dialogs, popup menus.
enum class OverlayLayer { Notifications = 0, Dialog = 1, Popup = 2 };

// The in-window surface that holds a top-level window's overlays. It covers
// the whole window and stays above every other child, but takes the pointer
// only where one of its layers shows something: everything else reaches the
// window's own widgets.
class OverlayHost : public QWidget {
    Q_OBJECT
public:
    // The one host of that widget's top-level window, created on first use.
    static OverlayHost *of(QWidget *anyWidgetInWindow);
    // That window's host if it has one yet; never creates it.
    static OverlayHost *find(QWidget *anyWidgetInWindow);

    // Takes w as a child at the given layer, above the layer's earlier widgets.
    // Dialog layers are kept the size of the host (they are full-window
    // barriers); the other layers place themselves, typically on geometryChanged.
    void addLayer(QWidget *w, OverlayLayer layer);
    static OverlayLayer layerOf(const QWidget *w);

    // The part of the window that lies on its screen's available area, in
    // the host's coordinates: what a person can see of it. The whole window
    // when it is on no screen or entirely off it.
    QRect visibleRect() const;

signals:
    // The host was moved or resized with its window, or the window moved
    // (which moves its visible area).
    void geometryChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    explicit OverlayHost(QWidget *window);
    void restack();
    void fitToWindow();
    void scheduleMaskUpdate();
    void updateMask();

    QPointer<QWidget> m_window;
    bool m_maskPending = false;
};

} // namespace folvia::ui
