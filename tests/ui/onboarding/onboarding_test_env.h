// SPDX-License-Identifier: MIT
#pragma once

#include <startup/startup_test_support.h>

#include <fakes/fake_chat_servers.h>
#include <fakes/fake_embedding_servers.h>
#include <fakes/fake_zotero_server.h>

#include "../controls/ui_test_support.h"

#include <ui/controls/folder_picker.h>
#include <ui/frame/page_stack.h>
#include <ui/frame/root_window.h>
#include <ui/main/default_screen_factory.h>
#include <ui/state/app_context.h>
#include <ui/theme/theme_applier.h>

#include <storage/notification_manager.h>
#include <storage/preferences_store.h>
#include <storage/stored_start_facts.h>
#include <storage/vector_store.h>
#include <storage/workspace_setup.h>
#include <zotero/zotero_library_state.h>

#include <QDesktopServices>
#include <QFile>
#include <QObject>
#include <QPushButton>
#include <QSet>
#include <QUrl>
#include <QVBoxLayout>

#include <memory>
#include <optional>

namespace folvia::test {

// The shown T below root: dialogs that have answered hide at once but are
// deleted only when the event loop next runs at the top.
template <typename T> T *shownChild(QWidget *root)
{
    for (T *child : root->findChildren<T *>())
        if (child->isVisible())
            return child;
    return nullptr;
}

// The user's browser for the sign-in: approves the authorisation page on the
// fake Zotero web host and keeps the verification code it shows.
class FakeBrowser : public QObject {
    Q_OBJECT
public:
    explicit FakeBrowser(FakeZoteroServer &zotero) : m_zotero(&zotero)
    {
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
    }
    ~FakeBrowser() override { QDesktopServices::unsetUrlHandler(QStringLiteral("http")); }

    // No browser opens: the desktop's opener reports a failure (a handler
    // without the slot that takes the address makes it answer false).
    void setBroken(bool broken)
    {
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, broken ? "cannotOpen" : "open");
    }

    std::optional<QString> code;
    int pagesOpened = 0;
    // The user refuses access on the page: no code is shown.
    bool refuse = false;

public slots:
    void cannotOpen() {}
    void open(const QUrl &url)
    {
        ++pagesOpened;
        code = refuse ? std::nullopt : m_zotero->approve(url);
    }

private:
    FakeZoteroServer *m_zotero;
};

// The process's services over a fresh home, online, with the Zotero web and
// API hosts, the OpenAI embeddings and the Claude chat API on loopback fakes.
// The folder chooser answers with the folder the test sets.
struct OnboardingEnv {
    TempFolder root;
    ScriptedResolver resolver;
    FakeZoteroServer zotero;
    FakeEmbeddingServer embeddings{EmbeddingProvider::OpenAI};
    // A key of the form the Models step accepts for Claude.
    static inline const QString kClaudeKey = QStringLiteral("sk-ant-fake-0123456789abcdef");
    FakeChatServer chat{ChatProvider::Claude, kClaudeKey};
    FakeBrowser browser{zotero};
    std::unique_ptr<startup::AppServices> services;
    std::unique_ptr<ui::ThemeApplier> themeApplier;
    ui::StartFacts facts;
    std::optional<QString> chosenFolder;
    int folderQuestions = 0;
    // False: the deployment settings come from a file without an [oauth]
    // section, as in every build from source.
    bool withOAuth = true;

    OnboardingEnv() { resolver.setOnline(true); }

    ~OnboardingEnv()
    {
        window.reset();
        if (services)
            waitForQuietServices(*services);
        test::endServices(services);
    }

    QString workspace() const { return root.file(QStringLiteral("My Research")); }
    QString keyValuesFile() const { return root.file(QStringLiteral("settings.ini")); }

    startup::AppServicesOptions options()
    {
        startup::AppServicesOptions options;
        options.folders = platform::StandardFolders::under(root.path());
        QDir().mkpath(options.folders.appData);
        QDir().mkpath(options.folders.documents);
        options.keyValuesFile = keyValuesFile();
        // Nothing the wizard sets going leaves the machine: the services
        // without a fake get a closed loopback port.
        options.deployment = deadEndSettings();
        const platform::DeploymentSettings zoteroHosts = zotero.settings();
        options.deployment.zoteroApiBase = zoteroHosts.zoteroApiBase;
        options.deployment.zoteroWebBase = zoteroHosts.zoteroWebBase;
        options.deployment.zoteroOAuthBase = zoteroHosts.zoteroOAuthBase;
        options.deployment.oauthConsumerKey = zoteroHosts.oauthConsumerKey;
        options.deployment.oauthConsumerSecret = zoteroHosts.oauthConsumerSecret;
        options.deployment.openAiBase = embeddings.baseUrl().toString();
        options.deployment.anthropicBase = chat.baseUrl().toString();
        if (!withOAuth) {
            const platform::DeploymentSettings file = deploymentFileWithoutOAuth();
            options.deployment.oauthConsumerKey = file.oauthConsumerKey;
            options.deployment.oauthConsumerSecret = file.oauthConsumerSecret;
        }
        options.resolver = &resolver;
        return options;
    }

    // A deployment file with the Zotero hosts and no [oauth] section, read
    // as the program reads it.
    platform::DeploymentSettings deploymentFileWithoutOAuth() const
    {
        const QString path = root.file(QStringLiteral("folvia-deployment.ini"));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            const QString base = zotero.baseUrl().toString();
            file.write(QStringLiteral("[services]\nzotero_api = %1\nzotero_web = %1\nzotero_oauth = %1/oauth\n")
                           .arg(base)
                           .toUtf8());
        }
        file.close();
        return platform::DeploymentSettings::loadFromFile(path);
    }

    // Starts the services as the program does.
    ui::AppContext &start()
    {
        services = std::make_unique<startup::AppServices>(options());
        facts = run(services->start());
        // As the program does: the application's palette follows the theme
        // state, so a mode loaded by a screen repaints everything.
        themeApplier = std::make_unique<ui::ThemeApplier>(*qApp, services->theme());
        storage::NotificationManager &manager = services->notifications();
        QObject::connect(&manager, &storage::NotificationManager::changed, &manager, [this, &manager] {
            for (const auto &shown : manager.notifications()) {
                if (seenNotifications.contains(shown.get()))
                    continue;
                seenNotifications.insert(shown.get());
                shownTexts.append(shown->message());
            }
        });
        return services->context();
    }

    ui::FolderPicker picker()
    {
        return [this](QWidget *, QString) -> QCoro::Task<std::optional<QString>> {
            ++folderQuestions;
            co_return chosenFolder;
        };
    }

    // The root window over the started services, with the program's screens.
    ui::RootWindow &openWindow(QSize size = QSize(1100, 800))
    {
        factory.setFolderPicker(picker());
        window = std::make_unique<ui::RootWindow>(services->context(), factory);
        services->attachWindow(*window);
        window->resize(size);
        window->show();
        window->start(facts);
        return *window;
    }

    QString route() const { return window ? window->pages()->topRoute() : QString(); }
    bool waitForRoute(const QString &wanted) const
    {
        return waitUntil([&] { return route() == wanted; });
    }

    std::optional<QString> preference(const QString &key) { return run(services->preferences().getString(key)); }
    // The text of every notification shown since the start (or since the
    // test last cleared the list), in order.
    QStringList shownTexts;
    QSet<const void *> seenNotifications;

    ui::DefaultScreenFactory factory;
    std::unique_ptr<ui::RootWindow> window;
};

} // namespace folvia::test
