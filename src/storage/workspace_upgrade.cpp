// SPDX-License-Identifier: MIT
#include "workspace_upgrade.h"

#include <storage/index_database.h>
#include <storage/index_schema.h>
#include <storage/vector_schema.h>
#include <storage/vector_store.h>

#include <platform/async.h>
#include <platform/debug_log.h>
#include <platform/errors.h>
#include <platform/sqlite/database.h>

#include <QFile>
#include <QFileInfo>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <array>
#include <string_view>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace folvia::storage {

using platform::AppError;
using platform::sqlite::Connection;
using platform::sqlite::Database;
using platform::sqlite::DatabasePtr;
using platform::sqlite::Schema;

namespace {

// Splits a workspace's single index database into an index file and a separate vectors file. The
// upgrade renames an old file without extension, byte-copies the index to a part file, strips the
// index tables from that copy and renames it to its final name; only then does it strip the
// vectors from the index itself. That order matters, because the last step destroys the original
// vectors. Both clean-ups share one routine that runs a transaction, reopens the file and compacts
// it. Failures travel as exceptions up to the caller of the upgrade.
const QString kIndexBaseName = QString::fromLatin1(kIndexDatabaseBaseName);
const QString kIndexFileName = kIndexBaseName + QLatin1StringView(kDatabaseFileExtension);

// Only sql is executed; table feeds the log line. Nothing ties the two together, so an edit to one
// has to be made to the other by hand.
struct DropStatement {
    std::string_view table;
    std::string_view sql;
};

// Table names never come from data: each statement is its own constant.
constexpr std::array<DropStatement, 4> kDropVectorTables{{
    {kPdfContentVectorsTable, "DROP TABLE IF EXISTS vectors_pdf_content"},
    {kHighlightsVectorsTable, "DROP TABLE IF EXISTS vectors_highlights"},
    {kNotesVectorsTable, "DROP TABLE IF EXISTS vectors_notes"},
    {kAbstractVectorsTable, "DROP TABLE IF EXISTS vectors_abstract"},
}};

constexpr std::array<DropStatement, 4> kDropIndexTables{{
    {"items", "DROP TABLE IF EXISTS items"},
    {"notes_table", "DROP TABLE IF EXISTS notes_table"},
    {"pdf_content", "DROP TABLE IF EXISTS pdf_content"},
    {"highlights_table", "DROP TABLE IF EXISTS highlights_table"},
}};

constexpr std::string_view kHasVectorValueColumn =
    "SELECT 1 FROM pragma_table_info('items') WHERE name = 'vector_value'";
// There is no WHERE, so every row loses its value, while the column itself stays in the table.
constexpr std::string_view kClearVectorValues = "UPDATE items SET vector_value = NULL";
// SQLite opens files lazily and looks for a leftover journal on the first read, so a query that
// really reads the file is needed; opening alone would not do it.
constexpr std::string_view kTouchSchema = "SELECT count(*) FROM sqlite_master";

// Sets the version and leaves the rest of Schema at its defaults, so these opens bring no table
// definitions along. The vectors clean-up therefore creates its tables itself.
Schema bareSchema(int version)
{
    Schema schema;
    schema.version = version;
    return schema;
}

QString tableName(std::string_view table)
{
    return QString::fromLatin1(table.data(), static_cast<qsizetype>(table.size()));
}

// Closes a connection whose use failed; the original failure is what counts.
QCoro::Task<> closeQuietly(DatabasePtr database)
{
    // Callers also arrive here when their own close was the call that threw, so this can be the
    // second close of the same database.
    try {
        co_await database->close();
    } catch (...) {
    }
}

// Opens the file, runs the clean-up transaction, closes, reopens, compacts
// and analyses, closes, and logs the size. Shared by both databases; the
// texts differ.
struct CleanupTexts {
    QString vacuumed;
    QString analysed;
    // Used as a prefix with the exception logged after it, hence the trailing colon and space;
    // sizeAfter is completed with the byte count in the same way.
    QString analysisFailed;
    QString sizeAfter;
};

// Two connections are used in turn: the first commits the body, the second compacts the file. Once
// the first part has passed, a later failure still raises but no longer brings the dropped tables
// back, so a body has to be harmless when run again.
template <typename Body> QCoro::Task<> cleanDatabase(QString path, int version, Body body, CleanupTexts texts)
{
    auto opening = Database::open(path, bareSchema(version));
    DatabasePtr first = co_await std::move(opening);
    // co_await is not allowed inside a catch handler, so the exception is kept here and the
    // connection is closed after the handler has ended.
    std::exception_ptr failure;
    try {
        auto cleaning = first->transaction(std::move(body));
        co_await std::move(cleaning);
        auto closing = first->close();
        co_await std::move(closing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        co_await closeQuietly(first);
        std::rethrow_exception(failure);
    }

    auto reopening = Database::open(path, bareSchema(version));
    DatabasePtr second = co_await std::move(reopening);
    try {
        // VACUUM fails inside a transaction, which is why it goes through run and not through
        // transaction. It is needed because DROP TABLE normally leaves the freed pages in the
        // file, which would keep its old size.
        auto vacuum = second->run([](Connection &c) { c.execute("VACUUM"); });
        co_await std::move(vacuum);
        platform::debugLog(texts.vacuumed);
        // ANALYZE only gathers statistics for the query planner, so its failure is logged and the
        // upgrade goes on. A failed VACUUM or close takes the outer handler and raises.
        std::exception_ptr analysisFailure;
        try {
            auto analyse = second->run([](Connection &c) { c.execute("ANALYZE"); });
            co_await std::move(analyse);
        } catch (...) {
            analysisFailure = std::current_exception();
        }
        if (analysisFailure)
            platform::debugLog(texts.analysisFailed, analysisFailure);
        else
            platform::debugLog(texts.analysed);
        auto closing = second->close();
        co_await std::move(closing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        co_await closeQuietly(second);
        std::rethrow_exception(failure);
    }
    platform::debugLog(texts.sizeAfter + QString::number(QFileInfo(path).size()) + QStringLiteral(" bytes"));
}

// Expects an open file that has already been flushed: the call works on the descriptor and does
// not see bytes still held in QFile's own buffer.
void syncToDisk(QFile &file)
{
#ifdef Q_OS_WIN
    const int result = _commit(file.handle());
#else
    const int result = ::fsync(file.handle());
#endif
    if (result != 0)
        throw AppError(QStringLiteral("Failed to sync ") + file.fileName() + QStringLiteral(" to the disk"));
}

} // namespace

bool needsDatabaseUpgrade(const WorkspacePaths &paths)
{
    try {
        const auto folder = paths.databaseDirectory();
        if (!folder)
            return false;
        // Only the final name counts. A part file left by an interrupted run does not, so such a
        // workspace is still reported as needing the upgrade.
        return !QFileInfo::exists(platform::joinPath(*folder, QString::fromLatin1(kVectorsDatabaseFileName)));
    } catch (...) {
        platform::debugLog(QStringLiteral("Error checking database upgrade status: "), std::current_exception());
        return false;
    }
}

// needsDatabaseUpgrade does not read this key; it decides by the vectors file alone.
void markDatabaseUpgradeCompleted(platform::KeyValueStore &keyValues)
{
    keyValues.setBool(QString::fromLatin1(kDatabaseUpgradeCompletedKey), true);
}

WorkspaceUpgrade::WorkspaceUpgrade(WorkspacePaths &paths, FileCopier copier)
    : m_paths(&paths), m_copier(std::move(copier))
{
}

QString WorkspaceUpgrade::partFileName()
{
    return QString::fromLatin1(kVectorsDatabaseFileName) + QStringLiteral(".part");
}

// Reads until a read returns 0: a file of 2.5 MiB takes reads of 1, 1 and 0.5 MiB and then the
// empty one. An existing target is truncated first. On an exception both files are closed by their
// destructors, but a partly written target stays for the caller to remove.
qint64 WorkspaceUpgrade::copyFileDurably(const QString &from, const QString &to)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("Failed to open ") + from + QStringLiteral(": ") + source.errorString());
    QFile target(to);
    if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw AppError(QStringLiteral("Failed to create ") + to + QStringLiteral(": ") + target.errorString());
    constexpr qint64 kBufferSize = 1 << 20;
    QByteArray buffer(kBufferSize, Qt::Uninitialized);
    qint64 written = 0;
    for (;;) {
        const qint64 read = source.read(buffer.data(), kBufferSize);
        if (read < 0)
            throw AppError(QStringLiteral("Failed to read ") + from + QStringLiteral(": ") + source.errorString());
        if (read == 0)
            break;
        const qint64 put = target.write(buffer.constData(), read);
        // A short write is treated like an error, so written never runs ahead of what the target
        // took.
        if (put != read)
            throw AppError(QStringLiteral("Failed to write ") + to + QStringLiteral(": ") + target.errorString());
        written += put;
    }
    // Writes may sit in QFile's buffer, so a full disk can show up only here. The flush has to
    // come before the sync, which would otherwise miss those bytes.
    if (!target.flush())
        throw AppError(QStringLiteral("Failed to write ") + to + QStringLiteral(": ") + target.errorString());
    syncToDisk(target);
    return written;
}

