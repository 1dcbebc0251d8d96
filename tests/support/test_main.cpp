// SPDX-License-Identifier: MIT
#include <QCoreApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

// Runs the tests that need only an event loop. Test mode and the application names are set before
// any test asks for a standard path.
int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("FolviaTests"));
    QCoreApplication::setApplicationName(QStringLiteral("folvia-tests"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
