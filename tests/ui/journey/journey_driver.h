// SPDX-License-Identifier: MIT
#pragma once

#include "../onboarding/onboarding_test_env.h"

#include <export/export_options.h>
#include <ui/theme/theme_state.h>

#include <QHash>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <stdexcept>

namespace folvia::ui {
class ConfirmDialog;
class ItemsTable;
class SettingsDialog;
class ThemeSegmentedControl;
} // namespace folvia::ui

namespace folvia::test::journey {

// What goes wrong on the way.
struct JourneyFaults {
    // The Zotero server answers 429 (with Retry-After) and then 503, once each.
    bool zoteroBusy = false;
    // The palette's first answer is cut off in the middle of its body.
    bool chatCutOff = false;
    // The user types a key the embedding server refuses before the right one.
    bool embeddingKeyRefused = false;
    // The first export goes into a folder the user may not write to.
    bool exportReadOnly = false;
};

// How the user connects Zotero in the wizard.
enum class ZoteroWay {
    // "Authenticate with Zotero": the browser shows the code.
    OAuth,
    // No browser opens: the user opens the address the dialog shows and
    // types the code from there.
    OAuthWithoutBrowser,
    // The deployment file has no [oauth] section: the user pastes a key.
    PastedKey,
};

struct JourneyOptions {
    JourneyFaults faults;
    ZoteroWay zoteroWay = ZoteroWay::OAuth;
    // Papers in the group's collection (each with an abstract, a note and a
    // PDF with its full text).
    int sharedPapers = 4;
    // Papers in the user's own library outside the group.
    int personalPapers = 2;
    QSize windowSize{1280, 800};
    // The AI column's second batch is held at the chat server until the
    // run is cancelled, so "half-way" is a state, not a time.
    bool holdColumnRun = true;
    // How a step waits for its state; test::waitUntil when empty.
    std::function<bool(const std::function<bool()> &state, std::chrono::milliseconds timeout)> waitUntil;
};

// A step that did not reach the state it waits for.
class JourneyFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What the user made, as the program holds it: read before quitting and
// again after the next start.
struct JourneyRecord {
    QStringList columns;           // display names, in order
    QHash<QString, QString> cells; // "itemKey/column" -> text
    QStringList prompts;           // prompt titles
    ui::ThemeMode theme = ui::ThemeMode::system;
    int batchSize = 0;
    QString defaultModel;
    bool operator==(const JourneyRecord &) const = default;
};

// Drives the real program as a new user would: only clicks, keys, menus and
// dialogs; widgets are found by what the user sees. Each step waits for the
// state it leads to and throws JourneyFailure when that state does not come.
class JourneyDriver {
public:
    static inline const QString kGroupId = QStringLiteral("123456");
    static inline const QString kGroupName = QStringLiteral("Lab group");
    static inline const QString kSharedName = QStringLiteral("Shared papers");
    static inline const QString kReadingName = QStringLiteral("Reading list");
    static inline const QString kColumnName = QStringLiteral("Findings");
    static inline const QString kPromptTitle = QStringLiteral("Summarize key findings");
    static inline const QString kChatModel = QStringLiteral("claude-3-5-haiku-latest");
    static inline const QString kColumnAnswer = QStringLiteral("Readers attend to rare words longer.");
    static inline const QString kPaletteAnswer = QStringLiteral("Three key findings, briefly.");
    static inline const QString kEditedTail = QStringLiteral(" Checked against the PDF.");

    explicit JourneyDriver(JourneyOptions options = {});
    ~JourneyDriver();
    JourneyDriver(const JourneyDriver &) = delete;
    JourneyDriver &operator=(const JourneyDriver &) = delete;

    // Called at each step, once the window shows it, with the step's name
    // behind its number in the journey.
    std::function<void(const QString &step)> onPicture;
    // Called after each press, release and menu choice the driver makes:
    // from a window system each reaches the program as an event of its own.
    std::function<void()> onInput;

