// SPDX-License-Identifier: MIT
#include "database_settings_tab.h"

#include "plain_label.h"

#include <ui/controls/confirm_dialog.h>
#include <ui/controls/control_style.h>
#include <ui/controls/themed_button.h>
#include <ui/state/app_context.h>
#include <ui/theme/fonts.h>
#include <ui/theme/theme_look.h>

#include <storage/index_database.h>
#include <storage/notification_manager.h>
#include <storage/preference_keys.h>
#include <storage/preferences_store.h>
#include <storage/vector_store.h>
#include <storage/workspace_lock.h>
#include <storage/workspace_paths.h>
#include <zotero/zotero_library_state.h>

#include <platform/async.h>
#include <platform/debug_log.h>
#include <platform/error_text.h>
#include <platform/key_value_store.h>

#include <QDir>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

namespace folvia::ui {

namespace {

// Shows the workspace folder and runs three maintenance actions as coroutines. The buttons start
// them through one helper in the constructor; each action asks for confirmation before it changes
// stored state, and then either leads to askRestartThenQuit() or hands over to the Zotero connect
// step. The tab may be destroyed while a dialog is open, so the actions hold a QPointer to it and
// fetch what they need from its members before the first co_await. Labels carry their palette key
// in the "paletteKey" property, from which applyColours() recolours them when the theme changes.
const QString kTextKey = QStringLiteral("settingsDialogText");
// The width the content gets in a dialog of the default width.
constexpr int kDialogContentWidth = 440;

// The rounded box around the folder row.
class FolderBox final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The half pixel inset keeps the 1 pixel outline whole and sharp: in a box 100 pixels wide
        // the path runs from 0.5 to 99.5, so the stroke covers 0 to 100.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        painter.fillPath(path, paletteColor(u"settingsDialogSidebarBackground", Qt::transparent));
        painter.setPen(QPen(paletteColor(u"settingsDialogBorder"), 1));
        painter.drawPath(path);
    }
};

// The key is stored on the label for applyColours(), and the colour is also set at once, so the
// label looks right without that pass. It has no parent yet: the caller must hand it to a layout
// or dialog that takes it.
QLabel *colouredLabel(const QString &text, const QFont &font, const QString &key, QRgb fallback = kThemeColorFallback)
{
    QLabel *label = makePlainLabel(text, font, nullptr);
    label->setProperty("paletteKey", key);
    setLabelColour(label, paletteColor(key, QColor::fromRgba(fallback)));
    return label;
}

// An error or warning text in the palette's error colour.
QLabel *errorLabel(const QString &text, const QFont &font)
{
    QLabel *label = makePlainLabel(text, font, nullptr);
    setTextColor(label, errorTextColor);
    return label;
}

// A red danger button with an icon before its text; the two labels let
// clicks through to the button.
ThemedButton *iconDangerButton(const QString &icon, const QString &text, std::function<void()> onPressed)
{
    ThemedButton *button = dangerButton(QString(), std::move(onPressed));
    // The button's own text is empty because the labels inside show it, so assistive tools need
    // the name set here.
    button->setAccessibleName(text);
    auto *row = new QHBoxLayout(button);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(8);
    auto *glyph = new QLabel(icon);
    glyph->setObjectName(QStringLiteral("buttonIcon"));
    glyph->setFont(iconFont(18));
    auto *label = new QLabel(text);
    label->setObjectName(QStringLiteral("buttonText"));
    label->setTextFormat(Qt::PlainText);
    label->setFont(controlFont(14, 600));
    for (QLabel *part : {glyph, label}) {
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
        // White in any theme: these labels get no "paletteKey", so applyColours() passes over
        // them.
        setLabelColour(part, Qt::white);
        row->addWidget(part);
    }
    row->addStretch(1);
    // With an empty button text, the row's size hint has to supply the room that the icon and the
    // text need.
    button->setMinimumSize(row->sizeHint());
    button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return button;
}

// A dialog's content column that asks for at least its minimum height: the
// dialog measures its content before it knows its width, so the wrapped
// lines would otherwise be measured as one long line each.
class DialogColumn final : public QWidget {
public:
    // With a minimum of 120, a wrapped height of 90 gives 120 and one of 150 gives 150.
    int heightForWidth(int width) const override { return std::max(minimumHeight(), QWidget::heightForWidth(width)); }
};

