// SPDX-License-Identifier: MIT
#include "onboarding_test_env.h"

#include <ui/controls/confirm_dialog.h>
#include <ui/controls/control_style.h>
#include <ui/controls/dropdown_menu.h>
#include <ui/controls/dropdown_select.h>
#include <ui/controls/labeled_text_field.h>
#include <ui/controls/themed_button.h>
#include <ui/onboarding/embeddings_form_rows.h>
#include <ui/onboarding/embeddings_settings_panel.h>
#include <ui/onboarding/embeddings_setup_step.h>

#include <platform/http_errors.h>
#include <platform/sqlite/connection.h>
#include <platform/sqlite/sql_value.h>

#include <QLineEdit>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace folvia;
using platform::sqlite::Connection;
using test::EmbeddingFault;
using ui::EmbeddingsForm;
using ui::EmbeddingsFormMode;

namespace {

// Runs the choice of an embedding provider, model and key against a fake embedding server and a
// temporary workspace, through the bare form, the wizard step and the settings panel. startWith()
// writes the preferences and starts the services; services(), storeVectors() and vectorCount()
// need them running, so it comes first in each test that uses the fixture. A test then enters a
// key, tells the fake server how to answer and saves. Afterwards it reads back the preferences and
// the vector rows. The rule checked throughout is that nothing is stored or cleared until the key
// has passed its test.
const QString kString = QStringLiteral("string");

struct EmbeddingsFixture : ::testing::Test {
    test::OnboardingEnv env;
    // Declared after env, so the window and the screen in it go before the services the screen
    // uses.
    std::unique_ptr<QWidget> window;

    // A workspace with these preferences (and its vectors database), started.
    ui::AppContext &startWith(const std::vector<std::array<QString, 3>> &rows)
    {
        const QString folder = env.workspace();
        QDir().mkpath(folder);
        {
            // The block closes the store before env.start(), so the directory is written by the
            // time the services look for it.
            platform::SettingsKeyValueStore keyValues(env.keyValuesFile());
            keyValues.setString(QStringLiteral("database_directory"), folder);
        }
        ui::AppContext &context = env.start();
        // Each row is a key, its value and its type. The rows are captured by value, so the
        // database work does not depend on the caller's list.
        test::run(context.preferences.withDatabase([rows](storage::PreferencesTransaction &t) {
            for (const auto &row : rows)
                t.putRow(row[0], row[1], row[2]);
        }));
        return context;
    }

    // Puts the screen into a new window, which takes ownership of it. The returned pointer is good
    // until the window is reset or show() is called again, as that destroys the previous window.
    template <typename Screen> Screen *show(Screen *screen)
    {
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        layout->addWidget(screen);
        window->resize(900, 700);
        window->show();
        return screen;
    }

    // Built anew on each call from the running context.
    ui::EmbeddingsServices services() { return ui::EmbeddingsServices::fromContext(env.services->context(), {}); }

    // Adds rows K0, K1 and so on to the notes table. A single zero byte serves as the vector,
    // because the tests only count rows. OR REPLACE lets a loop call this again while rows of an
    // earlier round are still there.
    void storeVectors(int count)
    {
        test::run(env.services->vectors().withRetryLocked([count](Connection &c) {
            for (int i = 0; i < count; ++i)
                c.execute(
                    "INSERT OR REPLACE INTO vectors_notes (key, vector, parent_key) VALUES (?, x'00', 'PARENT01')",
                    QStringLiteral("K%1").arg(i));
        }));
    }
    // Sums all four vector tables, so a result of 0 means that none of them holds anything.
    qint64 vectorCount()
    {
        return test::run(env.services->vectors().withRetryLocked([](Connection &c) {
            qint64 total = 0;
            // A table name cannot be bound as an SQL parameter, so it is joined into the text; the
            // names come from this fixed list.
            for (const char *table : {"vectors_pdf_content", "vectors_highlights", "vectors_notes", "vectors_abstract"})
                total += platform::sqlite::toInt64(c.query(std::string("SELECT count(*) FROM ") + table).front().at(0));
            return total;
        }));
    }

