// SPDX-License-Identifier: MIT
#pragma once

#include <ui/frame/first_screen.h>

#include <QString>

#include <qcoro/qcorotask.h>

namespace folvia::platform {
class NameResolver;
}

namespace folvia::storage {
class PreferencesStore;
class WorkspacePaths;
} // namespace folvia::storage

namespace folvia::ui {

// The checks of the start that screens repeat later: the no-internet retry,
// the main window's online check after its first frame, the gate's upgrade
// check. An interface, so screens can be tested with scripted answers.
class StartChecks {
public:
    virtual ~StartChecks() = default;

    // True when the probe host resolves; a socket failure gives false, any
    // other failure is raised.
    virtual QCoro::Task<bool> checkInternetConnection() = 0;
    // False without database_directory; else whether the preferences
    // database is in that folder.
    virtual QCoro::Task<bool> preferencesDatabaseExists() = 0;
    virtual QCoro::Task<bool> isEmbeddingConfigured() = 0;
    // The preferences api and userId are both stored and not empty.
    virtual QCoro::Task<bool> isLoggedIn() = 0;
    // Never fails: a failure counts as false.
    virtual QCoro::Task<bool> needsDatabaseUpgrade() = 0;
    // "Get Started" was never pressed (see storage::isWizardUnfinished).
    virtual QCoro::Task<bool> isWizardUnfinished() = 0;
};

// The facts after a passed (or failed) online check, computed the way the
// start computes them: the database fact, and only with a database the login
// and embeddings facts (read in that order), and with both of them the
// wizard fact; the preferences are not touched without a database.
QCoro::Task<StartFacts> computeStartFacts(StartChecks &checks, bool isOnline);

// The checks over the program's services.
class AppStartChecks final : public StartChecks {
public:
    AppStartChecks(platform::NameResolver &resolver, QString probeHost, storage::WorkspacePaths &paths,
                   storage::PreferencesStore &preferences);

    QCoro::Task<bool> checkInternetConnection() override;
    QCoro::Task<bool> preferencesDatabaseExists() override;
    QCoro::Task<bool> isEmbeddingConfigured() override;
    QCoro::Task<bool> isLoggedIn() override;
    QCoro::Task<bool> needsDatabaseUpgrade() override;
    QCoro::Task<bool> isWizardUnfinished() override;

private:
    platform::NameResolver *m_resolver;
    QString m_probeHost;
    storage::WorkspacePaths *m_paths;
    storage::PreferencesStore *m_preferences;
};

} // namespace folvia::ui
