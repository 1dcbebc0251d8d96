// SPDX-License-Identifier: MIT
#include "journey_driver.h"

#include <ui/authoring/ai_column_panel.h>
#include <ui/authoring/column_editor_dialog.h>
#include <ui/authoring/floating_cell_editor.h>
#include <ui/authoring/items_page_authoring.h>
#include <ui/authoring/prompt_editor_dialog.h>
#include <ui/authoring/prompt_library_panel.h>
#include <ui/authoring/prompt_palette.h>
#include <ui/authoring/prompt_palette_state.h>
#include <ui/authoring/writer_window.h>
#include <ui/controls/confirm_dialog.h>
#include <ui/controls/icon_button.h>
#include <ui/controls/labeled_text_field.h>
#include <ui/controls/switch_button.h>
#include <ui/controls/themed_button.h>
#include <ui/controls/toggle_chip.h>
#include <ui/frame/oauth_code_dialog.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <ui/item_views/item_view_dialog.h>
#include <ui/main/authoring_items_page.h>
#include <ui/onboarding/choose_models_step.h>
#include <ui/onboarding/customize_ai_step.h>
#include <ui/onboarding/embeddings_form_rows.h>
#include <ui/onboarding/embeddings_setup_step.h>
#include <ui/onboarding/workspace_setup_step.h>
#include <ui/onboarding/zotero_connect_step.h>
#include <ui/settings/credentials_button.h>
#include <ui/settings/database_settings_tab.h>
#include <ui/settings/general_settings_tab.h>
#include <ui/settings/model_row.h>
#include <ui/settings/model_selection_panel.h>
#include <ui/settings/settings_dialog.h>
#include <ui/settings/settings_tab_button.h>
#include <ui/settings/theme_segmented_control.h>
#include <ui/sidebar/library_sidebar.h>
#include <ui/sidebar/sidebar_tree_view.h>
#include <ui/table/column_header_menu.h>
#include <ui/table/export_options_dialog.h>
#include <ui/table/item_cell_delegate.h>
#include <ui/table/items_header_view.h>
#include <ui/table/items_proxy_model.h>
#include <ui/table/items_table.h>
#include <ui/table/items_table_model.h>
#include <ui/table/table_toolbar.h>
#include <ui/table/toolbar_button.h>

#include <ai/ai_service.h>
#include <ai/column_store.h>
#include <ai/custom_column.h>
#include <ai/prompts_provider.h>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCompleter>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollArea>
#include <QTableView>
#include <QTest>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace folvia::test::journey {

namespace {

// The text of every label in a dialog, joined: what the user reads.
QString labelsOf(QWidget *dialog)
{
    // Empty labels are skipped so they leave no blank lines in the joined text.
    QStringList texts;
    for (const QLabel *label : dialog->findChildren<QLabel *>())
        if (!label->text().isEmpty())
            texts.append(label->text());
    return texts.join(u'\n');
}

} // namespace

// The quit handler only counts. A journey can therefore ask the program to close and see that it
// did, while the test process and the services stay up until the driver ends them itself.
JourneyDriver::JourneyDriver(JourneyOptions options) : m_options(std::move(options))
{
    env.factory.setQuitApplication([this] { ++m_quits; });
    // Sign-in credentials exist only for the two OAuth ways. With a pasted key the Zotero step has
    // to come up without its sign-in button, which walkWizardToTheModelsStep checks.
    env.withOAuth = m_options.zoteroWay != ZoteroWay::PastedKey;
    // The program records its version at start, as main does; the version
    // is read once per process, by whatever asks first.
    if (QCoreApplication::applicationVersion().isEmpty())
        QCoreApplication::setApplicationVersion(QStringLiteral("0.1.0"));
}

JourneyDriver::~JourneyDriver()
{
    // A held answer is let go before the servers stop.
    if (m_heldAnswer)
        m_heldAnswer->open();
    // There may be no services, for instance when the journey failed before startFirstTime, and
    // then there is nothing to wait for.
    if (env.services)
        waitForQuiet();
}

// Uses the plain wait and ignores its result, so running out of the 60 seconds does not raise a
// JourneyFailure. The destructor calls this, and an exception leaving a destructor would end the
// process.
void JourneyDriver::waitForQuiet()
{
    // The selected collection's sources may still be embedding: a run left
    // suspended would resume into services that are gone.
    ui::AppContext &context = env.services->context();
    test::waitUntil([&] { return !context.library.isProcessingVectors(); }, std::chrono::seconds(60));
    waitForQuietServices(*env.services);
}

// Turns an unmet expectation into a JourneyFailure that names the thing missed and the current
// route. The exception abandons the rest of the journey, so later steps can rely on what was
// required before them.
void JourneyDriver::require(bool reached, const QString &what) const
{
    if (!reached)
        throw JourneyFailure(("journey stopped: " + what + " (route " + env.route() + ")").toStdString());
}

// Polls the state until it holds or the timeout passes, then throws through require. The options
// may supply another way of waiting. The state can be called many times, and many callers also use
// it to store the widget they are waiting for, so it must be harmless to repeat.
void JourneyDriver::waitFor(const std::function<bool()> &state, const QString &what, std::chrono::milliseconds timeout)
{
    require(m_options.waitUntil ? m_options.waitUntil(state, timeout) : test::waitUntil(state, timeout), what);
}

// Tells a listening test that input has just been sent. The click method reports twice, after the
// press and after the release, so a test can look at the window in between.
void JourneyDriver::inputSent()
{
    if (onInput)
        onInput();
}

// The mode changes before the slide has ended, so a picture taken on the mode alone could catch
// the control half-way.
void JourneyDriver::waitForStill(ui::ThemeSegmentedControl *control)
{
    waitFor([&] { return !control->isSliding(); }, QStringLiteral("the theme control at rest"));
}

// Does nothing without a listener or a window, and the counter then stays where it is. Pending
// events are handled first so that the picture shows finished layout and painting. The number has
// at least two digits: the first picture of the workspace step is 01_workspace, the tenth starts
// with 10.
void JourneyDriver::picture(const QString &step)
{
    if (!onPicture || !env.window)
        return;
    test::processEvents();
    // Numbered in the order taken: a step seen twice keeps both pictures.
    onPicture(QStringLiteral("%1_%2").arg(++m_pictures, 2, 10, QLatin1Char('0')).arg(step));
}

// Joins the messages the environment collected with the dialog texts the driver kept. The result
// is grouped by source, not in the order the user saw them.
QStringList JourneyDriver::messages() const
{
    return env.shownTexts + m_dialogTexts;
}

void JourneyDriver::clearMessages()
{
    env.shownTexts.clear();
    m_dialogTexts.clear();
}

