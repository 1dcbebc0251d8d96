// SPDX-License-Identifier: MIT
#include "../../ai/chat_test_harness.h"
#include "../controls/ui_test_support.h"

#include <ui/authoring/writer_window.h>
#include <ui/controls/glass_panel.h>

#include <ai/vector_store_ops.h>
#include <ai/writing_completion.h>
#include <storage/index_database.h>
#include <storage/vector_store.h>
#include <zotero/ai_engine_hooks.h>
#include <zotero/zotero_api_client.h>
#include <zotero/zotero_library_state.h>

#include <platform/async.h>

#include <QAbstractButton>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

namespace folvia::ui {
namespace {

using test::ChatProvider;
using test::waitUntil;

// A writer window over a host widget, whose continuations come from the
// writing completion against the fake OpenAI chat and embedding servers.
class WriterWindowTest : public ::testing::Test {
protected:
    // The providers, key and model are stored before initialize() runs on the service. The host
    // gets a fixed size because the panel geometry and the drag limits checked below are worked
    // out from its width of 1000.
    WriterWindowTest()
    {
        h.set(storage::prefs::kEmbeddingProvider.key(), QStringLiteral("OpenAI"));
        h.set(storage::prefs::kEmbeddingModel.key(), QStringLiteral("text-embedding-3-small"));
        h.set(storage::prefs::kEmbeddingApiKey.key(), h.embeddings.apiKey());
        h.set(storage::prefs::kDefaultModel.key(), QStringLiteral("gpt-4o-mini"));
        test::run(h.service->initialize());
        host.resize(1000, 700);
        host.show();
    }

    // The window goes first, and a window that has already closed leaves the QPointer null, which
    // delete accepts. Waiting for the spawned tasks here matters because the members are destroyed
    // right after this body, and a task still running could use them.
    ~WriterWindowTest() override
    {
        delete window.data();
        EXPECT_TRUE(waitUntil([] { return platform::spawnedTasksRunning() == 0; }));
    }

    // Opens a window on the host and returns once it has loaded, so that typing does not start
    // before the stored text is in place. The reference is good only until the window closes,
    // because the close callback deletes it; tests that close it must look at the QPointer
    // instead.
    WriterWindow &open()
    {
        WriterWindowServices services{h.preferences, {}};
        services.suggest = [this](QString text, platform::CancellationToken cancellation) {
            return completion.completeText(std::move(text), QString(), std::move(cancellation));
        };
        // Short enough to keep the tests quick, yet longer than the gaps between simulated keys,
        // so a whole typed sentence leads to one request.
        services.typingPause = std::chrono::milliseconds(20);
        window = new WriterWindow(
            std::move(services), [this] { delete window.data(); }, QString(), &host);
        window->show();
        EXPECT_TRUE(waitUntil([this] { return window->isLoaded(); }));
        return *window;
    }

    // The text stored under writer_text_, as a restarted program reads it.
    std::optional<QString> storedAfterRestart()
    {
        // A second store over the same paths has to read what was really written, where
        // h.preferences could answer from what it holds in memory.
        storage::PreferencesStore restarted{h.paths, *h.protector, h.sleeper};
        return test::run(restarted.getString(QStringLiteral("writer_text_")));
    }

    // The order of these members matters. Each one takes references to those above it, from the
    // harness through the index and store to the completion, and destruction runs the other way,
    // so nothing outlives what it refers to.
    test::ChatHarness h;
    test::ManualClock clock;
    storage::IndexDatabase index{h.paths, h.sleeper};
    storage::VectorStore store{h.paths, h.sleeper, clock};
    ai::VectorStoreOps ops{store, index, h.notifications};
    zotero::ZoteroApiClient api{h.http, h.chatSettings, h.sleeper, h.preferences, h.notifications};
    zotero::AiEngineHooks hooks;
    zotero::ZoteroLibraryState state{api, index, h.preferences, h.notifications, hooks, h.sleeper};
    ai::WritingCompletion completion{*h.service, ops, state, clock};
    QWidget host;
    QPointer<WriterWindow> window;
};

TEST_F(WriterWindowTest, TypesTakesACompletionAndKeepsTheTextWhenClosedAtOnce)
{
    h.server(ChatProvider::OpenAI).setReply(QStringLiteral("They also store carbon.\n"));
    WriterWindow &writer = open();
    // The panel takes 80 % of the host in each direction: 800 of 1000 and 560 of 700.
    EXPECT_EQ(writer.panel()->geometry(), QRect(100, 100, 800, 560));

    QTest::keyClicks(writer.editor(), QStringLiteral("Soil microbes shape roots. "));
    // The grey layer holds nothing while it would only repeat the typed text.
    EXPECT_EQ(writer.ghostField()->toPlainText(), QString());
    ASSERT_TRUE(waitUntil([&] { return writer.showsSuggestion(); }));
    EXPECT_EQ(writer.requestsStarted(), 1) << "typing waits for a pause";
    // The reply ended in a line break, which the suggestion no longer has.
    EXPECT_EQ(writer.suggestion(), QStringLiteral("They also store carbon."));
    EXPECT_EQ(writer.ghostText(), QStringLiteral("Soil microbes shape roots. They also store carbon."));
    EXPECT_EQ(writer.ghostField()->toPlainText(), writer.ghostText());
    // The request carries the typed text with its trailing space, so the model sees exactly what
    // stands in the editor.
    EXPECT_TRUE(h.server(ChatProvider::OpenAI)
                    .lastRequest()
                    ->json()
                    ->dump()
                    .find("Current text: Soil microbes shape roots. ") != std::string::npos);

    QTest::keyClick(writer.editor(), Qt::Key_Tab);
    EXPECT_EQ(writer.text(), QStringLiteral("Soil microbes shape roots. They also store carbon."));
    EXPECT_FALSE(writer.showsSuggestion());
    EXPECT_EQ(writer.ghostField()->toPlainText(), QString());
    // Tab without a suggestion leaves the text alone.
    QTest::keyClick(writer.editor(), Qt::Key_Tab);
    EXPECT_EQ(writer.text(), QStringLiteral("Soil microbes shape roots. They also store carbon."));

    // Closed well within the delay of the save.
    writer.editor()->setFocus();
    QTest::keyClicks(writer.editor(), QStringLiteral(" Fungi"));
    // The click leads to the callback that deletes the window, so writer must not be touched from
    // here on. The stored text is read only after the spawned tasks have ended, since the save may
    // still be under way when the window is gone.
    QTest::mouseClick(writer.closeButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return window.isNull(); }));
    ASSERT_TRUE(waitUntil([] { return platform::spawnedTasksRunning() == 0; }));
    EXPECT_EQ(storedAfterRestart(), QStringLiteral("Soil microbes shape roots. They also store carbon. Fungi"));

