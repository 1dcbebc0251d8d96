// SPDX-License-Identifier: MIT
#include <ai/column_store.h>
#include <ai/custom_column.h>

#include <platform/errors.h>
#include <platform/iso_time.h>
#include <platform/key_value_store.h>
#include <platform/sqlite/connection.h>
#include <platform/sqlite/database.h>
#include <platform/standard_folders.h>
#include <storage/index_database.h>
#include <storage/workspace_paths.h>

#include <support/test_support.h>

#include <QDir>

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <memory>
#include <random>
#include <variant>

namespace folvia {
namespace {

using ai::ColumnLoadState;
using ai::ColumnPtr;
using ai::ColumnSet;
using ai::ColumnStore;
using ai::CustomColumn;
using platform::sqlite::Connection;
using Json = nlohmann::ordered_json;

const QString kCollection = QStringLiteral("COLL0001");

CustomColumn column(const QString &displayName, std::initializer_list<std::pair<QString, QString>> values = {})
{
    CustomColumn c;
    c.displayName = displayName;
    c.name = ai::deriveColumnName(displayName);
    c.aiConfig = ai::disabledAiConfig();
    for (const auto &[key, text] : values)
        c.values.set(key, text);
    return c;
}

// The stored list as the parsed document reads it (the storage read, then
// CustomColumn::fromJson per element): what the one-pass reader must match,
// failures and their texts included.
std::variant<std::vector<CustomColumn>, QString> throughDocument(const std::string &text)
{
    try {
        const Json parsed = Json::parse(text, nullptr, false);
        if (parsed.is_discarded())
            return QStringLiteral("Stored columns of collection %1 are not valid JSON").arg(kCollection);
        if (!parsed.is_array())
            return QStringLiteral("Stored columns of collection %1 are not a JSON array").arg(kCollection);
        for (const auto &element : parsed)
            if (!element.is_object())
                return QStringLiteral("A stored column of collection %1 is not a JSON object").arg(kCollection);
        std::vector<CustomColumn> columns;
        for (const auto &element : parsed)
            columns.push_back(CustomColumn::fromJson(element));
        return columns;
    } catch (const platform::AppError &error) {
        return error.message();
    }
}

std::variant<std::vector<CustomColumn>, QString> throughReader(const std::string &text)
{
    try {
        return ai::decodeColumns(text, kCollection);
    } catch (const platform::AppError &error) {
        return error.message();
    }
}

TEST(ColumnListReaderTest, ReadsEveryListAsTheParsedDocumentDoes)
{
    const std::string cases[] = {
        "[]",
        " [ {} ] ",
        R"([{"name":"a","displayName":"A","width":150,"values":{"K1":"x","K2":"\u00e9\ud83d\ude00\n"},)"
        R"("aiConfig":{"enabled":true,"inputSources":{"notes":true}},"kept":{"y":[1,{"z":null}],"w":2.5}}])",
        R"([{"name":"a"},{"name":"b","values":{}}])",
        // A member given twice counts with its last value.
        R"([{"name":5,"name":"a","width":"x","width":null,"values":[1],"values":{"K":3,"K":"x"}}])",
        R"([{"values":{"A":"1","B":"2","A":"3","C":null,"B":null}}])",
        R"([{"values":{"A":"1"},"values":null}])",
        R"([{"x":1,"y":[2],"x":{"z":true}}])",
        R"([{"aiConfig":null,"width":-0.0}])",
        R"([{"aiConfig":[1,2],"width":18446744073709551615}])",
        // Wrong member types, in the order a column reports them.
        R"([{"name":5}])",
        R"([{"name":["a"]}])",
        R"([{"displayName":{},"width":"x"}])",
        R"([{"width":true,"values":3}])",
        R"([{"values":[]}])",
        R"([{"name":"c","values":{"K1":"a","K2":3}}])",
        R"([{"name":"c","values":{"K1":{"nested":"x"}}}])",
        R"([{"name":"ok"},{"name":"late","values":{"K":false}},{"name":1}])",
        // The whole text before any column.
        R"([{"name":5},2])",
        R"([[]])",
        "[1]",
        "{}",
        R"("text")",
        "null",
        "not json",
        "",
        R"([{"name":"a"})",
        "[] []",
        "[\"\xff\"]",
        R"([{"name":5},{"name":"a"})",
        // Broken between members the one-pass reader skips over.
        R"([{"name":"a":false,"b":{"c":true}}},{"name":"b"}])",
        R"([{"name":"a" "width":1}])",
        R"([{"values":{"K":"x":"y"}}])",
        // Escapes in member names, cell keys and texts, as the JSON library reads them.
        R"([{"na\u006de":"a","values":{"K\"1":"x\/y","K2":"\u0000\b\f\r\t\\","K3":"\uD83D\uDE00 \u00E9"}}])",
        R"([{"values":{"K":"\ud800"}}])",
        R"([{"values":{"K":"\udc00x"}}])",
        R"([{"values":{"K":"\ud83d\u0041"}}])",
        R"([{"values":{"K":"\x"}}])",
        R"([{"values":{"K":"\u12"}}])",
        "[{\"values\":{\"K\":\"a\x01"
        "b\"}}]",
        "[{\"values\":{\"K\tK\":\"a\"}}]",
        "[{\"values\":{\"K\":\"\xC0\xAF\"}}]",
        "[{\"values\":{\"K\":\"\xF0\x9F\x98\x80 \xE2\x82\xAC\"}}]",
        "\xEF\xBB\xBF[]",
        " [ { \"name\" : \"a\" ,\n\t\"values\" : { \"K\" : \"x\" } } ] \n",
        // Numbers and nested values keep the forms the JSON library gives them.
        R"([{"width":1e2},{"width":-0},{"width":1.5e-3},{"width":1e400},{"width":01}])",
        R"([{"aiConfig":{"instructions":"a\nb","x":[true,false,null,-12,3.0]},"kept":"t\u00e9xt"}])",
        R"([{"x":tru}])",
        R"([{"x":nul}])",
        R"([{"name":"a"},])",
        R"([{"name":"a",}])",
        R"([{"values":{"K":"x",}}])",
        "[{}]x",
        R"([{"values":{"A":null,"B":"y","A":"x"}}])",
        R"([{"values":{"A":"x","B":"y","A":null}}])",
        R"([{"name":"a","name":"b"}])",
        R"([{"kept":1,"other":2,"kept":3}])",
        // Escaped cells read before the list turns out not to be plain: the
        // document reads the text as it was stored.
        R"([{"values":{"K":"a\"b\n","L":"\u00e9\/"}},{"name":"x","values":{"K":"a\"b","K":"c"}}])",
        R"([{"values":{"K":"a\"b\n"}},{"values":{"K":"\ud800"}}])",
    };
    for (const std::string &text : cases) {
        SCOPED_TRACE(text);
        const auto expected = throughDocument(text);
        const auto read = throughReader(text);
        ASSERT_EQ(read.index(), expected.index());
        if (const auto *failure = std::get_if<QString>(&expected))
            EXPECT_EQ(std::get<QString>(read), *failure);
        else
            EXPECT_EQ(std::get<0>(read), std::get<0>(expected));
    }
}