// Clicks as a user would, waiting until the control can really take the press. A null widget fails
// the journey, so callers may pass the result of a lookup directly. A null point means the centre;
// as QPoint(0, 0) is null too, the exact top left corner cannot be asked for.
void JourneyDriver::click(QWidget *widget, Qt::MouseButton button, QPoint at)
{
    require(widget != nullptr, QStringLiteral("a control to click"));
    const QPoint local = at.isNull() ? widget->rect().center() : at;
    // In a small window the user scrolls the control into view first.
    for (QWidget *up = widget->parentWidget(); up; up = up->parentWidget())
        if (auto *area = qobject_cast<QScrollArea *>(up))
            area->ensureWidgetVisible(widget, 0, 0);
    // The press goes to whatever the window shows at that point: a panel
    // still sliding into place would take it instead.
    QWidget *top = widget->window();
    // The position is mapped again on each poll, so a control that is still moving is followed.
    // The widget found may be a descendant, such as a label inside a button, and that counts as a
    // hit. An overlay on top is neither, so the wait goes on until it has gone.
    waitFor(
        [&] {
            QWidget *hit = top->childAt(widget->mapTo(top, local));
            return widget->isVisible() && widget->isEnabled() && hit && (hit == widget || widget->isAncestorOf(hit));
        },
        QStringLiteral("the control under the pointer: ") + QString::fromLatin1(widget->metaObject()->className()) +
            u' ' + widget->objectName());
    // Press and release are sent separately so that a listener can be told between them.
    QTest::mousePress(widget, button, {}, local);
    inputSent();
    QTest::mouseRelease(widget, button, {}, local);
    inputSent();
}

// --- The library --------------------------------------------------------

void JourneyDriver::seedLibrary()
{
    // Fills the fake server with a personal library and one group. The session methods do not call
    // this, so a test seeds first and then starts the program.
    FakeZoteroServer &zotero = env.zotero;
    const QString personal = QString::fromLatin1(FakeZoteroServer::kPersonal);
    // The fake hands out keys in order and the first ones are all digits,
    // which would name group libraries: loose papers take them.
    for (int i = 0; i < 8; ++i)
        zotero.addParent(personal, QStringLiteral("Loose paper %1").arg(i + 1));
    // Besides holding the user's own papers, this collection is where makeAndRunColumn goes to
    // leave the shared one and cancel its run.
    m_readingCollection = zotero.addCollection(personal, kReadingName);
    for (int i = 0; i < m_options.personalPapers; ++i) {
        FakeZoteroServer::ParentSeed paper;
        paper.title = QStringLiteral("Own paper %1").arg(i + 1, 4, 10, QLatin1Char('0'));
        // The years repeat after 25 papers: the first is from 2000, the 25th from 2024 and the
        // 26th from 2000 again.
        paper.date = QString::number(2000 + i % 25);
        paper.abstractNote = QStringLiteral("An abstract of my own paper %1.").arg(i + 1);
        paper.collections = {m_readingCollection};
        zotero.addParent(personal, paper);
    }

    zotero.addGroup(kGroupId, kGroupName);
    m_sharedCollection = zotero.addCollection(kGroupId, kSharedName);
    for (int i = 0; i < m_options.sharedPapers; ++i) {
        FakeZoteroServer::ParentSeed paper;
        // Numbers of one width: the table's title order is the order made.
        paper.title = QStringLiteral("Shared paper %1").arg(i + 1, 2, 10, QLatin1Char('0'));
        paper.date = QString::number(2010 + i);
        paper.abstractNote = QStringLiteral("How readers attend to words, part %1.").arg(i + 1);
        paper.creators =
            nlohmann::ordered_json::array({{{"creatorType", "author"}, {"firstName", "Ada"}, {"lastName", "Reader"}}});
        paper.collections = {m_sharedCollection};
        const QString key = zotero.addParent(kGroupId, paper);
        zotero.addNote(kGroupId, key, QStringLiteral("<p>Reading note %1</p>").arg(i + 1));
        // The wording of this text matters. After a column run makeAndRunColumn looks for "Full
        // text of shared paper" in the requests to tell that the PDF text was sent and not just
        // the abstract.
        zotero.addPdf(kGroupId, key, QStringLiteral("paper-%1.pdf").arg(i + 1),
                      QStringLiteral("Full text of shared paper %1. Eye movements show that readers fixate rare "
                                     "words longer than frequent ones.")
                          .arg(i + 1));
        // Keys are kept in the order of the titles. The column run splits this list into its first
        // two papers and the rest, and other steps take the first or second entry, so the order
        // must match the table's.
        m_sharedPapers.append(key);
    }
    if (m_options.faults.zoteroBusy) {
        // The group's first item page is answered 429, its collections 503.
        zotero.injectFault(FakeZoteroServer::pathStartsWith(QStringLiteral("/groups/") + kGroupId + "/items"),
                           FakeResponse::text(429, "slow down").withHeader("Retry-After", "1"));
        zotero.injectFault(FakeZoteroServer::pathStartsWith(QStringLiteral("/groups/") + kGroupId + "/collections"),
                           FakeResponse::text(503, "busy"));
    }
}

// --- Start and wizard ---------------------------------------------------

void JourneyDriver::startFirstTime(ui::ThemeMode theme)
{
    // The theme is stored and applied before the window opens, so the window is built in it. The
    // folder is also set beforehand, because the workspace step only clicks the choose button and
    // drives no folder dialog.
    env.start();
    test::run(env.services->theme().setThemeMode(theme));
    ui::applyApplicationTheme(*qApp);
    env.chosenFolder = env.workspace();
    env.openWindow(m_options.windowSize);
}

// Looks for the step inside the top page only, polling because the page or its content may not be
// there yet. The pointer is valid only while that page stays; after moving on, the next step has
// to be fetched anew.
template <typename T> T *JourneyDriver::shownStep()
{
    T *found = nullptr;
    waitFor(
        [&] {
            found = env.window->pages()->top() ? env.window->pages()->top()->findChild<T *>() : nullptr;
            return found != nullptr;
        },
        QStringLiteral("a wizard step"));
    return found;
}

// The two halves meet at the models step, so a test can stop there, do something else and call
// finishWizard later.
void JourneyDriver::walkWizard()
{
    walkWizardToTheModelsStep();
    finishWizard();
}