// Takes over the parts: adding them to the installed layout makes the column their parent, which
// is why callers pass labels made without one.
QWidget *column(std::initializer_list<QWidget *> parts)
{
    auto *content = new DialogColumn;
    markTransparent(content);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    for (QWidget *part : parts)
        layout->addWidget(part);
    // Measured after the last part is in, with the lines wrapped at 440 pixels; this is the floor
    // that heightForWidth() keeps.
    content->setMinimumHeight(layout->totalHeightForWidth(kDialogContentWidth));
    return content;
}

QWidget *directoryWarning()
{
    return column({
        colouredLabel(QStringLiteral("Changing the database directory will:"), controlFont(14, 700), kTextKey),
        colouredLabel(QStringLiteral("1. Point the app to read data from the new location\n"
                                     "2. Require a complete app restart\n"
                                     "3. May result in data loss if the new directory does not contain required "
                                     "database files"),
                      controlFont(14), kTextKey),
        errorLabel(QStringLiteral("Are you sure you want to continue?"), controlFont(14)),
    });
}

QWidget *directoryRestartNotice()
{
    return column({
        colouredLabel(QStringLiteral("The app needs to be restarted to apply the directory change:"), controlFont(14),
                      kTextKey),
        colouredLabel(QStringLiteral("1. The app will now close\n"
                                     "2. Please restart the app manually\n"
                                     "3. The new directory will be used after restart"),
                      controlFont(14), kTextKey),
    });
}

QString latin1(std::string_view name)
{
    // The length is passed along because a string_view need not end in a null character.
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

ConfirmDialogOptions destructive(QString confirm)
{
    ConfirmDialogOptions options;
    options.confirmLabel = std::move(confirm);
    options.destructive = true;
    return options;
}

} // namespace

// m_title has the tab as its parent from the start; m_box and m_folder are made without one and
// get theirs when the layouts below take them in.
DatabaseSettingsTab::DatabaseSettingsTab(AppContext &context, DatabaseTabServices services, QWidget *parent)
    : QWidget(parent), m_context(context), m_services(std::move(services)),
      m_title(makePlainLabel(QStringLiteral("Database Location"), controlFont(15, 600), this)), m_box(new FolderBox),
      m_folder(makePlainLabel(QString(), controlFont(14), nullptr))
{
    setObjectName(QStringLiteral("databaseSettingsTab"));
    markTransparent(this);
    m_title->setProperty("paletteKey", QStringLiteral("settingsTitlesText"));
    m_folder->setObjectName(QStringLiteral("databaseFolderLabel"));
    m_folder->setProperty("paletteKey", kTextKey);
    m_folder->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Ignoring the width hint keeps a long path from widening the tab; the label takes the space
    // its stretch factor gives it in the row.
    m_folder->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    QPointer<DatabaseSettingsTab> self(this);
    // Turns a member coroutine into a button callback that does nothing once the tab is gone. The
    // label is kept as a bare pointer until the click, so it must outlive the buttons, as the
    // string literals below do.
    auto start = [self](QCoro::Task<> (DatabaseSettingsTab::*action)(), const char *label) {
        return [self, action, label] {
            if (self)
                platform::spawn((self.data()->*action)(), self, QString::fromLatin1(label));
        };
    };
    m_change = secondaryButton(QStringLiteral("Change Directory"),
                               start(&DatabaseSettingsTab::changeDatabaseDirectory, "Error changing directory: "));
    m_change->setObjectName(QStringLiteral("changeDirectoryButton"));
    m_clear = iconDangerButton(QStringLiteral("logout"), QStringLiteral("Clear Credentials"),
                               start(&DatabaseSettingsTab::clearZoteroCredentials, "Error clearing credentials: "));
    m_clear->setObjectName(QStringLiteral("clearCredentialsButton"));
    m_reindex =
        iconDangerButton(QStringLiteral("delete_sweep"), QStringLiteral("Delete and Reindex Local Cache"),
                         start(&DatabaseSettingsTab::deleteAndReindexLocalCache, "Error deleting the local cache: "));
    m_reindex->setObjectName(QStringLiteral("reindexButton"));

    auto *boxRow = new QHBoxLayout(m_box);
    boxRow->setContentsMargins(16, 12, 12, 12);
    boxRow->setSpacing(12);
    boxRow->addWidget(m_folder, 1);
    boxRow->addWidget(m_change, 0, Qt::AlignVCenter);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 12, 24);
    layout->setSpacing(12);
    layout->addWidget(m_title);
    layout->addWidget(m_box);
    layout->addSpacing(12);
    layout->addWidget(m_clear, 0, Qt::AlignLeft);
    layout->addWidget(m_reindex, 0, Qt::AlignLeft);
    layout->addStretch(1);

    // Runs after the layouts are filled, because findChildren() sees m_folder only once it has a
    // parent inside the tab.
    applyColours();
    followTheme(this, [this] { applyColours(); });
    refresh();
    loadDatabaseDirectory();
}