// A loaded list's cells stay in the block the stored text was read into:
// they must read the same after the reader let go of the block, in copies,
// and after a change to another cell.
TEST(ColumnListReaderTest, CellsReadFromTheirBlockAfterTheReaderLetsGoOfIt)
{
    const std::string text = R"([{"name":"a","values":{"K\"1":"plain","K2":"x\ny \u00e9\ud83d\ude00 \"q\"",)"
                             R"("K3":""}},{"name":"b","values":{"K1":"second \\ column"}}])";
    const auto expected = std::get<std::vector<CustomColumn>>(throughDocument(text));
    constexpr std::size_t kPadding = 64;
    std::shared_ptr<char> block(new char[text.size() + kPadding], std::default_delete<char[]>());
    std::memcpy(block.get(), text.data(), text.size());
    std::memset(block.get() + text.size(), 0, kPadding);
    std::vector<CustomColumn> read = ai::decodeColumns(block, text.size(), kPadding, kCollection);
    block.reset();
    EXPECT_EQ(read, expected);

    CustomColumn copy = read.front();
    read.clear();
    copy.values.set(QStringLiteral("K3"), QStringLiteral("new"));
    EXPECT_EQ(copy.values.value(QStringLiteral("K\"1")), QStringLiteral("plain"));
    EXPECT_EQ(copy.values.value(QStringLiteral("K2")), QStringLiteral("x\ny \u00e9\U0001F600 \"q\""));
    EXPECT_EQ(copy.values.value(QStringLiteral("K3")), QStringLiteral("new"));
    EXPECT_EQ(ai::encodeColumns({copy}),
              R"([{"name":"a","displayName":"","width":200.0,"values":{"K\"1":"plain","K2":"x\ny é😀 \"q\"",)"
              R"("K3":"new"}}])");
}

