// SPDX-License-Identifier: MIT
#include "preferences_store.h"

#include "sqlite_setup.h"

#include <platform/debug_log.h>
#include <platform/errors.h>
#include <platform/number_text.h>
#include <platform/redaction.h>
#include <platform/standard_folders.h>
#include <platform/text.h>

#include <QDir>
#include <QFileInfo>

#include <chrono>

namespace folvia::storage {

namespace sqlite = platform::sqlite;

namespace {

// Stores settings as typed rows of one SQLite table and converts between their stored text and C++
// values. The getters, remove and every setter but setString hand a lambda to withDatabase, which
// opens the database through init when needed and runs the lambda in a transaction; setString
// queues its write directly. Both write routes end in writeRow, which protects credential values,
// and queryByKeyAndType undoes that on reading. Coroutines on the event loop share m_database and
// m_initializing, so init checks both again after each wait.
constexpr std::string_view kCreateTable = "CREATE TABLE preferences(key TEXT PRIMARY KEY, value TEXT, type TEXT)";
// Used by the onOpen hook, where the table normally exists already; the plain form above would
// fail there.
constexpr std::string_view kCreateTableIfMissing =
    "CREATE TABLE IF NOT EXISTS preferences(key TEXT PRIMARY KEY, value TEXT, type TEXT)";
// Key and type must both match, so a value stored under another type reads as absent and is not
// converted.
constexpr std::string_view kSelectValue = "SELECT value FROM preferences WHERE key = ? AND type = ?";
// The key alone is the primary key, so a write with a new type replaces the old row. After setBool
// on a key that held a string, getString finds nothing for it.
constexpr std::string_view kInsertOrReplace = "INSERT OR REPLACE INTO preferences(key, value, type) VALUES (?, ?, ?)";
constexpr std::string_view kDeleteKey = "DELETE FROM preferences WHERE key = ?";
constexpr std::string_view kSelectKeys = "SELECT key FROM preferences";
constexpr std::string_view kSelectAllRows = "SELECT key, value FROM preferences";
// Leaves the type column alone, so a row protected in place is still found under its old tag.
constexpr std::string_view kUpdateValue = "UPDATE preferences SET value = ? WHERE key = ?";

constexpr std::chrono::milliseconds kInitPollInterval{100};
constexpr std::chrono::milliseconds kPreferencesLockWait{5000};

sqlite::Schema preferencesSchema()
{
    sqlite::Schema schema;
    schema.version = 1;
    // The store has no retry of its own: a file another process holds for a
    // moment (another copy of the program writing) is waited for here.
    schema.busyTimeout = kPreferencesLockWait;
    schema.onCreate = [](sqlite::Connection &connection, int) {
        platform::debugLog(QStringLiteral("Creating database tables"));
        connection.execScript(kCreateTable);
    };
    // A version-1 file that lost its table gets it back.
    schema.onOpen = [](sqlite::Connection &connection) { connection.execScript(kCreateTableIfMissing); };
    return schema;
}

// The one write path of the table: setString and putRow both end here, so a
// credential never reaches the file unprotected.
void writeRow(sqlite::Connection &connection, platform::CredentialProtector &protector, const QString &key,
              const QString &value, const QString &tag)
{
    // The key alone decides, so a credential written through putRow is protected whatever its tag.
    if (isCredentialKey(key)) {
        // Registered before the statement runs, so the value is already known as a secret if the
        // write fails and the error is logged.
        platform::registerSecret(value);
        connection.execute(kInsertOrReplace, key, protector.protect(value), tag);
        return;
    }
    connection.execute(kInsertOrReplace, key, value, tag);
}

// Credentials an earlier version stored in the clear are protected in place,
// all in one transaction, their values unchanged. A failure leaves them as
// they are (still readable) and does not stop the opening.
QCoro::Task<> protectPlainCredentials(sqlite::DatabasePtr database, platform::CredentialProtector &protector)
{
    // The lambda runs on the database's worker thread and holds only this pointer, so the
    // protector must outlive the transaction.
    platform::CredentialProtector *shared = &protector;
    try {
        auto protecting = database->transaction([shared](sqlite::Connection &connection) {
            int protectedRows = 0;
            for (const auto &row : connection.query(kSelectAllRows)) {
                const QString key = sqlite::toText(row.at(0));
                const auto value = sqlite::toOptionalText(row.at(1));
                // Skips NULL values, ordinary settings and values already protected. The last test
                // makes a second pass over the same file change nothing; without it a value would
                // be wrapped twice, and the single unprotect on reading would not give the text
                // back.
                if (!value || !isCredentialKey(key) || shared->isProtected(*value))
                    continue;
                platform::registerSecret(*value);
                connection.execute(kUpdateValue, shared->protect(*value), key);
                ++protectedRows;
            }
            return protectedRows;
        });
        const int protectedRows = co_await std::move(protecting);
        if (protectedRows > 0)
            platform::debugLog(QStringLiteral("Protected %1 stored credentials").arg(protectedRows));
    } catch (...) {
        // Swallowed so that init can go on: queryByKeyAndType also accepts unprotected values, and
        // the next opening runs this pass again.
        platform::debugLog(QStringLiteral("Could not protect the stored credentials: "), std::current_exception());
    }
}

// Tells whether two paths name the same file, so that init does not close and reopen a database
// because its folder was spelled differently.
bool sameFile(const QString &a, const QString &b)
{
    const QFileInfo left(a);
    const QFileInfo right(b);
    // Resolves symbolic links and ".." parts, but gives an empty text when the file does not
    // exist.
    QString leftPath = left.canonicalFilePath();
    QString rightPath = right.canonicalFilePath();
    // One missing file is enough to replace both paths, so a resolved path is never compared with
    // an unresolved one. For a missing file, /data/x/../f.db becomes /data/f.db.
    if (leftPath.isEmpty() || rightPath.isEmpty()) {
        leftPath = QDir::cleanPath(left.absoluteFilePath());
        rightPath = QDir::cleanPath(right.absoluteFilePath());
    }
#ifdef Q_OS_WIN
    // File names on Windows normally ignore case, so C:/Data/a.db and c:/data/A.db count as one
    // file.
    return leftPath.compare(rightPath, Qt::CaseInsensitive) == 0;
#else
    return leftPath == rightPath;
#endif
}

// Takes the handle by value, so the coroutine itself keeps the database alive until the close has
// ended, after init has let go of it.
QCoro::Task<> closeQuietly(sqlite::DatabasePtr database)
{
    co_await database->close();
}

// Throws on unreadable text, so a damaged row is not mistaken for a missing one, which the getter
// reports as nullopt.
double parseStoredDouble(const QString &text)
{
    const auto value = platform::parseDouble(text);
    if (!value)
        throw platform::AppError(QStringLiteral("Invalid double: ") + text);
    return *value;
}

qint64 parseStoredInt(const QString &text)
{
    const auto value = platform::parseInt(text);
    if (!value)
        throw platform::AppError(QStringLiteral("Invalid radix-10 number: ") + text);
    return *value;
}

// Drops the first and last character without checking that they are brackets, then splits and
// trims: "[a, b]" gives "a, b", then "a" and "b". "[]" gives one empty item, because splitting an
// empty text yields one piece, so a caller looking for real entries must test the items and not
// the size.
QStringList decodeStringList(const QString &text)
{
    if (text.size() < 2)
        throw platform::AppError(QStringLiteral("Invalid string list: ") + text);
    QStringList items;
    // Every comma splits, also one inside an item: the stored form has no
    // escaping, and readers rely on exactly this reading.
    for (const QString &piece : text.mid(1, text.size() - 2).split(QLatin1Char(',')))
        items.push_back(platform::trimmed(piece));
    return items;
}

// Must stay in step with decodeStringList, which expects one character to strip at each end. Two
// items a and b become "[a, b]", and an empty list becomes "[]".
QString encodeStringList(const QStringList &items)
{
    return QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']');
}

} // namespace

