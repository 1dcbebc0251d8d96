// SPDX-License-Identifier: MIT
#pragma once

// Stand-ins for the services most tests and benchmarks build their subjects
// with. Header-only: a program that includes it links the storage library.

#include <platform/credential_protector.h>
#include <storage/error_log.h>

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace folvia::test {

// Protection a test can read back: "p:" before the plain text. A text
// without the mark cannot be unprotected.
class PlainProtector final : public platform::CredentialProtector {
public:
    QString protect(const QString &plain) override { return QStringLiteral("p:") + plain; }
    std::optional<QString> unprotect(const QString &stored) override
    {
        if (!isProtected(stored))
            return std::nullopt;
        return stored.mid(2);
    }
    bool isProtected(const QString &stored) const override { return stored.startsWith(QStringLiteral("p:")); }
};

// An error log that keeps nothing.
class NullErrorLog final : public storage::ErrorLogWriter {
public:
    QCoro::Task<> writeErrorLog(QString, std::optional<QString>) override { co_return; }
};

// An error log that keeps what was written to it, in order.
class RecordingErrorLog final : public storage::ErrorLogWriter {
public:
    QCoro::Task<> writeErrorLog(QString message, std::optional<QString> errorCode) override
    {
        messages.append(message);
        entries.emplace_back(std::move(message), std::move(errorCode));
        co_return;
    }
    QStringList messages;
    std::vector<std::pair<QString, std::optional<QString>>> entries;
};

} // namespace folvia::test
