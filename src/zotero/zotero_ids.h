// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace folvia::zotero {

// Identifiers that come from outside go into request paths and database
// lookups only after these checks, so a crafted value cannot change which
// endpoint receives the user's key or widen a deletion.

// A user or group id: one or more ASCII digits.
bool isValidZoteroId(const QString &id);

// An item or collection key: 1 to 32 ASCII letters or digits.
bool isValidZoteroKey(const QString &key);

// The id or key as one percent-encoded path segment.
QString pathSegment(const QString &value);

} // namespace folvia::zotero