QCoro::Task<> WorkspaceUpgrade::copyIndexToPart(QString indexPath, QString partPath)
{
    // A leftover part file is an interrupted earlier copy: start afresh.
    if (QFileInfo::exists(partPath) && !QFile::remove(partPath))
        throw AppError(QStringLiteral("Failed to remove ") + partPath);

    // Opening the index once lets SQLite roll back a journal left by a crash,
    // so the byte copy is of a consistent file.
    {
        auto opening = Database::open(indexPath, bareSchema(kIndexSchemaVersion));
        DatabasePtr index = co_await std::move(opening);
        std::exception_ptr failure;
        try {
            auto touch = index->run([](Connection &c) { c.query(kTouchSchema); });
            co_await std::move(touch);
            // The connection is closed before the copy starts, so it cannot change the file while
            // its bytes are being read.
            auto closing = index->close();
            co_await std::move(closing);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            co_await closeQuietly(index);
            std::rethrow_exception(failure);
        }
    }

    // Measured after the close, because rolling back a journal can change the length of the file.
    const qint64 expected = QFileInfo(indexPath).size();
    // The worker lambda captures this local copy and the paths by value, so it does not reach into
    // the object from another thread.
    FileCopier copier = m_copier;
    std::exception_ptr failure;
    try {
        auto copying = QtConcurrent::run(platform::backgroundPool(), [copier, indexPath, partPath] {
            // The exception is returned as a value and rethrown after the await. Left to Qt, one
            // that is not a QException would arrive as a QUnhandledException and lose its type for
            // the caller.
            std::exception_ptr error;
            try {
                copier(indexPath, partPath);
            } catch (...) {
                error = std::current_exception();
            }
            return error;
        });
        std::exception_ptr copyError = co_await std::move(copying);
        if (copyError)
            std::rethrow_exception(copyError);
        // The length comes from the disk and not from the copier's return value, so a copier that
        // stops early without raising is caught: 8192 bytes expected and 4096 found is an error.
        const qint64 actual = QFileInfo(partPath).size();
        if (actual != expected)
            throw AppError(QStringLiteral("Vector database copy incomplete: expected %1 bytes but got %2 bytes")
                               .arg(expected)
                               .arg(actual));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The result is ignored so that the first failure is the one reported; a part file that
        // could not be removed is dealt with at the start of the next copy.
        QFile::remove(partPath);
        std::rethrow_exception(failure);
    }
}