    // Opened again, the window shows the stored text, caret at its end.
    WriterWindow &again = open();
    EXPECT_EQ(again.text(), QStringLiteral("Soil microbes shape roots. They also store carbon. Fungi"));
    EXPECT_EQ(again.editor()->textCursor().position(), again.text().size());
}

TEST_F(WriterWindowTest, AChangeCancelsTheRequestInFlightAndOnlyOneRunsAtATime)
{
    WriterWindow &writer = open();
    QTest::keyClicks(writer.editor(), QStringLiteral("Roots grow"));
    // The gate keeps the first reply back, and waiting for one held request makes sure that it has
    // reached the server before the text changes.
    auto gate = h.server(ChatProvider::OpenAI).holdNext();
    writer.aiButton()->click();
    ASSERT_TRUE(gate->waitUntilWaiting(1));

    // Typing makes the held request stale; the AI button asks again, but
    // only once the stale one has ended.
    QTest::keyClicks(writer.editor(), QStringLiteral(" deep"));
    writer.aiButton()->click();
    EXPECT_EQ(writer.requestsStarted(), 1);
    // The second request starts while the gate is still closed, so the first one ended through its
    // cancellation and not through a reply.
    ASSERT_TRUE(waitUntil([&] { return writer.requestsStarted() == 2; }));
    gate->open();
    ASSERT_TRUE(waitUntil([&] { return writer.showsSuggestion(); }));
    // The suggestion joins the new text, "Roots grow deep", which shows that it belongs to the
    // second request.
    EXPECT_EQ(writer.ghostText(), QStringLiteral("Roots grow deep") + test::FakeChatServer::kDefaultReply);

    writer.clearButton()->click();
    EXPECT_FALSE(writer.showsSuggestion());
    EXPECT_EQ(writer.ghostText(), QString());
}

TEST_F(WriterWindowTest, DraggingMovesTheWindowWithinItsBounds)
{
    // The events go straight to the window in its own coordinates, and sendEvent() returns after
    // they are handled, so the position can be checked without waiting.
    WriterWindow &writer = open();
    const QPoint header = writer.panel()->geometry().topLeft() + QPoint(300, 10);
    QMouseEvent press(QEvent::MouseButtonPress, header, writer.mapToGlobal(header), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&writer, &press);
    const QPoint far = header + QPoint(900, 0);
    QMouseEvent move(QEvent::MouseMove, far, writer.mapToGlobal(far), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&writer, &move);
    EXPECT_EQ(writer.panel()->x(), 200) << "at most 20 % of the width";
    // The pointer is now 900 - 850 = 50 to the right of the press, which puts the panel at 100 +
    // 50 = 150. The move is measured from the press and not from the limit of 200 reached before.
    const QPoint back = far - QPoint(850, 0);
    QMouseEvent moveBack(QEvent::MouseMove, back, writer.mapToGlobal(back), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
    QApplication::sendEvent(&writer, &moveBack);
    EXPECT_EQ(writer.panel()->x(), 150);
    EXPECT_EQ(writer.position(), QPoint(150, 100));
}

class WriterWindowOnScreen : public WriterWindowTest, public ::testing::WithParamInterface<ThemeMode> {};

TEST_P(WriterWindowOnScreen, TextWithASuggestion)
{
    // The theme is set before the window opens and stays for the whole test, so the window is
    // built and drawn under it.
    test::ScopedTheme theme(GetParam());
    h.server(ChatProvider::OpenAI).setReply(QStringLiteral("Their networks also move carbon between plants."));
    WriterWindow &writer = open();
    QTest::keyClicks(writer.editor(), QStringLiteral("Mycorrhizal fungi colonise the roots of most land plants "
                                                     "and trade nutrients for sugars. "));
    ASSERT_TRUE(waitUntil([&] { return writer.showsSuggestion(); }));
    test::settle();
    test::expectScreenReads(&host, QStringLiteral("writer_window_") + QString::fromLatin1(test::themeName(GetParam())));
}

// The theme name becomes the suffix of the test name, so it has to be unique and made of
// characters that GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(Themes, WriterWindowOnScreen, ::testing::Values(ThemeMode::light, ThemeMode::dark),
                         [](const auto &info) { return std::string(test::themeName(info.param)); });

} // namespace
} // namespace folvia::ui