    // Clears the field and types with real key events, which emit QLineEdit's textEdited signal;
    // setText would not.
    static void typeKey(ui::EmbeddingsFormRows *rows, const QString &key)
    {
        QLineEdit *field = rows->keyField()->lineEdit();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Delete);
        QTest::keyClicks(field, key);
    }
};

// A key test that fails, by what the provider or the network did.
struct KeyFailure {
    const char *name;
    // Sets up the answer to the next request only, so it has to run again before each save.
    std::function<void(test::OnboardingEnv &)> arrange;
    // The two texts differ only for 429, where the wizard names OpenAI and the settings speak of
    // the account in general.
    const char *wizardText;
    const char *settingsText;
};

TEST_F(EmbeddingsFixture, AFailedKeyTestShowsWhyAndStoresNothing)
{
    const std::vector<KeyFailure> failures{
        {"401", [](auto &e) { e.embeddings.failNext(EmbeddingFault::Unauthorized); },
         "Invalid API key. Please ensure your key is enabled for \"embeddings\" and try again.",
         "Invalid API key. Please ensure your key is enabled for \"embeddings\" and try again."},
        {"429", [](auto &e) { e.embeddings.failNext(EmbeddingFault::RateLimited); },
         "Insufficient account balance or rate limit exceeded. Please check your OpenAI account.",
         "Insufficient account balance or rate limit exceeded. Please check your account."},
        {"403",
         [](auto &e) {
             // Any 403 will do: the expected text does not repeat the body.
             e.embeddings.answerNext(test::FakeResponse::json(403, {{"error", "no"}}));
         },
         "Permission denied. Please ensure embeddings access is enabled for your API key.",
         "Permission denied. Please ensure embeddings access is enabled for your API key."},
        {"500", [](auto &e) { e.embeddings.failNext(EmbeddingFault::ServerError); }, "Error validating API key: 500",
         "Error validating API key: 500"},
        {"no complete answer",
         [](auto &e) { e.embeddings.answerNext(test::FakeResponse::droppedMidBody(QByteArray(512, ' '), 16)); },
         "Error validating API key: Unknown error", "Error validating API key: Unknown error"},
        {"wrong vector length", [](auto &e) { e.embeddings.failNext(EmbeddingFault::WrongDimension, 7); },
         "Network error. Please check your internet connection.",
         "Network error. Please check your internet connection."},
    };
    startWith({});
    for (const KeyFailure &failure : failures) {
        // Six failures in two modes make twelve saves, each with a new form so that no earlier
        // error message carries over.
        for (const EmbeddingsFormMode mode : {EmbeddingsFormMode::Wizard, EmbeddingsFormMode::Settings}) {
            SCOPED_TRACE(std::string(failure.name) + (mode == EmbeddingsFormMode::Wizard ? " wizard" : " settings"));
            EmbeddingsForm form(services(), mode, [] { return true; });
            form.editKey(test::FakeEmbeddingServer::kDefaultKey);
            failure.arrange(env);
            const bool stored = mode == EmbeddingsFormMode::Wizard ? test::run(form.saveEmbeddingsSetup())
                                                                   : test::run(form.saveEmbeddingSettings({}));
            EXPECT_FALSE(stored);
            EXPECT_EQ(
                form.errorMessage(),
                QString::fromUtf8(mode == EmbeddingsFormMode::Wizard ? failure.wizardText : failure.settingsText));
            EXPECT_FALSE(form.isLoading());
            // All rounds share one workspace, so a value written by any of them would still be
            // found here. The list covers the general key and the provider's own.
            for (const char *key : {"embedding-provider", "embedding-model", "embedding-api-key", "openai_api_key"})
                EXPECT_EQ(env.preference(QString::fromLatin1(key)), std::nullopt) << key;
        }
    }
}