// A damaged list nested a hundred thousand levels deep used to overflow the
// stack when the column holding it was copied or written back.
TEST(ColumnListReaderTest, RefusesAListNestedTooDeeply)
{
    const std::string deep =
        R"([{"name":"a","aiConfig":)" + std::string(100'000, '[') + std::string(100'000, ']') + "}]";
    const auto read = throughReader(deep);
    ASSERT_TRUE(std::holds_alternative<QString>(read));
    EXPECT_EQ(std::get<QString>(read),
              QStringLiteral("Stored columns of collection %1 are nested too deeply").arg(kCollection));

    // The limit counts the list's own two levels.
    auto nestedSettings = [](std::size_t levels) {
        return R"([{"name":"a","aiConfig":)" + std::string(levels, '[') + std::string(levels, ']') + "}]";
    };
    EXPECT_TRUE(std::holds_alternative<std::vector<CustomColumn>>(throughReader(nestedSettings(50))));
    EXPECT_TRUE(std::holds_alternative<std::vector<CustomColumn>>(throughReader(nestedSettings(254))));
    EXPECT_TRUE(std::holds_alternative<QString>(throughReader(nestedSettings(255))));
}

TEST(ColumnListWriterTest, WritesEveryTextAsTheJsonLibraryDoes)
{
    // Long plain runs, every kind of unit the writer treats apart, and runs
    // broken at every offset of an eight-unit block.
    const char16_t pieces[] = {u'a', u' ',  u'~',  0x7F,   u'"',   u'\\',  u'\n',  u'\t',  0x01,  0x1F,
                               0xE9, 0x7FF, 0x800, 0x20AC, 0xFFFF, 0xD83D, 0xDE00, 0xDC00, 0xD800};
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        QString text;
        const int length = int(random() % 80);
        for (int i = 0; i < length; ++i)
            text.append(QChar(random() % 3 == 0 ? pieces[random() % std::size(pieces)] : char16_t(u'a' + i % 26)));
        CustomColumn c = column(text, {{text, text}, {QStringLiteral("K"), text + text}});
        SCOPED_TRACE(round);
        EXPECT_EQ(ai::encodeColumns({c}),
                  Json::array({c.toJson()}).dump(-1, ' ', false, Json::error_handler_t::replace));
    }
}

// A workspace with its columns database, and a store over it that can be
// made again to read what the previous one wrote.
class ColumnStoreTest : public ::testing::Test {
protected:
    ColumnStoreTest()
    {
        QDir().mkpath(workspace());
        keyValues.setString(QString::fromLatin1(storage::kDatabaseDirectoryKey), workspace());
        restart();
    }

    QString workspace() const { return root.file(QStringLiteral("workspace")); }

    void restart()
    {
        if (store)
            test::run(store->flushAll());
        store.reset();
        database = std::make_unique<storage::IndexDatabase>(paths, dbSleeper);
        store = std::make_unique<ColumnStore>(*database, clock, writeSleeper);
    }

    ColumnSet *load(const QString &id = kCollection) { return test::run(store->load(id)); }

    // The stored row's column_config, or none.
    std::optional<QString> storedText(const QString &id = kCollection)
    {
        auto db = test::run(database->getColumnsDatabase());
        return test::run(db->run([id](Connection &c) -> std::optional<QString> {
            auto rows = c.query("SELECT column_config FROM custom_columns WHERE collection_id = ?", id);
            if (rows.empty())
                return std::nullopt;
            return rows.front().text(QStringLiteral("column_config"));
        }));
    }

    void execute(const std::string &sql, const QString &text = QString())
    {
        auto db = test::run(database->getColumnsDatabase());
        test::run(db->run([sql, text](Connection &c) {
            if (text.isNull())
                c.execute(sql);
            else
                c.execute(sql, kCollection, text);
        }));
    }

    test::TempFolder root;
    platform::SettingsKeyValueStore keyValues{root.file(QStringLiteral("settings.ini"))};
    storage::WorkspacePaths paths{keyValues, platform::StandardFolders::under(root.file(QStringLiteral("system")))};
    test::RecordingSleeper dbSleeper;
    test::RecordingSleeper writeSleeper;
    test::ManualClock clock;
    std::unique_ptr<storage::IndexDatabase> database;
    std::unique_ptr<ColumnStore> store;
};