// Drives workspace, Zotero and embeddings. Each part waits for its route before looking for
// widgets, since the page changes some time after the click that causes it. On return the models
// step is shown and untouched.
void JourneyDriver::walkWizardToTheModelsStep()
{
    // 1. The workspace folder.
    waitFor([&] { return env.route() == QStringLiteral("/setup/workspace"); }, QStringLiteral("the workspace step"));
    picture(QStringLiteral("workspace"));
    auto *workspace = shownStep<ui::WorkspaceSetupStep>();
    click(workspace->chooseButton());

    // 2. Zotero, by the way the options name.
    waitFor([&] { return env.route() == QStringLiteral("/setup/zotero"); }, QStringLiteral("the Zotero step"));
    picture(QStringLiteral("zotero"));
    auto *zotero = shownStep<ui::ZoteroConnectStep>();
    if (m_options.zoteroWay == ZoteroWay::PastedKey) {
        // Without consumer credentials the key is the only way in.
        require(zotero->authenticateButton() == nullptr, QStringLiteral("no sign-in button without [oauth]"));
        QLineEdit *keyEdit = zotero->keyField()->lineEdit();
        click(keyEdit);
        QTest::keyClicks(keyEdit, QString::fromLatin1(FakeZoteroServer::kApiKey));
        picture(QStringLiteral("zotero_key"));
        QTest::keyClick(keyEdit, Qt::Key_Return);
        inputSent();
    } else {
        const bool noBrowser = m_options.zoteroWay == ZoteroWay::OAuthWithoutBrowser;
        // The browser is broken before the sign-in button is clicked, because that click is what
        // opens it.
        env.browser.setBroken(noBrowser);
        require(zotero->authenticateButton() != nullptr, QStringLiteral("the sign-in button"));
        click(zotero->authenticateButton());
        ui::OAuthCodeDialog *codeDialog = nullptr;
        // With a working browser both the dialog and the code the browser received are needed.
        // Without one no code will come that way, so waiting for it would only run into the
        // timeout.
        waitFor(
            [&] {
                return (codeDialog = test::shownChild<ui::OAuthCodeDialog>(env.window.get())) &&
                       (noBrowser || env.browser.code);
            },
            QStringLiteral("the code dialog"));
        QString code;
        if (noBrowser) {
            // The dialog says so and shows the address; the user opens it
            // in a browser elsewhere and allows access there.
            require(codeDialog->explanation()->text().startsWith(ui::OAuthCodeDialog::kBrowserFailed),
                    QStringLiteral("the browser failure said"));
            // Plays the user opening the shown address elsewhere. If the address is not accepted
            // there is no code, the fallback is empty and the check below stops the journey.
            code = env.zotero.approve(QUrl(codeDialog->address()->toPlainText())).value_or(QString());
            require(!code.isEmpty(), QStringLiteral("the address the dialog shows leads to the code"));
        } else {
            code = *env.browser.code;
        }
        click(codeDialog->field());
        QTest::keyClicks(codeDialog->field(), code);
        picture(QStringLiteral("zotero_code"));
        click(codeDialog->submitButton());
    }

    // 3. Embeddings with the recommended model.
    waitFor([&] { return env.route() == QStringLiteral("/setup/embeddings"); }, QStringLiteral("the embeddings step"));
    auto *embeddings = shownStep<ui::EmbeddingsSetupStep>();
    QLineEdit *keyField = embeddings->rows()->keyField()->lineEdit();
    if (m_options.faults.embeddingKeyRefused) {
        // A key copied from the wrong account: the server refuses it.
        QTest::keyClicks(keyField, QStringLiteral("sk-from-the-wrong-account-0123"));
        click(embeddings->continueButton());
        // The message alone is not enough: while the form is still loading, the second attempt
        // could not be submitted.
        waitFor([&] { return embeddings->form().errorMessage().has_value() && !embeddings->form().isLoading(); },
                QStringLiteral("the refused key's message"));
        // The text stands in the form and not in a notification, so it is stored here for messages
        // to return.
        m_dialogTexts.append(*embeddings->form().errorMessage());
        picture(QStringLiteral("embeddings_refused"));
        // The refused key is removed first, otherwise the good key would be typed behind it.
        keyField->selectAll();
        QTest::keyClick(keyField, Qt::Key_Delete);
    }
    QTest::keyClicks(keyField, FakeEmbeddingServer::kDefaultKey);
    picture(QStringLiteral("embeddings"));
    click(embeddings->continueButton());
    waitFor([&] { return env.route() == QStringLiteral("/setup/models"); }, QStringLiteral("the models step"));
}

// Starts at the models step, either straight from the first half or later, and ends in the main
// window with the library ready. It leaves one model of Claude ticked and one saved prompt, which
// the column editor and the palette rely on afterwards.
void JourneyDriver::finishWizard()
{
    // 4. Chat models: a key for Claude, and one of its models ticked.
    waitFor([&] { return env.route() == QStringLiteral("/setup/models"); }, QStringLiteral("the models step"));
    auto *models = shownStep<ui::ChooseModelsStep>();
    ui::ModelSelectionPanel *panel = models->findChild<ui::ModelSelectionPanel *>();
    require(panel != nullptr, QStringLiteral("the model panel"));
    // The panel fills its rows after it is shown, so the button and the row are looked up only
    // once it is loaded.
    waitFor([&] { return panel->isLoaded(); }, QStringLiteral("the model panel loaded"));
    click(panel->credentialsButton(QStringLiteral("Claude")));
    ui::ConfirmDialog *keyDialog = nullptr;
    waitFor([&] { return (keyDialog = confirmDialog()) != nullptr; }, QStringLiteral("the Claude key dialog"));
    auto *credentials = keyDialog->findChild<ui::LabeledTextField *>(QStringLiteral("credentialsField"));
    require(credentials != nullptr, QStringLiteral("the key field"));
    QTest::keyClicks(credentials->lineEdit(), env.chat.apiKey());
    click(keyDialog->confirmButton());
    // Storing the key is asynchronous; the model row is clicked only after the provider counts as
    // configured.
    waitFor([&] { return panel->isConfigured(QStringLiteral("Claude")); }, QStringLiteral("the Claude key stored"));
    click(panel->row(kChatModel));
    waitFor([&] { return panel->isTicked(kChatModel); }, QStringLiteral("the model ticked"));
    picture(QStringLiteral("models"));
    click(models->continueButton());

    // 5. A first prompt, then Get Started.
    waitFor([&] { return env.route() == QStringLiteral("/setup/customize"); }, QStringLiteral("the customize step"));
    auto *customize = shownStep<ui::CustomizeAiStep>();
    auto *library = customize->findChild<ui::PromptLibraryPanel *>();
    require(library != nullptr, QStringLiteral("the prompt library"));
    // A new user has no prompts, so the empty page is expected and its absence would mean
    // something was left over.
    waitFor([&] { return library->currentPage() == library->emptyPage(); }, QStringLiteral("the empty library"));
    click(library->addButton());
    ui::PromptEditorForm *editor = nullptr;
    waitFor([&] { return (editor = test::shownChild<ui::PromptEditorForm>(env.window.get())) != nullptr; },
            QStringLiteral("the prompt editor"));
    // Only the title is typed. The same title is later searched for among the palette's rows, so
    // the two steps share kPromptTitle.
    QTest::keyClicks(editor->titleField()->lineEdit(), kPromptTitle);
    picture(QStringLiteral("prompt_editor"));
    // If the dialog has already gone, a null goes to click, which fails the journey with a message
    // instead of following a null pointer.
    click(confirmDialog() ? confirmDialog()->confirmButton() : nullptr);
    waitFor([&] { return customize->getStartedButton()->isVisible(); }, QStringLiteral("Get Started offered"));
    picture(QStringLiteral("customize"));
    click(customize->getStartedButton());

    openMainWindow();
}

// Reaching the route is not enough, because the library loads behind the window. The wait also
// asks that no indexing, syncing or item loading is going on, so later steps do not race with the
// first load. It has 60 seconds because it covers the whole first index.
void JourneyDriver::openMainWindow()
{
    waitFor([&] { return env.route() == QStringLiteral("/home"); }, QStringLiteral("the main window"));
    ui::AppContext &context = env.services->context();
    waitFor(
        [&] {
            return page() && env.window->findChild<ui::LibrarySidebar *>() && context.library.isInitialized() &&
                   !context.library.isInitializing() && !context.library.isIndexing() &&
                   !context.library.isIndexingLibrary() && !context.library.isSyncing() &&
                   !context.library.isLoadingItems() && context.library.items();
        },
        QStringLiteral("the library indexed and shown"), std::chrono::seconds(60));
}

