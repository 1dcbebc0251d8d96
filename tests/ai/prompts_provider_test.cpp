// SPDX-License-Identifier: MIT
#include "preferences_fixture.h"

#include <ai/custom_prompt.h>
#include <ai/prompts_provider.h>

#include <platform/debug_log.h>
#include <platform/errors.h>

#include <gtest/gtest.h>

#include <vector>

using namespace folvia;
using ai::CustomPrompt;
using ai::PromptsProvider;
using Json = nlohmann::ordered_json;

namespace {

// Rows that the tests read and plant directly in the preferences table: the list as JSON text, the
// flag written with each save, and the copy of a list that could not be read.
const QString kPromptsKey = QStringLiteral("custom_prompts");
const QString kSavedKey = QStringLiteral("custom_prompts_saved");
const QString kBackupKey = QStringLiteral("custom_prompts_unreadable");
// Beginnings of the provider's debug log lines. The tests look for these in the captured log,
// because loading and saving report a failure there instead of throwing.
const QString kLoadError = QStringLiteral("Error loading prompts in provider: ");
const QString kSaveError = QStringLiteral("Error saving prompts in provider: ");

// The flags alternate, so that two neighbouring ones mixed up in the encoder would show in the
// expected JSON text.
CustomPrompt summary()
{
    return CustomPrompt(QStringLiteral("Summarise"), QStringLiteral("Short"), QStringLiteral("gpt-4o"), true, false,
                        true, false);
}

// Leaves the description empty and the flags at their defaults. Its model differs from that of
// summary(), which the test of enabled models depends on.
CustomPrompt methods()
{
    return CustomPrompt(QStringLiteral("List the methods"), QString(), QStringLiteral("claude-3-5-haiku-latest"));
}

// The parser throws its own exception on malformed text, so the cases pass well-formed JSON and
// what they test is fromJson.
CustomPrompt fromText(const char *json)
{
    return CustomPrompt::fromJson(Json::parse(json));
}

TEST(CustomPromptTest, WritesTheKeysInOrderWithTypedValues)
{
    // The whole text is compared, so the order of the keys and the unquoted booleans count too.
    // The title appears twice, the second time as the instructions.
    EXPECT_EQ(ai::encodePrompts({summary()}),
              QStringLiteral(R"([{"title":"Summarise","description":"Short","instructions":"Summarise",)"
                             R"("model":"gpt-4o","includeNotes":true,"includeHighlights":false,)"
                             R"("includeAbstract":true,"includeFullPdf":false}])"));
    // An empty list is written as a list and not as empty text, which keeps it apart from a row
    // with no content.
    EXPECT_EQ(ai::encodePrompts({}), QStringLiteral("[]"));
}

TEST(CustomPromptTest, ReadsStoredObjects)
{
    struct Case {
        const char *name;
        const char *json;
        QString title;
        QString description;
        bool includeAbstract;
    };
    // A title that is present wins over the instructions, so "other" is dropped. With an empty
    // title, "A\n\nB\n\nC" is split at the blank lines: A becomes the title, B the description,
    // and C is in neither. With the single paragraph "A" there is no second part, so the
    // description "old" gives way to an empty one.
    const std::vector<Case> cases{
        {"instructions follow the title",
         R"({"title":"T","description":"D","instructions":"other","model":"m","includeAbstract":true})",
         QStringLiteral("T"), QStringLiteral("D"), true},
        {"two paragraphs", R"({"title":"","instructions":"A\n\nB\n\nC","model":"m"})", QStringLiteral("A"),
         QStringLiteral("B"), false},
        {"one paragraph replaces the description", R"({"description":"old","instructions":"A","model":"m"})",
         QStringLiteral("A"), QString(), false},
        {"nulls read as empty", R"({"title":null,"description":null,"instructions":null,"model":"m",
            "includeNotes":null})",
         QString(), QString(), false},
    };
    for (const Case &c : cases) {
        const CustomPrompt prompt = fromText(c.json);
        EXPECT_EQ(prompt.title(), c.title) << c.name;
        // The instructions are checked against the title on purpose: a prompt has one text for
        // both, whatever was stored under the second key.
        EXPECT_EQ(prompt.instructions(), c.title) << c.name;
        EXPECT_EQ(prompt.description(), c.description) << c.name;
        EXPECT_EQ(prompt.model(), QStringLiteral("m")) << c.name;
        EXPECT_EQ(prompt.includeAbstract(), c.includeAbstract) << c.name;
        // Covers a missing flag as well as an explicit null; both read as false.
        EXPECT_FALSE(prompt.includeNotes()) << c.name;
    }
}

