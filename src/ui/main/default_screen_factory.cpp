// SPDX-License-Identifier: MIT
#include "default_screen_factory.h"

#include <ui/authoring/prompt_library_panel.h>
#include <ui/authoring/writer_window.h>
#include <ui/controls/folder_picker.h>
#include <ui/frame/root_window.h>
#include <ui/main/main_window.h>
#include <ui/main/main_window_routes.h>
#include <ui/main/onboarding_pages.h>
#include <ui/settings/about_settings_tab.h>
#include <ui/settings/database_settings_tab.h>
#include <ui/settings/embeddings_tab_header.h>
#include <ui/settings/general_settings_tab.h>
#include <ui/settings/model_selection_panel.h>
#include <ui/settings/prompts_settings_tab.h>
#include <ui/settings/settings_dialog.h>
#include <ui/settings/update_dialog.h>
#include <ui/state/app_context.h>

#include <ai/ai_service.h>
#include <platform/async.h>
#include <platform/deployment_settings.h>
#include <platform/standard_folders.h>
#include <update/installer_launcher.h>
#include <update/installer_verifier.h>
#include <update/update_location.h>

#include <QCoreApplication>
#include <QMenuBar>
#include <QPointer>
#include <QVBoxLayout>

namespace folvia::ui {

// Makes the program's screens and keeps what they share for as long as the factory lives. The main
// window gets callbacks that lead back here for the settings dialog and the update notice, while
// the wizard's steps come from a single OnboardingPages. The settings launcher and the installer
// verifier are made on first use and then reused, so they stay tied to the first context they were
// given. The callbacks hold the factory and the context without owning them, so both have to
// outlive the screens.
QWidget *DefaultScreenFactory::createMainWindow(AppContext &context, QMenuBar &menuBar)
{
    // The menu bar belongs to the root window, which outlives the page.
    QPointer<RootWindow> root(RootWindow::of(&menuBar));
    MainWindowRoutes routes;
    // If the root window is gone by then, the pointer arrives as null and openSettings returns at
    // once.
    routes.openSettingsDialog = [this, &context, root](int tab) { openSettings(context, root, tab); };
    routes.createUpdateNotice = [this, &context](QWidget *parent) { return createUpdateNotice(context, parent); };
    routes.createWriterWindow = [&context](QWidget *parent, std::function<void()> onClose) {
        return createWriterWindow(context, parent, std::move(onClose));
    };
    routes.showNoInternetScreen = [root] {
        if (root)
            root->showNoInternetScreen();
    };
    return new MainWindow(MainWindowServices::fromContext(context), menuBar, std::move(routes));
}

StepPage *DefaultScreenFactory::createWorkspaceSetupStep(AppContext &context)
{
    return m_onboarding->workspaceSetupStep(context);
}

StepPage *DefaultScreenFactory::createZoteroConnectStep(AppContext &context)
{
    return m_onboarding->zoteroConnectStep(context);
}

StepPage *DefaultScreenFactory::createChooseModelsStep(AppContext &context)
{
    return m_onboarding->chooseModelsStep(context);
}

StepPage *DefaultScreenFactory::createEmbeddingsSetupStep(AppContext &context)
{
    return m_onboarding->embeddingsSetupStep(context);
}

DefaultScreenFactory::DefaultScreenFactory()
    : m_onboarding(std::make_unique<OnboardingPages>(
          pickFolder, [](AppContext &context) -> QWidget * { return new ModelSelectionPanel(context); })),
      m_folderPicker(pickFolder), m_quit([] { QCoreApplication::quit(); })
{
}

// Defined here because the header only forward-declares the types held by unique_ptr, and deleting
// them needs the full types. Members go in reverse order, so the settings launcher, whose tab
// makers reach into m_onboarding, is destroyed before it.
DefaultScreenFactory::~DefaultScreenFactory() = default;

void DefaultScreenFactory::setFolderPicker(FolderPicker picker)
{
    // The copy has to come before the move below; the other way round, the database tab would
    // receive a moved-from picker.
    m_folderPicker = picker;
    m_onboarding->setFolderPicker(std::move(picker));
}

void DefaultScreenFactory::setQuitApplication(std::function<void()> quit)
{
    m_quit = std::move(quit);
}

// Creates the launcher on the first call that has a window and reuses it afterwards. The tab
// makers keep the address of that first call's context, so a different context passed later has no
// effect on them.
void DefaultScreenFactory::openSettings(AppContext &context, QWidget *window, int tab)
{
    if (!window)
        return;
    if (!m_settings) {
        AppContext *shared = &context;
        auto bodies = [this, shared] {
            SettingsTabBodies tabs;
            tabs.create[kGeneralTab] = [shared](QWidget *parent) -> QWidget * {
                return new GeneralSettingsTab(*shared, parent);
            };
            tabs.create[kPromptsTab] = [shared](QWidget *parent) -> QWidget * {
                PromptLibraryServices services{shared->prompts, shared->ai, shared->notifications,
                                               platform::defaultSleeper()};
                // The library stores its own changes.
                return new PromptsSettingsTab(new PromptLibraryPanel(services, [](const QList<ai::CustomPrompt> &) {}),
                                              parent);
            };
            tabs.create[kModelsTab] = [shared](QWidget *parent) -> QWidget * {
                return new ModelSelectionPanel(*shared, parent);
            };
            // The panel comes from the same OnboardingPages that makes the wizard's embeddings
            // step, which is why this maker also captures the factory.
            tabs.create[kEmbeddingsTab] = [this, shared](QWidget *parent) -> QWidget * {
                return new EmbeddingsTabHeader(m_onboarding->embeddingsSettingsPanel(*shared), parent);
            };
            tabs.create[kDatabaseTab] = [this, shared](QWidget *parent) -> QWidget * {
                return new DatabaseSettingsTab(*shared, databaseTabServices(), parent);
            };
            tabs.create[kAboutTab] = [](QWidget *parent) -> QWidget * {
                return new AboutSettingsTab(update::applicationVersionReader(), parent);
            };
            return tabs;
        };
        auto prepare = [shared] { return shared->ai.initialize(); };
        m_settings = std::make_unique<SettingsDialogLauncher>(std::move(bodies), std::move(prepare));
    }
    platform::spawn(m_settings->openSettingsDialog(window, tab), window, QStringLiteral("Error in settings: "));
}

// The picker and the quit function are copied as they are now, so a later setFolderPicker or
// setQuitApplication does not reach services that were already handed out.
DatabaseTabServices DefaultScreenFactory::databaseTabServices()
{
    DatabaseTabServices services;
    services.pickFolder = m_folderPicker;
    services.quitApplication = m_quit;
    services.showZoteroConnect = [this] {
        QPointer<RootWindow> root;
        // The root window is found through the dialog, so it is looked up before the dialog is
        // dismissed. Without an open dialog the root stays null and no step is shown.
        if (SettingsDialog *dialog = m_settings ? m_settings->dialog() : nullptr) {
            root = RootWindow::of(dialog);
            dialog->dismiss();
        }
        if (root)
            root->showZoteroConnectStep();
    };
    return services;
}

QWidget *DefaultScreenFactory::createUpdateNotice(AppContext &context, QWidget *parent)
{
    // Both helpers are made together, so testing one is enough. The notice receives them by
    // dereference further down while the factory keeps ownership, so they are made once and not
    // replaced while a notice may still use them.
    if (!m_verifier) {
        m_verifier = update::makePlatformVerifier(context.deployment.installerPublisher);
        m_launcher = update::makePlatformLauncher();
    }
    UpdateDialogServices services{
        update::UpdaterServices{context.http,
                                update::UpdateLocation::fromBase(context.deployment.updateBase),
                                platform::StandardFolders::fromSystem().downloads,
                                *m_verifier,
                                *m_launcher,
                                [](int code) { QCoreApplication::exit(code); },
                                {}}};
    auto *notice = new UpdateDialog(std::move(services), parent);
    // The main window places the notice by its size; keep its lower left
    // corner where it is when the chip grows or shrinks.
    QObject::connect(notice, &UpdateDialog::layoutChanged, notice, [notice] {
        // QRect::bottom() is top + height - 1, hence the + 1. A notice with top 100 and height 40
        // has bottom 139; growing to height 60 puts its top at 139 + 1 - 60 = 80, and the lower
        // edge stays at 140.
        const QSize size = notice->sizeHint();
        const QRect now = notice->geometry();
        notice->setGeometry(now.left(), now.bottom() + 1 - size.height(), size.width(), size.height());
    });
    return notice;
}

} // namespace folvia::ui