// --- Settings -----------------------------------------------------------

QAction *JourneyDriver::menuEntry(const QString &text) const
{
    // Only direct entries of the top-level menus are searched, not submenus. The loops do not stop
    // at a hit, so with equal texts the last one is returned.
    QAction *entry = nullptr;
    for (QAction *menu : env.window->menuBar()->actions()) {
        if (!menu->menu())
            continue;
        for (QAction *action : menu->menu()->actions())
            if (action->text() == text)
                entry = action;
    }
    require(entry != nullptr, QStringLiteral("the %1 menu entry").arg(text));
    return entry;
}

// The action is triggered directly instead of through an opened menu, so the input is reported by
// hand. The dialog belongs to the window, and the pointer is good until closeSettings.
ui::SettingsDialog *JourneyDriver::openSettings()
{
    QAction *entry = menuEntry(QStringLiteral("Settings"));
    entry->trigger();
    inputSent();
    ui::SettingsDialog *dialog = nullptr;
    waitFor([&] { return (dialog = test::shownChild<ui::SettingsDialog>(env.window.get())) != nullptr; },
            QStringLiteral("the settings dialog"));
    return dialog;
}

void JourneyDriver::closeSettings(ui::SettingsDialog *dialog)
{
    // A press on the barrier outside the dialog closes it.
    QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(4, 4));
    waitFor([&] { return test::shownChild<ui::SettingsDialog>(env.window.get()) == nullptr; },
            QStringLiteral("the settings dialog closed"));
}

void JourneyDriver::visitEverySettingsTab()
{
    ui::SettingsDialog *dialog = openSettings();
    // The names follow the order of the dialog's tabs, since the loop index selects both. They end
    // up in picture names such as settings_tab_about, which the focus test looks for. A tab added
    // without a name here would leave a null entry at the end.
    static const char *const names[ui::kSettingsTabCount] = {"general",    "prompts",  "models",
                                                             "embeddings", "database", "about"};
    for (int tab = 0; tab < ui::kSettingsTabCount; ++tab) {
        click(dialog->tabButton(tab));
        waitFor([&] { return dialog->selectedTab() == tab; }, QStringLiteral("the settings tab %1").arg(tab));
        picture(QStringLiteral("settings_tab_") + QLatin1String(names[tab]));
    }
    closeSettings(dialog);
}

// Returns with the writer still open, which is why a journey that goes on to the table has to
// close it first.
QWidget *JourneyDriver::openWriterWindow()
{
    menuEntry(QStringLiteral("Writer Window"))->trigger();
    inputSent();
    ui::WriterWindow *writer = nullptr;
    waitFor([&] { return (writer = test::shownChild<ui::WriterWindow>(env.window.get())) != nullptr; },
            QStringLiteral("the writer window"));
    // Its editor takes typing once the stored text is in.
    waitFor([&] { return writer->isLoaded(); }, QStringLiteral("the writer's text loaded"));
    picture(QStringLiteral("writer_window"));
    return writer;
}

void JourneyDriver::chooseGeneralSettings()
{
    ui::SettingsDialog *dialog = openSettings();
    auto *general = dialog->findChild<ui::GeneralSettingsTab *>();
    require(general != nullptr, QStringLiteral("the General tab"));
    // The default model is filled in when the tab loads, so a non-empty value serves as the sign
    // that the fields can be used. It also means that a model must have been chosen in the wizard.
    waitFor([&] { return !general->defaultModel().isEmpty(); }, QStringLiteral("the General tab loaded"));
    ui::ThemeSegmentedControl *theme = general->themeControl();
    click(theme->segment(ui::ThemeMode::light));
    // Both sides are asked: the service shows that the choice took effect, the control that it
    // displays it.
    waitFor(
        [&] {
            return env.services->theme().themeMode() == ui::ThemeMode::light && theme->mode() == ui::ThemeMode::light;
        },
        QStringLiteral("the light theme chosen"));

    // The old number is selected so that typing replaces it. With a stored 1, typing alone could
    // give 12 or 21 instead of 2.
    general->batchSizeField()->selectAll();
    QTest::keyClicks(general->batchSizeField(), QStringLiteral("2"));
    // makeAndRunColumn depends on this value: it expects the first two papers to be answered while
    // the others wait. The setting is awaited in the store, not in the field, so closing the
    // dialog cannot lose it.
    waitFor([&] { return env.services->context().ai.storedBatchSize() == 2; }, QStringLiteral("two items per request"));
    waitForStill(theme);
    picture(QStringLiteral("settings_general"));
    closeSettings(dialog);
}

// Expects the light theme to be stored already, switches to dark and then asks for a new index.
// The last click asks the program to quit; since the driver only counts that, the window remains
// until quitAndStartAgain takes it down.
void JourneyDriver::changeThemeAndReindex()
{
    ui::SettingsDialog *dialog = openSettings();
    auto *general = dialog->findChild<ui::GeneralSettingsTab *>();
    require(general != nullptr, QStringLiteral("the General tab"));
    waitFor([&] { return general->themeControl()->mode() == ui::ThemeMode::light; },
            QStringLiteral("the stored theme shown"));
    picture(QStringLiteral("settings_light"));
    ui::ThemeSegmentedControl *theme = general->themeControl();
    click(theme->segment(ui::ThemeMode::dark));
    waitFor(
        [&] {
            return env.services->theme().themeMode() == ui::ThemeMode::dark && theme->mode() == ui::ThemeMode::dark;
        },
        QStringLiteral("the dark theme chosen"));
    waitForStill(theme);
    picture(QStringLiteral("settings_dark"));

    click(dialog->tabButton(ui::kDatabaseTab));
    auto *database = dialog->findChild<ui::DatabaseSettingsTab *>();
    require(database != nullptr && database->isVisible(), QStringLiteral("the Database tab"));
    waitFor([&] { return database->databaseDirectory().has_value(); }, QStringLiteral("the Database tab loaded"));
    picture(QStringLiteral("settings_database"));
    click(database->reindexButton());
    ui::ConfirmDialog *ask = nullptr;
    waitFor([&] { return (ask = confirmDialog()) != nullptr; }, QStringLiteral("the reindex question"));
    picture(QStringLiteral("reindex_question"));
    click(ask->confirmButton());
    ui::ConfirmDialog *restart = nullptr;
    // The first question may still be found while it closes, so the restart notice must be a
    // different dialog.
    waitFor([&] { return (restart = confirmDialog()) != nullptr && restart != ask; },
            QStringLiteral("the restart notice"), std::chrono::seconds(30));
    picture(QStringLiteral("restart_required"));
    // The counter keeps its value over the whole journey, so the request to quit is recognised by
    // an increase and not by a fixed number.
    const int before = m_quits;
    click(restart->confirmButton());
    waitFor([&] { return m_quits > before; }, QStringLiteral("the program closing"));
}