std::optional<QString> PreferencesTransaction::queryByKeyAndType(const QString &key, const QString &tag)
{
    const auto rows = m_connection->query(kSelectValue, key, tag);
    if (rows.empty())
        return std::nullopt;
    // The key is the primary key, so there is at most one row and the front one is the whole
    // answer.
    auto value = sqlite::toOptionalText(rows.front().at(0));
    if (!value || !isCredentialKey(key))
        return value;
    if (!m_protector->isProtected(*value)) {
        // Stored in the clear by an earlier version; protected at its next write.
        platform::registerSecret(*value);
        return value;
    }
    auto plain = m_protector->unprotect(*value);
    if (!plain) {
        // Another user's or machine's value, or a damaged one: handing the
        // blob out as the key would send it to the services and show it.
        platform::debugLog(QStringLiteral("Could not unprotect the stored value of ") + key +
                           QStringLiteral("; it reads as absent"));
        return std::nullopt;
    }
    // The plain text is registered as a secret before any caller receives it.
    platform::registerSecret(*plain);
    return plain;
}

void PreferencesTransaction::putRow(const QString &key, const QString &value, const QString &tag)
{
    writeRow(*m_connection, *m_protector, key, value, tag);
}

// With the key as primary key the result is 0 or 1.
qint64 PreferencesTransaction::removeKey(const QString &key)
{
    return m_connection->execute(kDeleteKey, key);
}