TEST_F(ColumnStoreTest, StoredListRoundTripsInTheFormatsKeyOrderAndTexts)
{
    ColumnSet *set = load();
    const QString awkward = QStringLiteral("quote \" slash \\ line\nend \x01 tab\t é €") + QString::fromUtf8("😀");
    CustomColumn summary = column(QStringLiteral("Two Words"), {{QStringLiteral("K1"), awkward}});
    summary.aiConfig =
        ai::enabledAiConfig(QStringLiteral("Summarise"), QStringLiteral("gpt-4o"), false, {true, false, true, false});
    summary.extraKeys.emplace_back("kept", Json(7));
    set->addColumn(summary);
    test::run(set->save());

    // The one-pass writer gives exactly the JSON library's text for the list.
    const auto text = storedText();
    ASSERT_TRUE(text);
    const Json expected = Json::array({summary.toJson()});
    EXPECT_EQ(text->toStdString(), expected.dump(-1, ' ', false, Json::error_handler_t::replace));
    EXPECT_TRUE(text->startsWith(QStringLiteral(R"([{"name":"two_words","displayName":"Two Words","width":200.0,)")));

    restart();
    ColumnSet *again = load();
    ASSERT_EQ(again->size(), 1);
    EXPECT_EQ(*again->at(0), summary);
    EXPECT_EQ(again->at(0)->values.value(QStringLiteral("K1")), awkward);
}

TEST_F(ColumnStoreTest, LoneSurrogateIsStoredAsReplacementCharacter)
{
    ColumnSet *set = load();
    QString cut = QStringLiteral("ab");
    cut.append(QChar(0xD83D));
    set->addColumn(column(QStringLiteral("C"), {{QStringLiteral("K1"), cut}}));
    test::run(set->save());
    restart();
    EXPECT_EQ(load()->at(0)->values.value(QStringLiteral("K1")), QStringLiteral("ab") + QChar(0xFFFD));
}

TEST_F(ColumnStoreTest, LastModifiedIsTheLocalTimeOfTheWrite)
{
    load()->addColumn(column(QStringLiteral("C")));
    test::run(store->findSet(kCollection)->save());
    auto db = test::run(database->getColumnsDatabase());
    const auto modified = test::run(db->run([](Connection &c) {
        return c.query("SELECT last_modified FROM custom_columns").front().text(QStringLiteral("last_modified"));
    }));
    EXPECT_EQ(modified, platform::isoLocalNoZone(clock.now()));
}

TEST_F(ColumnStoreTest, NothingChangesOrIsStoredBeforeTheListWasLoaded)
{
    ColumnSet *set = store->set(kCollection);
    EXPECT_EQ(set->loadState(), ColumnLoadState::notLoaded);
    EXPECT_THROW(set->addColumn(column(QStringLiteral("C"))), platform::StateError);
    EXPECT_THROW(test::run(set->save()), platform::StateError);
    EXPECT_FALSE(set->setCellValue(nullptr, QStringLiteral("K1"), QStringLiteral("x")));
    EXPECT_FALSE(storedText());
}

TEST_F(ColumnStoreTest, CollectionWithoutRowOrWithEmptyListLoadsEmpty)
{
    EXPECT_EQ(load()->size(), 0);
    execute("INSERT INTO custom_columns (collection_id, column_config) VALUES (?, ?)", QStringLiteral("[]"));
    restart();
    ColumnSet *set = load();
    EXPECT_TRUE(set->isLoaded());
    EXPECT_EQ(set->size(), 0);
}

// A load still reading when its store goes (a page's load when the test or
// the program replaces the store) ends there, touching nothing of the store.
TEST_F(ColumnStoreTest, ALoadWhoseStoreGoesWhileItReadsEndsThere)
{
    execute("INSERT INTO custom_columns (collection_id, column_config) VALUES (?, ?)", QStringLiteral("[]"));
    restart();
    store->startLoad(kCollection);
    store.reset();
    // The columns database answers in order: once this read is answered,
    // the load's read was answered before it and the load went on.
    EXPECT_EQ(storedText(), QStringLiteral("[]"));
    test::settle();
    store = std::make_unique<ColumnStore>(*database, clock, writeSleeper);
    EXPECT_TRUE(load()->isLoaded());
}

