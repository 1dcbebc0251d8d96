// SPDX-License-Identifier: MIT
#include <storage/preferences_store.h>

#include <platform/credential_protector.h>
#include <platform/debug_log.h>
#include <platform/key_value_store.h>
#include <platform/redaction.h>
#include <platform/sqlite/database.h>

#include <support/temp_workspace.h>
#include <support/test_support.h>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

using namespace folvia;
using namespace folvia::storage;
using platform::sqlite::Connection;
using platform::sqlite::Database;
using namespace std::chrono_literals;

namespace {

// Reversible and marked; the output never equals the input.
class FakeProtector final : public platform::CredentialProtector {
public:
    // isProtected() looks for this prefix. Tests also put it before broken data to build a value
    // that counts as protected but cannot be read.
    static inline const QString kMarker = QStringLiteral("fake:v1:");

    // XORs the UTF-8 bytes and writes them as Base64, so the result is plain ASCII. For "a", 0x61
    // ^ 0x5A is 0x3B, which gives "fake:v1:Ow==".
    QString protect(const QString &plain) override
    {
        return kMarker + QString::fromLatin1(flip(plain.toUtf8()).toBase64());
    }

    // Undoes protect(). Gives nullopt both for text without the marker and for a marked text whose
    // rest is not valid Base64, so the store has to tell these two apart through isProtected().
    std::optional<QString> unprotect(const QString &stored) override
    {
        if (!isProtected(stored))
            return std::nullopt;
        // Without the abort flag Qt skips characters outside the Base64 alphabet and would return
        // some bytes for damaged input instead of failing.
        auto decoded = QByteArray::fromBase64Encoding(stored.mid(kMarker.size()).toLatin1(),
                                                      QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return std::nullopt;
        return QString::fromUtf8(flip(*decoded));
    }

    // Checks the prefix alone, so a damaged value still counts as protected.
    bool isProtected(const QString &stored) const override { return stored.startsWith(kMarker); }

private:
    // XOR with a fixed byte is its own inverse, so protect() and unprotect() share this. The array
    // is taken by value and the caller's bytes stay unchanged.
    static QByteArray flip(QByteArray bytes)
    {
        for (char &c : bytes)
            c = static_cast<char>(c ^ 0x5A);
        return bytes;
    }
};

// A second connection to the store's file, to see and plant raw rows.
std::optional<QString> rawValue(const QString &path, const QString &key)
{
    // The empty schema asks for no tables, so the store must have created preferences before this
    // is called; otherwise the query fails.
    auto db = test::run(Database::open(path, platform::sqlite::Schema{}));
    auto rows = test::run(
        db->run([key](Connection &c) { return c.query("SELECT value FROM preferences WHERE key = ?", key); }));
    // Closed before the result is looked at, so neither return leaves a second connection on the
    // file.
    test::run(db->close());
    if (rows.empty())
        return std::nullopt;
    return platform::sqlite::toOptionalText(rows.front().at(0));
}

// Writes past the store and its protector, which lets a test plant plain credentials or malformed
// texts. A row that has the same key is replaced, and tag goes into the type column that the typed
// getters match.
void plantRow(const QString &path, const QString &key, const QString &value, const QString &tag)
{
    auto db = test::run(Database::open(path, platform::sqlite::Schema{}));
    test::run(db->run([key, value, tag](Connection &c) {
        c.execute("INSERT OR REPLACE INTO preferences(key, value, type) VALUES (?, ?, ?)", key, value, tag);
    }));
    test::run(db->close());
}

class PreferencesStoreTest : public ::testing::Test, public test::TempWorkspace {
protected:
    // Registered secrets are shared by the whole process. Clearing them before and after each test
    // keeps one test's secret from masking text in another.
    void SetUp() override { platform::clearRegisteredSecrets(); }
    void TearDown() override { platform::clearRegisteredSecrets(); }