TEST_F(EmbeddingsFixture, TheWizardTestsTheKeyThenStoresItAndGoesOn)
{
    ui::AppContext &context = startWith({});
    auto *step = show(new ui::EmbeddingsSetupStep(services()));
    QSignalSpy accepted(step, &ui::EmbeddingsSetupStep::keyAccepted);

    // Blanks only: no request at all.
    typeKey(step->rows(), QStringLiteral("   "));
    // Blanks are turned down before the network is reached, which the request count of 0 below
    // confirms.
    step->continueButton()->click();
    EXPECT_TRUE(test::waitUntil([&] { return step->form().errorMessage().has_value(); }));
    EXPECT_EQ(step->form().errorMessage(), QStringLiteral("Please enter a valid API key."));
    EXPECT_EQ(env.embeddings.requestCount(), 0);
    EXPECT_TRUE(step->rows()->keyField()->lineEdit()->echoMode() == QLineEdit::Password);

    // Typing takes the error away; while the test runs the form stays in
    // view with its progress row.
    typeKey(step->rows(), QStringLiteral("  ") + test::FakeEmbeddingServer::kDefaultKey + QStringLiteral(" "));
    // Checked without waiting: the edit itself removes the message.
    EXPECT_EQ(step->form().errorMessage(), std::nullopt);
    // The hold must be in place before the click. It stops the request at the server, which gives
    // the test time to look at the form while the check is running.
    auto gate = env.embeddings.holdNext();
    step->continueButton()->click();
    ASSERT_TRUE(gate->waitUntilWaiting(1));
    EXPECT_TRUE(step->form().isLoading());
    // Loading and busy are separate states: a running key test shows its progress row but does not
    // make the step busy.
    EXPECT_FALSE(step->isBusy());
    EXPECT_TRUE(step->rows()->checkingRow()->isVisible());
    EXPECT_TRUE(step->rows()->keyField()->isVisible());
    gate->open();
    ASSERT_TRUE(test::waitUntil([&] { return accepted.count() == 1; }));
    EXPECT_FALSE(step->rows()->checkingRow()->isVisible());

    // The blank attempt sent nothing, so the first recorded request is the key test.
    const auto request = env.embeddings.requests().front();
    EXPECT_EQ(env.embeddings.inputsOf(request), QStringList{"test"});
    EXPECT_EQ(env.embeddings.modelOf(request), QStringLiteral("text-embedding-3-small"));
    EXPECT_EQ(env.preference(QStringLiteral("embedding-provider")), QStringLiteral("OpenAI"));
    EXPECT_EQ(env.preference(QStringLiteral("embedding-model")), QStringLiteral("text-embedding-3-small"));
    // The key was typed with blanks around it and is stored without them, both under the general
    // name and under the provider's own.
    EXPECT_EQ(env.preference(QStringLiteral("embedding-api-key")), test::FakeEmbeddingServer::kDefaultKey);
    EXPECT_EQ(env.preference(QStringLiteral("openai_api_key")), test::FakeEmbeddingServer::kDefaultKey);
    EXPECT_TRUE(
        test::waitUntil([&] { return env.shownTexts.contains(QStringLiteral("API key validated successfully!")); }));
    EXPECT_TRUE(test::run(storage::isEmbeddingConfigured(context.preferences)));
}

