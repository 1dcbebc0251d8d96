// SPDX-License-Identifier: MIT
#pragma once

#include <ai/custom_prompt.h>

#include <platform/async.h>
#include <storage/error_log.h>
#include <storage/preferences_store.h>

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

namespace folvia::ai {

// The user's prompt library as every screen sees it: the prompt list, read
// from the preferences once per process, and the operations that store it.
// None of the operations fails to its caller; failures become debug lines.
// Operations run one at a time, in the order they were called. Use it on the
// event loop's thread.
//
// A list that could not be read is never lost to a later save: it stays in
// the store while only an empty list would replace it, and the first save
// that does replace it first copies it to prefs::kCustomPromptsUnreadable and records
// that in the error log.
class PromptsProvider : public QObject {
    Q_OBJECT

public:
    PromptsProvider(storage::PreferencesStore &preferences, storage::ErrorLogWriter &errorLog,
                    QObject *parent = nullptr);

    const QList<CustomPrompt> &prompts() const { return m_prompts; }
    // True once the stored prompts were read, whatever the outcome.
    bool isLoaded() const { return m_loaded; }

    // Reads custom_prompts unless that was done before; the list becomes
    // empty when there is nothing readable. Notifies.
    QCoro::Task<> loadPrompts();

    // Stores the list as custom_prompts together with custom_prompts_saved
    // in one transaction, then makes it the provider's list and notifies.
    // When the write fails the stored prompts and the list stay as they were.
    // True when the list was stored.
    QCoro::Task<bool> savePrompts(QList<CustomPrompt> prompts);

    // Deletes custom_prompts (custom_prompts_saved stays) and empties the
    // list. Notifies.
    QCoro::Task<> removeAllPrompts();

    // Loads the stored prompts first when that has not happened, then stores
    // the list with the prompt appended. True when it was stored.
    QCoro::Task<bool> addPrompt(CustomPrompt prompt);

    // Removes the prompt at the index and stores the rest; an index outside
    // the list does nothing. False only when storing failed.
    QCoro::Task<bool> removePromptAt(qsizetype index);

    // Why the stored prompts could not be read, while that text is still
    // the stored one (no list has replaced it yet).
    std::optional<QString> unreadableReason() const;

signals:
    // After every change of the list, including a load that found nothing.
    void changed();

private:
    QCoro::Task<> loadLocked();
    QCoro::Task<bool> saveLocked(QList<CustomPrompt> prompts);
    // Copies the stored text to the backup key, once, when a load failed and
    // it is about to be replaced. Throws what the store throws.
    QCoro::Task<> keepUnreadableText();

    storage::PreferencesStore *m_preferences;
    storage::ErrorLogWriter *m_errorLog;
    platform::AsyncMutex m_mutex;
    QList<CustomPrompt> m_prompts;
    bool m_loaded = false;
    // The stored text could not be read and has not been replaced since.
    bool m_storedTextUnreadable = false;
    QString m_unreadableReason;
};

} // namespace folvia::ai
