// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>

namespace folvia::ui {

// Screen states and their disposal, the Qt way: whatever a screen makes
// (text fields, timers, animations, scroll areas) is a child that goes with
// it; listeners are connections with the screen as context, dropped when it
// goes; what a caller passes in is never parented to the screen, so it
// outlives it. What remains is the asynchronous step that resumes after its
// screen left: it must ask, after every co_await, whether the screen is
// still shown before it touches anything.

// Answers "is this screen still shown" after a suspension. Copyable and cheap;
// for widgets that go away by destruction.
class ShownCheck {
public:
    explicit ShownCheck(const QObject *screen) : m_screen(screen) {}

    bool stillShown() const { return !m_screen.isNull(); }
    explicit operator bool() const { return stillShown(); }
    // The same question as a function, for helpers that take one.
    std::function<bool()> asFunction() const
    {
        return [screen = m_screen] { return !screen.isNull(); };
    }

private:
    QPointer<const QObject> m_screen;
};

// An explicit disposed flag for screens whose work runs on after they leave
// (a database upgrade): tokens may be copied into callbacks, even ones run
// on a worker thread, and report ended once the screen ended its lifetime
// or was destroyed. An update is applied only while its token is alive.
class LifetimeToken {
public:
    LifetimeToken() = default;
    bool alive() const { return m_alive && m_alive->load(std::memory_order_acquire); }
    explicit operator bool() const { return alive(); }

private:
    friend class ScreenLifetime;
    explicit LifetimeToken(std::shared_ptr<const std::atomic<bool>> alive) : m_alive(std::move(alive)) {}
    std::shared_ptr<const std::atomic<bool>> m_alive;
};

class ScreenLifetime {
public:
    ScreenLifetime() : m_alive(std::make_shared<std::atomic<bool>>(true)) {}
    ~ScreenLifetime() { end(); }
    ScreenLifetime(const ScreenLifetime &) = delete;
    ScreenLifetime &operator=(const ScreenLifetime &) = delete;

    // Marks the screen disposed; later calls do nothing.
    void end() { m_alive->store(false, std::memory_order_release); }
    bool isDisposed() const { return !m_alive->load(std::memory_order_acquire); }
    LifetimeToken token() const { return LifetimeToken(m_alive); }

private:
    std::shared_ptr<std::atomic<bool>> m_alive;
};

} // namespace folvia::ui
