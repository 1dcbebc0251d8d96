// SPDX-License-Identifier: MIT
#include "error_log.h"

#include <platform/async.h>
#include <platform/debug_log.h>
#include <platform/errors.h>
#include <platform/iso_time.h>
#include <platform/redaction.h>

#include <QFile>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace folvia::storage {

namespace {

// Formats error entries and appends them to the log file on a background pool. writeErrorLog masks
// the secrets, lays out the text with entryText and passes the bytes to appendToFile, which
// returns a failure as text instead of throwing. Both returned failures and exceptions end in the
// debug log under this prefix, so the caller sees neither.
const QString kFailurePrefix = QStringLiteral("Failed to write error log: ");

// Appends the bytes with one write call; gives the failure text, or an empty
// text on success.
QString appendToFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // Unbuffered, so the whole entry goes to the file in one write and two
    // entries written at once cannot interleave.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return QStringLiteral("Cannot open file, path = '%1' (%2)").arg(path, file.errorString());
    const qint64 written = file.write(bytes);
    // Catches a short write as well as the -1 that write() gives on an error.
    if (written != bytes.size())
        return QStringLiteral("Cannot write file, path = '%1' (%2)").arg(path, file.errorString());
    file.close();
    return {};
}

} // namespace

QString ErrorLog::entryText(const QString &isoTime, const QString &message, const std::optional<QString> &errorCode)
{
    QString entry;
    entry += QStringLiteral("=== Error Log Entry: ") + isoTime + QStringLiteral(" ===\n");
    entry += QStringLiteral("Message: ") + message + QLatin1Char('\n');
    // Only an absent code becomes N/A; an empty one leaves the field blank.
    entry += QStringLiteral("Error Code: ") + errorCode.value_or(QStringLiteral("N/A")) + QLatin1Char('\n');
    entry += QStringLiteral("No stack trace provided\n");
    entry += QString(37, QLatin1Char('=')) + QLatin1Char('\n');
    entry += QLatin1Char('\n');
    return entry;
}

QCoro::Task<> ErrorLog::writeErrorLog(QString message, std::optional<QString> errorCode)
{
    try {
        // With an empty folder filePath() would give "/error_logs.txt", at the file system's root.
        // The throw goes to the catch below.
        if (m_documentsFolder.isEmpty())
            throw platform::AppError(QStringLiteral("No documents folder"));
        // Masked here because entryText writes its arguments as they are.
        if (errorCode)
            errorCode = platform::redactSecrets(*errorCode);
        const QString entry =
            entryText(platform::isoLocalNoZone(m_clock->now()), platform::redactSecrets(message), errorCode);
        const QString path = filePath();
        const QByteArray bytes = entry.toUtf8();
        // The lambda holds its own copies of path and bytes, so the worker thread touches neither
        // this object nor the coroutine's locals.
        auto appending =
            QtConcurrent::run(platform::backgroundPool(), [path, bytes]() { return appendToFile(path, bytes); });
        const QString failure = co_await std::move(appending);
        if (!failure.isEmpty())
            platform::debugLog(kFailurePrefix + failure);
    } catch (...) {
        platform::debugLog(kFailurePrefix, std::current_exception());
    }
}

} // namespace folvia::storage
