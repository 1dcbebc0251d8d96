// SPDX-License-Identifier: MIT
#pragma once

#include <startup/app_services.h>

class QApplication;

namespace folvia::startup {

// Runs the program on an existing application object until its event loop
// ends: the services, the start steps, then the root window with the start
// facts. A start that fails is written to the error log and shown in one
// plain error box, and the exit code is 1; a workspace that another copy of
// the program holds is only said in the box. Widgets are destroyed before the
// services, so every database is closed when this returns.
//
// With FOLVIA_QUIT_AFTER_MS set to a number of milliseconds, the event loop
// ends by itself that long after the start (unattended runs and benchmarks).
int runApplication(QApplication &app, AppServicesOptions options);

// The application-wide settings of main: names, locale, fonts.
void prepareApplication(QApplication &app);

} // namespace folvia::startup
