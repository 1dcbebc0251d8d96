// SPDX-License-Identifier: MIT
#include "prompt_library_state.h"

#include <ai/ai_service.h>
#include <ai/prompts_provider.h>
#include <ai/selected_models_debouncer.h>

#include <platform/async.h>
#include <platform/debug_log.h>
#include <storage/notification_manager.h>

#include <QPointer>

#include <algorithm>
#include <utility>

namespace folvia::ui {

using ai::CustomPrompt;

namespace {

// Holds the working list of prompts and treats each change to it alike: the list is altered,
// changed() is emitted, then saveChanges() writes the whole list and, on success, tells the host.
// loadPrompts() fills the list and ends the loading state. Choices of enabled models come in
// through the debouncer and wait in m_pendingModels while loading lasts. Methods that use the
// object again after a wait hold a QPointer to it and test that first, since the object may be
// destroyed meanwhile.
const QString kStoreFailed = QStringLiteral("Error occurred");
const QString kStoreFailedCode = QStringLiteral("300");

} // namespace

PromptLibraryState::PromptLibraryState(PromptLibraryServices services, PromptsChanged onPromptsChanged, QObject *parent)
    : QObject(parent), m_services{&services.prompts, &services.ai, &services.notifications},
      m_onPromptsChanged(std::move(onPromptsChanged)),
      m_modelChanges(new ai::SelectedModelsDebouncer(services.sleeper, this))
{
    connect(m_services.ai, &ai::AIService::selectedModelsAnnounced, m_modelChanges,
            &ai::SelectedModelsDebouncer::onSelectedModelsAnnounced);
    connect(m_modelChanges, &ai::SelectedModelsDebouncer::settled, this, [this](const QStringList &models) {
        // Applied during loading, the choice would work on the still empty list and store that
        // over the user's prompts. A later choice replaces the one waiting.
        if (m_loading) {
            m_pendingModels = models;
            return;
        }
        platform::spawn(applySelectedModels(models), this, QStringLiteral("Error saving prompts: "));
    });
}

PromptLibraryState::~PromptLibraryState() = default;

void PromptLibraryState::setOnPromptsChanged(PromptsChanged onPromptsChanged)
{
    m_onPromptsChanged = std::move(onPromptsChanged);
    // Before the load ends the list is empty only because it has not been read, so the host is not
    // told; loadPrompts() does that itself.
    if (!m_loading && m_onPromptsChanged)
        m_onPromptsChanged(m_edited);
}

QCoro::Task<> PromptLibraryState::loadPrompts()
{
    QPointer<PromptLibraryState> self(this);
    ai::PromptsProvider *provider = m_services.prompts;
    if (!provider->isLoaded()) {
        auto loading = provider->loadPrompts();
        co_await std::move(loading);
        if (!self)
            co_return;
    }
    m_edited = provider->prompts();
    platform::debugLog(QStringLiteral("Prompts loaded: ") + QString::number(m_edited.size()));
    // Cleared before changed() is emitted, so that a listener asking isLoading() from its slot
    // gets the new answer.
    m_loading = false;
    emit changed();
    if (const std::optional<QString> reason = provider->unreadableReason()) {
        // The text stays stored as it is; the user learns why the library is empty.
        m_services.notifications->show(QStringLiteral("Failed to load prompts: ") + *reason,
                                       storage::NotificationType::error);
    }
    if (m_onPromptsChanged)
        m_onPromptsChanged(m_edited);
    // The exchange empties the slot as it takes the choice, so it is applied once. The host has
    // heard the loaded list by now and hears again when the adjusted one is stored.
    if (std::optional<QStringList> pending = std::exchange(m_pendingModels, std::nullopt)) {
        auto applying = applySelectedModels(std::move(*pending));
        co_await std::move(applying);
    }
}

QCoro::Task<bool> PromptLibraryState::saveChanges()
{
    QPointer<PromptLibraryState> self(this);
    // The working list can change during the write; the copy lives as long as this task and keeps
    // the list it set out to store.
    const QList<CustomPrompt> copy = m_edited;
    platform::debugLog(QStringLiteral("Saving changes - Prompts to save: ") + ai::encodePrompts(copy));
    // Counted as the write starts, so failed writes are included.
    ++m_storeCount;
    // One write of the whole list replaces the stored one; nothing is
    // removed first, so a failed write leaves the stored prompts whole.
    auto saving = m_services.prompts->savePrompts(copy);
    const bool stored = co_await std::move(saving);
    if (!self)
        co_return stored;
    if (!stored) {
        platform::debugLog(QStringLiteral("Error saving prompts: the prompts could not be stored"));
        m_services.notifications->show(kStoreFailed, storage::NotificationType::error,
                                       storage::NotificationManager::defaultDuration, kStoreFailedCode);
        co_return false;
    }
    platform::debugLog(QStringLiteral("Saved prompts to provider"));
    // Passes the list as it stands now, not the copy: a change made during the write is already in
    // it.
    if (m_onPromptsChanged)
        m_onPromptsChanged(m_edited);
    platform::debugLog(QStringLiteral("Changes saved and parent notified"));
    co_return true;
}

QCoro::Task<bool> PromptLibraryState::updatePrompt(qsizetype index, CustomPrompt prompt)
{
    if (index < 0 || index >= m_edited.size())
        co_return false;
    m_edited[index] = std::move(prompt);
    emit changed();
    co_return co_await saveChanges();
}

QCoro::Task<bool> PromptLibraryState::appendPrompt(CustomPrompt prompt)
{
    m_edited.push_back(std::move(prompt));
    emit changed();
    co_return co_await saveChanges();
}

QCoro::Task<bool> PromptLibraryState::deletePrompt(qsizetype index)
{
    // A position that is gone counts as deleted, and the list is announced again so that a view
    // with an outdated row can catch up.
    if (index < 0 || index >= m_edited.size()) {
        emit changed();
        if (m_onPromptsChanged)
            m_onPromptsChanged(m_edited);
        co_return true;
    }
    // Removed from the working list, not by position from the provider's:
    // after a failed store the two may differ, and a position in one would
    // name another prompt in the other.
    m_edited.removeAt(index);
    emit changed();
    co_return co_await saveChanges();
}

QCoro::Task<bool> PromptLibraryState::reorderPrompts(qsizetype oldIndex, qsizetype newIndex)
{
    if (oldIndex < 0 || oldIndex >= m_edited.size())
        co_return false;
    // Taking the prompt out shifts those behind it up by one. With A B C D, moving 0 to the gap
    // before 3 becomes move(0, 2) and gives B C A D.
    if (oldIndex < newIndex)
        --newIndex;
    // The check of oldIndex has shown that the list is not empty, so the upper bound is at least
    // 0.
    newIndex = std::clamp<qsizetype>(newIndex, 0, m_edited.size() - 1);
    m_edited.move(oldIndex, newIndex);
    emit changed();
    co_return co_await saveChanges();
}

QCoro::Task<bool> PromptLibraryState::applySelectedModels(QStringList enabledModels)
{
    QPointer<PromptLibraryState> self(this);
    auto reading = m_services.ai->getDefaultModel();
    const QString defaultModel = co_await std::move(reading);
    if (!self)
        co_return false;
    // The list is read after the wait, so edits made during it are kept.
    m_edited = ai::withEnabledModels(m_edited, enabledModels, defaultModel);
    emit changed();
    co_return co_await saveChanges();
}

} // namespace folvia::ui
