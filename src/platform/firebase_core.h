// SPDX-License-Identifier: MIT
#pragma once

#include <platform/deployment_settings.h>

#include <QString>

#include <optional>

namespace folvia::platform {

// The web options of the hosted backend's default app, as the deployment
// settings give them. Two of them are secrets; none is ever logged.
struct FirebaseOptions {
    QString apiKey;
    QString appId;
    QString messagingSenderId;
    QString projectId;
    QString authDomain;
    QString storageBucket;
    QString measurementId;

    static FirebaseOptions fromSettings(const DeploymentSettings &settings);
};

// The backend core as far as the program needs it: the default app is
// registered once at start with its options, and nothing else of the backend
// is ever called, so there is no network traffic here. The program keeps one
// instance; tests build their own.
class FirebaseCore {
public:
    static QString defaultAppName() { return QStringLiteral("[DEFAULT]"); }

    // Registers the default app. A second call fails with a StateError: the
    // app is initialised once per process.
    void initializeApp(FirebaseOptions options);

    bool isInitialized() const { return m_options.has_value(); }
    // The name of the registered app, or none before initializeApp.
    std::optional<QString> appName() const;
    const std::optional<FirebaseOptions> &options() const { return m_options; }

private:
    std::optional<FirebaseOptions> m_options;
};

} // namespace folvia::platform
