// SPDX-License-Identifier: MIT
#pragma once

#include <platform/name_lookup.h>

#include <QString>

#include <qcoro/qcorotask.h>

namespace folvia::platform {

// Whether the machine is online: a lookup of the probe host (addresses of
// any family) gives at least one address whose raw bytes are not empty. A
// lookup that fails as a socket failure means offline; any other failure is
// raised as an AppError with the resolver's reason. There is no time-out of
// our own; the resolver's applies.
QCoro::Task<bool> checkInternetConnection(NameResolver &resolver, QString probeHost);

} // namespace folvia::platform