TEST(CustomPromptTest, RejectsObjectsOfTheWrongShape)
{
    // The model is required: missing, null and numeric ones are refused, although a null title is
    // accepted above. A flag must be a real boolean, so the text "true" is refused as well.
    for (const char *json :
         {R"({"title":"T"})", R"({"title":"T","model":null})", R"({"title":"T","model":4})",
          R"({"title":7,"model":"m"})", R"({"title":"T","model":"m","includeNotes":"true"})", R"(["T","m"])"}) {
        EXPECT_THROW(fromText(json), platform::AppError) << json;
    }
}

TEST(CustomPromptTest, CopiesKeepTitleAndDescription)
{
    // Just the two named fields change. The flags of summary() for notes, highlights and abstract
    // stay true, false and true, and the last one turns from false to true.
    const CustomPrompt copy = summary().copyWith({.model = QStringLiteral("o1-mini"), .includeFullPdf = true});
    EXPECT_EQ(copy, CustomPrompt(QStringLiteral("Summarise"), QStringLiteral("Short"), QStringLiteral("o1-mini"), true,
                                 false, true, true));

    // Prompts on models that are no longer enabled move to the replacement;
    // an empty enabled name does not keep a prompt without a model.
    const CustomPrompt blank(QStringLiteral("Blank"), QString(), QString());
    const auto moved = ai::withEnabledModels({summary(), methods(), blank}, {QStringLiteral("gpt-4o"), QString()},
                                             QStringLiteral("gpt-4o-mini"));
    // Stops here on a wrong size, because the lines below index the list. Its order must be that
    // of the input.
    ASSERT_EQ(moved.size(), 3);
    EXPECT_EQ(moved[0], summary());
    EXPECT_EQ(moved[1], methods().copyWith({.model = QStringLiteral("gpt-4o-mini")}));
    EXPECT_EQ(moved[2].model(), QStringLiteral("gpt-4o-mini"));
}

// The fixture is a base class, so its store is initialised before the provider member is built on
// it. Each test gets a new object and with it an empty folder and a provider that has not loaded
// yet.
class PromptsProviderTest : public ::testing::Test, public test::aiprefs::PreferencesFixture {
protected:
    PromptsProviderTest()
    {
        // The slot captures this without a context object. That works because the sender is a
        // member and takes the connection with it when it is destroyed.
        QObject::connect(&provider, &PromptsProvider::changed, [this] { ++notifications; });
    }

    // The text goes in as it is, without the encoder, so a test can also plant a list that the
    // provider cannot read.
    void plantPrompts(const QString &text) { plant(kPromptsKey, text, QStringLiteral("string")); }
    void failWritesOf(const char *key)
    {
        execScript(std::string("CREATE TRIGGER fail_write BEFORE INSERT ON preferences WHEN NEW.key = '") + key +
                   "' BEGIN SELECT RAISE(FAIL, 'disk I/O error'); END");
    }

    PromptsProvider provider{store, errorLog};
    int notifications = 0;
    platform::DebugLogCapture log;
};

TEST_F(PromptsProviderTest, LoadGivesTheStoredListOrAnEmptyOne)
{
    struct Case {
        const char *name;
        std::optional<QString> stored;
        QList<CustomPrompt> expected;
        bool failure;
    };
    const QString valid = ai::encodePrompts({summary(), methods()});
    // nullopt stands for no row at all, while an empty QString is a row with empty text; neither
    // counts as a failure. One bad element rejects the whole list: in the case without a model the
    // first element is valid, yet nothing is loaded.
    const std::vector<Case> cases{
        {"absent", std::nullopt, {}, false},
        {"empty text", QString(), {}, false},
        {"empty list", QStringLiteral("[]"), {}, false},
        {"two prompts", valid, {summary(), methods()}, false},
        {"not JSON", QStringLiteral("[{title"), {}, true},
        {"not a list", QStringLiteral(R"({"title":"T","model":"m"})"), {}, true},
        {"one element without model", QStringLiteral(R"([{"title":"A","model":"m"},{"title":"B"}])"), {}, true},
        {"an element that is no object", QStringLiteral("[1]"), {}, true},
    };
    for (const Case &c : cases) {
        // A new environment for each case, because a provider loads once and would otherwise keep
        // the list of the case before.
        test::aiprefs::PreferencesFixture env;
        if (c.stored)
            env.plant(kPromptsKey, *c.stored, QStringLiteral("string"));
        PromptsProvider fresh(env.store, env.errorLog);
        int changes = 0;
        QObject::connect(&fresh, &PromptsProvider::changed, [&changes] { ++changes; });
        // The log belongs to the test and is shared by the cases, so a message from an earlier
        // case has to go first.
        log.clear();

        test::run(fresh.loadPrompts());

        // A failed load also counts as loaded and notifies once, so listeners need not treat it
        // differently.
        EXPECT_TRUE(fresh.isLoaded()) << c.name;
        EXPECT_EQ(fresh.prompts(), c.expected) << c.name;
        EXPECT_EQ(changes, 1) << c.name;
        EXPECT_EQ(log.contains(kLoadError), c.failure) << c.name;
        // Loading must not write. Text that could not be read is still in its row afterwards, and
        // a missing row is not created.
        EXPECT_EQ(env.raw(kPromptsKey), c.stored) << c.name;
    }
}

