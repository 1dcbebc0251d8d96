// SPDX-License-Identifier: MIT
#include "start_checks.h"

#include <storage/stored_start_facts.h>
#include <storage/workspace_upgrade.h>

#include <platform/connectivity.h>

namespace folvia::ui {

// Collects the facts the start-up gate decides on, and answers the single checks from storage and
// the network. Each question is awaited before the next is asked, and a skipped one leaves its
// field at the default of StartFacts. The checks object is taken by reference and used after
// suspensions, so it must live until the task ends.
QCoro::Task<StartFacts> computeStartFacts(StartChecks &checks, bool isOnline)
{
    StartFacts facts;
    facts.isOnline = isOnline;
    facts.preferencesDbExists = co_await checks.preferencesDatabaseExists();
    if (facts.preferencesDbExists) {
        facts.isLoggedIn = co_await checks.isLoggedIn();
        facts.isEmbeddingConfigured = co_await checks.isEmbeddingConfigured();
        if (facts.isLoggedIn && facts.isEmbeddingConfigured)
            facts.wizardUnfinished = co_await checks.isWizardUnfinished();
    }
    co_return facts;
}

// The resolver, the paths and the preferences are kept as plain pointers and must outlive this
// object.
AppStartChecks::AppStartChecks(platform::NameResolver &resolver, QString probeHost, storage::WorkspacePaths &paths,
                               storage::PreferencesStore &preferences)
    : m_resolver(&resolver), m_probeHost(std::move(probeHost)), m_paths(&paths), m_preferences(&preferences)
{
}

QCoro::Task<bool> AppStartChecks::checkInternetConnection()
{
    // Passes on the platform's task unawaited, so this method is no coroutine itself.
    return platform::checkInternetConnection(*m_resolver, m_probeHost);
}

QCoro::Task<bool> AppStartChecks::preferencesDatabaseExists()
{
    co_return storage::preferencesDatabaseExists(*m_paths);
}

QCoro::Task<bool> AppStartChecks::isEmbeddingConfigured()
{
    return storage::isEmbeddingConfigured(*m_preferences);
}

QCoro::Task<bool> AppStartChecks::isLoggedIn()
{
    return storage::isLoggedIn(*m_preferences);
}

QCoro::Task<bool> AppStartChecks::isWizardUnfinished()
{
    return storage::isWizardUnfinished(*m_preferences);
}

QCoro::Task<bool> AppStartChecks::needsDatabaseUpgrade()
{
    co_return storage::needsDatabaseUpgrade(*m_paths);
}

} // namespace folvia::ui