    // The libraries on the fake Zotero server.
    void seedLibrary();
    // The first start on an empty home, in this theme.
    void startFirstTime(ui::ThemeMode theme);
    // Workspace, sign-in with the code, embeddings key, models, first
    // prompt, Get Started; ends on the main window with the library indexed.
    void walkWizard();
    // The first three steps: workspace, Zotero, embeddings key; ends on the
    // models step.
    void walkWizardToTheModelsStep();
    // Models and the first prompt, Get Started; ends on the main window.
    void finishWizard();
    // The program closes and starts again; ends once the route is shown.
    void quitAndStartAgainAt(const QString &route);
    // Settings, General: the light theme and two items per request.
    void chooseGeneralSettings();
    // The group's collection in the sidebar (synced on request when the
    // group has not been yet), with its full texts loaded.
    void selectSharedCollection();
    // The AI column made in the editor, with full texts; run, cancelled
    // half-way by selecting another collection, and run again.
    void makeAndRunColumn();
    // The saved prompt run from the palette on one cell.
    void runPalettePrompt();
    // One cell changed in the floating editor and saved.
    void editCellInFloatingEditor();
    // The item view of the first paper (its PDF text), then closed.
    void openItemView();
    // EXPORT to this file (its folder must exist) in the format.
    void exportCollection(exporting::ExportFormat format, const QString &path);
    // Settings: the dark theme, then Database, Delete and Reindex; ends
    // when the program has asked to close.
    void changeThemeAndReindex();
    // The program closes and starts again on the same home.
    void quitAndStartAgain();
    // Settings, each tab in turn (a picture at each), then closed.
    void visitEverySettingsTab();
    // View, Writer Window: the writer window once it is shown.
    QWidget *openWriterWindow();

    // Waits until no service is working (the embedding of the selected
    // collection included); the driver does so itself before it goes.
    void waitForQuiet();

    // The first session, step by step, on the seeded library: from the
    // empty home to the reindex that asks the program to close; the exports
    // go to these files.
    void firstSession(const QString &excelFile, const QString &markdownFile);
    // The next start, back on the group's collection.
    void secondSession();

    // What the program holds now of what the user made.
    JourneyRecord record();

    ui::ItemsTable *page() const;
    const QStringList &sharedPapers() const { return m_sharedPapers; }
    QString sharedCollection() const { return m_sharedCollection; }
    QString exportedFile() const { return m_lastExport; }
    // The read-only export was not tried (no folder could be made unwritable here).
    bool readOnlySkipped() const { return m_readOnlySkipped; }
    int quits() const { return m_quits; }
    // The messages the program showed (notifications and dialogs' texts).
    QStringList messages() const;
    void clearMessages();

    OnboardingEnv env;

private:
    void picture(const QString &step);
    void require(bool reached, const QString &what) const;
    void waitFor(const std::function<bool()> &state, const QString &what,
                 std::chrono::milliseconds timeout = std::chrono::seconds(20));
    void openMainWindow();
    // The wizard step of that type once the window shows it.
    template <typename T> T *shownStep();
    void inputSent();
    void waitForStill(ui::ThemeSegmentedControl *control);
    // A click once the control is what the window shows under the pointer.
    void click(QWidget *widget, Qt::MouseButton button = Qt::LeftButton, QPoint at = QPoint());
    ui::SettingsDialog *openSettings();
    QAction *menuEntry(const QString &text) const;
    void closeSettings(ui::SettingsDialog *dialog);
    ui::ConfirmDialog *confirmDialog();
    void answerConfirm(bool confirm);
    void clickSidebarRow(const QString &key, bool arrow);
    void clickCell(const QString &itemKey, const QString &column, Qt::MouseButton button);
    void openColumnEditorFromMenu();
    QString columnKey() const;
    bool columnFilled(const QStringList &items) const;
    void rememberDialogTexts();
    void exportOnce(exporting::ExportFormat format, const QString &path);

    JourneyOptions m_options;
    QStringList m_sharedPapers;
    QString m_sharedCollection;
    QString m_readingCollection;
    QString m_lastExport;
    std::shared_ptr<FakeGate> m_heldAnswer;
    QStringList m_dialogTexts;
    int m_quits = 0;
    int m_pictures = 0;
    bool m_triedReadOnly = false;
    bool m_readOnlySkipped = false;
};

} // namespace folvia::test::journey