TEST_F(ColumnStoreTest, DamagedStoredListIsKeptAndBlocksChangesUntilAReloadSucceeds)
{
    for (const QString &damaged : {QStringLiteral("not json"), QStringLiteral("{}"), QStringLiteral(R"([{"name":5}])"),
                                   QStringLiteral(R"([{"name":"a","values":{"K1":3}}])")}) {
        SCOPED_TRACE(damaged.toStdString());
        execute("INSERT OR REPLACE INTO custom_columns (collection_id, column_config) VALUES (?, ?)", damaged);
        restart();
        EXPECT_THROW(load(), platform::AppError);
        ColumnSet *set = store->findSet(kCollection);
        EXPECT_EQ(set->loadState(), ColumnLoadState::failed);
        EXPECT_FALSE(set->loadError().isEmpty());
        EXPECT_THROW(set->addColumn(column(QStringLiteral("New"))), platform::StateError);
        EXPECT_THROW(test::run(set->save()), platform::StateError);
        test::run(store->flushAll());
        EXPECT_EQ(storedText(), damaged);
    }

    // A number where the list belongs is refused as damaged too.
    execute("INSERT OR REPLACE INTO custom_columns (collection_id, column_config) VALUES ('COLL0001', 42)");
    restart();
    EXPECT_THROW(load(), platform::AppError);
    EXPECT_EQ(store->findSet(kCollection)->loadError(),
              QStringLiteral("Exception: Stored columns of collection COLL0001 are not a JSON array"));

    // Once the row reads again, the same set loads and takes changes.
    execute("INSERT OR REPLACE INTO custom_columns (collection_id, column_config) VALUES (?, ?)",
            QStringLiteral(R"([{"name":"a","displayName":"A"}])"));
    ColumnSet *set = load();
    EXPECT_TRUE(set->isLoaded());
    set->setWidth(set->at(0), 321.0);
    test::run(set->save());
    EXPECT_TRUE(storedText()->contains(QStringLiteral("321.0")));
}

TEST_F(ColumnStoreTest, ColumnsKeepTheirIdentityThroughEditsRenamesAndReorders)
{
    ColumnSet *set = load();
    const ColumnPtr first =
        set->addColumn(column(QStringLiteral("First"), {{QStringLiteral("K1"), QStringLiteral("a")}}));
    const ColumnPtr second = set->addColumn(column(QStringLiteral("Second")));
    EXPECT_THROW(set->addColumn(column(QStringLiteral("first"))), platform::StateError);

    int columnsChanged = 0;
    int cellChanged = 0;
    QObject::connect(set, &ColumnSet::columnsChanged, [&columnsChanged] { ++columnsChanged; });
    QObject::connect(set, &ColumnSet::cellChanged, [&cellChanged] { ++cellChanged; });

    // An edit made from a copy taken before an answer keeps that answer.
    CustomColumn edited = *first;
    set->setCellValue(first, QStringLiteral("K2"), QStringLiteral("answer"));
    edited.displayName = QStringLiteral("Renamed");
    edited.name = QStringLiteral("renamed");
    edited.width = 90.0;
    set->editColumn(first, edited);
    EXPECT_EQ(set->find(QStringLiteral("renamed")), first);
    EXPECT_EQ(first->width, 90.0);
    EXPECT_EQ(first->values.value(QStringLiteral("K2")), QStringLiteral("answer"));

    set->renameColumn(second, QStringLiteral("Other Name"));
    EXPECT_EQ(second->name, QStringLiteral("other_name"));
    EXPECT_THROW(set->renameColumn(second, QStringLiteral("RENAMED")), platform::StateError);

    set->reorderColumns({second, first});
    EXPECT_EQ(set->at(0), second);
    EXPECT_THROW(set->reorderColumns({second, second}), platform::StateError);

    set->deleteColumn(second);
    EXPECT_FALSE(set->contains(second));
    // An answer for a deleted column goes nowhere.
    EXPECT_FALSE(set->setCellValue(second, QStringLiteral("K1"), QStringLiteral("late")));

    EXPECT_EQ(columnsChanged, 2);
    EXPECT_EQ(cellChanged, 1);

    test::run(set->save());
    restart();
    ColumnSet *again = load();
    ASSERT_EQ(again->size(), 1);
    EXPECT_EQ(again->at(0)->displayName, QStringLiteral("Renamed"));
    EXPECT_EQ(again->at(0)->values.value(QStringLiteral("K2")), QStringLiteral("answer"));
}

TEST_F(ColumnStoreTest, ABurstOfChangesIsWrittenWithOneWriteInFlightAndTheNewestPending)
{
    ColumnSet *set = load();
    const ColumnPtr c = set->addColumn(column(QStringLiteral("C")));
    for (int i = 0; i < 200; ++i)
        set->setCellValue(c, QStringLiteral("K%1").arg(i), QStringLiteral("answer %1").arg(i));
    test::run(set->flush());
    // The first write took the state after the first change; everything
    // after it was pending and went out in one more write.
    EXPECT_EQ(set->writeCount(), 2);
    EXPECT_EQ(writeSleeper.waits.size(), 1u);
    const quint64 firstWrite = ai::encodeColumns({column(QStringLiteral("C"))}).size();
    EXPECT_EQ(set->bytesWritten(), quint64(storedText()->toUtf8().size()) + firstWrite);
    restart();
    EXPECT_EQ(load()->at(0)->values.size(), 200);
}

