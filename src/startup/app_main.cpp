// SPDX-License-Identifier: MIT
#include "app_main.h"
#include "termination_requests.h"

#include <ui/frame/root_window.h>
#include <ui/main/default_screen_factory.h>
#include <ui/overlay/window_placement.h>
#include <ui/theme/application_theme.h>
#include <ui/theme/fonts.h>
#include <ui/theme/theme_applier.h>

#include <storage/error_log.h>
#include <storage/workspace_lock.h>

#include <platform/async.h>
#include <platform/debug_log.h>
#include <platform/errors.h>
#include <platform/redaction.h>

#include <QApplication>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <optional>

namespace folvia::startup {

namespace {

struct Running {
    std::unique_ptr<AppServices> services;
    ui::DefaultScreenFactory factory;
    std::unique_ptr<ui::ThemeApplier> themeApplier;
    std::unique_ptr<ui::RootWindow> window;
    int exitCode = 0;
};

// A start that cannot go on: the error log (unless it is no fault, like a
// workspace another copy of the program holds), then one plain box. The box
// is opened without a nested event loop; closing it ends the program.
QCoro::Task<> reportStartFailure(Running &running, QString text, bool isFault)
{
    running.exitCode = 1;
    std::fprintf(stderr, "Folvia could not start: %s\n", qPrintable(platform::redactSecrets(text)));
    if (isFault) {
        try {
            auto writing = running.services->errorLog().writeErrorLog(text, std::nullopt);
            co_await std::move(writing);
        } catch (...) {
            platform::debugLog(QStringLiteral("Error writing the error log: "), std::current_exception());
        }
    }
    auto *box = new QMessageBox(QMessageBox::Critical, QStringLiteral("Folvia"), platform::redactSecrets(text),
                                QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    QObject::connect(box, &QDialog::finished, qApp, [] { QCoreApplication::exit(1); });
    box->open();
}

QCoro::Task<> finishWork(AppServices *services)
{
    try {
        auto ending = services->shutDown();
        co_await std::move(ending);
    } catch (...) {
        platform::debugLog(QStringLiteral("Error in shutdown: "), std::current_exception());
    }
    QCoreApplication::quit();
}

QCoro::Task<> startApplication(QApplication *app, Running *running)
{
    std::exception_ptr failure;
    ui::StartFacts facts;
    try {
        auto starting = running->services->start();
        facts = co_await std::move(starting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const QString text = platform::printable(failure);
        bool inUse = false;
        try {
            std::rethrow_exception(failure);
        } catch (const storage::WorkspaceInUseError &) {
            inUse = true;
        } catch (...) {
        }
        co_await reportStartFailure(*running, text, !inUse);
        co_return;
    }
    running->themeApplier = std::make_unique<ui::ThemeApplier>(*app, running->services->theme());
    running->window = std::make_unique<ui::RootWindow>(running->services->context(), running->factory);
    running->services->attachWindow(*running->window);
    // Owned by the window, which it watches.
    auto *placement = new ui::WindowPlacement(running->window.get(), running->services->keyValues());
    placement->apply();
    running->window->show();
    running->window->start(facts);
}

} // namespace

void prepareApplication(QApplication &app)
{
    Q_UNUSED(app);
    QCoreApplication::setOrganizationName(QStringLiteral("Folvia"));
    QCoreApplication::setApplicationName(QStringLiteral("Folvia"));
    // Ties the windows to the installed launcher entry (folvia.desktop).
    QGuiApplication::setDesktopFileName(QStringLiteral("folvia"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    ui::loadBundledFonts();
}

int runApplication(QApplication &app, AppServicesOptions options)
{
    Running running;
    running.services = std::make_unique<AppServices>(std::move(options));
    QTimer::singleShot(0, &app, [&app, &running] {
        platform::spawn(startApplication(&app, &running), &app, QStringLiteral("Error in start: "));
    });

    bool quitAfterOk = false;
    const int quitAfter = qEnvironmentVariableIntValue("FOLVIA_QUIT_AFTER_MS", &quitAfterOk);
    if (quitAfterOk && quitAfter >= 0)
        QTimer::singleShot(quitAfter, &app, [] { QCoreApplication::quit(); });

    TerminationRequests terminations;
    const int loopCode = app.exec();
    // A second request while the shutdown runs ends the program at once.
    terminations.release();

    // Widgets first: they reach the services until they are gone.
    running.window.reset();
    running.themeApplier.reset();
    // The shutdown runs on the (not nested) event loop until the work it cut
    // short has ended; only then are the services destroyed. It is held here
    // rather than spawned: it waits for every spawned task to end.
    std::optional<QCoro::Task<>> ending;
    QTimer::singleShot(0, &app, [&ending, &running] { ending.emplace(finishWork(running.services.get())); });
    app.exec();
    running.services.reset();
    return loopCode != 0 ? loopCode : running.exitCode;
}

} // namespace folvia::startup
