// SPDX-License-Identifier: MIT
#include <startup/app_main.h>

#include <QApplication>

// Creates the Qt application, sets its version, prepares it, and exits with whatever
// runApplication returns for the system's options.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(FOLVIA_VERSION));
    folvia::startup::prepareApplication(app);
    return folvia::startup::runApplication(app, folvia::startup::AppServicesOptions::fromSystem());
}