// Receives the part file before its rename, or the final file when one was already there, so it
// must also work on a database that has been cleaned before.
QCoro::Task<> WorkspaceUpgrade::cleanVectorsDatabase(QString path)
{
    auto body = [](Connection &c) {
        for (const DropStatement &drop : kDropIndexTables) {
            c.execute(drop.sql);
            platform::debugLog(QStringLiteral("Dropped non-vector table from vectors DB if exists: ") +
                               tableName(drop.table));
        }
        // A copy of an index database that never held vectors has no vector
        // tables, and a file at the current version is never given them by
        // the vectors opener's create step.
        VectorStore::createSchema(c, kVectorsSchemaVersion);
    };
    CleanupTexts texts{QStringLiteral("Vectors database vacuumed after dropping non-vector tables"),
                       QStringLiteral("Vectors database analysis completed"),
                       QStringLiteral("Optional analysis step failed for vectors database, continuing: "),
                       QStringLiteral("Vectors database size after cleanup: ")};
    auto cleaning = cleanDatabase(path, kVectorsSchemaVersion, body, texts);
    co_await std::move(cleaning);
}

// Removes the vectors from the index for good. Call it only when the vectors file is in place
// under its final name.
QCoro::Task<> WorkspaceUpgrade::cleanIndexDatabase(QString path)
{
    auto body = [](Connection &c) {
        if (c.exists(kHasVectorValueColumn)) {
            c.execute(kClearVectorValues);
            platform::debugLog(QStringLiteral("Cleared vector_value column from items table"));
        }
        for (const DropStatement &drop : kDropVectorTables) {
            c.execute(drop.sql);
            platform::debugLog(QStringLiteral("Dropped vector table from main DB if exists: ") + tableName(drop.table));
        }
    };
    CleanupTexts texts{QStringLiteral("Main database vacuumed after dropping vector tables"),
                       QStringLiteral("Database analysis completed"),
                       QStringLiteral("Optional analysis step failed, continuing: "),
                       QStringLiteral("Main database size after cleanup: ")};
    auto cleaning = cleanDatabase(path, kIndexSchemaVersion, body, texts);
    co_await std::move(cleaning);
}

