// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QTimer>

#include <optional>

class QWidget;

namespace folvia::platform {
class KeyValueStore;
}

namespace folvia::ui {

// Where the top-level window opens and how it remembers that: at the first
// start the smaller of 1280×800 and 90 % of the screen's available area,
// counted with the window manager's frame and centred on it; afterwards the size and place the user left, when that
// place is still on a screen. The place is written once the window has kept
// still for a moment, off the interface thread.
class WindowPlacement : public QObject {
    Q_OBJECT
public:
    static constexpr QSize kPreferredSize{1280, 800};
    static constexpr double kScreenShare = 0.9;
    static constexpr int kMinimumWidth = 800;
    static constexpr int kSaveDelayMs = 500;

    // The first-start geometry (the inner area, as setGeometry takes it) on
    // a screen with that available area, for a window manager frame of
    // those margins: the whole frame lies inside the area.
    static QRect firstGeometry(QRect available, QMargins frame = {});
    // A stored geometry as it may be shown with these screens' available
    // areas: none when its top edge (where the title bar is grabbed) lies on
    // no screen; made to fit the screen it is on otherwise.
    static std::optional<QRect> restoredGeometry(QRect stored, const QList<QRect> &screens);

    // Watches window from now on and saves its place into store.
    WindowPlacement(QWidget *window, platform::KeyValueStore &store);
    ~WindowPlacement() override;

    // Gives the window its minimum width (800, or the first-start width on
    // a narrower screen) and the geometry it opens with (before it is
    // shown). It opens maximised when it was left so.
    void apply();
    // Writes a pending place now (the program is closing).
    void flush();

    // The stored place, if a complete one is stored.
    std::optional<QRect> storedGeometry() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void save();
    // Once the window manager has framed the window (at its first
    // exposure): the first-start geometry again with the frame counted.
    void fitFrame();

    QPointer<QWidget> m_window;
    platform::KeyValueStore &m_store;
    QTimer m_saveTimer;
    QRect m_last;
    bool m_maximized = false;
    bool m_applied = false;
    // Opened at the first-start geometry and not yet fitted with its frame.
    bool m_fitFrame = false;
};

} // namespace folvia::ui
