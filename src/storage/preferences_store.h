// SPDX-License-Identifier: MIT
#pragma once

#include <storage/database_files.h>
#include <storage/preference_keys.h>
#include <storage/workspace_paths.h>

#include <platform/async.h>
#include <platform/credential_protector.h>
#include <platform/sqlite/database.h>

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>
#include <type_traits>
#include <utility>

namespace folvia::storage {

// The preferences table as seen from inside one transaction on the
// database's worker thread. Credential keys are protected here, in the
// lowest write path, so no caller can store one of them in the clear; reads
// give plain texts back.
class PreferencesTransaction {
public:
    PreferencesTransaction(platform::sqlite::Connection &connection, platform::CredentialProtector &protector)
        : m_connection(&connection), m_protector(&protector)
    {
    }

    // The value of the row with this key and tag; none when there is no such
    // row, its value is NULL, or a protected value cannot be unprotected.
    std::optional<QString> queryByKeyAndType(const QString &key, const QString &tag);
    std::optional<QString> queryByKeyAndType(const QString &key, PreferenceTag tag)
    {
        return queryByKeyAndType(key, tagText(tag));
    }

    // Inserts the row, replacing any row of the same key whatever its tag.
    void putRow(const QString &key, const QString &value, const QString &tag);
    void putRow(const QString &key, const QString &value, PreferenceTag tag) { putRow(key, value, tagText(tag)); }

    // Deletes every row of the key; gives the number of rows deleted.
    qint64 removeKey(const QString &key);

    // The keys of every row.
    QStringList keys();

private:
    platform::sqlite::Connection *m_connection;
    platform::CredentialProtector *m_protector;
};

// Every user setting as typed rows (key, value, type) in a small database of
// its own in the workspace folder. The database is opened on first use and
// stays open; nothing is cached, so every read goes to the database.
// Operations run on the event loop's thread; the protector is called on the
// database's worker thread, one call at a time.
class PreferencesStore {
public:
    PreferencesStore(WorkspacePaths &paths, platform::CredentialProtector &protector, platform::Sleeper &sleeper)
        : m_paths(&paths), m_protector(&protector), m_sleeper(&sleeper)
    {
    }
    PreferencesStore(const PreferencesStore &) = delete;
    PreferencesStore &operator=(const PreferencesStore &) = delete;

    // Opens the database unless it is open already. With a folder, a database
    // open on another folder's file is closed and the one in this folder
    // opened. Without one, the folder is database_directory from the
    // key-value store, else the application-support folder.
    QCoro::Task<> init(std::optional<QString> folder = std::nullopt);

    // Runs op(PreferencesTransaction&) as one transaction on the database's
    // worker thread (opening the database first when needed) and gives its
    // result. op must copy what it captures.
    template <typename F> auto withDatabase(F op) -> QCoro::Task<std::invoke_result_t<F &, PreferencesTransaction &>>;

    QCoro::Task<std::optional<QString>> getString(QString key);
    // Writes directly, outside a transaction.
    QCoro::Task<> setString(QString key, QString value);
    QCoro::Task<std::optional<bool>> getBool(QString key);
    QCoro::Task<> setBool(QString key, bool value);
    // Fails when the stored text is not a number.
    QCoro::Task<std::optional<double>> getDouble(QString key);
    QCoro::Task<> setDouble(QString key, double value);
    // Empty when there is no row; fails when the stored text is shorter than
    // its two brackets.
    QCoro::Task<QStringList> getStringList(QString key);
    QCoro::Task<> setStringList(QString key, QStringList value);
    // The "int" row of app_theme_mode; fails when it is not an integer.
    QCoro::Task<std::optional<qint64>> getThemeModeIndex();
    // Deletes the key's rows of every tag; gives how many there were.
    QCoro::Task<qint64> remove(QString key);

    bool isOpen() const { return m_database != nullptr; }
    // The file the database is open on, or none while it is closed.
    std::optional<QString> databasePath() const;
    // The file the database is open on, else the one init() without a
    // folder would open.
    QString filePath() const;

private:
    QString defaultFolder() const;

    platform::sqlite::DatabasePtr m_database;
    bool m_initializing = false;
    WorkspacePaths *m_paths;
    platform::CredentialProtector *m_protector;
    platform::Sleeper *m_sleeper;
};

template <typename F>
auto PreferencesStore::withDatabase(F op) -> QCoro::Task<std::invoke_result_t<F &, PreferencesTransaction &>>
{
    using R = std::invoke_result_t<F &, PreferencesTransaction &>;
    if (!m_database) {
        // Named: g++ 12 mishandles temporaries inside co_await expressions.
        auto opening = init();
        co_await std::move(opening);
    }
    // Hold our own reference: init() with another folder may replace the
    // handle while this transaction is queued.
    platform::sqlite::DatabasePtr database = m_database;
    platform::CredentialProtector *protector = m_protector;
    auto body = [op = std::move(op), protector](platform::sqlite::Connection &connection) mutable -> R {
        PreferencesTransaction transaction(connection, *protector);
        return op(transaction);
    };
    auto task = database->transaction(std::move(body));
    if constexpr (std::is_void_v<R>)
        co_await std::move(task);
    else
        co_return co_await std::move(task);
}

} // namespace folvia::storage