// Takes the program down from the outside in: the window first, since its widgets use the
// services, then the theme applier, then the services. The second wait covers work set off by
// closing the window. The new start uses the same environment, so the workspace and settings of
// the last session are found again.
void JourneyDriver::quitAndStartAgainAt(const QString &route)
{
    waitForQuiet();
    env.window.reset();
    test::processEvents();
    waitForQuietServices(*env.services);
    env.themeApplier.reset();
    test::endServices(env.services);
    env.start();
    env.openWindow(m_options.windowSize);
    waitFor([&] { return env.route() == route; }, route);
}

// For a user who has finished the wizard. It also waits for the library, whereas
// quitAndStartAgainAt stops as soon as the route is reached.
void JourneyDriver::quitAndStartAgain()
{
    quitAndStartAgainAt(QStringLiteral("/home"));
    openMainWindow();
}

// --- The items page -----------------------------------------------------

ui::ItemsTable *JourneyDriver::page() const
{
    // Gives null without a window and before the main window has its table, so a wait may call
    // this at any time.
    return env.window ? env.window->findChild<ui::ItemsTable *>() : nullptr;
}

// Returns the first dialog that is visible and not yet finished. One that has been answered but is
// still on screen is skipped, so waiting for null means the question is over.
ui::ConfirmDialog *JourneyDriver::confirmDialog()
{
    for (ui::ConfirmDialog *dialog : env.window->findChildren<ui::ConfirmDialog *>())
        if (dialog->isVisible() && !dialog->isFinished())
            return dialog;
    return nullptr;
}

// Must be called while the dialog is open; once it is closed its labels can no longer be read.
// Without an open dialog nothing is added.
void JourneyDriver::rememberDialogTexts()
{
    if (ui::ConfirmDialog *dialog = confirmDialog())
        m_dialogTexts.append(labelsOf(dialog));
}

// Clicks a row, or the arrow that opens it. The rectangles are in the sidebar's coordinates and
// have to be mapped, because a tree view takes its mouse events on its viewport. A row is pressed
// 40 pixels right of its centre, an arrow exactly in its centre.
void JourneyDriver::clickSidebarRow(const QString &key, bool arrow)
{
    auto *sidebar = env.window->findChild<ui::LibrarySidebar *>();
    require(sidebar != nullptr, QStringLiteral("the sidebar"));
    waitFor([&] { return !sidebar->rowRect(key).isEmpty(); }, QStringLiteral("the sidebar row ") + key);
    QWidget *viewport = sidebar->treeView()->viewport();
    const QRect rect = arrow ? sidebar->arrowRect(key) : sidebar->rowRect(key);
    const QPoint at = viewport->mapFrom(sidebar, rect.center()) + (arrow ? QPoint() : QPoint(40, 0));
    QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
}

// Works both on the first visit, when the group may still have to be synced, and on later ones. It
// returns only when the table shows the seeded papers with their full texts, which the column run
// needs as its source.
void JourneyDriver::selectSharedCollection()
{
    ui::AppContext &context = env.services->context();
    auto *sidebar = env.window->findChild<ui::LibrarySidebar *>();
    require(sidebar != nullptr, QStringLiteral("the sidebar"));
    waitFor([&] { return !sidebar->rowRect(kGroupId).isEmpty(); }, QStringLiteral("the group in the sidebar"),
            std::chrono::seconds(30));
    // An empty rectangle means the group is collapsed. Clicking the arrow of an open group would
    // close it and hide the collection, so it is pressed only in that case.
    if (sidebar->rowRect(m_sharedCollection).isEmpty())
        clickSidebarRow(kGroupId, true);
    clickSidebarRow(m_sharedCollection, false);
    ui::ItemsTable *table = page();
    // Either view ends this wait: the table if the group is already synced, or the page that
    // offers the sync. Waiting for the table alone would hang on a first visit.
    waitFor(
        [&] {
            return context.library.selection() && context.library.selection()->collectionKey == m_sharedCollection &&
                   !context.library.isLoadingItems() &&
                   (table->shownView() == QStringLiteral("table") ||
                    table->shownView() == QStringLiteral("groupNotSynced"));
        },
        QStringLiteral("the group collection selected"));
    if (table->shownView() == QStringLiteral("groupNotSynced")) {
        picture(QStringLiteral("group_not_synced"));
        click(table->findChild<QWidget *>(QStringLiteral("syncGroupNow")));
    }
    // The row count is compared with the seeded papers so that a partly filled table does not
    // pass. The columns must also be editable before a new one can be added.
    waitFor(
        [&] {
            return table->shownView() == QStringLiteral("table") &&
                   table->proxy().rowCount() == m_sharedPapers.size() && table->state().columnsEditable();
        },
        QStringLiteral("the group's papers in the table"), std::chrono::seconds(60));
    // The full texts come with the library; the page asks for their state.
    waitFor(
        [&] {
            for (const QString &key : m_sharedPapers) {
                // A paper that is not in the table gives a negative row and counts as not ready,
                // so the row is checked before it is read. The state is a text, hence the
                // comparison with the word true.
                const int row = table->model().rowOfItem(key);
                if (row < 0 || table->model().rowAt(row).hasPdfContent != QStringLiteral("true"))
                    return false;
            }
            return !context.library.isIndexingLibrary() && !context.library.isSyncing();
        },
        QStringLiteral("the full texts of the group's papers"), std::chrono::seconds(60));
    picture(QStringLiteral("group_collection"));
}

// The stored name differs from the one the user types. Table lookups use this derived key, while
// the editor is given kColumnName.
QString JourneyDriver::columnKey() const
{
    return ai::deriveColumnName(kColumnName);
}

// Safe to poll before the column exists: a missing table, column set or column counts as not
// filled. One empty value is enough for false. An empty list gives true once the column is there.
bool JourneyDriver::columnFilled(const QStringList &items) const
{
    ui::ItemsTable *table = page();
    const ai::ColumnSet *set = table ? table->state().columnSet() : nullptr;
    const ai::ColumnPtr column = set ? set->find(columnKey()) : nullptr;
    if (!column)
        return false;
    for (const QString &key : items)
        if (column->values.value(key).isEmpty())
            return false;
    return true;
}

// Aims at the middle of the column's header. The section position already accounts for horizontal
// scrolling: a section at 300 that is 120 wide is pressed at 360. The editor opens after this
// returns, so the caller waits for it.
void JourneyDriver::openColumnEditorFromMenu()
{
    ui::ItemsTable *table = page();
    const int column = table->model().columnOfKey(columnKey());
    require(column >= 0, QStringLiteral("the column in the table"));
    ui::ItemsHeaderView *header = table->mainHeader();
    const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    waitFor([&] { return table->columnMenu() != nullptr; }, QStringLiteral("the column menu"));
    picture(QStringLiteral("column_menu"));
    click(table->columnMenu()->entry(QStringLiteral("edit")));
}

