// SPDX-License-Identifier: MIT
#include "installer_launcher.h"

namespace folvia::update {

#ifndef Q_OS_WIN
// Supplies builds outside Windows with a launcher whose launch() always returns false.
std::unique_ptr<InstallerLauncher> makePlatformLauncher()
{
    return std::make_unique<NoInstallerLauncher>();
}
#endif

} // namespace folvia::update
