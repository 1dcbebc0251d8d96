// SPDX-License-Identifier: MIT
#include <platform/errors.h>
#include <platform/key_value_store.h>

#include <support/test_support.h>

#include <QFile>

#include <gtest/gtest.h>

using namespace folvia;
using namespace folvia::platform;

namespace {

// Checks SettingsKeyValueStore from two sides: through its typed getters and through the raw
// contents of the INI file it writes in a temporary folder. A write has to be in the file once the
// call returns or, for the off-thread variants, once the returned task has been run to its end.
// Reads have to agree between the store that wrote the values and one that parses the file afresh,
// and a value of the wrong kind reads as absent. Paths below a regular file provoke write
// failures, which have to arrive as AppError.
void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// A file that cannot be opened reads as an empty array, so a check for expected content fails
// normally without a separate error path.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Holds the three typed reads of one key. The defaulted comparison covers absence too, so a
// default-constructed Reads means that the key is readable as no kind at all.
struct Reads {
    std::optional<QString> text;
    std::optional<qint64> number;
    std::optional<bool> flag;
    bool operator==(const Reads &) const = default;
};

// Asks for the key in all three ways, so a case states which reads must fail as well as which one
// succeeds.
Reads readAll(const KeyValueStore &store, const QString &key)
{
    return {store.getString(key), store.getInt(key), store.getBool(key)};
}

} // namespace

TEST(SettingsKeyValueStore, EveryWriteIsOnDiskWhenTheCallReturns)
{
    test::TempFolder dir;
    const QString path = dir.file(QStringLiteral("settings.ini"));
    SettingsKeyValueStore store(path);

    store.setString(QStringLiteral("database_directory"), QStringLiteral("/home/u/Folvia"));
    // The file is read while the store is still alive; a write postponed until its destruction
    // would be missing here.
    EXPECT_TRUE(readFile(path).contains("database_directory=/home/u/Folvia"));
    store.setInt(QStringLiteral("ai_batch_size"), 12);
    EXPECT_TRUE(readFile(path).contains("ai_batch_size=12"));
    store.setBool(QStringLiteral("database_upgrade_completed"), true);
    EXPECT_TRUE(readFile(path).contains("database_upgrade_completed=true"));
    store.remove(QStringLiteral("ai_batch_size"));
    // Removal follows the same rule as writing: the key has to be gone from the file as well as
    // from the getter.
    EXPECT_FALSE(readFile(path).contains("ai_batch_size"));
    EXPECT_EQ(store.getInt(QStringLiteral("ai_batch_size")), std::nullopt);
}