TEST_F(ColumnStoreTest, AChangeAfterTheWriterWentIdleStillWaitsOutTheGap)
{
    ColumnSet *set = load();
    const ColumnPtr c = set->addColumn(column(QStringLiteral("C")));
    test::run(set->flush());
    EXPECT_TRUE(writeSleeper.waits.empty());
    set->setCellValue(c, QStringLiteral("K1"), QStringLiteral("answer"));
    test::run(set->flush());
    ASSERT_EQ(writeSleeper.waits.size(), 1u);
    EXPECT_GT(writeSleeper.waits.front(), std::chrono::milliseconds(900));
    EXPECT_LE(writeSleeper.waits.front(), std::chrono::milliseconds(1000));
    EXPECT_EQ(set->writeCount(), 2);
}

TEST_F(ColumnStoreTest, FailedWriteIsReportedAndTheNextChangeWritesAgain)
{
    ColumnSet *set = load();
    const ColumnPtr c = set->addColumn(column(QStringLiteral("C")));
    test::run(set->flush());
    execute("CREATE TRIGGER refuse BEFORE INSERT ON custom_columns BEGIN SELECT RAISE(FAIL, 'disk full'); END");
    int failed = 0;
    QObject::connect(set, &ColumnSet::saveFailed, [&failed] { ++failed; });
    set->setCellValue(c, QStringLiteral("K1"), QStringLiteral("kept in memory"));
    EXPECT_THROW(test::run(set->save()), std::exception);
    EXPECT_GE(failed, 1);
    EXPECT_EQ(c->values.value(QStringLiteral("K1")), QStringLiteral("kept in memory"));

    execute("DROP TRIGGER refuse");
    test::run(set->save());
    EXPECT_TRUE(storedText()->contains(QStringLiteral("kept in memory")));
}

// A list as the build before the one-pass reader wrote it, byte for byte:
// the stored format is shared with that build in both directions.
constexpr std::string_view kEarlierBuildList =
    R"([{"name":"summary","displayName":"Summary","width":200.0,"values":{"ABCD1234":"Line one\nLine \"two\" é € 😀",)"
    R"("EFGH5678":"tab\there \\ \u0001 end"},"aiConfig":{"enabled":true,"instructions":"Summarise","model":"gpt-4o",)"
    R"("overwriteContent":false,"inputSources":{"notes":false,"highlights":true,"abstract":true,"pdf_content":false}},)"
    R"("kept":[1,2.5,"x"]},{"name":"notes_col","displayName":"Notes Col","width":150.5,"values":{},"aiConfig":)"
    R"({"enabled":false,"instructions":"","model":"","overwriteContent":false,"inputSources":{"notes":false,)"
    R"("highlights":false,"abstract":false,"pdf_content":false}}}])";

TEST_F(ColumnStoreTest, AListOfTheEarlierBuildLoadsUnchangedAndIsWrittenBackTheSame)
{
    const QString fixture = QString::fromUtf8(kEarlierBuildList.data(), qsizetype(kEarlierBuildList.size()));
    execute("INSERT INTO custom_columns (collection_id, column_config) VALUES (?, ?)", fixture);
    ColumnSet *set = load();
    ASSERT_EQ(set->size(), 2);
    const ColumnPtr summary = set->at(0);
    EXPECT_EQ(summary->displayName, QStringLiteral("Summary"));
    EXPECT_EQ(summary->values.value(QStringLiteral("ABCD1234")),
              QStringLiteral("Line one\nLine \"two\" é € ") + QString::fromUtf8("😀"));
    EXPECT_EQ(summary->values.value(QStringLiteral("EFGH5678")), QStringLiteral("tab\there \\ \x01 end"));
    EXPECT_TRUE(ai::AiColumnConfig::isEnabled(summary->aiConfig));
    ASSERT_EQ(summary->extraKeys.size(), 1u);
    EXPECT_EQ(summary->extraKeys.front().second.dump(), "[1,2.5,\"x\"]");
    EXPECT_EQ(set->at(1)->width, 150.5);
    EXPECT_EQ(std::vector<CustomColumn>({*set->at(0), *set->at(1)}),
              std::get<0>(throughDocument(std::string(kEarlierBuildList))));

    // Written back, the row holds the same text as a text value, so the
    // earlier build reads it as it read its own.
    test::run(set->save());
    EXPECT_EQ(storedText(), fixture);
    auto db = test::run(database->getColumnsDatabase());
    EXPECT_EQ(test::run(db->run([](Connection &c) {
                  return c.query("SELECT typeof(column_config) AS kind FROM custom_columns")
                      .front()
                      .text(QStringLiteral("kind"));
              })),
              QStringLiteral("text"));
}