// Creates the AI column and runs it over the shared papers. With holdColumnRun the run is also
// interrupted half-way and resumed, which shows that finished answers are kept and a cancelled
// batch writes nothing. It needs the shared collection on screen and, when holding, a batch size
// of 2.
void JourneyDriver::makeAndRunColumn()
{
    ui::ItemsTable *table = page();
    auto *screens = table->findChild<ui::ItemsPageAuthoring *>(QString(), Qt::FindDirectChildrenOnly);
    require(screens != nullptr, QStringLiteral("the authoring screens"));
    FakeChatServer &chat = env.chat;
    chat.setReply(kColumnAnswer);

    // ADD COLUMN, then a new column of its own.
    click(table->toolbar()->button(QStringLiteral("toolbarAddColumn")));
    waitFor([&] { return screens->aiPanel() != nullptr; }, QStringLiteral("the AI-column panel"));
    picture(QStringLiteral("ai_column_panel"));
    click(screens->aiPanel()->newColumnRow());
    ui::ColumnEditorDialog *editor = nullptr;
    // The dialog appears before its AI switch can be used, so the wait covers both.
    waitFor(
        [&] {
            editor = test::shownChild<ui::ColumnEditorDialog>(env.window.get());
            return editor && editor->aiSwitch()->isEnabled();
        },
        QStringLiteral("the column editor"));
    QTest::keyClicks(editor->nameField(), kColumnName);
    click(editor->aiSwitch());
    require(editor->aiPart()->isVisible(), QStringLiteral("the AI part of the editor"));
    QTest::keyClicks(editor->instructionField(), QStringLiteral("What do the eye movements show?"));
    // Full text on, in place of the abstract.
    for (int position : {2, 3}) {
        // Chip 2 is the abstract and must end up off, chip 3 the full text and must end up on. A
        // click toggles, so a chip is pressed only if its state differs; pressing blindly would
        // undo a default that is already right.
        const bool on = position == 3;
        const bool isOn = position == 2 ? editor->state().sources.abstract : editor->state().sources.pdfContent;
        if (isOn != on)
            click(editor->sourceChip(position));
    }
    require(editor->state().sources.pdfContent && !editor->state().sources.abstract,
            QStringLiteral("the full text chosen"));
    require(editor->state().model == kChatModel, QStringLiteral("the default model in the editor"));
    picture(QStringLiteral("column_editor"));

    // Two papers per request: the first request is answered, the second held
    // at the server, so the run is half-way when the user leaves.
    const int asked = chat.requestCount();
    if (m_options.holdColumnRun) {
        for (int i = 0; i < 2; ++i)
            chat.answerNext(
                FakeResponse::json(200, FakeChatServer::answerBody(ChatProvider::Claude, kChatModel, kColumnAnswer)));
        // The held answer is a member, so if a later step throws, the destructor can still open it
        // and the server is not left with a waiting request.
        m_heldAnswer = chat.holdNext();
    }
    click(editor->runButton());
    // With five shared papers the first batch is papers 1 and 2 and the rest 3 to 5. With two or
    // fewer the rest is empty, and the interrupted part below is skipped because there is nothing
    // left to cancel.
    const QStringList firstBatch = m_sharedPapers.mid(0, 2);
    const QStringList rest = m_sharedPapers.mid(2);
    if (m_options.holdColumnRun && !rest.isEmpty()) {
        waitFor([&] { return m_heldAnswer->waiting() >= 1; }, QStringLiteral("the second batch held at the server"));
        waitFor([&] { return columnFilled(firstBatch); }, QStringLiteral("the first batch answered"));
        picture(QStringLiteral("column_half_way"));
        // Leaving the collection cancels the run.
        clickSidebarRow(m_readingCollection, false);
        ui::AppContext &context = env.services->context();
        // The new selection alone does not show that the run is over. The registry of cells in
        // work and the marks in the table must be empty too.
        waitFor(
            [&] {
                return context.library.selection() &&
                       context.library.selection()->collectionKey == m_readingCollection &&
                       context.tableCells.processingRegistry().isEmpty() && table->state().processingMarks().isEmpty();
            },
            QStringLiteral("the run cancelled"));
        // The answer is let go only after the cancellation is complete. It therefore arrives late
        // on purpose, and the checks below show that it did not reach the cells.
        m_heldAnswer->open();
        m_heldAnswer.reset();
        selectSharedCollection();
        require(columnFilled(firstBatch), QStringLiteral("the first answers kept"));
        for (const QString &key : rest)
            require(table->state().columnSet()->find(columnKey())->values.value(key).isEmpty(),
                    QStringLiteral("no answer from the cancelled batch"));

        // Run again from the column's menu: only the papers without an answer.
        openColumnEditorFromMenu();
        waitFor(
            [&] {
                editor = test::shownChild<ui::ColumnEditorDialog>(env.window.get());
                return editor && editor->aiSwitch()->isEnabled();
            },
            QStringLiteral("the column editor again"));
        // The editor was opened afresh, so this shows that the choice of sources was stored with
        // the column and not only held by the first dialog.
        require(editor->state().sources.pdfContent, QStringLiteral("the stored sources in the editor"));
        click(editor->runButton());
    }
    // Filled cells alone could be seen while the run is still clearing up, so the marks must have
    // gone as well.
    waitFor([&] { return columnFilled(m_sharedPapers) && table->state().processingMarks().isEmpty(); },
            QStringLiteral("every paper answered"), std::chrono::seconds(60));
    // Each paper was asked once with its own full text.
    const std::vector<RecordedRequest> requests = chat.requests();
    // Counting starts at the number of requests made before the run, so earlier calls to the
    // server are not examined.
    for (std::size_t i = std::size_t(asked); i < requests.size(); ++i)
        require(requests[i].body.contains("Full text of shared paper"), QStringLiteral("the full text sent"));
    picture(QStringLiteral("column_filled"));
}

// The cells are painted by the view and are not widgets, so the press is placed by coordinates on
// its viewport, 24 pixels in from the left edge. The pointer is moved over the cell first, as a
// real one would be. The cell must already be visible, as nothing is scrolled here.
void JourneyDriver::clickCell(const QString &itemKey, const QString &column, Qt::MouseButton button)
{
    ui::ItemsTable *table = page();
    const QRect rect = table->cellRect(itemKey, column);
    require(rect.isValid(), QStringLiteral("the cell shown"));
    // Left of the magic button, which sits at the cell's right end.
    QTest::mouseMove(table->mainView()->viewport(), rect.center());
    QTest::mouseClick(table->mainView()->viewport(), button, {}, QPoint(rect.left() + 24, rect.center().y()));
}