DatabaseSettingsTab::~DatabaseSettingsTab() = default;

void DatabaseSettingsTab::loadDatabaseDirectory()
{
    // A failed read is logged and goes no further: m_directory keeps its former value, and
    // refresh() shows that, or "Default Location" when there is none.
    try {
        m_directory = m_context.paths.databaseDirectory();
    } catch (...) {
        platform::debugLog(QStringLiteral("Error loading database directory: "), std::current_exception());
    }
    refresh();
}

void DatabaseSettingsTab::refresh()
{
    m_folder->setText(m_directory ? QDir::toNativeSeparators(*m_directory) : QStringLiteral("Default Location"));
}

void DatabaseSettingsTab::applyColours()
{
    for (QLabel *label : findChildren<QLabel *>()) {
        const QString key = label->property("paletteKey").toString();
        if (!key.isEmpty())
            setLabelColour(label, paletteColor(key));
    }
    // FolderBox stores no colours and asks the palette for them in paintEvent(), so a theme change
    // reaches it by a repaint.
    update();
}

QCoro::Task<> DatabaseSettingsTab::askRestartThenQuit(QWidget *content, QString confirmLabel)
{
    // Copied before the dialog opens, so that no member is read after the co_await, when the tab
    // may no longer exist.
    std::function<void()> quit = m_services.quitApplication;
    auto asking = showConfirmDialog(this, QStringLiteral("Restart Required"), content, [&] {
        ConfirmDialogOptions options;
        options.confirmLabel = std::move(confirmLabel);
        return options;
    }());
    co_await std::move(asking);
    // Whichever way the dialog closed, the change only takes effect after a restart.
    if (quit)
        quit();
}

QCoro::Task<> DatabaseSettingsTab::changeDatabaseDirectory()
{
    // Both are taken before the first co_await: self tells later whether the tab is still there,
    // and context reaches the shared services without reading a member of the tab.
    QPointer<DatabaseSettingsTab> self(this);
    AppContext &context = m_context;
    try {
        auto picking = m_services.pickFolder(this, QStringLiteral("Select Database Directory"));
        const std::optional<QString> folder = co_await std::move(picking);
        // No folder or an empty one ends the action without a message, with nothing changed so
        // far.
        if (!folder || folder->isEmpty() || !self)
            co_return;
        auto warning = showConfirmDialog(this, QStringLiteral("Warning: Data Directory Change"), directoryWarning(),
                                         destructive(QStringLiteral("Change Directory")));
        const ConfirmResult answer = co_await std::move(warning);
        if (!answer.confirmed())
            co_return;
        // Held from now on, so no other copy of the program opens the folder
        // before the restart; one that has it open refuses the change.
        context.workspaceLock.acquire(*folder);
        // No file moves: from the next start on the databases are looked for there.
        const QString stored = QDir::toNativeSeparators(*folder);
        // Written only after acquire() has returned: if that throws, the stored setting stays as
        // it was and the handler below reports the error.
        context.keyValues.setString(QString::fromLatin1(storage::kDatabaseDirectoryKey), stored);
        // The new folder is already stored here, even if the tab is gone; what is left, the shown
        // path and the restart question, needs the tab.
        if (!self)
            co_return;
        m_directory = stored;
        refresh();
        auto restarting = askRestartThenQuit(directoryRestartNotice(), QStringLiteral("Shutdown Now"));
        co_await std::move(restarting);
    } catch (...) {
        // Receives whatever the picker, the dialogs, the lock or the store throws. The log gets
        // the error in each case, the notification appears only while the tab exists.
        const std::exception_ptr error = std::current_exception();
        platform::debugLog(QStringLiteral("Error changing directory: "), error);
        if (self)
            context.notifications.show(QStringLiteral("Error changing directory: ") + platform::messageText(error),
                                       storage::NotificationType::error);
    }
}