TEST_F(ColumnStoreTest, ACollectionShownWhileItsListLoadsGetsItsCellsWhenTheListArrives)
{
    ColumnSet *first = load();
    first->addColumn(column(QStringLiteral("C"), {{QStringLiteral("K1"), QStringLiteral("answer")}}));
    test::run(first->save());
    restart();

    QStringList finished;
    QObject::connect(store.get(), &ColumnStore::loadFinished, [&finished](const QString &id) { finished.append(id); });
    ColumnSet *set = store->startLoad(kCollection);
    int columnsChanged = 0;
    QObject::connect(set, &ColumnSet::columnsChanged, [&columnsChanged] { ++columnsChanged; });
    // At once: the set to show, still empty, its list on the way.
    EXPECT_EQ(set->loadState(), ColumnLoadState::loading);
    EXPECT_EQ(set->size(), 0);
    EXPECT_EQ(store->startLoad(kCollection), set);

    ASSERT_TRUE(test::waitUntil([&] { return set->isLoaded(); }));
    EXPECT_EQ(finished, QStringList{kCollection});
    EXPECT_EQ(columnsChanged, 1);
    ASSERT_EQ(set->size(), 1);
    EXPECT_EQ(set->at(0)->values.value(QStringLiteral("K1")), QStringLiteral("answer"));

    // A loaded set is not read again; a failed one is.
    EXPECT_EQ(store->startLoad(kCollection), set);
    test::processEvents();
    EXPECT_EQ(finished.size(), 1);
    execute("INSERT OR REPLACE INTO custom_columns (collection_id, column_config) VALUES (?, ?)",
            QStringLiteral("not json"));
    ColumnSet *other = store->startLoad(QStringLiteral("OTHER"));
    ASSERT_TRUE(test::waitUntil([&] { return finished.size() == 2; }));
    EXPECT_TRUE(other->isLoaded());
    restart();
    QObject::connect(store.get(), &ColumnStore::loadFinished, [&finished](const QString &id) { finished.append(id); });
    ColumnSet *damaged = store->startLoad(kCollection);
    ASSERT_TRUE(test::waitUntil([&] { return damaged->loadState() == ColumnLoadState::failed; }));
    execute("INSERT OR REPLACE INTO custom_columns (collection_id, column_config) VALUES (?, ?)", QStringLiteral("[]"));
    EXPECT_EQ(store->startLoad(kCollection), damaged);
    ASSERT_TRUE(test::waitUntil([&] { return damaged->isLoaded(); }));
}

// A sleeper whose pauses last until the test lets them end.
class HeldSleeper final : public platform::Sleeper {
public:
    QCoro::Task<> sleepFor(std::chrono::milliseconds duration) override
    {
        waits.push_back(duration);
        auto waiting = release.wait();
        co_await std::move(waiting);
    }
    std::vector<std::chrono::milliseconds> waits;
    platform::Completer<> release;
};

TEST_F(ColumnStoreTest, AFlushWritesAtOnceInsteadOfWaitingOutTheGap)
{
    HeldSleeper gaps;
    {
        ColumnStore held{*database, clock, gaps};
        ColumnSet *set = test::run(held.load(kCollection));
        const ColumnPtr c = set->addColumn(column(QStringLiteral("C")));
        ASSERT_TRUE(test::waitUntil([&] { return set->writeCount() == 1; }));
        set->setCellValue(c, QStringLiteral("K1"), QStringLiteral("last answer"));
        // The writer waits out its gap, which this sleeper never ends.
        EXPECT_EQ(gaps.waits.size(), 1u);
        test::processEvents();
        EXPECT_EQ(set->writeCount(), 1);
        test::run(held.flushAll());
        EXPECT_EQ(set->writeCount(), 2);
        EXPECT_TRUE(storedText()->contains(QStringLiteral("last answer")));
    }
    gaps.release.complete();
    test::processEvents();
}

