// SPDX-License-Identifier: MIT
#include <ui/overlay/window_placement.h>

#include <platform/async.h>
#include <platform/key_value_store.h>

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace folvia::ui {

namespace {

// Keys of the platform key-value store: the window's last normal geometry
// (its inner area, without the window manager's frame) and whether it was
// maximised.
constexpr auto kXKey = "window_x";
constexpr auto kYKey = "window_y";
constexpr auto kWidthKey = "window_width";
constexpr auto kHeightKey = "window_height";
constexpr auto kMaximizedKey = "window_maximized";

// The height of the strip along a window's top edge that must lie on a
// screen: enough to grab the window there and move it.
constexpr int kGrabStrip = 24;

QList<QRect> availableAreas()
{
    QList<QRect> areas;
    for (const QScreen *screen : QGuiApplication::screens())
        areas.append(screen->availableGeometry());
    return areas;
}

} // namespace

QRect WindowPlacement::firstGeometry(QRect available, QMargins frame)
{
    // The frame takes its part of the 90 %: the framed window is what the
    // user sees on the screen.
    const int frameWidth = frame.left() + frame.right();
    const int frameHeight = frame.top() + frame.bottom();
    const int width =
        std::max(1, std::min(kPreferredSize.width(),
                             static_cast<int>(std::floor(available.width() * kScreenShare)) - frameWidth));
    const int height =
        std::max(1, std::min(kPreferredSize.height(),
                             static_cast<int>(std::floor(available.height() * kScreenShare)) - frameHeight));
    QRect outer(0, 0, width + frameWidth, height + frameHeight);
    outer.moveCenter(available.center());
    return outer.marginsRemoved(frame);
}

std::optional<QRect> WindowPlacement::restoredGeometry(QRect stored, const QList<QRect> &screens)
{
    if (stored.width() <= 0 || stored.height() <= 0)
        return std::nullopt;
    const QRect grab(stored.left(), stored.top(), stored.width(), std::min(kGrabStrip, stored.height()));
    // The screen holding most of the top strip.
    const QRect *home = nullptr;
    qint64 best = 0;
    for (const QRect &screen : screens) {
        const QRect shared = screen & grab;
        const qint64 area = static_cast<qint64>(shared.width()) * shared.height();
        if (area > best) {
            best = area;
            home = &screen;
        }
    }
    if (!home)
        return std::nullopt;
    // A window larger than its screen (a screen made smaller, another
    // resolution) is cut to it and moved fully onto it.
    QRect box(stored.topLeft(), stored.size().boundedTo(home->size()));
    box.moveLeft(std::clamp(box.left(), home->left(), home->right() + 1 - box.width()));
    box.moveTop(std::clamp(box.top(), home->top(), home->bottom() + 1 - box.height()));
    return box;
}

WindowPlacement::WindowPlacement(QWidget *window, platform::KeyValueStore &store)
    : QObject(window), m_window(window), m_store(store)
{
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(kSaveDelayMs);
    connect(&m_saveTimer, &QTimer::timeout, this, &WindowPlacement::save);
    window->installEventFilter(this);
}

WindowPlacement::~WindowPlacement()
{
    // The window is going (the program is closing): its last place is kept.
    flush();
}

std::optional<QRect> WindowPlacement::storedGeometry() const
{
    const std::optional<qint64> x = m_store.getInt(QString::fromLatin1(kXKey));
    const std::optional<qint64> y = m_store.getInt(QString::fromLatin1(kYKey));
    const std::optional<qint64> width = m_store.getInt(QString::fromLatin1(kWidthKey));
    const std::optional<qint64> height = m_store.getInt(QString::fromLatin1(kHeightKey));
    if (!x || !y || !width || !height)
        return std::nullopt;
    // Out-of-range values are no place at all.
    constexpr qint64 limit = 1 << 20;
    for (const qint64 value : {*x, *y, *width, *height})
        if (value < -limit || value > limit)
            return std::nullopt;
    return QRect(static_cast<int>(*x), static_cast<int>(*y), static_cast<int>(*width), static_cast<int>(*height));
}

void WindowPlacement::apply()
{
    if (!m_window)
        return;
    const QScreen *screen = m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), kPreferredSize);
    const QRect first = firstGeometry(available);
    // On a screen narrower than the minimum allows at first start, the
    // first-start width is the minimum.
    m_window->setMinimumWidth(std::min(kMinimumWidth, first.width()));
    std::optional<QRect> box;
    if (const std::optional<QRect> stored = storedGeometry())
        box = restoredGeometry(*stored, availableAreas());
    m_fitFrame = !box;
    if (!box)
        box = first;
    m_window->setGeometry(*box);
    if (m_store.getInt(QString::fromLatin1(kMaximizedKey)).value_or(0) == 1)
        m_window->setWindowState(m_window->windowState() | Qt::WindowMaximized);
    m_applied = true;
}

bool WindowPlacement::eventFilter(QObject *watched, QEvent *event)
{
    // A window manager frames the window before it maps it: at its first
    // exposure the frame is known.
    if (m_window && watched == m_window->windowHandle()) {
        if (event->type() == QEvent::Expose && m_window->windowHandle()->isExposed()) {
            m_window->windowHandle()->removeEventFilter(this);
            fitFrame();
        }
        return QObject::eventFilter(watched, event);
    }
    if (watched == m_window && m_applied) {
        switch (event->type()) {
        case QEvent::Show:
            if (m_fitFrame && m_window->windowHandle())
                m_window->windowHandle()->installEventFilter(this);
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowStateChange:
            if (m_window->isVisible()) {
                m_maximized = m_window->isMaximized() || m_window->isFullScreen();
                // The normal geometry, so a maximised window comes back
                // maximised over the place it had before.
                m_last = m_maximized ? m_window->normalGeometry() : m_window->geometry();
                // A drag sends many; the place is written once it has settled.
                m_saveTimer.start();
            }
            break;
        case QEvent::Close:
            flush();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void WindowPlacement::fitFrame()
{
    if (!m_fitFrame)
        return;
    m_fitFrame = false;
    const QMargins frame = m_window->windowHandle()->frameMargins();
    // Without a window manager (or a frame) the first geometry stands.
    if (frame.isNull() || (m_window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        return;
    const QScreen *screen = m_window->screen();
    if (!screen)
        return;
    const QRect fitted = firstGeometry(screen->availableGeometry(), frame);
    if (fitted != m_window->geometry())
        m_window->setGeometry(fitted);
}

void WindowPlacement::flush()
{
    if (m_saveTimer.isActive()) {
        m_saveTimer.stop();
        save();
    }
}

void WindowPlacement::save()
{
    const QRect box = m_last;
    QList<std::pair<QString, qint64>> values;
    if (box.isValid()) {
        values = {{QString::fromLatin1(kXKey), box.x()},
                  {QString::fromLatin1(kYKey), box.y()},
                  {QString::fromLatin1(kWidthKey), box.width()},
                  {QString::fromLatin1(kHeightKey), box.height()}};
    }
    values.append({QString::fromLatin1(kMaximizedKey), m_maximized ? 1 : 0});
    // One write of the file for all of them. Under no context: the write
    // finishes even when the window has gone.
    platform::spawn(m_store.setIntsOffThread(std::move(values)), nullptr,
                    QStringLiteral("Error saving the window's place: "));
}

} // namespace folvia::ui
