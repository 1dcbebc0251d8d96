// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace folvia::platform {

// Per-user protection of credential values at rest. protect() gives a text
// that is never the input and carries a marker, so isProtected() tells a
// protected value from a plain one stored by an earlier version.
class CredentialProtector {
public:
    virtual ~CredentialProtector() = default;
    virtual QString protect(const QString &plain) = 0;
    // The plain text, or none when the value cannot be unprotected (another
    // user's or machine's value, a damaged value).
    virtual std::optional<QString> unprotect(const QString &stored) = 0;
    virtual bool isProtected(const QString &stored) const = 0;
};

// The platform's protector: DPAPI on Windows; elsewhere libsodium secretbox
// with a random per-user key kept in keyFolder (file mode 0600).
std::unique_ptr<CredentialProtector> makePlatformCredentialProtector(const QString &keyFolder);

} // namespace folvia::platform
