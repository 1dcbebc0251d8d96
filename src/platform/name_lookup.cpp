// SPDX-License-Identifier: MIT
#include "name_lookup.h"

#include "async.h"

#include <QHostInfo>
#include <QObject>

#include <memory>

namespace folvia::platform {

QCoro::Task<NameLookupResult> QtNameResolver::lookup(QString host)
{
    Completer<QHostInfo> done;
    // The receiver lives in this coroutine's frame: when the frame goes away
    // before the answer, Qt drops the callback instead of calling into it.
    const auto receiver = std::make_unique<QObject>();
    QHostInfo::lookupHost(host, receiver.get(), [done](const QHostInfo &info) mutable { done.complete(info); });
    const QHostInfo info = co_await done.wait();

    NameLookupResult result;
    switch (info.error()) {
    case QHostInfo::NoError:
        result.addresses = info.addresses();
        break;
    case QHostInfo::HostNotFound:
    case QHostInfo::UnknownError:
        result.failure = NameLookupResult::Failure::Socket;
        result.errorText = info.errorString();
        break;
    default:
        result.failure = NameLookupResult::Failure::Other;
        result.errorText = info.errorString();
        break;
    }
    co_return result;
}

} // namespace folvia::platform
