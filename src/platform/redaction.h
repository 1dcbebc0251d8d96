// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace folvia::platform {

// Masks secrets in a text before it reaches a log, a notification, the error
// log or a screen: API-key query values (key=, api_key=, ...), "Bearer ..."
// tokens, x-api-key / x-goog-api-key / Zotero-API-Key header values, and every
// value registered with registerSecret(). The mask is "***".
QString redactSecrets(const QString &text);

// Remembers a stored credential value so that redactSecrets() masks it
// wherever it appears. Values shorter than 6 characters are ignored: they are
// too short to mask without mangling ordinary text. Thread-safe.
void registerSecret(const QString &value);

// Forgets every registered value (tests).
void clearRegisteredSecrets();

} // namespace folvia::platform