// Runs the saved prompt on the first shared paper. With the chatCutOff fault it does so twice: the
// first answer breaks off and must lead to a message, the second succeeds. The column has to exist
// already, and its answer in that cell is replaced by kPaletteAnswer.
void JourneyDriver::runPalettePrompt()
{
    ui::ItemsTable *table = page();
    const QString item = m_sharedPapers.first();
    env.chat.setReply(kPaletteAnswer);
    const int attempts = m_options.faults.chatCutOff ? 2 : 1;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const bool cutOff = m_options.faults.chatCutOff && attempt == 0;
        if (cutOff)
            env.chat.failNext(ChatFault::DroppedMidBody);
        clickCell(item, columnKey(), Qt::RightButton);
        ui::PromptPalette *palette = nullptr;
        waitFor(
            [&] {
                palette = test::shownChild<ui::PromptPalette>(env.window.get());
                return palette && palette->isLoaded() && palette->rowCount() > 1;
            },
            QStringLiteral("the prompt palette"));
        // Stays at -1 when no row carries the prompt's title, and the journey then stops with a
        // clear message.
        int wanted = -1;
        for (int i = 0; i < palette->rowCount(); ++i)
            if (palette->row(i)->entry().subtitle == kPromptTitle)
                wanted = i;
        require(wanted >= 0, QStringLiteral("the saved prompt in the palette"));
        // One press of Down for each row is enough to reach any of them. The limit turns a
        // highlight that does not move into a failure instead of an endless loop.
        for (int step = 0; step < palette->rowCount() && !palette->row(wanted)->isHighlighted(); ++step)
            QTest::keyClick(palette->filterField(), Qt::Key_Down);
        require(palette->row(wanted)->isHighlighted(), QStringLiteral("the saved prompt highlighted"));
        if (attempt == 0)
            picture(QStringLiteral("palette"));
        // Taken before Return is pressed. At that moment nothing is marked as in work, so without
        // a new request to wait for, the wait below could end before the run has begun.
        const int asked = env.chat.requestCount();
        QTest::keyClick(palette->filterField(), Qt::Key_Return);
        waitFor(
            [&] {
                return env.chat.requestCount() > asked && !test::shownChild<ui::PromptPalette>(env.window.get()) &&
                       env.services->context().tableCells.processingRegistry().isEmpty() &&
                       table->state().processingMarks().isEmpty();
            },
            QStringLiteral("the palette's run ended"), std::chrono::seconds(30));
        if (cutOff) {
            // The message may come after the marks have been cleared, so it is waited for
            // separately.
            waitFor([&] { return !env.shownTexts.isEmpty(); }, QStringLiteral("the cut-off answer's message"));
            picture(QStringLiteral("palette_cut_off"));
        }
    }
    waitFor(
        [&] {
            return table->model().cellText(table->model().rowOfItem(item), table->model().columnOfKey(columnKey())) ==
                   kPaletteAnswer;
        },
        QStringLiteral("the palette's answer in the cell"));
}

// Uses the second paper, because the first one now holds the palette's answer. The second still
// has kColumnAnswer, so the expected text is that plus the typed tail. At least two shared papers
// are needed.
void JourneyDriver::editCellInFloatingEditor()
{
    ui::ItemsTable *table = page();
    const QString item = m_sharedPapers.at(1);
    clickCell(item, columnKey(), Qt::LeftButton);
    ui::FloatingCellEditor *editor = nullptr;
    waitFor([&] { return (editor = test::shownChild<ui::FloatingCellEditor>(env.window.get())) != nullptr; },
            QStringLiteral("the floating editor"));
    // The editor may open for reading only; the mode button is pressed just in that case, as it
    // would otherwise leave editing mode.
    if (!editor->isEditing())
        click(editor->modeButton());
    require(editor->isEditing(), QStringLiteral("the editor in editing mode"));
    QPlainTextEdit *field = editor->textField();
    field->setFocus();
    // The cursor goes to the end, so the typed text is added after the answer and does not land in
    // front of it.
    field->moveCursor(QTextCursor::End);
    QTest::keyClicks(field, kEditedTail);
    picture(QStringLiteral("floating_editor"));
    click(editor->saveButton());
    waitFor([&] { return test::shownChild<ui::FloatingCellEditor>(env.window.get()) == nullptr; },
            QStringLiteral("the floating editor closed"));
    // Closing the editor and showing the new text are two events, so the cell is waited for after
    // the editor has gone.
    waitFor(
        [&] {
            return table->model().cellText(table->model().rowOfItem(item), table->model().columnOfKey(columnKey())) ==
                   kColumnAnswer + kEditedTail;
        },
        QStringLiteral("the edited text in the cell"));
}

// Opens the item view through the PDF icon of the first paper and closes it again. The icons are
// painted by the delegate, so there is no widget to find.
void JourneyDriver::openItemView()
{
    ui::ItemsTable *table = page();
    const QString item = m_sharedPapers.first();
    const int row = table->model().rowOfItem(item);
    const QRect cell = table->cellRect(item, QStringLiteral("notes"));
    require(row >= 0 && cell.isValid(), QStringLiteral("the Sources cell"));
    QPoint at;
    // Asks the delegate for the icon positions with the row, cell and inset of the table, so the
    // press lands where the icon is drawn. If the paper has no PDF entry the point stays null and
    // the check below fails.
    for (const auto &entry :
         ui::ItemCellDelegate::sourceEntries(table->model().rowAt(row), cell, table->state().rowMetrics().inset))
        if (entry.kind == zotero::AnnotationType::pdfContent)
            at = entry.rect.center();
    require(!at.isNull(), QStringLiteral("the PDF icon"));
    QTest::mouseMove(table->mainView()->viewport(), at);
    QTest::mouseClick(table->mainView()->viewport(), Qt::LeftButton, {}, at);
    ui::ItemViewDialog *dialog = nullptr;
    waitFor([&] { return (dialog = test::shownChild<ui::ItemViewDialog>(env.window.get())) != nullptr; },
            QStringLiteral("the item view"));
    // The dialog is shown before its content is loaded, so the title is polled. It is the first
    // seeded title, with its number padded to two digits.
    waitFor([&] { return labelsOf(dialog).contains(QStringLiteral("Shared paper 01")); },
            QStringLiteral("the item view's title"));
    picture(QStringLiteral("item_view"));
    // A press beside the panel closes the view.
    QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));
    waitFor([&] { return test::shownChild<ui::ItemViewDialog>(env.window.get()) == nullptr; },
            QStringLiteral("the item view closed"));
}

namespace {

// A folder nothing can be written into, not even by root: its mode for
// anyone else, and the file system's immutable flag for root, who writes
// through any mode. Put back as it was when it goes.
class UnwritableFolder {
public:
    explicit UnwritableFolder(const QString &path) : m_path(path)
    {
        QDir().mkpath(path);
        if (geteuid() != 0) {
            // Read and search remain allowed, so the folder can still be opened and listed, and
            // only creating files in it fails.
            m_unwritable = QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
            return;
        }
        m_unwritable = setImmutable(true);
    }
    ~UnwritableFolder()
    {
        // If the change did not take effect there is nothing to undo, and the folder's mode or
        // flags are left alone.
        if (!m_unwritable)
            return;
        if (geteuid() == 0)
            setImmutable(false);
        else
            QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // A copy would lift the protection when it is destroyed, while the original is still relying
    // on it.
    UnwritableFolder(const UnwritableFolder &) = delete;
    UnwritableFolder &operator=(const UnwritableFolder &) = delete;

    // Whether the folder could be made unwritable here (some file systems
    // have no immutable flag).
    bool unwritable() const { return m_unwritable; }

private:
    // Sets or clears the immutable flag and reports whether that worked. It fails on file systems
    // without such flags, and also for a root user without the capability to change this one, as
    // in many containers.
    bool setImmutable(bool on) const
    {
        const QByteArray path = QFile::encodeName(m_path);
        // A directory can only be opened for reading, and that is enough for the flag calls.
        const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY);
        if (fd < 0)
            return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            // The flags are read first and written back with one bit changed, so the others
            // survive. For example 0x80000 becomes 0x80010 when the immutable bit 0x10 is set, and
            // 0x80000 again when it is cleared.
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return done;
    }