TEST_F(PromptsProviderTest, LoadsOncePerProcessEvenWhenCalledTwiceAtOnce)
{
    plantPrompts(ai::encodePrompts({summary()}));
    bool firstDone = false;
    // The provider and the flag are parameters and not captures. The lambda object is gone at the
    // end of this statement, while the coroutine may still be suspended; captures would then
    // dangle, but parameters live in the coroutine frame.
    auto first = [](PromptsProvider &p, bool &done) -> QCoro::Task<> {
        co_await p.loadPrompts();
        done = true;
    }(provider, firstDone);
    // The first call has already started, since a QCoro task runs up to its first suspension when
    // it is created. This second call therefore overlaps it or finds it finished.
    test::run(provider.loadPrompts());
    // Gives the first coroutine a chance to resume and set its flag if it has not done so yet.
    test::processEvents();
    EXPECT_TRUE(firstDone);

    // Changes the row behind the provider's back. A third load that read it again would give
    // methods() and a second notification.
    plantPrompts(ai::encodePrompts({methods()}));
    test::run(provider.loadPrompts());
    EXPECT_EQ(provider.prompts(), QList<CustomPrompt>{summary()});
    EXPECT_EQ(notifications, 1);
}

TEST_F(PromptsProviderTest, SaveStoresTheListAndTheSavedFlag)
{
    // The instructions differ from the title here. Loading drops "stale", and the save below
    // writes "Keep" in both places.
    plantPrompts(QStringLiteral(R"([{"title":"Keep","instructions":"stale","model":"gpt-4o"}])"));
    test::run(provider.loadPrompts());
    QList<CustomPrompt> list = provider.prompts();
    list.push_back(summary());

    test::run(provider.savePrompts(list));

    EXPECT_EQ(rawRow(kPromptsKey), std::pair(ai::encodePrompts(list), QStringLiteral("string")));
    EXPECT_TRUE(raw(kPromptsKey)
                    ->startsWith(QStringLiteral(R"([{"title":"Keep","description":"",)"
                                                R"("instructions":"Keep",)")));
    // The flag is stored as text, with its type in the tag column.
    EXPECT_EQ(rawRow(kSavedKey), std::pair(QStringLiteral("true"), QStringLiteral("boolean")));
    EXPECT_EQ(provider.prompts(), list);
    // One notification from the load and one from the save.
    EXPECT_EQ(notifications, 2);
}

TEST_F(PromptsProviderTest, FailedWriteLeavesTheStoredPromptsAndTheList)
{
    // Saving writes two rows. Whichever of the two writes fails, both rows must stay as they were.
    for (const char *failingKey : {"custom_prompts", "custom_prompts_saved"}) {
        test::aiprefs::PreferencesFixture env;
        PromptsProvider fresh(env.store, env.errorLog);
        test::run(fresh.loadPrompts());
        test::run(fresh.savePrompts({summary()}));
        // Sets the flag back to false, so that a save which got as far as writing it would show.
        // This must precede the trigger, which would refuse this insert as well.
        env.plant(kSavedKey, QStringLiteral("false"), QStringLiteral("boolean"));
        // In SQLite, RAISE(FAIL) stops the statement but does not roll back the transaction. A row
        // written before the failing one is therefore undone by the store and not by the trigger.
        env.execScript(std::string("CREATE TRIGGER fail_write BEFORE INSERT ON preferences WHEN NEW.key = '") +
                       failingKey + "' BEGIN SELECT RAISE(FAIL, 'disk I/O error'); END");
        int changes = 0;
        // Connected after the load and the successful save, so the count covers the failing save
        // alone.
        QObject::connect(&fresh, &PromptsProvider::changed, [&changes] { ++changes; });
        log.clear();

        test::run(fresh.savePrompts({methods()}));

        EXPECT_TRUE(log.contains(kSaveError)) << failingKey;
        EXPECT_EQ(env.raw(kPromptsKey), ai::encodePrompts({summary()})) << failingKey;
        EXPECT_EQ(env.raw(kSavedKey), QStringLiteral("false")) << failingKey;
        // The list in memory follows the stored one: methods() must not appear, and nobody is
        // notified of a change that did not happen.
        EXPECT_EQ(fresh.prompts(), QList<CustomPrompt>{summary()}) << failingKey;
        EXPECT_EQ(changes, 0) << failingKey;
    }
}