// A sleeper whose pauses each last until the test ends that one.
class SteppedSleeper final : public platform::Sleeper {
public:
    QCoro::Task<> sleepFor(std::chrono::milliseconds duration) override
    {
        waits.push_back(duration);
        platform::Completer<> end;
        ends.push_back(end);
        auto waiting = end.wait();
        co_await std::move(waiting);
    }
    void endAll()
    {
        for (auto &end : ends)
            end.complete();
    }
    std::vector<std::chrono::milliseconds> waits;
    std::vector<platform::Completer<>> ends;
};

// The whole list waits out a long gap while answers keep coming; they reach
// the disk by themselves, and a program that ends without writing the list
// again (a crash) finds them at the next load.
TEST_F(ColumnStoreTest, AnswersAreStoredWithinFiftyOrThirtySecondsAndFoundAfterACrash)
{
    using std::chrono::milliseconds;
    SteppedSleeper gaps;
    ColumnStore::Options options;
    options.minWriteGap = std::chrono::minutes(2);
    auto held = std::make_unique<ColumnStore>(*database, clock, gaps, options);
    ColumnSet *set = test::run(held->load(kCollection));
    const ColumnPtr c = set->addColumn(column(QStringLiteral("C")));
    ASSERT_TRUE(test::waitUntil([&] { return set->writeCount() == 1; }));
    auto answer = [&](int i) {
        set->setCellValue(c, QStringLiteral("K%1").arg(i), QStringLiteral("answer %1").arg(i));
    };

    // Fifty answers go together, at once.
    for (int i = 0; i < 49; ++i)
        answer(i);
    test::processEvents();
    EXPECT_EQ(set->unstoredAnswers(), 49);
    answer(49);
    ASSERT_TRUE(test::waitUntil([&] { return set->answerLogWrites() == 1; }));
    EXPECT_EQ(set->unstoredAnswers(), 0);
    // The gap is waited out in parts of thirty seconds; what waited through
    // one part goes at its end.
    ASSERT_EQ(gaps.waits.size(), 1u);
    EXPECT_EQ(gaps.waits.front(), milliseconds(30'000));
    answer(50);
    answer(51);
    gaps.ends.front().complete();
    ASSERT_TRUE(test::waitUntil([&] { return set->answerLogWrites() == 2; }));
    EXPECT_EQ(set->unstoredAnswers(), 0);
    EXPECT_EQ(set->writeCount(), 1);
    answer(52);

    // The program ends without writing the list again.
    held.reset();
    gaps.endAll();
    test::processEvents();
    EXPECT_FALSE(storedText()->contains(QStringLiteral("answer 0")));

    restart();
    ColumnSet *again = load();
    ASSERT_EQ(again->size(), 1);
    EXPECT_EQ(again->at(0)->values.size(), 52);
    EXPECT_EQ(again->at(0)->values.value(QStringLiteral("K51")), QStringLiteral("answer 51"));
    // Taken into the list at once, which clears the log.
    test::run(again->flush());
    EXPECT_EQ(load()->at(0)->values.size(), 52);
    EXPECT_TRUE(storedText()->contains(QStringLiteral("answer 51")));
    auto db = test::run(database->getColumnsDatabase());
    EXPECT_EQ(test::run(db->run([](Connection &connection) {
                  return connection.query("SELECT id FROM custom_column_answers").size();
              })),
              0u);
}

TEST(ColumnWriteGapTest, GrowsWithTheCostOfAStoreAndWithAStreamOfChanges)
{
    using std::chrono::milliseconds;
    using std::chrono::minutes;
    const ColumnStore::Options options;
    struct Case {
        milliseconds lastWrite;
        milliseconds busy;
        milliseconds gap;
    };
    const Case cases[] = {
        {milliseconds(5), milliseconds(0), milliseconds(1000)},       // a small list: the least gap
        {milliseconds(500), milliseconds(0), milliseconds(4000)},     // eight times the store
        {milliseconds(10), milliseconds(30000), milliseconds(30000)}, // a run: as long as it has gone on
        {milliseconds(500), minutes(60), minutes(10)},                // up to the bound
        {minutes(2), minutes(60), minutes(16)},                       // never below eight times the store
    };
    for (const Case &c : cases) {
        const milliseconds gap = ColumnStore::writeGap(options, c.lastWrite, c.busy);
        EXPECT_EQ(gap, c.gap) << c.lastWrite.count() << " " << c.busy.count();
        // The writer is busy at most a quarter of the time.
        EXPECT_GE(gap, 3 * c.lastWrite);
    }
}

} // namespace
} // namespace folvia
