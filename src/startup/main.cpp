// SPDX-License-Identifier: MIT
#include "storage_startup.h"

#include <platform/debug_log.h>
#include <platform/errors.h>

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

using namespace folvia;

namespace {

QCoro::Task<> start(startup::StorageServices &services, int &exitCode)
{
    std::exception_ptr failure;
    try {
        const auto facts = co_await startup::runStorageStartup(services);
        platform::debugLog(QStringLiteral("Start facts: preferences database %1, logged in %2, embeddings %3")
                               .arg(QLatin1String(facts.preferencesDbExists ? "yes" : "no"),
                                    QLatin1String(facts.isLoggedIn ? "yes" : "no"),
                                    QLatin1String(facts.isEmbeddingConfigured ? "yes" : "no")));
        exitCode = 0;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // A start that cannot go on is written to the error log and ends the
        // process with a failure code.
        const QString text = platform::printable(failure);
        co_await services.errorLog.writeErrorLog(text, std::nullopt);
        std::fprintf(stderr, "Folvia could not start: %s\n", qPrintable(text));
        exitCode = 1;
    }
    QCoreApplication::exit(exitCode);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Folvia"));
    QCoreApplication::setApplicationName(QStringLiteral("Folvia"));
    QCoreApplication::setApplicationVersion(QStringLiteral(FOLVIA_VERSION));

    startup::StorageServices services(platform::StandardFolders::fromSystem());
    int exitCode = 1;
    QTimer::singleShot(0, &app, [&] { platform::spawn(start(services, exitCode), &app, QStringLiteral("Error in start: ")); });
    const int loopCode = app.exec();
    return loopCode != 0 ? loopCode : exitCode;
}