    QString folder(const QString &name) const { return root.file(name); }
    // Dereferences an optional, so the store must have been opened first, by init() or by a first
    // read or write. The path follows the store when it moves to another folder.
    QString dbPath() const { return *store.databasePath(); }
    void plant(const QString &key, const QString &value, const QString &tag) { plantRow(dbPath(), key, value, tag); }
    std::optional<QString> raw(const QString &key) const { return rawValue(dbPath(), key); }

    FakeProtector protector;
    test::RecordingSleeper sleeper;
    // Declared last because it takes protector and sleeper; paths comes from the base class, which
    // is built before any member.
    PreferencesStore store{paths, protector, sleeper};
};

TEST_F(PreferencesStoreTest, WritesEachTypeInItsTextForm)
{
    // write holds the call without running it, so the loop can run each one against the fixture's
    // store and then read the raw row under key.
    struct Case {
        const char *key;
        std::function<QCoro::Task<>(PreferencesStore &)> write;
        QString stored;
    };
    const std::vector<Case> cases{
        {"empty_list", [](PreferencesStore &s) { return s.setStringList(QStringLiteral("empty_list"), {}); },
         QStringLiteral("[]")},
        {"list",
         [](PreferencesStore &s) {
             // Items are joined with a comma and a space, and commas or spaces inside an item are
             // not escaped: "a,b" and " c " become "[a,b,  c ]". Reading that text back gives
             // three items, as the next test shows.
             return s.setStringList(QStringLiteral("list"), {QStringLiteral("a,b"), QStringLiteral(" c ")});
         },
         QStringLiteral("[a,b,  c ]")},
        {"flag", [](PreferencesStore &s) { return s.setBool(QStringLiteral("flag"), true); }, QStringLiteral("true")},
        {"off", [](PreferencesStore &s) { return s.setBool(QStringLiteral("off"), false); }, QStringLiteral("false")},
        {"width", [](PreferencesStore &s) { return s.setDouble(QStringLiteral("width"), 600); },
         QStringLiteral("600.0")},
        {"ratio", [](PreferencesStore &s) { return s.setDouble(QStringLiteral("ratio"), 0.1); }, QStringLiteral("0.1")},
        {"text", [](PreferencesStore &s) { return s.setString(QStringLiteral("text"), QStringLiteral("it's")); },
         QStringLiteral("it's")},
    };
    for (const Case &c : cases) {
        // The first write also opens the store, which is what makes dbPath() usable in the line
        // below.
        test::run(c.write(store));
        EXPECT_EQ(raw(QString::fromLatin1(c.key)), c.stored) << c.key;
    }
}

TEST_F(PreferencesStoreTest, ReadsStoredTextsAsTheTypeRules)
{
    // Has to come before plant(): it sets the path that dbPath() dereferences and creates the
    // table the rows go into.
    test::run(store.init());
    plant(QStringLiteral("empty"), QStringLiteral("[]"), QStringLiteral("string_list"));
    plant(QStringLiteral("items"), QStringLiteral("[a,b,  c ]"), QStringLiteral("string_list"));
    plant(QStringLiteral("upper"), QStringLiteral("TRUE"), QStringLiteral("boolean"));
    plant(QStringLiteral("yes"), QStringLiteral("yes"), QStringLiteral("boolean"));
    plant(QStringLiteral("width"), QStringLiteral("600.0"), QStringLiteral("double"));
    plant(QStringLiteral("app_theme_mode"), QStringLiteral("2"), QStringLiteral("int"));

    // A stored empty list reads back as one empty text; a missing key as none.
    EXPECT_EQ(test::run(store.getStringList(QStringLiteral("empty"))), QStringList{QString()});
    EXPECT_EQ(test::run(store.getStringList(QStringLiteral("missing"))), QStringList{});
    // The brackets are taken off, the rest is split at commas and each part is trimmed: "a", "b"
    // and "  c " give a, b and c.
    EXPECT_EQ(test::run(store.getStringList(QStringLiteral("items"))),
              (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    EXPECT_EQ(test::run(store.getBool(QStringLiteral("upper"))), std::optional<bool>(true));
    // "true" in any case reads as true and another text such as "yes" as false, not as an error.
    // Only a missing key gives nullopt.
    EXPECT_EQ(test::run(store.getBool(QStringLiteral("yes"))), std::optional<bool>(false));
    EXPECT_EQ(test::run(store.getBool(QStringLiteral("missing"))), std::nullopt);
    EXPECT_EQ(test::run(store.getDouble(QStringLiteral("width"))), std::optional<double>(600.0));
    // The planted row shows what this getter reads: key app_theme_mode with the tag int.
    EXPECT_EQ(test::run(store.getThemeModeIndex()), std::optional<qint64>(2));
}

TEST_F(PreferencesStoreTest, UnreadableNumbersAndShortListsFailTheRead)
{
    test::run(store.init());
    plant(QStringLiteral("width"), QStringLiteral("wide"), QStringLiteral("double"));
    plant(QStringLiteral("app_theme_mode"), QStringLiteral("dark"), QStringLiteral("int"));
    // One character cannot hold both brackets, so there is no list to take out, unlike "[]" in the
    // test above.
    plant(QStringLiteral("short"), QStringLiteral("["), QStringLiteral("string_list"));
    plant(QStringLiteral("blank"), QString(QLatin1String("")), QStringLiteral("string_list"));

    // A value that is there but cannot be parsed throws. A missing key does not, so callers can
    // tell damage from absence.
    EXPECT_THROW(test::run(store.getDouble(QStringLiteral("width"))), platform::AppError);
    EXPECT_THROW(test::run(store.getThemeModeIndex()), platform::AppError);
    EXPECT_THROW(test::run(store.getStringList(QStringLiteral("short"))), platform::AppError);
    EXPECT_THROW(test::run(store.getStringList(QStringLiteral("blank"))), platform::AppError);
}

TEST_F(PreferencesStoreTest, TagsKeepRowsApartAndOneKeyHoldsOneRow)
{
    const QString key = QStringLiteral("k");
    test::run(store.setString(key, QStringLiteral("1.5")));
    // The text "1.5" would parse as a number, but the row is tagged as a string and the double
    // getter does not see it.
    EXPECT_EQ(test::run(store.getDouble(key)), std::nullopt);

    // Writing the same key with another type replaces the row, tag included, so the string is gone
    // afterwards.
    test::run(store.setDouble(key, 2.0));
    EXPECT_EQ(test::run(store.getString(key)), std::nullopt);
    EXPECT_EQ(test::run(store.getDouble(key)), std::optional<double>(2.0));

    EXPECT_EQ(test::run(store.remove(QStringLiteral("never_written"))), 0);
    // remove() returns the number of rows deleted. One, after two writes with different tags,
    // shows that the key held a single row.
    EXPECT_EQ(test::run(store.remove(key)), 1);
    EXPECT_EQ(test::run(store.getDouble(key)), std::nullopt);
}

TEST_F(PreferencesStoreTest, CredentialsAreProtectedAtRestAndReadBackPlain)
{
    const QString secret = QStringLiteral("sk-test-1234567890abcdef");
    test::run(store.setString(QStringLiteral("openai_api_key"), secret));
    const auto stored = raw(QStringLiteral("openai_api_key"));
    ASSERT_TRUE(stored);
    EXPECT_NE(*stored, secret);
    // Catches a protector that merely wraps the value: such text differs from the secret yet still
    // contains it.
    EXPECT_FALSE(stored->contains(secret));
    EXPECT_EQ(test::run(store.getString(QStringLiteral("openai_api_key"))), secret);

    // The transaction-level write path protects too.
    const QString claude = QStringLiteral("claude-secret-abcdef");
    // The lambda holds its own copy of the text, so it does not depend on when the store runs it.
    test::run(store.withDatabase([claude](PreferencesTransaction &t) {
        t.putRow(QStringLiteral("claude_api_key"), claude, QStringLiteral("string"));
    }));
    EXPECT_TRUE(protector.isProtected(*raw(QStringLiteral("claude_api_key"))));
    // Reading inside a transaction removes the protection as well, so both ways in return the
    // plain text.
    EXPECT_EQ(test::run(store.withDatabase([](PreferencesTransaction &t) {
                  return t.queryByKeyAndType(QStringLiteral("claude_api_key"), PreferenceTag::String);
              })),
              claude);

    // The local provider's slot holds an address and stays as written.
    test::run(store.setString(QStringLiteral("local_api_key"), QStringLiteral("http://127.0.0.1:1234")));
    EXPECT_EQ(raw(QStringLiteral("local_api_key")), QStringLiteral("http://127.0.0.1:1234"));

    // Values read or written are masked wherever they would be logged.
    EXPECT_FALSE(platform::redactSecrets(QStringLiteral("key is ") + claude).contains(claude));
}

TEST_F(PreferencesStoreTest, LegacyPlainCredentialReadsAsIsAndUnreadableOneAsAbsent)
{
    test::run(store.init());
    const QString legacy = QStringLiteral("legacy-zotero-key-123");
    plant(QStringLiteral("zotero_api_key"), legacy, QStringLiteral("string"));
    // The marker makes isProtected() true, while the percent signs make the Base64 decoding fail,
    // so unprotect() returns nullopt.
    const QString damaged = FakeProtector::kMarker + QStringLiteral("%%not-base64%%");
    plant(QStringLiteral("api"), damaged, QStringLiteral("string"));

    platform::DebugLogCapture capture;
    // A value without the marker is returned as it stands, so credentials stored in plain text
    // stay usable until they are next written.
    EXPECT_EQ(test::run(store.getString(QStringLiteral("zotero_api_key"))), legacy);
    EXPECT_EQ(test::run(store.getString(QStringLiteral("api"))), std::nullopt);

    const QStringList lines = capture.lines();
    const auto line = std::find_if(lines.begin(), lines.end(),
                                   [](const QString &l) { return l.contains(QLatin1String("unprotect")); });
    // Asserted because the iterator is dereferenced next.
    ASSERT_NE(line, lines.end());
    // The line names the key that failed, which is enough to find the row. The loop below checks
    // that the stored value itself is in no line.
    EXPECT_TRUE(line->contains(QLatin1String(" api")));
    for (const QString &l : lines)
        EXPECT_FALSE(l.contains(QLatin1String("not-base64"))) << l.toStdString();

    // The legacy value is protected at its next write.
    test::run(store.setString(QStringLiteral("zotero_api_key"), legacy));
    EXPECT_TRUE(protector.isProtected(*raw(QStringLiteral("zotero_api_key"))));
}

TEST_F(PreferencesStoreTest, PlainCredentialsOfAnEarlierVersionAreProtectedInPlaceWhenTheStoreOpens)
{
    // Creates the table so that the rows can be planted. This store is then already open, which is
    // why a second one is needed to see what happens on opening.
    test::run(store.init());
    const QString already = protector.protect(QStringLiteral("already-protected"));
    // Four credential keys and one ordinary key, userId. One credential is already protected, so
    // the step on opening meets both kinds of value.
    const std::vector<std::pair<QString, QString>> rows = {
        {QStringLiteral("zotero_api_key"), QStringLiteral("legacy-zotero-key-123")},
        {QStringLiteral("openai_api_key"), QStringLiteral("sk-legacy-openai")},
        {QStringLiteral("api"), QString(QLatin1String(""))},
        {QStringLiteral("claude_api_key"), already},
        {QStringLiteral("userId"), QStringLiteral("4754")},
    };
    for (const auto &[key, value] : rows)
        plant(key, value, QStringLiteral("string"));

    // Uses the same paths and so the same file. Its init() finds the planted rows and protects
    // them before any getter is called.
    PreferencesStore reopened{paths, protector, sleeper};
    test::run(reopened.init());

    for (const QString &key :
         {QStringLiteral("zotero_api_key"), QStringLiteral("openai_api_key"), QStringLiteral("api")})
        EXPECT_TRUE(protector.isProtected(*raw(key))) << key.toStdString();
    // Compared with the exact earlier text: protecting it again would put a second layer around
    // it, and a read would then return the inner protected text.
    EXPECT_EQ(raw(QStringLiteral("claude_api_key")), already);
    EXPECT_EQ(raw(QStringLiteral("userId")), QStringLiteral("4754"));
    for (const auto &[key, value] : rows) {
        // One row was planted in protected form, so its plain text is spelled out; the others must
        // read back as planted.
        const QString expected = key == QLatin1String("claude_api_key") ? QStringLiteral("already-protected") : value;
        EXPECT_EQ(test::run(reopened.getString(key)), expected) << key.toStdString();
    }
}

TEST_F(PreferencesStoreTest, TwoFirstOperationsOpenTheDatabaseOnce)
{
    platform::DebugLogCapture capture;
    // The counter covers the whole process, so the test works with the difference.
    const int opensBefore = Database::totalOpens();
    // QCoro tasks start running when they are called. Both operations are therefore under way
    // before either is awaited, and the second meets the opening begun by the first.
    auto first = store.getString(QStringLiteral("a"));
    auto second = store.setBool(QStringLiteral("b"), true);
    test::run(std::move(first));
    test::run(std::move(second));

    EXPECT_EQ(Database::totalOpens() - opensBefore, 1);
    EXPECT_EQ(capture.count(QStringLiteral("Creating database tables")), 1);
    EXPECT_EQ(capture.count(QStringLiteral("Database initialized successfully")), 1);
    // At least one wait shows that the second operation really met the unfinished opening. Without
    // it, a single open would prove little.
    ASSERT_FALSE(sleeper.waits.empty());
    for (auto wait : sleeper.waits)
        EXPECT_EQ(wait, 100ms);
    EXPECT_GE(capture.count(QStringLiteral("Waiting for existing initialization to complete")), 1);
    EXPECT_EQ(test::run(store.getBool(QStringLiteral("b"))), std::optional<bool>(true));
}

TEST_F(PreferencesStoreTest, OpensInTheSavedDirectoryAndLogsTheSteps)
{
    // Neither level of this folder exists yet, so init() has to create the whole path.
    const QString workspace = folder(QStringLiteral("workspace/nested"));
    keyValues.setString(QStringLiteral("database_directory"), workspace);
    platform::DebugLogCapture capture;
    test::run(store.init());

    const QString expected = platform::joinPath(workspace, QStringLiteral("folvia_preferences"));
    EXPECT_EQ(store.databasePath(), expected);
    EXPECT_TRUE(QFile::exists(expected));
    const QStringList lines = capture.lines();
    // Each line is looked for on its own, so further lines may stand between them and the order is
    // not checked.
    for (const QString &line :
         {QStringLiteral("Starting initialization"), QStringLiteral("Saved directory: ") + workspace,
          QStringLiteral("Using directory: ") + workspace, QStringLiteral("Creating directory"),
          QStringLiteral("Database path: ") + expected, QStringLiteral("Database initialized successfully")})
        EXPECT_TRUE(lines.contains(line)) << line.toStdString();

    capture.clear();
    // The store is open and no folder is given, so it returns early and keeps its connection.
    test::run(store.init());
    EXPECT_TRUE(capture.lines().contains(QStringLiteral("DB already initialized, returning early")));
}

TEST_F(PreferencesStoreTest, InitWithAnotherFolderMovesLaterWritesThere)
{
    test::run(store.init(folder(QStringLiteral("a"))));
    // Kept now, because dbPath() gives the new location after the second init().
    const QString pathA = dbPath();
    test::run(store.setString(QStringLiteral("k"), QStringLiteral("in a")));

    test::run(store.init(folder(QStringLiteral("b"))));
    const QString pathB = dbPath();
    EXPECT_EQ(pathB, platform::joinPath(folder(QStringLiteral("b")), QStringLiteral("folvia_preferences")));
    test::run(store.setString(QStringLiteral("k"), QStringLiteral("in b")));

    // The old connection may close after init() has returned, so the test waits for it before
    // opening the file itself.
    EXPECT_TRUE(test::waitUntil([&] { return Database::openConnections(pathA) == 0; }));
    // Moving copies nothing back: the first file keeps its own value under the same key, and the
    // later write is found in the second.
    EXPECT_EQ(rawValue(pathA, QStringLiteral("k")), QStringLiteral("in a"));
    EXPECT_EQ(rawValue(pathB, QStringLiteral("k")), QStringLiteral("in b"));
}

TEST_F(PreferencesStoreTest, InitWithAFolderDuringAnotherOpeningEndsBoundToItsFolder)
{
    const QString chosen = folder(QStringLiteral("chosen"));
    auto startup = store.getString(QStringLiteral("api")); // opens the application-support file
    // Called while the first opening is still running. It must not settle for the file that
    // opening produces, but wait and then move to its own folder.
    auto wizard = store.init(chosen);
    test::run(std::move(startup));
    test::run(std::move(wizard));

    ASSERT_FALSE(sleeper.waits.empty());
    EXPECT_EQ(store.databasePath(), platform::joinPath(chosen, QStringLiteral("folvia_preferences")));
    test::run(store.setString(QStringLiteral("selected_model"), QStringLiteral("m")));
    // Reads the file directly, which shows that the connection moved along with the reported path.
    EXPECT_EQ(rawValue(dbPath(), QStringLiteral("selected_model")), QStringLiteral("m"));
}

TEST_F(PreferencesStoreTest, FailedOpeningIsRaisedAndTheNextOperationTriesAgain)
{
    // A regular file where a folder is needed: "plain-file/sub" cannot be created below it, so the
    // opening fails.
    QFile blocker(folder(QStringLiteral("plain-file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    keyValues.setString(QStringLiteral("database_directory"), folder(QStringLiteral("plain-file/sub")));

    platform::DebugLogCapture capture;
    EXPECT_THROW(test::run(store.setString(QStringLiteral("k"), QStringLiteral("v"))), platform::AppError);
    // The error is logged once by init() and once by the setter that called it, and then reaches
    // the caller.
    EXPECT_EQ(capture.count(QStringLiteral("Error in init: ")), 1);
    EXPECT_EQ(capture.count(QStringLiteral("Error in setString: ")), 1);
    EXPECT_FALSE(store.isOpen());

    // The same store is used again. A failed opening leaves nothing behind that blocks the next
    // one, and the saved directory is read anew.
    keyValues.setString(QStringLiteral("database_directory"), folder(QStringLiteral("good")));
    test::run(store.setString(QStringLiteral("k"), QStringLiteral("v")));
    EXPECT_EQ(test::run(store.getString(QStringLiteral("k"))), QStringLiteral("v"));
}

TEST_F(PreferencesStoreTest, AVersionOneFileWithoutItsTableIsRepaired)
{
    const QString dir = folder(QStringLiteral("broken"));
    QDir().mkpath(dir);
    const QString path = platform::joinPath(dir, QStringLiteral("folvia_preferences"));
    // Opening with an empty schema leaves a database file that has no preferences table.
    auto db = test::run(Database::open(path, platform::sqlite::Schema{}));
    test::run(db->close());

    test::run(store.init(dir));
    // A write and a read, not just a successful init(), because they fail if the table is still
    // missing.
    test::run(store.setBool(QStringLiteral("flag"), true));
    EXPECT_EQ(test::run(store.getBool(QStringLiteral("flag"))), std::optional<bool>(true));
}

} // namespace
