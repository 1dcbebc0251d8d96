// SPDX-License-Identifier: MIT
#include "installer_verifier.h"

namespace folvia::update {

// Refuses every installer without looking at it: trusted keeps its default of false and hold stays
// null. Builds outside Windows get this verifier from the factory.
Verification FailClosedVerifier::verify(const QString &, const SemanticVersion &) const
{
    Verification refused;
    refused.reason = QStringLiteral("installer signatures cannot be checked on this platform");
    return refused;
}

#ifndef Q_OS_WIN
std::unique_ptr<InstallerVerifier> makePlatformVerifier(const QString &)
{
    return std::make_unique<FailClosedVerifier>();
}
#endif

} // namespace folvia::update