TEST(SettingsKeyValueStore, ReadsAreTheSameInTheWritingRunAndAfterARestart)
{
    // Values written in this run are held by QSettings with their own type,
    // while a restarted program reads the file's texts. A copy of the file is
    // parsed afresh, like the next start would.
    test::TempFolder dir;
    const QString path = dir.file(QStringLiteral("settings.ini"));
    SettingsKeyValueStore writer(path);
    writer.setInt(QStringLiteral("int"), -42);
    // Nine billion does not fit in 32 bits, so a narrowing anywhere between the setter, the file
    // and the getter would change it.
    writer.setInt(QStringLiteral("big"), 9'000'000'000LL);
    writer.setBool(QStringLiteral("flag"), true);
    writer.setBool(QStringLiteral("off"), false);
    // Texts can qualify for a typed read: "7" also reads as an integer, and "TRUE" reads as a
    // boolean whatever its case, while getString keeps the spelling.
    writer.setString(QStringLiteral("digits"), QStringLiteral("7"));
    writer.setString(QStringLiteral("word"), QStringLiteral("TRUE"));
    // Each text but the last has something INI syntax or QSettings could treat specially or must
    // encode: list commas, a leading @, outer blanks, backslashes, quotes, separators, a line
    // break or characters beyond ASCII. The last one is a null string.
    const QStringList texts{QStringLiteral("a, b"),         QStringLiteral("@Variant(x)"), QStringLiteral(" lead "),
                            QStringLiteral("C:\\Users\\x"), QStringLiteral("q\"uote"),     QStringLiteral("se;mi#x=y"),
                            QStringLiteral("line\nbreak"),  QString::fromUtf8("ünï 日本"), QString()};
    for (int i = 0; i < texts.size(); ++i)
        writer.setString(QStringLiteral("text%1").arg(i), texts[i]);

    // QSettings objects on the same path share their values within a process, so a second store on
    // the original path would not show what the file's text alone yields.
    const QString copy = dir.file(QStringLiteral("copy.ini"));
    ASSERT_TRUE(QFile::copy(path, copy));
    SettingsKeyValueStore restarted(copy);

    // The expected values stand in the order text, number, flag. An integer is readable as text
    // but not as a boolean: -42 gives "-42", -42 and nothing.
    const struct {
        const char *key;
        Reads expected;
    } cases[] = {
        {"int", {QStringLiteral("-42"), -42, std::nullopt}},
        {"big", {QStringLiteral("9000000000"), 9'000'000'000LL, std::nullopt}},
        {"flag", {QStringLiteral("true"), std::nullopt, true}},
        {"off", {QStringLiteral("false"), std::nullopt, false}},
        {"digits", {QStringLiteral("7"), 7, std::nullopt}},
        {"word", {QStringLiteral("TRUE"), std::nullopt, true}},
        {"missing", {std::nullopt, std::nullopt, std::nullopt}},
    };
    for (const auto &c : cases) {
        const QString key = QString::fromLatin1(c.key);
        EXPECT_EQ(readAll(writer, key), c.expected) << c.key;
        EXPECT_EQ(readAll(restarted, key), c.expected) << c.key << " after a restart";
    }
    for (int i = 0; i < texts.size(); ++i) {
        const QString key = QStringLiteral("text%1").arg(i);
        // The comparison also needs the optional to hold a value. The null string written last
        // therefore has to read back as a present, empty text and not as a missing key.
        EXPECT_EQ(writer.getString(key), texts[i]) << i;
        EXPECT_EQ(restarted.getString(key), texts[i]) << i << " after a restart";
    }
}

TEST(SettingsKeyValueStore, AValueOfAnotherKindReadsAsAbsent)
{
    test::TempFolder dir;
    const QString path = dir.file(QStringLiteral("hand.ini"));
    // An edited file: a list (unquoted commas), texts that are no number or
    // no boolean, an integer with blanks.
    writeFile(path, "[General]\n"
                    "database_directory=a, b\n"
                    "ai_batch_size=five\n"
                    "app_theme_mode= 2 \n"
                    "database_upgrade_completed=yes\n"
                    "fraction=1.5\n");
    SettingsKeyValueStore store(path);
    // QSettings turns unquoted commas into a list of strings, and a list is absent even for
    // getString, so no part of it is passed off as the whole value.
    EXPECT_EQ(readAll(store, QStringLiteral("database_directory")), (Reads{}));
    EXPECT_EQ(store.getInt(QStringLiteral("ai_batch_size")), std::nullopt);
    EXPECT_EQ(store.getBool(QStringLiteral("ai_batch_size")), std::nullopt);
    // Blanks around the digits do not spoil an integer, so " 2 " gives 2.
    EXPECT_EQ(store.getInt(QStringLiteral("app_theme_mode")), 2);
    EXPECT_EQ(store.getBool(QStringLiteral("database_upgrade_completed")), std::nullopt);
    // A fraction is rejected as a whole; 1.5 must not be cut down to 1.
    EXPECT_EQ(store.getInt(QStringLiteral("fraction")), std::nullopt);
}

TEST(SettingsKeyValueStore, AWriteThatCannotReachTheDiskFails)
{
    // A regular file in place of the folder stops even root from writing.
    test::TempFolder dir;
    writeFile(dir.file(QStringLiteral("blocker")), "x");
    SettingsKeyValueStore store(dir.file(QStringLiteral("blocker/settings.ini")));
    // The parent of the settings path is a regular file, so no settings file can be created there.
    // The setter has to throw during the call itself, or the caller would take the value as saved.
    EXPECT_THROW(store.setString(QStringLiteral("database_directory"), QStringLiteral("/x")), AppError);
    EXPECT_THROW(store.setInt(QStringLiteral("ai_batch_size"), 3), AppError);
}

TEST(SettingsKeyValueStore, AWriteOffTheInterfaceThreadIsOnDiskWhenItEndsAndKeepsItsOrder)
{
    test::TempFolder dir;
    const QString path = dir.file(QStringLiteral("settings.ini"));
    SettingsKeyValueStore store(path);
    store.setString(QStringLiteral("database_directory"), QStringLiteral("/home/u/Folvia"));

    // Three writes started at once end with the last value, in this store and
    // in the file.
    auto first = store.setIntOffThread(QStringLiteral("app_theme_mode"), 1);
    auto second = store.setIntOffThread(QStringLiteral("app_theme_mode"), 2);
    auto third = store.setIntOffThread(QStringLiteral("app_theme_mode"), 0);
    // All three tasks exist before the first is waited for, so the final 0 depends on the order
    // the store keeps between them.
    test::run(std::move(first));
    test::run(std::move(second));
    test::run(std::move(third));
    EXPECT_EQ(store.getInt(QStringLiteral("app_theme_mode")), 0);
    EXPECT_TRUE(readFile(path).contains("app_theme_mode=0"));
    // The write of one key must carry over the values already in the file, here the directory
    // stored before the off-thread writes began.
    EXPECT_TRUE(readFile(path).contains("database_directory=/home/u/Folvia"));

    // A later write on the interface thread keeps the value written off it.
    store.setInt(QStringLiteral("ai_batch_size"), 4);
    EXPECT_TRUE(readFile(path).contains("app_theme_mode=0"));
    EXPECT_TRUE(readFile(path).contains("ai_batch_size=4"));

    // Several values in one write land together, after the writes before
    // them and before the ones after.
    auto single = store.setIntOffThread(QStringLiteral("window_x"), 1);
    // Both keys are written twice, so either wrong order shows. If the pair ran before the first
    // write, window_x would end as 1 instead of 40; if it ran after the last, window_y would end
    // as 50 instead of 60.
    auto several = store.setIntsOffThread({{QStringLiteral("window_x"), 40}, {QStringLiteral("window_y"), 50}});
    auto after = store.setIntOffThread(QStringLiteral("window_y"), 60);
    test::run(std::move(single));
    test::run(std::move(several));
    test::run(std::move(after));
    EXPECT_EQ(store.getInt(QStringLiteral("window_x")), 40);
    EXPECT_EQ(store.getInt(QStringLiteral("window_y")), 60);
    EXPECT_TRUE(readFile(path).contains("window_x=40"));
    EXPECT_TRUE(readFile(path).contains("window_y=60"));

    writeFile(dir.file(QStringLiteral("blocker")), "x");
    SettingsKeyValueStore blocked(dir.file(QStringLiteral("blocker/settings.ini")));
    // A failure off the interface thread has to reach the code that waits for the task, with the
    // same exception type as a direct write.
    EXPECT_THROW(test::run(blocked.setIntOffThread(QStringLiteral("app_theme_mode"), 2)), AppError);
    try {
        test::run(blocked.setIntsOffThread({{QStringLiteral("window_x"), 1}, {QStringLiteral("window_y"), 2}}));
        ADD_FAILURE() << "the write succeeded";
    } catch (const AppError &error) {
        // One failed write of several values gives one error that names all its keys, joined in
        // the order they were passed.
        EXPECT_EQ(error.message(), "Could not write the setting window_x, window_y");
    }
}