// The query has no ORDER BY, so callers must not rely on the order of the keys.
QStringList PreferencesTransaction::keys()
{
    QStringList out;
    for (const auto &row : m_connection->query(kSelectKeys))
        out.append(sqlite::toText(row.at(0)));
    return out;
}

QCoro::Task<> PreferencesStore::init(std::optional<QString> folder)
{
    // An empty folder means the same as none: an open database is kept, whichever folder it is in.
    if (folder && folder->isEmpty())
        folder.reset();
    // Records that this call set m_initializing. An exception while still waiting must not clear
    // the flag of the call that is opening.
    bool claimed = false;
    try {
        // Repeats until the store is open on an acceptable file or no other call is opening. If
        // that other call fails, the waiting one finds no handle and no flag, leaves the loop and
        // opens the database itself.
        for (;;) {
            if (folder && m_database &&
                !sameFile(m_database->path(), platform::joinPath(*folder, QString::fromLatin1(kPreferencesFileName)))) {
                // Operations already queued on the old file finish first.
                auto closing = std::exchange(m_database, nullptr);
                platform::spawn(closeQuietly(std::move(closing)), nullptr,
                                QStringLiteral("Error closing the preferences database: "));
            }
            if (m_database) {
                platform::debugLog(QStringLiteral("DB already initialized, returning early"));
                co_return;
            }
            // Nothing suspends between this test and setting the flag below, so two calls on the
            // event loop cannot both start opening.
            if (!m_initializing)
                break;
            while (m_initializing) {
                platform::debugLog(QStringLiteral("Waiting for existing initialization to complete"));
                co_await m_sleeper->sleepFor(kInitPollInterval);
                if (m_database)
                    break;
            }
            // The other opening may have bound the store to another folder than
            // ours, so the folder is checked again before returning.
        }

        m_initializing = true;
        claimed = true;
        platform::debugLog(QStringLiteral("Starting initialization"));

        platform::spawn(ensureSqliteInitialized(), nullptr, QStringLiteral("Error in init: "));

        // Read for the log line only; the folder used comes from the argument or defaultFolder.
        const auto saved = m_paths->keyValues().getString(QString::fromLatin1(kDatabaseDirectoryKey));
        platform::debugLog(QStringLiteral("Saved directory: ") + (saved ? *saved : QStringLiteral("null")));
        const QString directory = folder ? *folder : defaultFolder();
        platform::debugLog(QStringLiteral("Using directory: ") + directory);

        if (!QDir(directory).exists()) {
            platform::debugLog(QStringLiteral("Creating directory"));
            if (!QDir().mkpath(directory))
                throw platform::AppError(QStringLiteral("Cannot create directory: ") + directory);
        }

        const QString path = platform::joinPath(directory, QString::fromLatin1(kPreferencesFileName));
        platform::debugLog(QStringLiteral("Database path: ") + path);

        auto opening = sqlite::Database::open(path, preferencesSchema());
        sqlite::DatabasePtr opened = co_await std::move(opening);
        // Before the handle is handed out, so no operation sees a credential
        // still in the clear.
        auto protecting = protectPlainCredentials(opened, *m_protector);
        co_await std::move(protecting);
        // Set only after opening has succeeded. A failure before this leaves the store closed, and
        // the next call starts afresh.
        m_database = std::move(opened);
        platform::debugLog(QStringLiteral("Database initialized successfully"));
        m_initializing = false;
    } catch (...) {
        if (claimed)
            m_initializing = false;
        platform::debugLog(QStringLiteral("Error in init: "), std::current_exception());
        throw;
    }
}

std::optional<QString> PreferencesStore::databasePath() const
{
    if (!m_database)
        return std::nullopt;
    return m_database->path();
}

// Shared by init and filePath, so the path reported before opening is the one init would choose.
QString PreferencesStore::defaultFolder() const
{
    if (auto configured = m_paths->databaseDirectory())
        return *configured;
    return m_paths->appDataFolder();
}

