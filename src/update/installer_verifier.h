// SPDX-License-Identifier: MIT
#pragma once

#include "semantic_version.h"

#include <QString>

#include <memory>

namespace folvia::update {

// An installer file held open from its check until it has been started, so
// that no other program can write, rename or delete it in between (on
// Windows: opened with read sharing only). release() lets the file go at
// once, whoever else still has a copy of the check's result (a future's
// result store keeps one for a while); so does the last owner's end.
class HeldInstaller {
public:
    virtual ~HeldInstaller() = default;
    virtual void release() = 0;
};

struct Verification {
    bool trusted = false;
    QString reason; // why it is not trusted
    // While trusted, the file as it was checked; keep it until the installer
    // has been started, then release it.
    std::shared_ptr<HeldInstaller> hold;
};

// Decides whether a downloaded installer, already under its final name, may
// be started as the offered version. Called off the interface thread (a
// trust check can take a while), so implementations must be thread-safe.
class InstallerVerifier {
public:
    virtual ~InstallerVerifier() = default;
    virtual Verification verify(const QString &path, const SemanticVersion &offered) const = 0;
};

// Trusts nothing: the verifier of platforms that have no installer signature
// check, so no downloaded file is ever started there.
class FailClosedVerifier final : public InstallerVerifier {
public:
    Verification verify(const QString &path, const SemanticVersion &offered) const override;
};

// The platform's verifier. On Windows: the file is held open without write
// or delete sharing, then it must have a valid Authenticode signature that
// chains to a trusted root, with revocation checked, from the pinned
// publisher (the SHA-256 thumbprint of the signing certificate, in hex;
// spaces and colons are ignored: normalisedThumbprint), and its version
// resource must be the offered version (installerVersionMatches). An empty
// or malformed pin trusts nothing. Elsewhere: FailClosedVerifier.
std::unique_ptr<InstallerVerifier> makePlatformVerifier(const QString &pinnedPublisher);

} // namespace folvia::update
