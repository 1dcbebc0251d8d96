// SPDX-License-Identifier: MIT
#include "prompts_provider.h"

#include <platform/debug_log.h>
#include <platform/errors.h>
#include <storage/preference_keys.h>

#include <QStringList>

namespace folvia::ai {

using storage::PreferencesTransaction;
using storage::PreferenceTag;
namespace prefs = storage::prefs;

namespace {

// Keeps one in-memory prompt list in step with its stored text. The public coroutines take
// m_mutex; loading and saving then happen in loadLocked and saveLocked, which expect the lock to
// be held and do not take it themselves. A failed load leaves an empty list and sets
// m_storedTextUnreadable, and that flag decides whether later writes keep, back up or simply
// replace the stored text. A save changes m_prompts only after its transaction has succeeded, then
// emits changed().
QString titlesText(const QList<CustomPrompt> &prompts)
{
    QStringList titles;
    titles.reserve(prompts.size());
    for (const CustomPrompt &prompt : prompts)
        titles.push_back(prompt.title());
    return QLatin1Char('[') + titles.join(QStringLiteral(", ")) + QLatin1Char(']');
}

} // namespace

// Both references are kept as plain pointers and not owned, so the store and the error log must
// outlive the provider.
PromptsProvider::PromptsProvider(storage::PreferencesStore &preferences, storage::ErrorLogWriter &errorLog,
                                 QObject *parent)
    : QObject(parent), m_preferences(&preferences), m_errorLog(&errorLog)
{
}

QCoro::Task<> PromptsProvider::loadPrompts()
{
    // The guard lives in the coroutine's frame, so the lock stays held across the suspensions
    // inside loadLocked until this coroutine ends.
    auto guard = co_await m_mutex.lock();
    co_await loadLocked();
}

QCoro::Task<bool> PromptsProvider::savePrompts(QList<CustomPrompt> prompts)
{
    auto guard = co_await m_mutex.lock();
    co_return co_await saveLocked(std::move(prompts));
}

std::optional<QString> PromptsProvider::unreadableReason() const
{
    // The flag decides, not the text: m_unreadableReason keeps its old value after a save has
    // replaced the stored prompts.
    if (!m_storedTextUnreadable)
        return std::nullopt;
    return m_unreadableReason;
}

QCoro::Task<> PromptsProvider::removeAllPrompts()
{
    auto guard = co_await m_mutex.lock();
    try {
        if (m_storedTextUnreadable) {
            // Removing is replacing by nothing: the unreadable text stays
            // until a real list takes its place.
            platform::debugLog(QStringLiteral("Stored prompts could not be read; they are kept in the store"));
        } else {
            // The store comes first: if removing throws, the lines that empty the list and notify
            // are skipped and the list still matches the store.
            auto removing = m_preferences->remove(prefs::kCustomPrompts.key());
            co_await std::move(removing);
        }
        // m_storedTextUnreadable is left as it is, so after a failed load unreadableReason still
        // answers and the next non-empty save still makes its backup.
        m_prompts.clear();
        emit changed();
    } catch (...) {
        platform::debugLog(QStringLiteral("Error removing all prompts: "), std::current_exception());
    }
}

QCoro::Task<bool> PromptsProvider::addPrompt(CustomPrompt prompt)
{
    auto guard = co_await m_mutex.lock();
    // Appending to a list that was never read would store it over the
    // user's saved prompts.
    co_await loadLocked();
    // Works on a copy, so m_prompts is untouched if saveLocked fails.
    QList<CustomPrompt> prompts = m_prompts;
    prompts.push_back(std::move(prompt));
    co_return co_await saveLocked(std::move(prompts));
}

QCoro::Task<bool> PromptsProvider::removePromptAt(qsizetype index)
{
    auto guard = co_await m_mutex.lock();
    // Nothing is loaded here. Before the first load the list is empty, so every index is outside
    // it and the call returns true without writing.
    if (index < 0 || index >= m_prompts.size())
        co_return true;
    QList<CustomPrompt> prompts = m_prompts;
    prompts.removeAt(index);
    co_return co_await saveLocked(std::move(prompts));
}

QCoro::Task<> PromptsProvider::loadLocked()
{
    if (m_loaded)
        co_return;
    QList<CustomPrompt> prompts;
    bool failed = false;
    try {
        auto reading = m_preferences->getString(prefs::kCustomPrompts.key());
        const std::optional<QString> stored = co_await std::move(reading);
        // A missing or empty value is an empty library, not a failure; only an exception from
        // reading or decoding marks the text unreadable.
        if (stored && !stored->isEmpty())
            prompts = decodePrompts(*stored);
    } catch (...) {
        platform::debugLog(QStringLiteral("Error loading prompts in provider: "), std::current_exception());
        m_unreadableReason = platform::printable(std::current_exception());
        prompts.clear();
        failed = true;
    }
    m_prompts = std::move(prompts);
    // Set after a failure too, so the stored text is not read again by later calls.
    m_loaded = true;
    m_storedTextUnreadable = failed;
    // Emitted once all four members are settled, so a slot that reads the provider sees the
    // finished state.
    emit changed();
}

QCoro::Task<bool> PromptsProvider::saveLocked(QList<CustomPrompt> prompts)
{
    bool stored = false;
    try {
        // Encoding comes before the transaction, so if it throws nothing has been written.
        const QString encoded = encodePrompts(prompts);
        platform::debugLog(QStringLiteral("Saving prompts: ") + QString::number(prompts.size()));
        platform::debugLog(QStringLiteral("Prompt titles: ") + titlesText(prompts));
        platform::debugLog(QStringLiteral("Encoded prompts: ") + encoded);

        // An empty list says nothing about the prompts that could not be
        // read, so it does not replace them.
        const bool keepStored = m_storedTextUnreadable && prompts.isEmpty();
        // At most one of the two flags is true. After a failed load, saving no prompts sets
        // keepStored and saving two sets backUp; after a good load both are false and the text is
        // simply replaced.
        const bool backUp = m_storedTextUnreadable && !prompts.isEmpty();
        const QString promptsKey = prefs::kCustomPrompts.key();
        const QString savedKey = prefs::kCustomPromptsSaved.key();
        const QString backupKey = prefs::kCustomPromptsUnreadable.key();
        // One transaction, so a failed write leaves the stored prompts as
        // they were instead of removed.
        auto writing = m_preferences->withDatabase(
            [encoded, keepStored, backUp, promptsKey, savedKey, backupKey](PreferencesTransaction &t) {
                bool backedUp = false;
                if (backUp) {
                    // The backup has to be read before the new text is put under the same key. If
                    // no text row exists there is nothing to copy, and backedUp stays false.
                    if (const auto stored = t.queryByKeyAndType(promptsKey, PreferenceTag::String)) {
                        t.putRow(backupKey, *stored, PreferenceTag::String);
                        backedUp = true;
                    }
                }
                if (!keepStored)
                    t.putRow(promptsKey, encoded, PreferenceTag::String);
                // Written in every case, even when the unreadable prompts are kept.
                t.putRow(savedKey, QStringLiteral("true"), PreferenceTag::Boolean);
                return backedUp;
            });
        const bool backedUp = co_await std::move(writing);
        if (keepStored)
            platform::debugLog(QStringLiteral("Stored prompts could not be read; they are kept in the store"));
        // Cleared only once the transaction has succeeded; after a failed write the flag stays set
        // and the next save tries the backup again.
        if (backUp)
            m_storedTextUnreadable = false;
        m_prompts = std::move(prompts);
        // Set before the notification and the error log entry, so an exception from either is
        // logged below but the caller still gets true for a list that was stored.
        stored = true;
        emit changed();
        if (backedUp) {
            const QString message = QStringLiteral("Stored prompts could not be read and were replaced; "
                                                   "the unreadable text was kept under ") +
                                    backupKey;
            platform::debugLog(message);
            auto logging = m_errorLog->writeErrorLog(message, std::nullopt);
            co_await std::move(logging);
        }
    } catch (...) {
        platform::debugLog(QStringLiteral("Error saving prompts in provider: "), std::current_exception());
    }
    co_return stored;
}

} // namespace folvia::ai