QString PreferencesStore::filePath() const
{
    if (m_database)
        return m_database->path();
    return platform::joinPath(defaultFolder(), QString::fromLatin1(kPreferencesFileName));
}

QCoro::Task<std::optional<QString>> PreferencesStore::getString(QString key)
{
    // The key is copied into the lambda, which runs later on the worker thread.
    auto task =
        withDatabase([key](PreferencesTransaction &t) { return t.queryByKeyAndType(key, PreferenceTag::String); });
    co_return co_await std::move(task);
}

QCoro::Task<> PreferencesStore::setString(QString key, QString value)
{
    try {
        // This method bypasses withDatabase, so it has to open the database itself.
        if (!m_database) {
            auto opening = init();
            co_await std::move(opening);
        }
        // An own reference, because init with another folder may empty m_database while the write
        // is queued. The lambda takes copies and does not touch the store's members from the
        // worker thread.
        sqlite::DatabasePtr database = m_database;
        platform::CredentialProtector *protector = m_protector;
        const QString tag = tagText(PreferenceTag::String);
        auto writing = database->run([key, value, tag, protector](sqlite::Connection &connection) {
            writeRow(connection, *protector, key, value, tag);
        });
        co_await std::move(writing);
    } catch (...) {
        platform::debugLog(QStringLiteral("Error in setString: "), std::current_exception());
        throw;
    }
}

QCoro::Task<std::optional<bool>> PreferencesStore::getBool(QString key)
{
    auto task = withDatabase([key](PreferencesTransaction &t) -> std::optional<bool> {
        const auto value = t.queryByKeyAndType(key, PreferenceTag::Boolean);
        if (!value)
            return std::nullopt;
        // Case is ignored, and any text other than "true", such as "1", reads as false and raises
        // no error, unlike the numeric getters.
        return value->toLower() == QLatin1String("true");
    });
    co_return co_await std::move(task);
}

QCoro::Task<> PreferencesStore::setBool(QString key, bool value)
{
    const QString text = value ? QStringLiteral("true") : QStringLiteral("false");
    auto task = withDatabase([key, text](PreferencesTransaction &t) { t.putRow(key, text, PreferenceTag::Boolean); });
    co_await std::move(task);
}

QCoro::Task<std::optional<double>> PreferencesStore::getDouble(QString key)
{
    auto task = withDatabase([key](PreferencesTransaction &t) -> std::optional<double> {
        const auto value = t.queryByKeyAndType(key, PreferenceTag::Double);
        if (!value)
            return std::nullopt;
        return parseStoredDouble(*value);
    });
    co_return co_await std::move(task);
}

QCoro::Task<> PreferencesStore::setDouble(QString key, double value)
{
    // Must produce text that parseStoredDouble accepts, since getDouble throws on anything else.
    const QString text = platform::formatDouble(value);
    auto task = withDatabase([key, text](PreferencesTransaction &t) { t.putRow(key, text, PreferenceTag::Double); });
    co_await std::move(task);
}

QCoro::Task<QStringList> PreferencesStore::getStringList(QString key)
{
    auto task = withDatabase([key](PreferencesTransaction &t) -> QStringList {
        const auto value = t.queryByKeyAndType(key, PreferenceTag::StringList);
        if (!value)
            return {};
        // An exception thrown here on the worker thread reaches the caller through the awaited
        // task.
        return decodeStringList(*value);
    });
    co_return co_await std::move(task);
}

QCoro::Task<> PreferencesStore::setStringList(QString key, QStringList value)
{
    const QString text = encodeStringList(value);
    auto task =
        withDatabase([key, text](PreferencesTransaction &t) { t.putRow(key, text, PreferenceTag::StringList); });
    co_await std::move(task);
}

QCoro::Task<std::optional<qint64>> PreferencesStore::getThemeModeIndex()
{
    const QString key = prefs::kAppThemeMode.key();
    auto task = withDatabase([key](PreferencesTransaction &t) -> std::optional<qint64> {
        const auto value = t.queryByKeyAndType(key, PreferenceTag::Int);
        if (!value)
            return std::nullopt;
        return parseStoredInt(*value);
    });
    co_return co_await std::move(task);
}

QCoro::Task<qint64> PreferencesStore::remove(QString key)
{
    auto task = withDatabase([key](PreferencesTransaction &t) { return t.removeKey(key); });
    co_return co_await std::move(task);
}

} // namespace folvia::storage
