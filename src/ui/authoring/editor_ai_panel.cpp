// SPDX-License-Identifier: MIT
#include "editor_ai_panel.h"

#include <ui/controls/context_sources.h>
#include <ui/controls/control_style.h>
#include <ui/controls/icon_button.h>
#include <ui/controls/model_selector.h>
#include <ui/controls/plain_tooltip.h>
#include <ui/controls/spinner.h>
#include <ui/theme/color_keys.h>
#include <ui/theme/control_face.h>
#include <ui/theme/fonts.h>
#include <ui/theme/palette.h>

#include <ai/ai_service.h>
#include <ai/chat_model_catalogue.h>
#include <ai/model_selection.h>
#include <storage/preference_keys.h>
#include <storage/index_database.h>
#include <zotero/zotero_library_state.h>

#include <platform/async.h>
#include <platform/debug_log.h>

#include <QAbstractButton>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

namespace folvia::ui {

namespace {

constexpr QRgb kFallbackPrimary = 0xFF0E639C;

struct ChipSpec {
    const char16_t *label;
    const char16_t *key;
};

// The position matters: the first four indexes are cast to EditorSource and also index m_include
// and m_available, so they must follow that enum's order. Index 4, Input, has no source key and is
// handled apart wherever the chips are walked or clicked.
constexpr std::array<ChipSpec, 5> kChips{{
    {u"Abstract", u"abstract"},
    {u"Notes", u"notes"},
    {u"Highlights", u"highlights"},
    {u"Full PDF", u"pdf"},
    {u"Input", u""},
}};

// A source chip: a framed icon in the source's colour while on, grey at half
// strength while off; an unavailable chip is faint and takes no presses. A
// stock tool button the program's style draws.
class SourceChip : public QToolButton, public StyledControl {
public:
    SourceChip(QString glyph, QWidget *parent) : QToolButton(parent)
    {
        m_face.look = ControlLook::sourceChip;
        m_face.glyph = std::move(glyph);
        m_face.glyphSize = 15;
        setAutoRaise(true);
        setFocusPolicy(Qt::NoFocus);
    }
    // Sets the chip's look and state and does not make it visible. The name hides QWidget::show()
    // for calls through SourceChip.
    void show(QColor colour, bool available, const QString &tooltip)
    {
        m_face.fill = ThemedColor(colour);
        setEnabled(available);
        setCursor(available ? Qt::PointingHandCursor : Qt::ArrowCursor);
        setToolTip(plainToolTip(tooltip));
        // The accessible name repeats the tooltip, so a screen reader also gets the "(not
        // available)" ending.
        setAccessibleName(tooltip);
        update();
    }
    // Gives an invalid QColor until the first call of show() has set a fill.
    QColor colour() const { return m_face.fill ? m_face.fill->resolve() : QColor(); }
    QSize sizeHint() const override { return QSize(25, 25); }
    QSize minimumSizeHint() const override { return sizeHint(); }
    ControlFace controlFace() const override { return m_face; }

private:
    ControlFace m_face;
};

// One half of the Append / Replace switch: the chosen half is filled and its
// label white. A stock push button the program's style draws.
class ModeSegment : public QPushButton, public StyledControl {
public:
    ModeSegment(const QString &label, QWidget *parent) : QPushButton(label, parent)
    {
        setCheckable(true);
        // Auto-exclusive buttons under the same parent form a group, so checking one half unchecks
        // the other; both segments must therefore stay children of the same widget.
        setAutoExclusive(true);
        setCursor(Qt::PointingHandCursor);
        setFont(appFont(12, 500));
        setFocusPolicy(Qt::NoFocus);
    }
    QSize sizeHint() const override { return QSize(fontMetrics().horizontalAdvance(text()) + 20, 24); }
    QSize minimumSizeHint() const override { return sizeHint(); }
    ControlFace controlFace() const override
    {
        ControlFace face;
        face.look = ControlLook::segment;
        face.fill = ThemedColor::fromKey(color_key::primary.toString(), QColor::fromRgba(kFallbackPrimary));
        face.radius = 5;
        face.ink = ThemedColor::fromKey(color_key::themeButtonText.toString(), QColor::fromRgba(kThemeColorFallback));
        return face;
    }
};

// The send button: the return icon or, while a run is going, a spinner. A
// stock push button whose content is those two children.
class SendButton : public QPushButton, public StyledControl {
public:
    using QPushButton::QPushButton;
    QSize sizeHint() const override { return QSize(24, 24); }
    QSize minimumSizeHint() const override { return sizeHint(); }
    ControlFace controlFace() const override
    {
        ControlFace face;
        face.look = ControlLook::row;
        face.radius = 4;
        return face;
    }
};

} // namespace

// Builds the instruction box on top and the row of model, chips and mode below it. The stored
// model, the stored mode and the item's sources are not loaded here; loadModelChoice,
// restoreEditorResponseMode and loadEditorItemSources do that separately.
EditorAiPanel::EditorAiPanel(EditorAiServices services, QString itemKey, EditorAiHost host, QWidget *parent)
    : QWidget(parent), m_services(services), m_itemKey(std::move(itemKey)), m_host(std::move(host))
{
    setObjectName(QStringLiteral("editorAiPanel"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 8);
    column->setSpacing(8);

    m_instructionBox = new QWidget(this);
    m_instructionBox->setObjectName(QStringLiteral("editorAiInstructionBox"));
    auto *boxRow = new QHBoxLayout(m_instructionBox);
    boxRow->setContentsMargins(8, 4, 4, 4);
    boxRow->setSpacing(4);
    m_instruction = new QPlainTextEdit(m_instructionBox);
    m_instruction->setObjectName(QStringLiteral("editorAiInstruction"));
    m_instruction->setPlaceholderText(QStringLiteral("AI instructions.."));
    m_instruction->setAccessibleName(QStringLiteral("AI instructions"));
    m_instruction->setFrameShape(QFrame::NoFrame);
    m_instruction->setFont(appFont(13));
    m_instruction->setTabChangesFocus(false);
    m_instruction->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_instruction->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    markTransparent(m_instruction);
    // The filter lets the panel act on Return and Tab before the text field turns them into a line
    // break or a tab.
    m_instruction->installEventFilter(this);
    // Every edit can change both the number of lines and whether there is anything to send, so the
    // height and the send button are brought up to date together.
    connect(m_instruction, &QPlainTextEdit::textChanged, this, [this] {
        fitInstruction();
        refresh();
    });
    boxRow->addWidget(m_instruction, 1);

    auto *sendButton = new SendButton(m_instructionBox);
    sendButton->setObjectName(QStringLiteral("editorAiSend"));
    sendButton->setFocusPolicy(Qt::NoFocus);
    sendButton->setAccessibleName(QStringLiteral("Send"));
    auto *sendStack = new QHBoxLayout(sendButton);
    sendStack->setContentsMargins(0, 0, 0, 0);
    m_sendIcon = new IconButton(QStringLiteral("keyboard_return"), 16, sendButton);
    m_sendIcon->setColorKey(QString(color_key::primary.toString()), QColor::fromRgba(kFallbackPrimary));
    // The icon is itself a button; without this it would take the presses meant for the send
    // button beneath it.
    m_sendIcon->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_spinner = new Spinner(sendButton);
    m_spinner->setDiameter(14);
    m_spinner->setColor(ThemedColor::fromKey(color_key::primary.toString(), QColor::fromRgba(kFallbackPrimary)));
    m_spinner->hide();
    sendStack->addWidget(m_sendIcon, 0, Qt::AlignCenter);
    sendStack->addWidget(m_spinner, 0, Qt::AlignCenter);
    m_sendFade = new QGraphicsOpacityEffect(sendButton);
    // The same 0.3 that refresh() uses for a disabled send button. The button itself is still
    // enabled at this point; the refresh at the end of the constructor disables it, as the field
    // is empty.
    m_sendFade->setOpacity(0.3);
    sendButton->setGraphicsEffect(m_sendFade);
    // There is no blank check here, unlike in submit(), because refresh() keeps the button
    // disabled while the text is blank.
    connect(sendButton, &QAbstractButton::clicked, this, [this] {
        const QString instruction = m_instruction->toPlainText();
        spawnRun(instruction);
    });
    m_send = sendButton;
    boxRow->addWidget(sendButton, 0, Qt::AlignBottom);
    column->addWidget(m_instructionBox);

    auto *controls = new QHBoxLayout;
    controls->setSpacing(8);
    m_selector = new ModelSelector(
        m_services.ai, m_model, [this](const QString &model) { chooseModel(model); }, 200, this);
    m_selector->setObjectName(QStringLiteral("editorAiModel"));
    m_selector->setFixedWidth(200);
    controls->addWidget(m_selector);

    auto *chipStrip = new QWidget;
    auto *chipRow = new QHBoxLayout(chipStrip);
    chipRow->setContentsMargins(0, 0, 0, 0);
    chipRow->setSpacing(6);
    for (size_t i = 0; i < kChips.size(); ++i) {
        const QStringView key(kChips[i].key);
        // An empty key marks the Input chip, which has no context source to take an icon from.
        const QString glyph = key.isEmpty() ? QStringLiteral("input") : contextIcon(key);
        auto *chip = new SourceChip(glyph, chipStrip);
        // Spaces are removed from the label, so "Full PDF" gives the object name
        // "editorAiChipFullPDF".
        chip->setObjectName(QStringLiteral("editorAiChip") + QString::fromUtf16(kChips[i].label).remove(u' '));
        // The index is captured by value, while m_useInput and m_include are read at the time of
        // the click, so each click flips the current state.
        connect(chip, &QAbstractButton::clicked, this, [this, i] {
            if (i == 4)
                toggleInput(!m_useInput);
            else
                toggleSource(static_cast<EditorSource>(i), !m_include[i]);
        });
        m_chips[i] = chip;
        chipRow->addWidget(chip);
    }
    chipRow->addStretch(1);
    auto *scroller = new QScrollArea(this);
    scroller->setWidget(chipStrip);
    scroller->setWidgetResizable(true);
    markTransparent(scroller);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroller->setFixedHeight(30);
    chipStrip->setAutoFillBackground(false);
    controls->addWidget(scroller, 1);

    auto *modes = new QWidget(this);
    modes->setObjectName(QStringLiteral("editorAiResponseMode"));
    auto *modeRow = new QHBoxLayout(modes);
    modeRow->setContentsMargins(2, 2, 2, 2);
    modeRow->setSpacing(0);
    m_appendSegment = new ModeSegment(QStringLiteral("Append"), modes);
    m_appendSegment->setObjectName(QStringLiteral("editorAiAppend"));
    m_replaceSegment = new ModeSegment(QStringLiteral("Replace"), modes);
    m_replaceSegment->setObjectName(QStringLiteral("editorAiReplace"));
    // setChecked does not emit clicked, so this default neither writes the preference nor counts
    // as the user's choice; a stored mode can still replace it.
    m_replaceSegment->setChecked(true);
    connect(m_appendSegment, &QAbstractButton::clicked, this, [this] { setAppendMode(true); });
    connect(m_replaceSegment, &QAbstractButton::clicked, this, [this] { setAppendMode(false); });
    modeRow->addWidget(m_appendSegment);
    modeRow->addWidget(m_replaceSegment);
    controls->addWidget(modes);
    column->addLayout(controls);

    // These come last because refresh() touches the chips, the segments, the selector and the send
    // button, which all have to exist by then.
    fitInstruction();
    refresh();
}

void EditorAiPanel::spawnRun(const QString &instruction)
{
    // runEditorAi takes the instruction by value, so the coroutine keeps its own copy after the
    // caller's string has gone.
    platform::spawn(runEditorAi(instruction), this, QStringLiteral("Error running editor AI: "));
}

ai::SourceFlags EditorAiPanel::sourceFlags() const
{
    ai::SourceFlags flags;
    flags.abstract = isIncluded(EditorSource::abstract);
    flags.notes = isIncluded(EditorSource::notes);
    flags.highlights = isIncluded(EditorSource::highlights);
    flags.pdfContent = isIncluded(EditorSource::pdf);
    return flags;
}

void EditorAiPanel::focusInstruction()
{
    m_instruction->setFocus(Qt::OtherFocusReason);
}

void EditorAiPanel::fitInstruction()
{
    // One line high, growing to four.
    const QFontMetrics metrics(m_instruction->font());
    int lines = 0;
    // Counts lines as wrapped on screen, not just paragraphs. A block without a layout, or one not
    // laid out yet, counts as one: a paragraph wrapped over three lines plus an empty one makes 4.
    for (QTextBlock block = m_instruction->document()->begin(); block.isValid(); block = block.next())
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    lines = std::clamp(lines, 1, 4);
    // The document margin above and below, plus 2 pixels. With a margin of 4 and a line spacing of
    // 16, two lines give 2 * 16 + 10 = 42.
    const int frame = 2 * static_cast<int>(m_instruction->document()->documentMargin()) + 2;
    m_instruction->setFixedHeight(lines * metrics.lineSpacing() + frame);
}

bool EditorAiPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_instruction && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Modifiers are not looked at, so Shift+Return sends as well. The key is consumed even
        // when submit() finds only blanks, so Return never adds a line break.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            submit();
            return true;
        }
        // Only a Tab without these four modifiers closes the panel; other combinations go on to
        // the text field.
        if (key->key() == Qt::Key_Tab &&
            !(key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
            // Handled here once: the editor's own Tab does not see it.
            if (m_host.closePanel)
                m_host.closePanel();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void EditorAiPanel::submit()
{
    // Trimming serves only the test; the run gets the text as typed.
    const QString instruction = m_instruction->toPlainText();
    if (!instruction.trimmed().isEmpty())
        spawnRun(instruction);
}

void EditorAiPanel::toggleSource(EditorSource kind, bool value)
{
    m_include[static_cast<size_t>(kind)] = value;
    // Input and the sources exclude each other, so turning a source on ends Input. The stashed
    // choice is not brought back here: with Notes on, then Input, then Highlights, only Highlights
    // ends up on. Turning a source off leaves Input alone.
    if (value && m_useInput) {
        m_useInput = false;
        if (m_host.inputChanged)
            m_host.inputChanged(false);
    }
    refresh();
}

void EditorAiPanel::toggleInput(bool value)
{
    if (value) {
        // The current choice has to be stashed before the fill below clears it, so that switching
        // Input off again can restore it.
        m_stashed = {{QStringLiteral("notes"), isIncluded(EditorSource::notes)},
                     {QStringLiteral("highlights"), isIncluded(EditorSource::highlights)},
                     {QStringLiteral("abstract"), isIncluded(EditorSource::abstract)},
                     {QStringLiteral("pdfContent"), isIncluded(EditorSource::pdf)}};
        m_include.fill(false);
    } else {
        // A key missing from the stash reads as off, so without an earlier stash all four sources
        // end up off.
        m_include[static_cast<size_t>(EditorSource::notes)] = m_stashed.value(QStringLiteral("notes"), false);
        m_include[static_cast<size_t>(EditorSource::highlights)] = m_stashed.value(QStringLiteral("highlights"), false);
        m_include[static_cast<size_t>(EditorSource::abstract)] = m_stashed.value(QStringLiteral("abstract"), false);
        m_include[static_cast<size_t>(EditorSource::pdf)] = m_stashed.value(QStringLiteral("pdfContent"), false);
        m_stashed.clear();
    }
    m_useInput = value;
    if (m_host.inputChanged)
        m_host.inputChanged(value);
    refresh();
}

void EditorAiPanel::chooseModel(const QString &model)
{
    // The panel shows the new model at once, and the preferences are written afterwards in the
    // background, so a failed write does not undo the choice on screen.
    m_model = model;
    m_provider = ai::providerOfModel(model);
    refresh();
    storage::PreferencesStore &preferences = m_services.ai.preferences();
    // The lambda captures nothing and takes the strings by value because its coroutine outlives
    // this function: parameters are kept in the coroutine frame, while captures would go with the
    // closure object.
    auto store = [](storage::PreferencesStore &prefs, QString chosen, QString provider) -> QCoro::Task<> {
        auto writingModel = prefs.setString(storage::prefs::kSelectedModel.key(), chosen);
        co_await std::move(writingModel);
        // Written only after the model has been stored; if the first write throws, the provider
        // preference keeps its old value.
        auto writingProvider = prefs.setString(storage::prefs::kSelectedProvider.key(), provider);
        co_await std::move(writingProvider);
    };
    platform::spawn(store(preferences, m_model, m_provider), this, QStringLiteral("Error saving selected model: "));
}

void EditorAiPanel::setAppendMode(bool append)
{
    m_appendMode = append;
    // Tells a restoreEditorResponseMode() that is still reading to drop the stored mode, so a slow
    // read can't undo the click.
    m_modeChosen = true;
    refresh();
    storage::PreferencesStore &preferences = m_services.ai.preferences();
    auto writing = preferences.setString(storage::prefs::kEditorResponseMode.key(),
                                         append ? QStringLiteral("Append") : QStringLiteral("Replace"));
    platform::spawn(std::move(writing), this, QStringLiteral("Error saving response mode: "));
}

QCoro::Task<> EditorAiPanel::loadEditorItemSources()
{
    // The panel can be destroyed during any of the waits below. The guard is tested before members
    // are touched again, and the index and the key are taken into locals before the first wait.
    QPointer<EditorAiPanel> self(this);
    storage::IndexDatabase &index = m_services.index;
    const QString key = m_itemKey;
    // Results are gathered here and applied together at the end, so a lookup that fails halfway
    // changes no chip.
    std::array<bool, 4> found{};
    try {
        auto notes = index.hasNotes(key);
        found[static_cast<size_t>(EditorSource::notes)] = co_await std::move(notes);
        auto highlights = index.hasHighlights(key);
        found[static_cast<size_t>(EditorSource::highlights)] = co_await std::move(highlights);
        auto abstract = index.hasAbstract(key);
        found[static_cast<size_t>(EditorSource::abstract)] = co_await std::move(abstract);
        auto pdf = index.hasPdf(key);
        found[static_cast<size_t>(EditorSource::pdf)] = co_await std::move(pdf);
    } catch (...) {
        platform::debugLog(QStringLiteral("Error loading item sources: "), std::current_exception());
        co_return;
    }
    if (!self)
        co_return;
    m_available = found;
    // Whatever the item has starts switched on. An item with notes and a PDF only gets Notes and
    // Full PDF on, while Abstract and Highlights are disabled.
    m_include = found;
    refresh();
}

QCoro::Task<> EditorAiPanel::loadModelChoice()
{
    QPointer<EditorAiPanel> self(this);
    ai::AIService &service = m_services.ai;
    ai::EditorModelChoice choice;
    try {
        // Starting the service is handed over as a function. It is a named local, so it stays
        // alive in the coroutine frame until the load has finished.
        std::function<QCoro::Task<>()> start = [&service] { return service.initialize(); };
        auto loading = ai::loadEditorModelChoice(service.preferences(), start);
        choice = co_await std::move(loading);
    } catch (...) {
        platform::debugLog(QStringLiteral("Error loading model choice: "), std::current_exception());
        co_return;
    }
    if (!self)
        co_return;
    // A stored model counts only while it is still enabled; otherwise the first enabled one is
    // taken. With no enabled models at all, m_model stays as it was.
    if (choice.model && choice.enabledModels.contains(*choice.model)) {
        m_model = *choice.model;
        // A stored provider wins for the stored model; without one it is derived from the model's
        // name, as it is for the fallback model below.
        m_provider = choice.provider.value_or(ai::providerOfModel(m_model));
    } else if (!choice.enabledModels.isEmpty()) {
        m_model = choice.enabledModels.front();
        m_provider = ai::providerOfModel(m_model);
    }
    m_selector->setValue(m_model);
    refresh();
}

QCoro::Task<> EditorAiPanel::restoreEditorResponseMode()
{
    QPointer<EditorAiPanel> self(this);
    storage::PreferencesStore &preferences = m_services.ai.preferences();
    auto reading = preferences.getString(storage::prefs::kEditorResponseMode.key());
    const std::optional<QString> stored = co_await std::move(reading);
    // A mode the user picked while the preference was being read takes precedence over the stored
    // one.
    if (!self || m_modeChosen)
        co_return;
    // Only the exact text "Append" selects append mode; a missing preference or any other text
    // means Replace.
    m_appendMode = stored == QStringLiteral("Append");
    refresh();
}

QString EditorAiPanel::composeResult(const QString &current, const QString &instruction, const QString &answer) const
{
    // In Replace mode the answer goes in exactly as it came, untrimmed.
    if (!m_appendMode)
        return answer;
    // For example, the text "Intro ", the instruction "Summarize" and the answer "Done." give
    // "Intro", a blank line, "## Q: Summarize", a blank line and "Done.". With an empty editor the
    // result starts directly at the "## Q:" heading.
    const QString trimmed = current.trimmed();
    QString text = trimmed;
    if (!trimmed.isEmpty())
        text += QStringLiteral("\n\n");
    text += QStringLiteral("## Q: ") + instruction.trimmed() + QStringLiteral("\n\n") + answer.trimmed();
    return text;
}

// Sends the instruction with the chosen sources or the editor's text, waits for the answer, then
// hands the composed text to the host and closes the panel. Every path after the wait tests self
// first, because the panel may be gone by then.
QCoro::Task<> EditorAiPanel::runEditorAi(QString instruction)
{
    if (instruction.isEmpty())
        co_return;
    QPointer<EditorAiPanel> self(this);
    m_loading = true;
    refresh();
    ai::ItemAnswer answer;
    try {
        // This reading of the editor's text serves only as context for the prompt; it is read
        // again once the answer is there.
        const QString current = m_host.currentText ? m_host.currentText() : QString();
        ai::ItemAnswerRequest request;
        request.sources = sourceFlags();
        request.itemKey = m_itemKey;
        request.model = m_model;
        request.provider = ai::providerOfModel(m_model);
        request.prompt = instruction;
        // With Input on, the editor's text travels inside the prompt itself, and contextInPrompt
        // below tells the service so.
        if (m_useInput)
            request.prompt += QStringLiteral("\n\nInput context: ") + current;
        request.groupId = m_services.library.currentGroupId().value_or(QString());
        request.contextInPrompt = m_useInput;
        auto answering = m_services.ai.answerItem(std::move(request));
        answer = co_await std::move(answering);
    } catch (...) {
        platform::debugLog(QStringLiteral("Error in editor AI run: "), std::current_exception());
        // After a failure the instruction stays in the field and the panel stays open, so the user
        // can send it again.
        if (self) {
            m_loading = false;
            refresh();
        }
        co_return;
    }
    if (!self)
        co_return;
    m_loading = false;
    // Neither the engine's no-content text (it has told the user) nor a blank
    // answer in Replace mode takes the place of the user's text.
    if (answer.noContent || (!m_appendMode && answer.text.trimmed().isEmpty())) {
        // The instruction is kept and the host is not called, so the editor's text stays as it is.
        refresh();
        co_return;
    }
    // Read afresh because the user may have gone on typing during the wait; appending to the
    // earlier reading would lose those edits.
    const QString current = m_host.currentText ? m_host.currentText() : QString();
    const QString result = composeResult(current, instruction, answer.text);
    // Clearing fires textChanged, which shrinks the field and disables the send button. The result
    // is already composed, from the coroutine's own copy of the instruction.
    m_instruction->clear();
    refresh();
    if (m_host.applyText)
        m_host.applyText(result);
    if (m_host.closePanel)
        m_host.closePanel();
}

// Brings all controls in line with the member state; the methods that change that state call it
// afterwards. It emits changed() on every call, even if nothing differs, so a directly connected
// handler must not lead back here or it would recurse.
void EditorAiPanel::refresh()
{
    for (size_t i = 0; i < kChips.size(); ++i) {
        // The cast holds because the constructor puts nothing but SourceChip objects into m_chips.
        auto *chip = static_cast<SourceChip *>(m_chips[i]);
        const QString label = QString::fromUtf16(kChips[i].label);
        if (i == 4) {
            // Input does not depend on what the item has, so this chip is always available.
            chip->show(m_useInput ? paletteColor(color_key::primary, QColor::fromRgba(kFallbackPrimary))
                                  : withOpacity(QColor::fromRgba(kSourceChipOffGrey), 0.5),
                       true, label);
            continue;
        }
        const bool available = m_available[i];
        chip->show(sourceChipColor(QStringView(kChips[i].key), m_include[i]), available,
                   available ? label : label + QStringLiteral(" (not available)"));
    }
    // Qt ignores unchecking the checked button of an exclusive group. Going back to Replace, this
    // call has no effect and the next one, checking Replace, unchecks Append. Neither emits
    // clicked, so setAppendMode() is not entered again.
    m_appendSegment->setChecked(m_appendMode);
    m_replaceSegment->setChecked(!m_appendMode);
    if (m_selector->value() != m_model)
        m_selector->setValue(m_model);

    // The same blank test as in submit(), so button and Return key agree on what can be sent.
    const bool enabled = !m_instruction->toPlainText().trimmed().isEmpty();
    // The opacity is compared as well as the enabled flag, so a fade that has not reached its
    // target is also picked up.
    if (enabled != m_send->isEnabled() || m_sendFade->opacity() != (enabled ? 1.0 : 0.3)) {
        m_send->setEnabled(enabled);
        m_send->setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
        // No start value is set, so the fade begins at the current opacity and does not jump. The
        // animation deletes itself when it stops, or goes with the effect that is its parent.
        auto *fade = new QPropertyAnimation(m_sendFade, "opacity", m_sendFade);
        fade->setDuration(200);
        fade->setEndValue(enabled ? 1.0 : 0.3);
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    }
    m_sendIcon->setVisible(!m_loading);
    m_spinner->setVisible(m_loading);
    // The frame round the instruction box is painted by the panel and changes colour with
    // m_loading, so the panel itself needs a repaint.
    update();
    emit changed();
}

void EditorAiPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The line that separates the panel from the text above it.
    painter.setPen(QPen(paletteColor(color_key::borderColor), 1.0));
    // The half-pixel offset centres the one-pixel pen on a pixel row; at y = 0 the antialiased
    // line would be spread over two.
    painter.drawLine(QPointF(0, 0.5), QPointF(width(), 0.5));
    const QColor frame = m_loading
                             ? withOpacity(paletteColor(color_key::primary, QColor::fromRgba(kFallbackPrimary)), 0.5)
                             : paletteColor(color_key::borderColor);
    painter.setPen(QPen(frame, 1.0));
    // The box is a direct child, so its geometry is already in the panel's coordinates. The inset
    // keeps the stroke inside it: a box from x 10 to 310 is outlined from 10.5 to 309.5.
    painter.drawRoundedRect(QRectF(m_instructionBox->geometry()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

} // namespace folvia::ui