// A service that takes the request and never answers: Cancel gives the
// form back at once, and the late answer changes nothing.
TEST_F(EmbeddingsFixture, CancelLeavesAStalledKeyTestAtOnce)
{
    startWith({});
    auto *step = show(new ui::EmbeddingsSetupStep(services()));
    QSignalSpy accepted(step, &ui::EmbeddingsSetupStep::keyAccepted);
    typeKey(step->rows(), test::FakeEmbeddingServer::kDefaultKey);
    // Held until after Cancel, so the answer can only arrive once the form has given up on it.
    auto gate = env.embeddings.holdNext();
    QTest::mouseClick(step->continueButton(), Qt::LeftButton);
    ASSERT_TRUE(gate->waitUntilWaiting(1));
    ui::ThemedButton *cancel = step->rows()->cancelCheckButton();
    ASSERT_TRUE(cancel->isVisible());
    EXPECT_TRUE(cancel->hasFocus());
    // isVisible() is also true for a widget scrolled or clipped out of sight, so the button's
    // centre is checked against the step's area.
    EXPECT_TRUE(QRect(QPoint(0, 0), step->size()).contains(cancel->mapTo(step, cancel->rect().center())));

    QTest::mouseClick(cancel, Qt::LeftButton);
    // At once: no waiting for the service.
    EXPECT_FALSE(step->form().isLoading());
    EXPECT_FALSE(step->rows()->checkingRow()->isVisible());
    EXPECT_EQ(step->form().errorMessage(), std::nullopt);
    EXPECT_TRUE(step->rows()->keyField()->lineEdit()->hasFocus());

    EXPECT_EQ(accepted.count(), 0);
    EXPECT_EQ(env.preference(QStringLiteral("embedding-api-key")), std::nullopt);
    // Lets the late answer go while the form is idle again.
    gate->open();

    // The form works again: the next try goes through, once; the left one
    // added nothing.
    QTest::mouseClick(step->continueButton(), Qt::LeftButton);
    // The spy has counted from the start, so exactly 1 also shows that the cancelled attempt was
    // not accepted later.
    ASSERT_TRUE(test::waitUntil([&] { return accepted.count() == 1; }));
    EXPECT_EQ(step->form().errorMessage(), std::nullopt);
    EXPECT_EQ(env.preference(QStringLiteral("embedding-api-key")), test::FakeEmbeddingServer::kDefaultKey);
}

// In an 800 x 600 window the step scrolls when it does not fit, and Continue
// can always be brought into view.
TEST_F(EmbeddingsFixture, TheStepScrollsInASmallWindowAndContinueIsReachable)
{
    startWith({});
    auto *step = show(new ui::EmbeddingsSetupStep(services()));
    // show() gave the window 900 x 700; this makes it smaller.
    window->resize(800, 600);
    ASSERT_NE(step->scrollArea(), nullptr);
    QWidget *viewport = step->scrollArea()->viewport();
    // The new size reaches the viewport only after a layout pass, and the positions below are
    // worth reading only then.
    ASSERT_TRUE(test::waitUntil([&] { return viewport->height() > 0 && viewport->height() < 600; }));
    step->continueButton()->setFocus(Qt::TabFocusReason);
    step->scrollArea()->ensureWidgetVisible(step->continueButton());
    // The button's rectangle in viewport coordinates; contains() needs all of it inside, not just
    // a corner.
    const QRect shown(step->continueButton()->mapTo(viewport, QPoint(0, 0)), step->continueButton()->size());
    EXPECT_TRUE(viewport->rect().contains(shown)) << shown.y() << " in " << viewport->height();
}

// Needs no fixture, as the message depends only on the exception and the mode.
TEST(EmbeddingsKeyMessage, ATimeOutSaysTheServiceDidNotAnswer)
{
    // Builds the exception pointer without throwing. A timeout has its own text, the same in both
    // modes, and is not reported as a general network error.
    const auto timeout = std::make_exception_ptr(platform::HttpTransportError(platform::TransportErrorKind::Timeout));
    for (const EmbeddingsFormMode mode : {EmbeddingsFormMode::Wizard, EmbeddingsFormMode::Settings})
        EXPECT_EQ(ui::embeddingKeyErrorMessage(timeout, mode), EmbeddingsForm::kNoAnswerMessage);
}

