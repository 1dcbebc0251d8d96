// SPDX-License-Identifier: MIT
#include "notification_manager.h"

#include <platform/async.h>
#include <platform/debug_log.h>
#include <platform/redaction.h>
#include <platform/text.h>

#include <QMetaObject>

namespace folvia::storage {

namespace {

// Keeps the list of notification cards and their removal timers. A shown message is masked,
// written to the debug log and, for an error, handed to the error log; a queued call then merges
// it into a similar card or appends it. Each addition or merge starts a fresh timer, whose timeout
// removes the card. The changed signal follows additions, merges and removals, but not pausing or
// rescheduling.
QString normalised(const QString &message)
{
    return platform::trimmed(platform::collapseWhitespace(message).toLower());
}

} // namespace

QString notificationTypeText(NotificationType type)
{
    switch (type) {
    case NotificationType::error:
        return QStringLiteral("NotificationType.error");
    case NotificationType::warning:
        return QStringLiteral("NotificationType.warning");
    case NotificationType::info:
        return QStringLiteral("NotificationType.info");
    case NotificationType::success:
        return QStringLiteral("NotificationType.success");
    }
    // Reached only for a value outside the four enumerators.
    return QStringLiteral("NotificationType.info");
}

QString durationText(std::chrono::milliseconds duration)
{
    const bool negative = duration.count() < 0;
    // The sign is taken off first, since % keeps the sign of its left operand and would put a
    // minus into several fields. For 3723500 ms the steps give 500000 micros, 3 seconds, 2 minutes
    // and 1 hour.
    const qint64 totalMicros = (negative ? -duration.count() : duration.count()) * 1000;
    const qint64 micros = totalMicros % 1'000'000;
    const qint64 totalSeconds = totalMicros / 1'000'000;
    const qint64 seconds = totalSeconds % 60;
    const qint64 minutes = (totalSeconds / 60) % 60;
    // Hours do not wrap at 24, so 25 hours read "25:00:00.000000".
    const qint64 hours = totalSeconds / 3600;
    return QStringLiteral("%1%2:%3:%4.%5")
        .arg(negative ? QStringLiteral("-") : QString())
        .arg(hours)
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(seconds, 2, 10, QLatin1Char('0'))
        .arg(micros, 6, 10, QLatin1Char('0'));
}

// The error log is borrowed, not owned, and must outlive its use here.
NotificationManager::NotificationManager(ErrorLogWriter &errorLog, QObject *parent)
    : QObject(parent), m_errorLog(&errorLog)
{
}

void NotificationManager::show(QString message, NotificationType type, std::chrono::milliseconds duration,
                               std::optional<QString> errorCode)
{
    message = platform::redactSecrets(message);
    if (errorCode)
        errorCode = platform::redactSecrets(*errorCode);

    platform::debugLog(QStringLiteral("NotificationManager: Showing notification"));
    platform::debugLog(QStringLiteral("Message: ") + message);
    platform::debugLog(QStringLiteral("Type: ") + notificationTypeText(type));
    platform::debugLog(QStringLiteral("Duration: ") + durationText(duration));
    // Only new calls stop here; a card queued before close() is still added.
    if (m_closed) {
        platform::debugLog(QStringLiteral("NotificationManager: closed, not shown"));
        return;
    }

    // Also for a repeat that will be merged: every error is recorded.
    if (type == NotificationType::error)
        platform::spawn(m_errorLog->writeErrorLog(message, errorCode), this,
                        QStringLiteral("Failed to write error log: "));

    // The texts are moved only now, after the logs above have used them.
    auto candidate = std::make_shared<AppNotification>(std::move(message), type, duration, std::move(errorCode));
    // Queued calls run in call order, so each candidate is compared with the
    // list that already holds the ones shown before it.
    QMetaObject::invokeMethod(
        this, [this, candidate] { add(candidate); }, Qt::QueuedConnection);
}

void NotificationManager::add(const NotificationPtr &candidate)
{
    // The search runs from the oldest card and the first match wins; -1 means none.
    qsizetype found = -1;
    for (qsizetype i = 0; i < m_notifications.size(); ++i) {
        if (isSimilar(*m_notifications[i], *candidate)) {
            found = i;
            break;
        }
    }

    if (found < 0) {
        platform::debugLog(QStringLiteral("Adding new notification"));
        // The dropped one keeps its pending timer; when it fires, remove()
        // finds nothing to take out.
        if (m_notifications.size() >= maxNotifications)
            m_notifications.removeFirst();
        m_notifications.append(candidate);
        scheduleRemoval(candidate);
    } else {
        platform::debugLog(QStringLiteral("Found similar notification at index ") + QString::number(found));
        // This reference into the list stays valid because nothing below adds or removes entries.
        const NotificationPtr &held = m_notifications[found];
        // The card takes the newest wording but keeps its own type, duration and error code.
        held->m_message = candidate->m_message;
        ++held->m_count;
        cancelTimer(*held);
        // The full duration starts again, which also ends a pause: a 5000 ms card repeated after 4
        // seconds goes about 9 seconds after it first appeared.
        scheduleRemoval(held);
    }
    emit changed();
}

bool NotificationManager::isSimilar(const AppNotification &held, const AppNotification &candidate)
{
    for (const QLatin1String marker :
         {QLatin1String("Rate limit exceeded"), QLatin1String("Failed to process content")}) {
        // The markers are matched with case and before the types are compared, so messages that
        // differ in the details around the marker still merge.
        if (held.message().contains(marker) && candidate.message().contains(marker))
            return true;
    }
    return held.type() == candidate.type() && normalised(held.message()) == normalised(candidate.message());
}

void NotificationManager::scheduleRemoval(const NotificationPtr &notification)
{
    if (!notification)
        return;
    platform::debugLog(QStringLiteral("Scheduling removal for notification: ") + notification->message());
    // A card has at most one live timer; an older one left running would remove it too early.
    cancelTimer(*notification);
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setInterval(notification->duration());
    // The timer keeps the notification alive, so a notification dropped by the
    // limit is still there to be "removed" when its timer fires.
    connect(timer, &QTimer::timeout, this, [this, notification] {
        platform::debugLog(QStringLiteral("Removing notification: ") + notification->message());
        remove(notification);
    });
    // The card holds its timer only weakly, while the timer's handler owns a share of the card, so
    // the two form no ownership cycle.
    notification->m_removalTimer = timer;
    timer->start();
}

// The time left is not remembered; rescheduling starts from the full duration.
void NotificationManager::pauseRemoval(const NotificationPtr &notification)
{
    if (notification)
        cancelTimer(*notification);
}

void NotificationManager::remove(const NotificationPtr &notification)
{
    if (!notification)
        return;
    platform::debugLog(QStringLiteral("Removing notification: ") + notification->message());
    cancelTimer(*notification);
    // Cards are matched by identity, not text, so a similar card added later stays.
    m_notifications.removeIf([&](const NotificationPtr &held) { return held == notification; });
    // Sent even when the card had already left the list.
    emit changed();
}

void NotificationManager::cancelTimer(AppNotification &notification)
{
    QTimer *timer = notification.m_removalTimer.data();
    // Cleared at once, so removalTimer() reports none although the timer object is deleted later.
    notification.m_removalTimer = nullptr;
    if (!timer)
        return;
    // Stopping it keeps it from firing before the deferred deletion.
    timer->stop();
    // Later, not now: this may run inside the timer's own timeout handler.
    timer->deleteLater();
}

} // namespace folvia::storage
