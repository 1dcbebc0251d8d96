// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace folvia::platform {

// Per-user protection of credential values at rest. protect() gives a text
// that is never the input and carries a marker, so isProtected() tells a
// protected value from a plain one stored by an earlier version (which the
// caller reads as it is). Implementations are safe to call from any thread.
class CredentialProtector {
public:
    virtual ~CredentialProtector() = default;
    // Throws AppError when the value cannot be protected; it never falls back
    // to the plain text.
    virtual QString protect(const QString &plain) = 0;
    // The plain text, or none when the value cannot be unprotected (another
    // user's or machine's value, a damaged value, a value without the marker).
    virtual std::optional<QString> unprotect(const QString &stored) = 0;
    virtual bool isProtected(const QString &stored) const = 0;
};

// The platform's protector. On Windows DPAPI for the current user, stored as
// "dpapi:v1:" + base64. Elsewhere libsodium secretbox with a random key in
// keyFolder/credential.key (file mode 0600, made on the first protect()),
// stored as "sbx:v1:" + base64(nonce + ciphertext).
//
// A key file that is there but unusable (of the wrong length, empty, a
// folder, unreadable) makes unprotect() give none, so the values protected
// with it read as absent. The next protect() moves it aside (to
// credential.key.damaged, or .damaged-2 and on when that name is taken),
// makes a new key and calls onKeyReplaced once with a text saying what
// happened, so the user can enter the credentials again. onKeyReplaced runs
// on the thread that called protect().
using KeyReplacedHook = std::function<void(const QString &message)>;
std::unique_ptr<CredentialProtector> makePlatformCredentialProtector(const QString &keyFolder,
                                                                     KeyReplacedHook onKeyReplaced = {});

} // namespace folvia::platform