TEST_F(EmbeddingsFixture, TheWizardStartsFromTheStoredChoiceOnlyWhenBothAreStored)
{
    // Only the provider is stored. Without a model the pair is incomplete, so the form falls back
    // to OpenAI and its small model instead of mixing Voyage with a default.
    startWith({{"embedding-provider", "Voyage", kString}});
    EmbeddingsForm partial(services(), EmbeddingsFormMode::Wizard, [] { return true; });
    test::run(partial.load());
    EXPECT_EQ(partial.selectedProvider(), QStringLiteral("OpenAI"));
    EXPECT_EQ(partial.selectedModel(), QStringLiteral("text-embedding-3-small"));

    test::run(env.services->preferences().setString(QStringLiteral("embedding-model"), QStringLiteral("voyage-3")));
    test::run(env.services->preferences().setString(QStringLiteral("voyage_api_key"), QStringLiteral("stored")));
    // A second form, so its values come from its own load and not from what the first one
    // selected.
    EmbeddingsForm both(services(), EmbeddingsFormMode::Wizard, [] { return true; });
    test::run(both.load());
    EXPECT_EQ(both.selectedProvider(), QStringLiteral("Voyage"));
    EXPECT_EQ(both.selectedModel(), QStringLiteral("voyage-3"));
    // The wizard takes over the provider and model but leaves the key field empty, even though a
    // Voyage key is stored.
    EXPECT_EQ(both.keyText(), QString());
}

TEST_F(EmbeddingsFixture, TheSettingsPanelShowsEachProvidersOwnKey)
{
    // Only the providers' own keys are stored, not the general one, so the panel has to find the
    // key by provider.
    startWith({{"embedding-provider", "OpenAI", kString},
               {"embedding-model", "text-embedding-3-large", kString},
               {"openai_api_key", "sk-openai-stored", kString},
               {"voyage_api_key", "voyage-stored", kString}});
    auto *panel = show(new ui::EmbeddingsSettingsPanel(services()));
    ui::EmbeddingsForm &form = panel->form();
    // The panel loads by itself; the key turning up in the form is the sign that it has finished.
    ASSERT_TRUE(test::waitUntil([&] { return form.keyText() == QStringLiteral("sk-openai-stored"); }));
    EXPECT_EQ(form.selectedModel(), QStringLiteral("text-embedding-3-large"));
    EXPECT_EQ(panel->rows()->modelSelect()->value(), QStringLiteral("text-embedding-3-large"));

    struct Choice {
        const char *provider, *model, *key;
    };
    // Google has no stored key, so its field must come up empty and not keep Voyage's. Going back
    // to OpenAI selects the small model although the large one is stored: choosing a provider
    // starts from that provider's default.
    for (const Choice &choice :
         {Choice{"Voyage", "voyage-3-lite", "voyage-stored"}, Choice{"Google", "text-embedding-004", ""},
          Choice{"OpenAI", "text-embedding-3-small", "sk-openai-stored"}}) {
        test::run(form.chooseProvider(QString::fromLatin1(choice.provider)));
        EXPECT_EQ(form.selectedModel(), QString::fromLatin1(choice.model));
        EXPECT_EQ(panel->rows()->keyField()->text(), QString::fromLatin1(choice.key));
        EXPECT_EQ(panel->rows()->keyPageLink()->text(),
                  QStringLiteral("Get ") + QString::fromLatin1(choice.provider) + QStringLiteral(" API Key"));
    }
}

// The answer to "Change Embedding Model", and what is stored after it.
struct ModelChange {
    const char *name;
    std::optional<bool> answer; // confirm, cancel; none: a click outside
    // Must be true where the change is not confirmed, because the test expects an error message
    // exactly when this is false.
    bool keyPasses;
    const char *storedModel;
    bool vectorsKept;
    // Differs from the stored model only when a confirmed change fails its key test: the form
    // keeps the new choice, the database the old one.
    const char *shownModel;
};