TEST_F(PromptsProviderTest, UnreadablePromptsAreBackedUpOnceBeforeTheyAreReplaced)
{
    // Well-formed JSON, but the element has no model, so the load fails and the list in memory is
    // empty while the text is still in its row.
    const QString corrupt = QStringLiteral(R"([{"title":"Years of work"}])");
    plantPrompts(corrupt);
    test::run(provider.loadPrompts());
    ASSERT_TRUE(provider.prompts().isEmpty());

    // Nothing that only empties the list replaces the unreadable text.
    test::run(provider.savePrompts({}));
    test::run(provider.removeAllPrompts());
    EXPECT_EQ(raw(kPromptsKey), corrupt);
    // No backup and no error log entry either, since the original text is still in place.
    EXPECT_EQ(raw(kBackupKey), std::nullopt);
    EXPECT_TRUE(errorLog.messages.isEmpty());
    // The load, the empty save and the removal each notify, although the last two leave the row
    // alone.
    EXPECT_EQ(notifications, 3);

    // The first save with content is the one that overwrites the row, so the old text has to be
    // copied to the backup key with it.
    test::run(provider.savePrompts({summary()}));
    EXPECT_EQ(raw(kPromptsKey), ai::encodePrompts({summary()}));
    EXPECT_EQ(raw(kBackupKey), corrupt);
    ASSERT_EQ(errorLog.messages.size(), 1);
    EXPECT_TRUE(errorLog.messages.front().contains(kBackupKey));

    // Once replaced, the store is readable again: later saves, also of an
    // empty list, behave as usual and the backup stays as it was.
    test::run(provider.savePrompts({summary(), methods()}));
    // The same call as above now writes "[]", because the row no longer holds text that could be
    // lost.
    test::run(provider.savePrompts({}));
    EXPECT_EQ(raw(kPromptsKey), QStringLiteral("[]"));
    EXPECT_EQ(raw(kBackupKey), corrupt);
    EXPECT_EQ(errorLog.messages.size(), 1);
}

TEST_F(PromptsProviderTest, RemoveAllDeletesTheStoredPromptsOnly)
{
    test::run(provider.loadPrompts());
    test::run(provider.savePrompts({summary()}));
    test::run(provider.removeAllPrompts());
    // The row itself is gone, unlike after saving an empty list, which stores "[]". The flag from
    // the earlier save stays.
    EXPECT_EQ(raw(kPromptsKey), std::nullopt);
    EXPECT_EQ(raw(kSavedKey), QStringLiteral("true"));
    EXPECT_TRUE(provider.prompts().isEmpty());
    EXPECT_EQ(notifications, 3);
}

TEST_F(PromptsProviderTest, AddAndRemoveByIndexStoreTheWholeList)
{
    // The provider is not loaded here, so addPrompt has to load by itself. Without that the row
    // would end up with methods() alone.
    plantPrompts(ai::encodePrompts({summary()}));
    // Adding reads the stored list first instead of storing over it.
    test::run(provider.addPrompt(methods()));
    EXPECT_EQ(raw(kPromptsKey), ai::encodePrompts({summary(), methods()}));

    test::run(provider.removePromptAt(0));
    EXPECT_EQ(provider.prompts(), QList<CustomPrompt>{methods()});
    const int before = notifications;
    // One prompt is left, so 0 is the single valid index, and -1 and 1 lie just outside it. Both
    // calls return without a write or a notification.
    for (qsizetype outside : {qsizetype(-1), qsizetype(1)})
        test::run(provider.removePromptAt(outside));
    EXPECT_EQ(raw(kPromptsKey), ai::encodePrompts({methods()}));
    EXPECT_EQ(notifications, before);
}

TEST_F(PromptsProviderTest, SavesCalledTogetherLandInCallOrder)
{
    test::run(provider.loadPrompts());
    // Both saves are started before either is awaited. If they could overtake each other, the row
    // or the list might end with summary().
    auto first = provider.savePrompts({summary()});
    auto second = provider.savePrompts({methods()});
    // A task can be moved but not copied, so it is handed over to run.
    test::run(std::move(first));
    test::run(std::move(second));
    EXPECT_EQ(raw(kPromptsKey), ai::encodePrompts({methods()}));
    EXPECT_EQ(provider.prompts(), QList<CustomPrompt>{methods()});
}

} // namespace
