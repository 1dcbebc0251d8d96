// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <memory>

namespace folvia::update {

struct Verification {
    bool trusted = false;
    QString reason; // why it is not trusted
};

// Decides whether a downloaded installer may be started. Called off the
// interface thread (a trust check can take a while), so implementations must
// be thread-safe.
class InstallerVerifier {
public:
    virtual ~InstallerVerifier() = default;
    virtual Verification verify(const QString &path) const = 0;
};

// Trusts nothing: the verifier of platforms that have no installer signature
// check, so no downloaded file is ever started there.
class FailClosedVerifier final : public InstallerVerifier {
public:
    Verification verify(const QString &path) const override;
};

// The platform's verifier. On Windows: a valid Authenticode signature that
// chains to a trusted root, with revocation checked, from the pinned
// publisher (the SHA-256 thumbprint of the signing certificate, in hex;
// spaces and colons are ignored). An empty pin trusts nothing. Elsewhere:
// FailClosedVerifier.
std::unique_ptr<InstallerVerifier> makePlatformVerifier(const QString &pinnedPublisher);

} // namespace folvia::update
