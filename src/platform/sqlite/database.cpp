// SPDX-License-Identifier: MIT
#include "database.h"

#include "large_allocations.h"
#include "sqlite_error.h"

#include "../debug_log.h"

#include <QHash>
#include <QMutex>

#include <sqlite3.h>

namespace folvia::platform::sqlite {

namespace {

// Never destroyed: databases may still close during static destruction.
QMutex &registryMutex()
{
    static auto *mutex = new QMutex;
    return *mutex;
}

// Open connections per path, to be touched only with registryMutex() held.
QHash<QString, int> &openRegistry()
{
    static auto *registry = new QHash<QString, int>;
    return *registry;
}

std::atomic<int> g_totalOpens{0};

void registerOpen(const QString &path, int delta)
{
    QMutexLocker lock(&registryMutex());
    // A path not seen before starts at 0. The entry goes once the count is back to 0, so the table
    // holds only open files.
    int &count = openRegistry()[path];
    count += delta;
    if (count <= 0)
        openRegistry().remove(path);
}

} // namespace

void initializeSqlite()
{
    static std::once_flag once;
    // The configuration calls are accepted only before sqlite3_initialize, hence the order.
    // Concurrent first callers wait here until it is finished.
    std::call_once(once, [] {
        // Each connection is used by one worker thread at a time, so the
        // per-connection mutex is not needed.
        sqlite3_config(SQLITE_CONFIG_MULTITHREAD);
        useLargeBlocksForLargeValues();
        sqlite3_initialize();
    });
}

namespace detail {

// What the worker needs of a database, held by shared_ptr so that queued closures can use it
// without touching the Database object.
struct ConnectionState {
    QString path;
    sqlite3 *handle = nullptr;
    std::unique_ptr<Connection> connection;
    bool closed = false;

    // May be called repeatedly: the handle is cleared on the first call, so the path is
    // unregistered once per successful open.
    void closeNow()
    {
        if (!handle)
            return;
        // The connection's cached statements must be finalised before the handle is closed;
        // otherwise close_v2 would keep the file open until they were gone.
        connection.reset();
        sqlite3_close_v2(handle);
        handle = nullptr;
        registerOpen(path, -1);
    }

    ~ConnectionState() { closeNow(); }
};

} // namespace detail

Database::Database(QString path, std::shared_ptr<detail::ConnectionState> state)
    : m_path(std::move(path)), m_state(std::move(state)), m_pool(std::make_unique<QThreadPool>())
{
    // With one thread, closures run one after another in the order queued. This keeps the
    // connection to one user at a time and makes a queued close come after earlier work.
    m_pool->setMaxThreadCount(1);
}

// Blocks the calling thread until all queued operations and the close have run. The exchange
// ensures that either close() or this destructor queues the closing, not both.
Database::~Database()
{
    if (!m_closed.exchange(true)) {
        auto state = m_state;
        m_pool->start([state] {
            state->closed = true;
            state->closeNow();
        });
    }
    m_pool->waitForDone();
}

// Refuses work submitted after the close was flagged, and work that finds the connection already
// gone. It runs on the worker, so the failure reaches the awaiting caller like any other.
Connection &Database::checkedConnection(detail::ConnectionState &state, bool closedWhenQueued)
{
    if (closedWhenQueued || state.closed || !state.connection)
        throw SqliteError(SQLITE_MISUSE, QStringLiteral("database is closed"));
    return *state.connection;
}

QCoro::Task<std::shared_ptr<Database>> Database::open(QString path, Schema schema)
{
    initializeSqlite();
    auto state = std::make_shared<detail::ConnectionState>();
    state->path = path;
    // The constructor is private, so make_shared cannot be used.
    std::shared_ptr<Database> database(new Database(path, state));

    auto future = QtConcurrent::run(database->m_pool.get(), [state, schema = std::move(schema)]() {
        // Carries the exception across the thread boundary as data; it is rethrown after the
        // co_await.
        detail::Outcome<void> outcome;
        try {
            sqlite3 *handle = nullptr;
            const QByteArray utf8 = state->path.toUtf8();
            const int rc =
                sqlite3_open_v2(utf8.constData(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
            if (rc != SQLITE_OK) {
                const QString message =
                    handle ? QString::fromUtf8(sqlite3_errmsg(handle)) : QString::fromUtf8(sqlite3_errstr(rc));
                // SQLite usually supplies a handle even when opening fails, and it must still be
                // closed.
                if (handle)
                    sqlite3_close_v2(handle);
                throw SqliteError(rc, message);
            }
            state->handle = handle;
            registerOpen(state->path, 1);
            ++g_totalOpens;
            // From here on result codes carry their detail in the upper bits.
            sqlite3_extended_result_codes(handle, 1);
            // Waiting on locks is the callers' retry policy unless the
            // schema asks SQLite to wait.
            sqlite3_busy_timeout(handle, static_cast<int>(schema.busyTimeout.count()));
            state->connection = std::make_unique<Connection>(handle, state->path);
            Connection &c = *state->connection;
            // Takes effect only while the file is still empty. The value is
            // an int of ours, not outside text.
            if (schema.pageSize > 0)
                c.execScript("PRAGMA page_size = " + std::to_string(schema.pageSize));
            // The version is read under the write lock, so two processes opening the same file
            // cannot both run the create or upgrade step. A throw from any step rolls back the
            // tables and the version together.
            c.transaction([&] {
                const int current = c.userVersion();
                if (current == 0) {
                    if (schema.onCreate)
                        schema.onCreate(c, schema.version);
                } else if (current < schema.version) {
                    if (schema.onUpgrade)
                        schema.onUpgrade(c, current, schema.version);
                }
                if (current != schema.version)
                    c.setUserVersion(schema.version);
                if (schema.onOpen)
                    schema.onOpen(c);
            });
            // VACUUM cannot run inside a transaction, so this waits for the commit above. It
            // applies the page size requested earlier.
            if (schema.pageSize > 0 && c.pageSize() != schema.pageSize) {
                try {
                    c.execScript("VACUUM");
                } catch (const SqliteError &error) {
                    debugLog(QStringLiteral("Could not rebuild %1 with its page size: %2")
                                 .arg(state->path, printable(error)));
                }
            }
            outcome.value.emplace();
        } catch (...) {
            // Closes on the worker before the error is handed over, so the file is no longer held
            // when the caller sees the failure.
            state->closeNow();
            outcome.error = std::current_exception();
        }
        return outcome;
    });
    auto outcome = co_await std::move(future);
    if (outcome.error) {
        // The worker has already closed the state; this keeps the destructor from queuing a second
        // close.
        database->m_closed = true;
        std::rethrow_exception(outcome.error);
    }
    co_return database;
}

QCoro::Task<> Database::close()
{
    // A second call returns at once, without waiting for a close still in progress.
    if (m_closed.exchange(true))
        co_return;
    auto state = m_state;
    auto closing = QtConcurrent::run(m_pool.get(), [state]() {
        state->closed = true;
        state->closeNow();
    });
    co_await std::move(closing);
}

int Database::openConnections(const QString &path)
{
    QMutexLocker lock(&registryMutex());
    // The lookup is by exact text, so the path must be spelled as it was for open().
    return openRegistry().value(path, 0);
}

int Database::totalOpens()
{
    // Counts files opened by SQLite, including those whose schema step failed afterwards.
    return g_totalOpens.load();
}

} // namespace folvia::platform::sqlite