    QString m_path;
    bool m_unwritable = false;
};

} // namespace

// With the exportReadOnly fault, the first call also tries a folder that cannot be written and
// expects a refusal. The attempt is made once per driver, so a second export in another format
// goes straight to its real path.
void JourneyDriver::exportCollection(exporting::ExportFormat format, const QString &path)
{
    if (m_options.faults.exportReadOnly && !m_triedReadOnly) {
        m_triedReadOnly = true;
        const QString readOnly = env.root.file(QStringLiteral("Read-only disk"));
        // Lives until the end of this block, so the folder is writable again before the real
        // export and before the workspace is removed.
        const UnwritableFolder folder(readOnly);
        if (!folder.unwritable()) {
            // The environment does not allow the attempt. This is noted instead of failing, so
            // that a test can tell a skipped case from one that was refused as expected.
            m_readOnlySkipped = true;
        } else {
            exportOnce(format, QDir(readOnly).filePath(QFileInfo(path).fileName()));
            // exportOnce clears m_lastExport when an error dialog came up, so an empty value here
            // is the expected result.
            require(m_lastExport.isEmpty(), QStringLiteral("the export into a read-only folder refused"));
        }
    }
    exportOnce(format, path);
}

// Goes through the options, the save dialog and the export itself. Afterwards m_lastExport holds
// the path if no error dialog appeared and is empty if one did; the text of that error is kept for
// messages.
void JourneyDriver::exportOnce(exporting::ExportFormat format, const QString &path)
{
    ui::ItemsTable *table = page();
    click(table->toolbar()->button(QStringLiteral("toolbarExport")));
    ui::ConfirmDialog *dialog = nullptr;
    waitFor([&] { return (dialog = confirmDialog()) != nullptr; }, QStringLiteral("the export options"));
    auto *form = dialog->findChild<ui::ExportOptionsForm *>();
    require(form != nullptr, QStringLiteral("the export options form"));
    QRadioButton *radio = format == exporting::ExportFormat::markdown ? form->markdownButton() : form->excelButton();
    // A radio button reacts on its indicator and text only, and the centre of a wide one can lie
    // beyond both. Eight pixels from the left edge is on the indicator.
    QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(8, radio->height() / 2));
    picture(format == exporting::ExportFormat::markdown ? QStringLiteral("export_markdown")
                                                        : QStringLiteral("export_excel"));
    click(dialog->confirmButton());

    // The platform's save dialog: the user types where the file goes.
    QFileDialog *save = nullptr;
    waitFor([&] { return (save = test::shownChild<QFileDialog>(env.window.get())) != nullptr; },
            QStringLiteral("the save dialog"));
    // This is the object name inside Qt's own file dialog, so the step works only when that one is
    // used and not the platform's native dialog.
    auto *name = save->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    require(name != nullptr, QStringLiteral("the file name field"));
    name->selectAll();
    QTest::keyClicks(name, path);
    // On a busy machine the dialog's completer lists folders it has only
    // just read, well after the keys that asked for them, and its late list
    // takes the Return. A user closes that list and presses Return again.
    const auto saveShown = [&] { return test::shownChild<QFileDialog>(env.window.get()) != nullptr; };
    // Tries at most three times and stops as soon as the dialog has gone. A completer list that is
    // open gets Escape first, so that the Return reaches the name field.
    for (int attempt = 0; attempt < 3 && saveShown(); ++attempt) {
        QCompleter *completer = name->completer();
        if (completer && completer->popup() && completer->popup()->isVisible())
            QTest::keyClick(completer->popup(), Qt::Key_Escape);
        QTest::keyClick(name, Qt::Key_Return);
    }
    waitFor([&] { return !saveShown(); }, QStringLiteral("the save dialog closed"));
    // A failed export may still be running while it shows its error, so the dialog ends the wait
    // as well. Waiting for the task alone would then hang.
    waitFor([&] { return platform::spawnedTasksRunning(table) == 0 || confirmDialog() != nullptr; },
            QStringLiteral("the export ended"));
    m_lastExport = path;
    picture(QStringLiteral("exported"));
    if (ui::ConfirmDialog *failure = confirmDialog()) {
        rememberDialogTexts();
        picture(QStringLiteral("export_error"));
        click(failure->confirmButton());
        // Both conditions matter: the task resumes after the dialog is answered and has to finish
        // before the next export starts.
        waitFor([&] { return confirmDialog() == nullptr && platform::spawnedTasksRunning(table) == 0; },
                QStringLiteral("the export error closed"));
        m_lastExport.clear();
    }
}

// --- The sessions --------------------------------------------------------

void JourneyDriver::firstSession(const QString &excelFile, const QString &markdownFile)
{
    // The order carries dependencies: the settings fix the batch size before the column runs, the
    // palette and the floating editor need the filled column, and the exports come after both
    // edits. Reindexing is last because it ends with a request to quit. The library must have been
    // seeded before.
    startFirstTime(ui::ThemeMode::light);
    walkWizard();
    chooseGeneralSettings();
    selectSharedCollection();
    makeAndRunColumn();
    runPalettePrompt();
    editCellInFloatingEditor();
    openItemView();
    exportCollection(exporting::ExportFormat::excel, excelFile);
    exportCollection(exporting::ExportFormat::markdown, markdownFile);
    changeThemeAndReindex();
}

// Follows firstSession on the same driver: it starts the program again in the same workspace and
// returns to the shared collection, so a test can compare what was kept.
void JourneyDriver::secondSession()
{
    quitAndStartAgain();
    selectSharedCollection();
}

// --- What the user made --------------------------------------------------

JourneyRecord JourneyDriver::record()
{
    JourneyRecord record;
    ui::AppContext &context = env.services->context();
    // Pending column changes are written before the set is loaded, so the record includes the
    // latest edits.
    test::run(context.columns.flushAll());
    ai::ColumnSet *set = test::run(context.columns.load(m_sharedCollection));
    for (const ai::ColumnPtr &column : set->columns()) {
        record.columns.append(column->displayName);
        // Cells are keyed by item and stored column name with a slash between them, whereas the
        // list of columns has the display names. A paper without a value gets an empty entry, so
        // gaps show up in a comparison.
        for (const QString &key : m_sharedPapers)
            record.cells.insert(key + u'/' + column->name, column->values.value(key));
    }
    for (const ai::CustomPrompt &prompt : context.prompts.prompts())
        record.prompts.append(prompt.title());
    record.theme = env.services->theme().themeMode();
    record.batchSize = context.ai.storedBatchSize();
    // A model that was not stored is recorded as an empty string.
    record.defaultModel = test::run(context.preferences.getString(QStringLiteral("default_model"))).value_or(QString());
    return record;
}

} // namespace folvia::test::journey
