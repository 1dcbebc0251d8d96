// SPDX-License-Identifier: MIT
#pragma once

#include <platform/async.h>

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace folvia::storage {

// Where error notifications are recorded; the notification manager takes
// this so tests can record the calls instead of writing a file.
class ErrorLogWriter {
public:
    virtual ~ErrorLogWriter() = default;
    // Appends one entry. Never fails to the caller.
    virtual QCoro::Task<> writeErrorLog(QString message, std::optional<QString> errorCode) = 0;
};

// The plain-text log of every error shown to the user: error_logs.txt in the
// user's documents folder, created on the first write and only ever appended
// to. Secrets in the message and code are masked before they are written.
class ErrorLog final : public ErrorLogWriter {
public:
    ErrorLog(QString documentsFolder, platform::Clock &clock)
        : m_documentsFolder(std::move(documentsFolder)), m_clock(&clock)
    {
    }

    // Appends the entry as one write, off the event loop's thread. A failure
    // only writes the debug line "Failed to write error log: " + the error.
    QCoro::Task<> writeErrorLog(QString message, std::optional<QString> errorCode) override;

    QString filePath() const { return m_documentsFolder + QStringLiteral("/error_logs.txt"); }

    // The entry text for a time already in ISO form (UTF-8 when written).
    static QString entryText(const QString &isoTime, const QString &message, const std::optional<QString> &errorCode);

private:
    QString m_documentsFolder;
    platform::Clock *m_clock;
};

} // namespace folvia::storage
