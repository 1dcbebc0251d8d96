// SPDX-License-Identifier: MIT
#include "firebase_core.h"

#include <platform/errors.h>

namespace folvia::platform {

// Copies the deployment's firebase values into FirebaseOptions, which FirebaseCore then holds;
// their presence marks the default app as registered.
FirebaseOptions FirebaseOptions::fromSettings(const DeploymentSettings &settings)
{
    const auto &f = settings.firebase;
    // Filled by position: the order must follow the member declarations, since swapped QStrings
    // would still compile.
    return FirebaseOptions{f.apiKey,     f.appId,         f.messagingSenderId, f.projectId,
                           f.authDomain, f.storageBucket, f.measurementId};
}

void FirebaseCore::initializeApp(FirebaseOptions options)
{
    if (m_options)
        throw StateError(QStringLiteral("The default app ") + defaultAppName() + QStringLiteral(" already exists"));
    m_options = std::move(options);
}

std::optional<QString> FirebaseCore::appName() const
{
    if (!m_options)
        return std::nullopt;
    return defaultAppName();
}

} // namespace folvia::platform