TEST_F(EmbeddingsFixture, ChangingTheModelAsksAndClearsTheVectorsOnlyAfterAPassingTest)
{
    const std::vector<ModelChange> cases{
        {"revert", false, true, "text-embedding-3-large", true, "text-embedding-3-large"},
        {"outside", std::nullopt, true, "text-embedding-3-large", true, "text-embedding-3-large"},
        {"confirmed, key fails", true, false, "text-embedding-3-large", true, "text-embedding-3-small"},
        {"confirmed, key passes", true, true, "text-embedding-3-small", false, "text-embedding-3-small"},
    };
    startWith({{"embedding-provider", "OpenAI", kString},
               {"embedding-model", "text-embedding-3-large", kString},
               {"embedding-api-key", "old", kString}});
    for (const ModelChange &change : cases) {
        SCOPED_TRACE(change.name);
        // The passing case stores the small model, so the stored state is put back before each
        // case. Otherwise a later case would find no change to ask about.
        test::run(env.services->preferences().setString(QStringLiteral("embedding-model"),
                                                        QStringLiteral("text-embedding-3-large")));
        storeVectors(3);
        auto *panel = show(new ui::EmbeddingsSettingsPanel(services()));
        ui::EmbeddingsForm &form = panel->form();
        // The stored model has to be loaded before another is chosen, or the load could overwrite
        // the choice.
        ASSERT_TRUE(test::waitUntil([&] { return form.selectedModel() == QStringLiteral("text-embedding-3-large"); }));
        form.chooseModel(QStringLiteral("text-embedding-3-small"));
        typeKey(panel->rows(), test::FakeEmbeddingServer::kDefaultKey);
        // Set only where a request will follow; an unused fault would wait and hit a later case.
        if (!change.keyPasses)
            env.embeddings.failNext(EmbeddingFault::Unauthorized);

        bool saved = false;
        // The save pauses at the dialog, so it is started here and finished later instead of being
        // run to its end. The lambda captures nothing and takes parameters, which live in the
        // coroutine's frame; captures would be lost with the temporary lambda at the first pause.
        auto saving = [](ui::EmbeddingsSettingsPanel *screen, bool &done) -> QCoro::Task<> {
            auto running = screen->saveEmbeddingSettings();
            co_await std::move(running);
            done = true;
        }(panel, saved);
        ui::ConfirmDialog *dialog = nullptr;
        ASSERT_TRUE(
            test::waitUntil([&] { return (dialog = test::shownChild<ui::ConfirmDialog>(window.get())) != nullptr; }));
        // An empty optional equals neither true nor false, so the case without an answer falls
        // through to Escape, which stands in for the click outside.
        if (change.answer == true)
            dialog->confirmButton()->click();
        else if (change.answer == false)
            dialog->cancelButton()->click();
        else
            QTest::keyClick(dialog, Qt::Key_Escape);
        ASSERT_TRUE(test::waitUntil([&] { return saved; }));
        // Work set off by the save may still be running, so the services are left to finish before
        // the database is read.
        test::waitForQuietServices(*env.services);

        EXPECT_EQ(env.preference(QStringLiteral("embedding-model")), QString::fromLatin1(change.storedModel));
        EXPECT_EQ(vectorCount() > 0, change.vectorsKept);
        EXPECT_EQ(form.selectedModel(), QString::fromLatin1(change.shownModel));
        // Going back on the change is not an error; only the refused key leaves a message.
        EXPECT_EQ(form.errorMessage().has_value(), !change.keyPasses);
        // Takes this case's panel away now, so it is not still alive while the next case resets
        // the preferences.
        window.reset();
    }
}

TEST_F(EmbeddingsFixture, SavingTheSameModelKeepsTheVectorsWithoutAsking)
{
    startWith({{"embedding-provider", "OpenAI", kString},
               {"embedding-model", "text-embedding-3-small", kString},
               {"openai_api_key", "old", kString}});
    storeVectors(2);
    auto *panel = show(new ui::EmbeddingsSettingsPanel(services()));
    ASSERT_TRUE(test::waitUntil([&] { return panel->form().keyText() == QStringLiteral("old"); }));
    typeKey(panel->rows(), test::FakeEmbeddingServer::kDefaultKey);
    // Can be run straight to its end because no question is expected; a dialog would leave it
    // waiting for an answer.
    test::run(panel->saveEmbeddingSettings());
    EXPECT_EQ(test::shownChild<ui::ConfirmDialog>(window.get()), nullptr);
    // The exact number, so losing even one row would show.
    EXPECT_EQ(vectorCount(), 2);
    EXPECT_EQ(env.preference(QStringLiteral("openai_api_key")), test::FakeEmbeddingServer::kDefaultKey);
    EXPECT_TRUE(test::waitUntil(
        [&] { return env.shownTexts.contains(QStringLiteral("Text embedding settings saved successfully!")); }));
}