// Can be run again after a failure: an unfinished copy is started over, while a finished vectors
// file is kept and only cleaned once more.
QCoro::Task<WorkspaceUpgrade::Outcome> WorkspaceUpgrade::run(StatusSink status)
{
    const auto folder = m_paths->databaseDirectory();
    if (!folder)
        co_return Outcome::NoWorkspaceFolder;
    status(upgrade_status::kChecking);

    const QString legacyPath = platform::joinPath(*folder, kIndexBaseName);
    const QString indexPath = platform::joinPath(*folder, kIndexFileName);
    const QString vectorsPath = platform::joinPath(*folder, QString::fromLatin1(kVectorsDatabaseFileName));
    const QString partPath = platform::joinPath(*folder, partFileName());

    // When both names exist the old file is left alone and the one with the extension is used.
    if (QFileInfo::exists(legacyPath) && !QFileInfo::exists(indexPath)) {
        status(upgrade_status::kRenaming);
        IndexDatabase::renameLegacyDatabaseFile(*folder, kIndexBaseName);
    }

    // Checked after the rename, so that an index that has just received its new name is counted.
    const bool hasIndex = QFileInfo::exists(indexPath);
    bool copied = false;
    if (hasIndex) {
        status(upgrade_status::kCreatingVectors);
        if (!QFileInfo::exists(vectorsPath)) {
            auto copying = copyIndexToPart(indexPath, partPath);
            co_await std::move(copying);
            copied = true;
        }
    }

    status(upgrade_status::kCleaningUp);
    if (copied) {
        // The vectors database takes its final name only once it is clean:
        // until then the workspace still counts as not upgraded.
        std::exception_ptr failure;
        try {
            auto cleaning = cleanVectorsDatabase(partPath);
            co_await std::move(cleaning);
            QFile part(partPath);
            // QFile::rename does not overwrite, so a vectors file that has appeared in the
            // meantime makes the run fail and is not replaced.
            if (!part.rename(vectorsPath))
                throw AppError(
                    QStringLiteral("Failed to rename %1 to %2: %3").arg(partPath, vectorsPath, part.errorString()));
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            // Nothing is lost by this: the index has not been cleaned yet and still holds the
            // vectors the copy was made from.
            QFile::remove(partPath);
            std::rethrow_exception(failure);
        }
    } else if (QFileInfo::exists(vectorsPath)) {
        auto cleaning = cleanVectorsDatabase(vectorsPath);
        co_await std::move(cleaning);
    } else {
        // No index database to split: a workspace that never stored vectors
        // gets an empty vectors database with its tables.
        auto opening = Database::open(vectorsPath, VectorStore::schema());
        DatabasePtr created = co_await std::move(opening);
        auto closing = created->close();
        co_await std::move(closing);
    }

    // Must stay behind the branches above. Any failure there has already left the function, so the
    // index keeps its vectors unless the separate file exists.
    if (hasIndex) {
        auto cleaning = cleanIndexDatabase(indexPath);
        co_await std::move(cleaning);
    }

    // Reached only when every clean-up before it has succeeded.
    markDatabaseUpgradeCompleted(m_paths->keyValues());
    status(upgrade_status::kComplete);
    co_return Outcome::Completed;
}

} // namespace folvia::storage