QCoro::Task<> DatabaseSettingsTab::clearZoteroCredentials()
{
    QPointer<DatabaseSettingsTab> self(this);
    AppContext &context = m_context;
    // Copied while the tab surely exists, since it is called after several suspensions.
    std::function<void()> showZoteroConnect = m_services.showZoteroConnect;
    QLabel *message = colouredLabel(QStringLiteral("This will clear your Zotero credentials. Are you sure?"),
                                    controlFont(14), kTextKey);
    auto asking =
        showConfirmDialog(this, QStringLiteral("Clear Credentials"), message, destructive(QStringLiteral("Clear")));
    const ConfirmResult answer = co_await std::move(asking);
    if (!answer.confirmed())
        co_return;
    try {
        // The preferences are opened and awaited first, then the two keys are removed one after
        // the other.
        auto opening = context.preferences.init();
        co_await std::move(opening);
        for (const storage::PreferenceKey &key : {storage::prefs::kZoteroApiKey, storage::prefs::kZoteroUserId}) {
            auto removing = context.preferences.remove(key.key());
            co_await std::move(removing);
        }
    } catch (...) {
        platform::debugLog(QStringLiteral("Error clearing credentials: "), std::current_exception());
        // After a failure the running library keeps its credentials and the user stays on the
        // current screen.
        co_return;
    }
    // Empty texts, not null ones: a null text is stored as no value at all.
    const QString empty = QStringLiteral("");
    // Not awaited, and bound to the library instead of the tab, because the navigation below
    // deletes the tab while this task may still be running.
    platform::spawn(context.library.setCredentials(empty, empty), &context.library,
                    QStringLiteral("Error clearing credentials: "));
    // The navigation deletes this tab with the dialog: nothing may follow it.
    if (self && showZoteroConnect)
        showZoteroConnect();
}

QCoro::Task<> DatabaseSettingsTab::deleteAndReindexLocalCache()
{
    QPointer<DatabaseSettingsTab> self(this);
    AppContext &context = m_context;
    auto asking = showConfirmDialog(this, QStringLiteral("Delete and Reindex Local Cache"),
                                    QStringLiteral("This will delete all cached items and reindex the library. "
                                                   "Are you sure?"),
                                    destructive(QStringLiteral("Delete")));
    const ConfirmResult answer = co_await std::move(asking);
    if (!answer.confirmed())
        co_return;
    // Refers to the library itself, so the steps after the awaits can use it without going through
    // the tab.
    zotero::ZoteroLibraryState &library = context.library;
    try {
        // The columns database stays: custom columns and their answers are the
        // user's work, which no sync brings back.
        auto deleting = context.index.closeAndDeleteIndexFiles();
        // The index files go first, then the vectors, and the sync markers last: if either
        // deletion throws, the markers are still in place.
        co_await std::move(deleting);
        auto clearing = context.vectors.clearAllVectors();
        co_await std::move(clearing);
        // These entries record how far the sync has come; left behind, they would describe data
        // that has just been deleted. Some keys are plain names and others typed keys, so they are
        // all turned into strings here to share one loop.
        const QStringList syncState{
            latin1(storage::prefs::kLibrarySyncState), latin1(storage::prefs::kLibrarySyncCompleted),
            storage::prefs::kTextFullySynced.key(),    latin1(storage::prefs::kAttachmentsFullySynced),
            storage::prefs::kLibraryVersion.key(),
        };
        for (const QString &key : syncState) {
            auto removing = context.preferences.remove(key);
            co_await std::move(removing);
        }
        // Each group has a marker of its own, with a key built from its id. The ids come from the
        // library state, so they are read before emptyLibraryLists() runs, and the list is held
        // locally across the awaits.
        const QStringList groups = library.fullySyncedGroupIds();
        for (const QString &groupId : groups) {
            auto removing = context.preferences.remove(storage::prefs::kGroupsFullySynced.with(groupId));
            co_await std::move(removing);
        }
    } catch (...) {
        platform::debugLog(QStringLiteral("Error deleting the local cache: "), std::current_exception());
        // A failure ends the action here: the lists in memory stay filled and no restart is asked
        // for.
        co_return;
    }
    library.emptyLibraryLists();
    // The null receiver and slot drop every connection made so far to this signal. It follows the
    // emptying, so a change announced by that step still reaches the listeners, while later ones
    // do not.
    QObject::disconnect(&library, &zotero::ZoteroLibraryState::changed, nullptr, nullptr);
    // The restart question is a member coroutine that uses the tab as the dialog's parent, so it
    // cannot be asked without the tab.
    if (!self)
        co_return;
    auto restarting =
        askRestartThenQuit(colouredLabel(QStringLiteral("To complete the reindexing process, please restart the app."),
                                         controlFont(14), kTextKey),
                           QStringLiteral("OK"));
    co_await std::move(restarting);
}

} // namespace folvia::ui