TEST_F(EmbeddingsFixture, TheWizardClearsTheVectorsOfAnotherStoredModel)
{
    startWith({{"embedding-provider", "OpenAI", kString}, {"embedding-model", "text-embedding-3-large", kString}});
    // The failing key goes first on purpose. It leaves the large model stored, so the second round
    // still has a different model to replace; the other way round, the failing round would find
    // the small model already stored.
    for (const bool keyPasses : {false, true}) {
        SCOPED_TRACE(keyPasses ? "key passes" : "key fails");
        storeVectors(4);
        // The form is not loaded, so it keeps its default choice, the small OpenAI model, which
        // differs from the stored large one.
        EmbeddingsForm form(services(), EmbeddingsFormMode::Wizard, [] { return true; });
        form.editKey(test::FakeEmbeddingServer::kDefaultKey);
        if (!keyPasses)
            env.embeddings.failNext(EmbeddingFault::Unauthorized);
        EXPECT_EQ(test::run(form.saveEmbeddingsSetup()), keyPasses);
        // Works in both directions: the four rows must be gone after a passing key and still there
        // after a failing one.
        EXPECT_EQ(vectorCount() == 0, keyPasses);
        EXPECT_EQ(env.preference(QStringLiteral("embedding-model")),
                  keyPasses ? QStringLiteral("text-embedding-3-small") : QStringLiteral("text-embedding-3-large"));
    }
}

} // namespace

namespace {

// Adds the theme as a parameter to the same fixture, so the panel is checked once in light and
// once in dark.
class EmbeddingsPanelOnScreen : public EmbeddingsFixture, public ::testing::WithParamInterface<ui::ThemeMode> {};

// The settings' panel after a refused key, in the dialog's width.
TEST_P(EmbeddingsPanelOnScreen, ShowsTheRefusedKeyUnderItsField)
{
    startWith({{"embedding-provider", "Voyage", kString},
               {"embedding-model", "voyage-3", kString},
               {"voyage_api_key", "pa-stored-key", kString}});
    // Set before the panel is made, so it is built and painted in the theme under test.
    test::ScopedTheme theme(GetParam());
    auto *panel = show(new ui::EmbeddingsSettingsPanel(services()));
    window->resize(560, 420);
    ASSERT_TRUE(test::waitUntil([&] { return panel->form().keyText() == QStringLiteral("pa-stored-key"); }));
    // No fault is arranged and the key is not edited: saving the stored key as it stands has to
    // end in an error.
    test::run(panel->saveEmbeddingSettings());
    ASSERT_TRUE(panel->form().errorMessage().has_value());
    // The error also shows on the field itself, as a red border at 80 percent opacity.
    EXPECT_EQ(panel->rows()->keyField()->borderColor(),
              ui::withOpacity(QColor::fromRgba(ui::LabeledTextField::kErrorRed), 0.8));
    // Lets pending layout and painting finish before the picture is taken.
    test::processEvents();
    test::expectScreenReads(
        window.get(),
        QStringLiteral("embeddings_settings_panel_%1").arg(QString::fromLatin1(test::themeName(GetParam()))));
}

// Names each run after its theme instead of a bare index, so a failure says which one it was.
INSTANTIATE_TEST_SUITE_P(Themes, EmbeddingsPanelOnScreen, ::testing::Values(ui::ThemeMode::light, ui::ThemeMode::dark),
                         [](const auto &info) { return std::string(test::themeName(info.param)); });

} // namespace
