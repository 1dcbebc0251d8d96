// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <memory>

namespace folvia::update {

// Starts a verified installer.
class InstallerLauncher {
public:
    virtual ~InstallerLauncher() = default;
    // Starts the file at that exact path, which the caller holds open
    // (HeldInstaller) until this returns; false when it could not be started.
    virtual bool launch(const QString &path) = 0;
};

// Starts nothing: platforms without an installer to start.
class NoInstallerLauncher final : public InstallerLauncher {
public:
    bool launch(const QString &) override { return false; }
};

// On Windows the shell's "open" verb on the path (which also handles the
// installer's elevation prompt); elsewhere NoInstallerLauncher.
std::unique_ptr<InstallerLauncher> makePlatformLauncher();

} // namespace folvia::update
