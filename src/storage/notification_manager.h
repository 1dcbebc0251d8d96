// SPDX-License-Identifier: MIT
#pragma once

#include <storage/error_log.h>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <array>
#include <chrono>
#include <memory>
#include <optional>

namespace folvia::storage {

enum class NotificationType { error, warning, info, success };

// The fixed card colour (ARGB, fully opaque) and Material Icons code point of
// each type. They are not palette keys: a type looks the same in every theme.
struct NotificationStyle {
    quint32 colour;
    char16_t icon;
};

inline constexpr std::array<NotificationStyle, 4> kNotificationStyles{{
    {0xFFF44336, 0xE238}, // error: red, error outline
    {0xFFFF9800, 0xF4AE}, // warning: orange, warning sign
    {0xFF2196F3, 0xE33D}, // info: blue, letter i in a circle outline
    {0xFF4CAF50, 0xE15A}, // success: green, check mark in a circle
}};

constexpr const NotificationStyle &notificationStyle(NotificationType type)
{
    return kNotificationStyles[static_cast<std::size_t>(type)];
}

// The close cross of a card.
inline constexpr char16_t kNotificationCloseIcon = 0xE16A;

// "NotificationType." followed by the value name.
QString notificationTypeText(NotificationType type);

// A span as hours, minutes, seconds and microseconds: "0:00:05.000000",
// "1:02:03.500000" (a leading "-" for negative spans).
QString durationText(std::chrono::milliseconds duration);

// One shown notification. Its message and count change when a repeat is
// merged into it; type, duration and error code are fixed at creation. The
// manager holds it by shared pointer, so its identity is stable.
class AppNotification {
public:
    AppNotification(QString message, NotificationType type, std::chrono::milliseconds duration,
                    std::optional<QString> errorCode)
        : m_message(std::move(message)), m_type(type), m_duration(duration), m_errorCode(std::move(errorCode))
    {
    }

    const QString &message() const { return m_message; }
    NotificationType type() const { return m_type; }
    int count() const { return m_count; }
    std::chrono::milliseconds duration() const { return m_duration; }
    const std::optional<QString> &errorCode() const { return m_errorCode; }
    // The pending removal, or none (paused, removed, or never scheduled).
    const QTimer *removalTimer() const { return m_removalTimer.data(); }

private:
    friend class NotificationManager;

    QString m_message;
    NotificationType m_type;
    int m_count = 1;
    std::chrono::milliseconds m_duration;
    std::optional<QString> m_errorCode;
    QPointer<QTimer> m_removalTimer;
};

using NotificationPtr = std::shared_ptr<AppNotification>;

// The channel through which services and screens tell the user about
// failures, warnings, information and successes. It keeps a short list of
// transient notifications, merges similar repeats into one card with a count,
// removes each card after its duration and records every error in the error
// log. Use it on the event loop's thread.
class NotificationManager : public QObject {
    Q_OBJECT

public:
    static constexpr int maxNotifications = 5;
    static constexpr std::chrono::milliseconds defaultDuration{5000};

    explicit NotificationManager(ErrorLogWriter &errorLog, QObject *parent = nullptr);

    // Secrets in the message and code are masked before anything else sees
    // them. An error is recorded at once (not awaited); the card itself is
    // added after the current event. Never fails.
    void show(QString message, NotificationType type, std::chrono::milliseconds duration = defaultDuration,
              std::optional<QString> errorCode = std::nullopt);

    // The program is ending: later notifications reach the debug log only,
    // neither shown nor recorded in the error log, since what fails then is
    // the work the shutdown cut short.
    void close() { m_closed = true; }
    bool isClosed() const { return m_closed; }

    // The current list, oldest first (a copy).
    QList<NotificationPtr> notifications() const { return m_notifications; }

    // (Re)starts the removal timer with the notification's own duration.
    void scheduleRemoval(const NotificationPtr &notification);
    // Cancels the removal timer; the card stays until rescheduled or removed.
    void pauseRemoval(const NotificationPtr &notification);
    // Cancels the timer, takes the notification out of the list (when it is
    // still there) and notifies.
    void remove(const NotificationPtr &notification);

    // The merge rule: both mention "Rate limit exceeded", or both "Failed to
    // process content" (whatever the types), or the same type and the same
    // text after collapsing white space, lower-casing and trimming.
    static bool isSimilar(const AppNotification &held, const AppNotification &candidate);

signals:
    void changed();

private:
    void add(const NotificationPtr &candidate);
    void cancelTimer(AppNotification &notification);

    ErrorLogWriter *m_errorLog;
    QList<NotificationPtr> m_notifications;
    bool m_closed = false;
};

} // namespace folvia::storage
