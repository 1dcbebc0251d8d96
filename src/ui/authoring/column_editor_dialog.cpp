// SPDX-License-Identifier: MIT
#include "column_editor_dialog.h"

#include "framed_box.h"
#include "prompt_sources.h"

#include <ui/controls/context_sources.h>
#include <ui/controls/control_style.h>
#include <ui/controls/glass_panel.h>
#include <ui/controls/icon_button.h>
#include <ui/controls/model_selector.h>
#include <ui/controls/switch_button.h>
#include <ui/controls/themed_button.h>
#include <ui/controls/toggle_chip.h>
#include <ui/overlay/overlay_host.h>
#include <ui/theme/fonts.h>
#include <ui/theme/theme_look.h>

#include <ai/ai_column_run.h>
#include <ai/ai_service.h>

#include <zotero/zotero_library_state.h>

#include <storage/notification_manager.h>

#include <platform/async.h>
#include <platform/debug_log.h>
#include <platform/errors.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <exception>

namespace folvia::ui {

using platform::debugLog;

namespace {

// Builds the column editor, keeps its choices in a ColumnEditorState and saves them, with an AI
// run afterwards on request. showColumnEditor collects the starting state and opens the dialog;
// the widgets write their changes into m_state, and the sync methods derive visibility and enabled
// buttons from it. The name is the exception: it stays in its field and is read on submit.
// handleSubmit checks the form, changes the column set, starts the write and closes the dialog
// before it starts a run, so both work without the dialog.
constexpr QRgb kErrorRed = 0xFFFF5252;
constexpr QRgb kWarningRed = 0xFFFF0000;
constexpr int kPadding = 24;

QLabel *plainLabel(const QString &text, const QFont &font, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // A QLabel guesses the format of its text by default; plain text keeps anything that looks
    // like markup in it as typed.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    return label;
}

// The text colours of a label or a field from a palette key, now and after
// every change of theme.
void setTextColour(QWidget *widget, QStringView key)
{
    // The key is copied into a string because followTheme keeps this function beyond the call,
    // while a view does not own its characters.
    auto apply = [widget, key = key.toString()] {
        const QColor colour = paletteColor(key);
        QPalette palette = widget->palette();
        palette.setColor(QPalette::WindowText, colour);
        palette.setColor(QPalette::Text, colour);
        // A clear base lets the fill of the frame around the field show through.
        palette.setColor(QPalette::Base, Qt::transparent);
        palette.setColor(QPalette::PlaceholderText, withOpacity(colour, 0.5));
        widget->setPalette(palette);
    };
    apply();
    followTheme(widget, std::move(apply));
}

ThemedColor keyColour(const char *key)
{
    ThemedColor colour;
    colour.setKey(QString::fromLatin1(key), QColor::fromRgba(kThemeColorFallback));
    return colour;
}

QString keysOf(const nlohmann::ordered_json &value)
{
    QStringList keys;
    // An ordered object is walked in insertion order, so an object with "name" and then "width"
    // gives "(name, width)", and an empty one gives "()".
    for (auto it = value.begin(); it != value.end(); ++it)
        keys.append(QString::fromStdString(it.key()));
    return QStringLiteral("(") + keys.join(QStringLiteral(", ")) + QStringLiteral(")");
}

} // namespace

// Each widget gets its starting value before its change signal is connected, because the slots
// reach widgets that are made further down. The closing syncAiPart() then brings visibility and
// buttons in line with the state in one go.
ColumnEditorDialog::ColumnEditorDialog(AuthoringServices services, PageLinkRef link, ColumnEditorState state,
                                       QString nameText, QWidget *parent)
    : OverlayDialog(parent), m_services(services), m_link(std::move(link)), m_state(std::move(state)),
      m_panel(new GlassPanel(this))
{
    setObjectName(QStringLiteral("columnEditorDialog"));
    setPanel(m_panel, m_panel->borderRadius());
    setPanelWidth(kWidth);
    m_panel->setObjectName(QStringLiteral("columnEditorPanel"));
    m_panel->setShowBorder(true);

    auto *body = new QWidget;
    body->setAttribute(Qt::WA_TranslucentBackground);
    auto *column = new QVBoxLayout(body);
    // The top margin is 20 and the other three are 24.
    column->setContentsMargins(kPadding, kPadding - 4, kPadding, kPadding);
    column->setSpacing(12);

    // Title row.
    auto *header = new QHBoxLayout;
    m_title = plainLabel(m_state.isNew ? QStringLiteral("New Column") : QStringLiteral("Edit Column"), appFont(18, 600),
                         body);
    m_title->setObjectName(QStringLiteral("columnEditorTitle"));
    setTextColour(m_title, u"dialogTitleText");
    header->addWidget(m_title, 1, Qt::AlignVCenter);
    m_close = new IconButton(QStringLiteral("close"), 20, body);
    m_close->setObjectName(QStringLiteral("columnEditorClose"));
    m_close->setColorKey(QStringLiteral("text"), QColor::fromRgba(kThemeColorFallback));
    m_close->setCursor(Qt::PointingHandCursor);
    connect(m_close, &QAbstractButton::clicked, this, &OverlayDialog::reject);
    header->addWidget(m_close, 0, Qt::AlignVCenter);
    column->addLayout(header);

    // Name box.
    m_nameBox = new FramedBox(body);
    m_nameBox->setObjectName(QStringLiteral("columnNameBox"));
    auto *nameColumn = new QVBoxLayout(m_nameBox);
    nameColumn->setContentsMargins(14, 10, 14, 10);
    nameColumn->setSpacing(4);
    // The starting name is given before textChanged is connected, so opening the dialog does not
    // validate it; the first edit does.
    m_name = new QLineEdit(nameText, m_nameBox);
    m_name->setObjectName(QStringLiteral("columnNameField"));
    m_name->setAccessibleName(QStringLiteral("Column name"));
    markTransparent(m_name);
    m_name->setFont(appFont(14));
    m_name->setPlaceholderText(QStringLiteral("Enter column name..."));
    setTextColour(m_name, u"text");
    nameColumn->addWidget(m_name);
    m_error = plainLabel(QString(), appFont(12), m_nameBox);
    m_error->setObjectName(QStringLiteral("columnNameError"));
    m_error->setWordWrap(true);
    setTextColor(m_error, errorTextColor);
    // Hidden, the label takes no room in the name box until showNameError has a message for it.
    m_error->hide();
    nameColumn->addWidget(m_error);
    column->addWidget(m_nameBox);
    connect(m_name, &QLineEdit::textChanged, this, &ColumnEditorDialog::nameEdited);
    connect(m_name, &QLineEdit::returnPressed, this, [this] { handleSubmit(false); });

    // AI box.
    auto *aiBox = new FramedBox(body);
    aiBox->setObjectName(QStringLiteral("columnAiBox"));
    auto *aiColumn = new QVBoxLayout(aiBox);
    aiColumn->setContentsMargins(14, 12, 14, 12);
    aiColumn->setSpacing(12);
    auto *aiHeader = new QHBoxLayout;
    auto *aiTexts = new QVBoxLayout;
    aiTexts->setSpacing(2);
    QLabel *aiTitle = plainLabel(QStringLiteral("AI Features"), appFont(14, 600), aiBox);
    setTextColour(aiTitle, u"text");
    QLabel *aiSubtitle = plainLabel(QStringLiteral("Enable AI-powered content generation"), appFont(12), aiBox);
    setTextColour(aiSubtitle, u"settingsDialogSecondaryText");
    aiTexts->addWidget(aiTitle);
    aiTexts->addWidget(aiSubtitle);
    aiHeader->addLayout(aiTexts, 1);
    m_aiSwitch = new SwitchButton(aiBox);
    m_aiSwitch->setObjectName(QStringLiteral("columnAiSwitch"));
    m_aiSwitch->setAccessibleName(aiTitle->text());
    // Set before toggled is connected: the slot calls syncAiPart(), which uses the AI part, the
    // warning and the buttons, and none of them exists yet.
    m_aiSwitch->setChecked(m_state.aiEnabled);
    // Until the AI service has been started the switch cannot be turned; initializeAiState()
    // enables it.
    m_aiSwitch->setEnabled(m_state.aiReady);
    aiHeader->addWidget(m_aiSwitch, 0, Qt::AlignVCenter);
    aiColumn->addLayout(aiHeader);
    connect(m_aiSwitch, &QAbstractButton::toggled, this, [this](bool on) {
        m_state.aiEnabled = on;
        syncAiPart();
    });

    m_aiPart = new QWidget(aiBox);
    m_aiPart->setObjectName(QStringLiteral("columnAiPart"));
    auto *partColumn = new QVBoxLayout(m_aiPart);
    partColumn->setContentsMargins(0, 0, 0, 0);
    partColumn->setSpacing(10);
    auto *instructionBox = new FramedBox(m_aiPart);
    instructionBox->setBorderColor(keyColour("input.border"));
    instructionBox->setFill(keyColour("input.background"));
    auto *instructionRow = new QVBoxLayout(instructionBox);
    instructionRow->setContentsMargins(10, 6, 10, 6);
    m_instructions = new QPlainTextEdit(instructionBox);
    m_instructions->setObjectName(QStringLiteral("columnInstructionField"));
    markTransparent(m_instructions);
    m_instructions->setFont(appFont(13));
    m_instructions->setPlaceholderText(QStringLiteral("Enter instructions for AI..."));
    m_instructions->setAccessibleName(QStringLiteral("Instructions for AI"));
    m_instructions->document()->setDocumentMargin(0);
    // Room for three lines of the field's font and 4 pixels more: a line spacing of 18 gives 58.
    // Longer text scrolls. The document margin is 0, so it takes nothing from that height.
    m_instructions->setFixedHeight(QFontMetrics(m_instructions->font()).lineSpacing() * 3 + 4);
    // Filled before textChanged is connected, as that slot ends in syncButtons(), which needs the
    // three buttons made below.
    m_instructions->setPlainText(m_state.instructionText);
    setTextColour(m_instructions, u"text");
    instructionRow->addWidget(m_instructions);
    partColumn->addWidget(instructionBox);
    connect(m_instructions, &QPlainTextEdit::textChanged, this, [this] {
        m_state.instructionText = m_instructions->toPlainText();
        syncButtons();
    });

    auto *controls = new QHBoxLayout;
    controls->setSpacing(8);
    m_selector = new ModelSelector(
        m_services.ai, m_state.model,
        [this](const QString &chosen) {
            // The choice is kept in the state, from which the column is built on submit, and
            // handed back to the selector as its value.
            m_state.model = chosen;
            m_selector->setValue(chosen);
        },
        std::nullopt, m_aiPart);
    m_selector->setObjectName(QStringLiteral("columnModelSelector"));
    // The selector, the chips and the overwrite switch sit in parts of stretch 1 each, so they
    // share the row evenly; the stretches inside push the selector to the left and the other two
    // to the right.
    auto *selectorPart = new QHBoxLayout;
    selectorPart->addWidget(m_selector);
    selectorPart->addStretch(1);
    controls->addLayout(selectorPart, 1);
    auto *chips = new QHBoxLayout;
    chips->setSpacing(2);
    chips->addStretch(1);
    // A position stands for the same source in kPromptSources, in these flags, in m_chips and in
    // the array of paintChip(), so a new source or a new order has to be carried through all four.
    // Position 1, for example, is the highlights flag.
    const std::array<bool ai::SourceFlags::*, 4> flags{&ai::SourceFlags::notes, &ai::SourceFlags::highlights,
                                                       &ai::SourceFlags::abstract, &ai::SourceFlags::pdfContent};
    for (int position = 0; position < 4; ++position) {
        const PromptSource &source = kPromptSources.at(static_cast<std::size_t>(position));
        auto *chip = new ToggleChip(
            contextIcon(source.key), QColor(), QString::fromUtf16(source.tooltip),
            [this, position, flags] {
                // The flags are captured by value because the array is local to the constructor,
                // while the chip keeps this function for later clicks.
                bool &on = m_state.sources.*flags.at(static_cast<std::size_t>(position));
                on = !on;
                paintChip(position);
            },
            m_aiPart);
        chip->setObjectName(QStringLiteral("columnSourceChip"));
        // Stored before paintChip() is called, which finds the chip through this array and gives
        // it the colour for its starting state.
        m_chips.at(static_cast<std::size_t>(position)) = chip;
        paintChip(position);
        chips->addWidget(chip);
    }
    controls->addLayout(chips, 1);
    auto *overwritePart = new QHBoxLayout;
    overwritePart->setSpacing(6);
    overwritePart->addStretch(1);
    QLabel *overwriteLabel = plainLabel(QStringLiteral("Overwrite"), appFont(13), m_aiPart);
    setTextColour(overwriteLabel, u"text");
    overwritePart->addWidget(overwriteLabel);
    m_overwrite = new SwitchButton(m_aiPart);
    m_overwrite->setObjectName(QStringLiteral("columnOverwriteSwitch"));
    m_overwrite->setAccessibleName(overwriteLabel->text());
    m_overwrite->setFixedSize(34, 18);
    m_overwrite->setChecked(m_state.overwriteContent);
    overwritePart->addWidget(m_overwrite);
    controls->addLayout(overwritePart, 1);
    partColumn->addLayout(controls);
    connect(m_overwrite, &QAbstractButton::toggled, this, [this](bool on) {
        // The state changes first, since syncAiPart() reads it to show or hide the warning.
        m_state.overwriteContent = on;
        syncAiPart();
    });

    auto *warning = new FramedBox(m_aiPart);
    warning->setObjectName(QStringLiteral("columnOverwriteWarning"));
    ThemedColor warningFill;
    warningFill.setKey(QStringLiteral("errorBackground"), withOpacity(QColor::fromRgba(kWarningRed), 0.1));
    warning->setFill(warningFill);
    warning->setBorderColor(ThemedColor(Qt::transparent));
    warning->setRadius(6);
    auto *warningRow = new QHBoxLayout(warning);
    warningRow->setContentsMargins(10, 8, 10, 8);
    warningRow->setSpacing(8);
    QLabel *warningIcon = plainLabel(QStringLiteral("warning"), iconFont(16), warning);
    setTextColor(warningIcon, errorTextColor);
    warningRow->addWidget(warningIcon, 0, Qt::AlignTop);
    QLabel *warningLabel = plainLabel(
        QStringLiteral("All existing column contents will be overwritten with new AI responses"), appFont(12), warning);
    warningLabel->setWordWrap(true);
    setTextColor(warningLabel, errorTextColor);
    warningRow->addWidget(warningLabel, 1);
    m_warning = warning;
    // The warning lives inside the AI part, so it is seen only when both AI and overwriting are
    // on. With AI off it stays hidden, whatever the overwrite switch says.
    partColumn->addWidget(m_warning);
    aiColumn->addWidget(m_aiPart);
    column->addWidget(aiBox);
    column->addSpacing(12);

    // Buttons.
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    // All three buttons are made once and syncButtons() picks among them: Save while AI is off,
    // the other two while it is on.
    m_save = primaryButton(QStringLiteral("Save"), body);
    m_save->setObjectName(QStringLiteral("columnSave"));
    m_saveWithoutRun = secondaryButton(QStringLiteral("Save without run"), body);
    m_saveWithoutRun->setObjectName(QStringLiteral("columnSaveWithoutRun"));
    m_run = primaryButton(QStringLiteral("Run"), body);
    m_run->setObjectName(QStringLiteral("columnRun"));
    for (ThemedButton *button : {m_save, m_saveWithoutRun, m_run}) {
        button->setMinimumSize(80, 34);
        // Strong focus lets Tab as well as a click reach the buttons.
        button->setFocusPolicy(Qt::StrongFocus);
        buttons->addWidget(button);
    }
    connect(m_save, &QAbstractButton::clicked, this, [this] { handleSubmit(false); });
    connect(m_saveWithoutRun, &QAbstractButton::clicked, this, [this] { handleSubmit(false); });
    connect(m_run, &QAbstractButton::clicked, this, [this] { handleSubmit(true); });
    column->addLayout(buttons);

    m_panel->setChild(body);
    // Has to come last, as it touches the AI part, the warning, all three buttons and the panel.
    syncAiPart();
}

ColumnEditorDialog::~ColumnEditorDialog() = default;

void ColumnEditorDialog::showEvent(QShowEvent *event)
{
    OverlayDialog::showEvent(event);
    // A widget can be shown more than once; the flag keeps the AI service's start to the first
    // time.
    if (!m_started) {
        m_started = true;
        platform::spawn(initializeAiState(), this, QStringLiteral("Error initializing AIService: "));
    }
}

QCoro::Task<> ColumnEditorDialog::initializeAiState()
{
    // The dialog can be deleted during either wait, so its members are used again only after this
    // pointer has been tested.
    QPointer<ColumnEditorDialog> self(this);
    ai::AIService &service = m_services.ai;
    QString model;
    try {
        auto starting = service.initialize();
        co_await std::move(starting);
        if (!self)
            co_return;
        auto reading = service.getDefaultModel();
        model = co_await std::move(reading);
    } catch (...) {
        debugLog(QStringLiteral("Error initializing AIService: "), std::current_exception());
        // The documented default, not a name no provider knows.
        model = QString::fromUtf16(kDefaultChatModel);
    }
    // A failed start comes through here too, with the default model, so the AI switch becomes
    // usable either way.
    if (!self)
        co_return;
    m_state.aiReady = true;
    // A model the column already had, or one picked while the service was starting, is kept; the
    // default fills an empty choice only.
    if (m_state.model.isEmpty()) {
        m_state.model = model;
        m_selector->setValue(model);
    }
    m_aiSwitch->setEnabled(true);
}

void ColumnEditorDialog::nameEdited(const QString &text)
{
    // The list is read anew for each edit and is empty when the state has no set. A valid name
    // yields no message, and the empty errorText this leaves is what showNameError() and
    // syncButtons() take as valid.
    const std::vector<ai::ColumnPtr> columns =
        m_state.columns ? m_state.columns->columns() : std::vector<ai::ColumnPtr>{};
    m_state.errorText = validateColumnName(text, columns, m_state.editedDisplayName).value_or(QString());
    showNameError();
}

void ColumnEditorDialog::showNameError()
{
    // Message, frame colour and buttons all follow from errorText, so callers set that first and
    // then call this.
    const bool failed = !m_state.errorText.isEmpty();
    m_error->setText(m_state.errorText);
    m_error->setVisible(failed);
    m_nameBox->setBorderColor(failed ? ThemedColor(QColor::fromRgba(kErrorRed)) : keyColour("settingsDialogBorder"));
    syncButtons();
    // Showing or hiding the message changes the height the body needs, so the panel is placed
    // again.
    placePanel();
}

void ColumnEditorDialog::syncAiPart()
{
    // Turning AI off only hides this part: the instructions, model and sources stay in the state
    // and are back when it is turned on again.
    m_aiPart->setVisible(m_state.aiEnabled);
    m_warning->setVisible(m_state.overwriteContent);
    syncButtons();
    placePanel();
}

void ColumnEditorDialog::syncButtons()
{
    // A bad name disables all three buttons; missing instructions disable Run alone, so such a
    // column can still be saved without a run.
    const bool nameValid = m_state.errorText.isEmpty();
    m_save->setVisible(!m_state.aiEnabled);
    m_saveWithoutRun->setVisible(m_state.aiEnabled);
    m_run->setVisible(m_state.aiEnabled);
    m_save->setEnabled(nameValid);
    m_saveWithoutRun->setEnabled(nameValid);
    // Blanks count as text here; the saved column then has its AI off.
    m_run->setEnabled(nameValid && !m_state.instructionText.isEmpty());
    // Return does what the blue button does.
    setDefaultButton(m_state.aiEnabled ? m_run : m_save);
}

void ColumnEditorDialog::paintChip(int position)
{
    const PromptSource &source = kPromptSources.at(static_cast<std::size_t>(position));
    // Read from the state in the same order as the flags the chips toggle.
    const std::array<bool, 4> on{m_state.sources.notes, m_state.sources.highlights, m_state.sources.abstract,
                                 m_state.sources.pdfContent};
    m_chips.at(static_cast<std::size_t>(position))
        ->setColor(sourceChipColor(source.key, on.at(static_cast<std::size_t>(position))));
}

void ColumnEditorDialog::handleSubmit(bool runAfterSave)
{
    debugLog(QStringLiteral("Starting handleSubmit"));
    const QString nameText = m_name->text();
    if (!validateColumnForm(m_state, nameText)) {
        debugLog(QStringLiteral("Column name validation failed"));
        // Called after a failed check and after a passed one, so an old message goes away once the
        // name is accepted.
        showNameError();
        return;
    }
    showNameError();
    try {
        debugLog(QStringLiteral("Preparing column data"));
        // Read again on submit, so the name is checked against the columns as they are now and not
        // as they were on opening.
        const std::vector<ai::ColumnPtr> columns =
            m_state.columns ? m_state.columns->columns() : std::vector<ai::ColumnPtr>{};
        const ai::CustomColumn column =
            prepareColumnData(m_state, nameText, m_state.aiEnabled, columns, m_state.editedDisplayName);
        // The JSON form serves the two log lines below, which give its type and keys but none of
        // its values.
        const nlohmann::ordered_json stored = column.toJson();
        debugLog(QStringLiteral("Column data type: ") + QString::fromLatin1(stored.type_name()));
        debugLog(QStringLiteral("Column data keys: ") + keysOf(stored));
        debugLog(QStringLiteral("Saving column changes"));
        // A guarded pointer, because the write started below may outlast the set.
        const QPointer<ai::ColumnSet> set = m_state.columns;
        if (!saveEditedColumn(m_state, column)) {
            // The edited column went away while the dialog was open: saving
            // nothing must not look like a save, and there is nothing to run.
            m_services.notifications.show(QStringLiteral("Unable to save data."), storage::NotificationType::error,
                                          storage::NotificationManager::defaultDuration, QStringLiteral("101"));
            reject();
            return;
        }
        if (set) {
            // The write belongs to the page or, without one, to the set. This dialog would be the
            // wrong owner, since it closes while the write may still be going on.
            QObject *owner = m_link ? static_cast<QObject *>(m_link.page()) : static_cast<QObject *>(set);
            // The set is passed as a parameter, which is kept in the coroutine's own frame. A
            // capture would live in the lambda, which is gone at the end of this block while the
            // coroutine may still be waiting.
            auto storing = [](QPointer<ai::ColumnSet> columns) -> QCoro::Task<> {
                if (!columns)
                    co_return;
                auto saving = columns->save();
                co_await std::move(saving);
            };
            // The set reports a failed write itself ("Unable to save data.").
            platform::spawn(storing(set), owner, QStringLiteral("Error saving columns to database: "));
        }
        debugLog(QStringLiteral("Column changes saved"));
        debugLog(QStringLiteral("Closing dialog"));
        // The run goes on after the dialog has closed, so it gets its own copy of the state, taken
        // before accept().
        ColumnEditorState editor = m_state;
        accept();
        if (runAfterSave) {
            // The callback below holds copies of the link and the column's key, and tests the link
            // each time, as the page may close during the run.
            const PageLinkRef link = m_link;
            const QString name = column.name;
            editor.onCellsProcessing = [link, name](const QStringList &keys, bool processing) {
                if (link)
                    link->setCellsProcessing(keys, name, processing);
            };
            // The run does not wait for the write started above; it works from the state's copy
            // and the prepared column.
            platform::spawn(processWithAI(std::move(editor), column, m_services.runner, m_services.cells), link.page(),
                            QStringLiteral("Error in handleSubmit: "));
        }
    } catch (...) {
        // A failure before accept() leaves the dialog open with what was entered.
        debugLog(QStringLiteral("Error in handleSubmit: "), std::current_exception());
        debugLog(QStringLiteral("Stack trace: unavailable"));
    }
}

QCoro::Task<> showColumnEditor(AuthoringServices services, PageLinkRef link, QString displayName, bool isNew)
{
    try {
        const std::optional<QString> collectionKey = link ? link->collectionKey() : std::nullopt;
        const QPointer<ai::ColumnSet> set = link ? link->editableColumnSet() : nullptr;
        // Thrown for a missing page as well as for a set that is not loaded; the handler at the
        // end turns it into a notification.
        if (!set)
            throw platform::StateError(QStringLiteral("The custom columns of this collection could not be loaded."));
        // An empty display name names no column to edit, so it opens the editor for a new one even
        // when isNew is false.
        const bool opensNew = isNew || displayName.isEmpty();
        const ai::ColumnPtr column = opensNew ? nullptr : set->findByDisplayName(displayName);

        auto starting = services.ai.initialize();
        co_await std::move(starting);
        QString defaultModel;
        // The checks run from left to right, so at("model") is reached only for an object that has
        // the key; it would throw otherwise.
        const bool hasModel = column && column->aiConfig.is_object() && column->aiConfig.contains("model") &&
                              column->aiConfig.at("model").is_string();
        // The service is asked for its default only when the column brings no model: one stored
        // with "gpt-4o" skips this wait, while a new column or a name that was not found goes
        // through it.
        if (!hasModel) {
            auto reading = services.ai.getDefaultModel();
            defaultModel = co_await std::move(reading);
        }
        // The page or its set may have gone during the waits; the editor is then not opened, and
        // no message is shown.
        if (!link || !set)
            co_return;

        ColumnEditorState editor;
        editor.columns = set;
        editor.collectionId = collectionKey;
        editor.groupId = services.library.currentGroupId().value_or(QString());
        // Taken after the waits, so these are the items the page has at the moment the editor
        // opens.
        editor.itemKeys = link->itemKeys();
        editor.isNew = opensNew;
        editor.editedDisplayName = opensNew ? QString() : displayName;
        applyStartingValues(editor, column, defaultModel);
        auto *dialog = new ColumnEditorDialog(services, link, std::move(editor), opensNew ? QString() : displayName);
        dialog->open(link.page());
    } catch (...) {
        // Held once, so the log line and the notification describe the same error.
        const std::exception_ptr error = std::current_exception();
        debugLog(QStringLiteral("Failed to show column editor: "), error);
        services.notifications.show(QStringLiteral("Failed to show column editor: ") + platform::printable(error),
                                    storage::NotificationType::error);
    }
}

} // namespace folvia::ui
