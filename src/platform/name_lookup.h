// SPDX-License-Identifier: MIT
#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

namespace folvia::platform {

// The outcome of one host-name lookup.
struct NameLookupResult {
    enum class Failure {
        None,
        Socket, // the lookup itself failed (no network, unknown host): offline
        Other,  // anything else; callers let it propagate
    };

    QList<QHostAddress> addresses;
    Failure failure = Failure::None;
    QString errorText; // the resolver's reason when failure is not None

    bool failed() const { return failure != Failure::None; }
    qsizetype addressCount() const { return addresses.size(); }
    // At least one address, and the first one has raw bytes.
    bool hasUsableAddress() const { return !failed() && !addresses.isEmpty() && !addresses.first().isNull(); }
};

// Looks up host names; injected so that tests never depend on DNS.
class NameResolver {
public:
    virtual ~NameResolver() = default;
    // Addresses of any family. Never throws for a failed lookup: the failure
    // is in the result.
    virtual QCoro::Task<NameLookupResult> lookup(QString host) = 0;
};

// The system resolver through QHostInfo. Its own time-out applies; there is
// none of ours. QHostInfo reports failures only as codes, and every one of
// them means the name could not be resolved, so each counts as a socket
// failure.
class QtNameResolver final : public NameResolver {
public:
    QCoro::Task<NameLookupResult> lookup(QString host) override;
};

} // namespace folvia::platform
