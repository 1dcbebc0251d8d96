// SPDX-License-Identifier: MIT
#include "connectivity.h"

#include <platform/errors.h>

namespace folvia::platform {

// Turns a lookup of the probe host into an online answer: success still needs a usable address, a
// socket failure gives false, and any other failure throws with the resolver's text.
QCoro::Task<bool> checkInternetConnection(NameResolver &resolver, QString probeHost)
{
    auto looking = resolver.lookup(probeHost);
    const NameLookupResult result = co_await std::move(looking);
    switch (result.failure) {
    case NameLookupResult::Failure::None:
        co_return result.hasUsableAddress();
    case NameLookupResult::Failure::Socket:
        co_return false;
    case NameLookupResult::Failure::Other:
        break;
    }
    throw AppError(QStringLiteral("Name lookup failed: ") + result.errorText);
}

} // namespace folvia::platform
