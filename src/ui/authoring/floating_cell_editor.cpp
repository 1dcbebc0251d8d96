// SPDX-License-Identifier: MIT
#include "floating_cell_editor.h"

#include "cell_overlay.h"
#include "drag_grip.h"
#include "elided_text_label.h"
#include "framed_box.h"
#include "markdown_preview.h"

#include <ui/controls/control_style.h>
#include <ui/controls/glass_panel.h>
#include <ui/controls/icon_button.h>
#include <ui/controls/inert_text_document.h>
#include <ui/controls/pill_label.h>
#include <ui/controls/plain_tooltip.h>
#include <ui/controls/themed_button.h>
#include <ui/theme/color_keys.h>
#include <ui/theme/control_face.h>
#include <ui/theme/fonts.h>
#include <ui/theme/palette.h>

#include <ai/ai_service.h>
#include <storage/preference_keys.h>
#include <storage/preferences_store.h>

#include <platform/async.h>
#include <platform/debug_log.h>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>

#include <array>

namespace folvia::ui {

namespace {

constexpr QRgb kAiPurple = 0xFF6B2CDF;
// These defaults fill in for each value missing from the preferences on its own, so a stored width
// with no stored height gives that width and 400.
constexpr double kDefaultWidth = 600;
constexpr double kDefaultHeight = 400;
constexpr double kDefaultLeft = 300;
constexpr double kDefaultTop = 200;
// Applies when no text size is stored. The field opens at m_textSize's initial 13 and takes this
// value once restoreEditorGeometry has read the preferences.
constexpr double kDefaultTextSize = 14;

// Tab with Shift, Ctrl or Alt is left alone, so Shift+Tab still moves the focus backwards while
// the bare key toggles the AI panel.
bool plainTab(const QKeyEvent *key)
{
    return key->key() == Qt::Key_Tab &&
           !(key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier));
}

// Takes the main Enter key and the keypad's. Qt reports the macOS Command key as ControlModifier
// and the macOS Control key as MetaModifier, so either works there. Other modifiers held as well,
// such as Shift, do not stop the match.
bool saveShortcut(const QKeyEvent *key)
{
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
           (key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier));
}

// The content box: a press that no control inside takes starts editing.
class ContentBox : public FramedBox {
public:
    using FramedBox::FramedBox;
    std::function<void()> onPressed;

protected:
    // The press is accepted even with no handler set, so it does not travel on to the widgets
    // behind the box.
    void mousePressEvent(QMouseEvent *event) override
    {
        event->accept();
        if (onPressed)
            onPressed();
    }
};

// An undo icon and "Undo": a stock push button the program's style draws.
class UndoButton : public QPushButton, public StyledControl {
public:
    explicit UndoButton(QWidget *parent) : QPushButton(QStringLiteral("Undo"), parent)
    {
        setObjectName(QStringLiteral("floatingEditorUndo"));
        setCursor(Qt::PointingHandCursor);
        // Without focus of its own, a click on Undo leaves the caret in the text field and the
        // user can go on typing.
        setFocusPolicy(Qt::NoFocus);
        setFont(appFont(12, 500));
    }
    // The 20 pixels in front hold the 16 pixel glyph and its gap, and 8 follow the text: a text 30
    // pixels wide gives a button of 58 by 22. The minimum is the same, so a tight row does not
    // squeeze it.
    QSize sizeHint() const override { return QSize(20 + fontMetrics().horizontalAdvance(text()) + 8, 22); }
    QSize minimumSizeHint() const override { return sizeHint(); }
    ControlFace controlFace() const override
    {
        ControlFace face;
        face.look = ControlLook::flatButton;
        face.glyph = QStringLiteral("undo");
        face.glyphSize = 16;
        face.ink = ThemedColor::fromKey(color_key::editModeIcon.toString(), QColor::fromRgba(kThemeColorFallback));
        return face;
    }
};

} // namespace

// Builds the widgets from the header down, then puts in the opening text, connects the change
// handlers and starts the reads of the stored state. The order matters at the end: refresh()
// touches the buttons, both pages, the AI panel and the badge, so it can run only once they exist.
// The preferences are held by reference and must outlive the editor.
FloatingCellEditor::FloatingCellEditor(FloatingCellEditorInputs inputs, EditorAiServices services, CellOverlay *overlay)
    : QWidget(overlay), m_inputs(std::move(inputs)), m_services(services), m_preferences(services.ai.preferences()),
      m_overlay(overlay)
{
    setObjectName(QStringLiteral("floatingCellEditor"));
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Cell editor"));
    // Until the stored place is read the editor stands below the cell; a
    // cell near the window's right or bottom edge would put it partly out.
    m_geometry.position = m_inputs.startPosition;
    m_geometry.position = clampedIntoWindow(m_geometry, windowSize());

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_glass = new GlassPanel(this);
    m_glass->setShowBorder(true);
    m_glass->setPadding(QMargins(0, 0, 0, 0));
    outer->addWidget(m_glass);
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(12, 8, 12, 12);
    column->setSpacing(8);

    auto *header = new DragGrip(body);
    header->setObjectName(QStringLiteral("floatingEditorHeader"));
    header->setCursor(Qt::SizeAllCursor);
    // The grip reports steps, not places: each delta is added to m_geometry by dragMoveBy, between
    // a beginDrag that defers storing and an endDrag that does it.
    header->onBegin = [this] { beginDrag(); };
    header->onStep = [this](QPointF delta) { dragMoveBy(delta); };
    header->onEnd = [this] { endDrag(); };
    m_header = header;
    auto *headerColumn = new QVBoxLayout(m_header);
    headerColumn->setContentsMargins(4, 2, 4, 2);
    headerColumn->setSpacing(2);
    m_subtitle = new ElidedTextLabel(m_header);
    m_subtitle->setObjectName(QStringLiteral("floatingEditorSubtitle"));
    m_subtitle->setFont(appFont(11));
    // The palette has no such key, so the line shows in the grey fallback.
    m_subtitle->setColorKey(QStringLiteral("floatingWindowHeaderSubtle"));
    m_subtitle->setText(m_inputs.authorYear + QStringLiteral(" - ") + m_inputs.itemTitle);
    // Both header labels let the mouse through, so a press on the text reaches the grip and starts
    // a drag like a press beside it.
    m_subtitle->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_columnLabel = new ElidedTextLabel(m_header);
    m_columnLabel->setObjectName(QStringLiteral("floatingEditorColumn"));
    m_columnLabel->setFont(appFont(14, 600));
    m_columnLabel->setColorKey(QString(color_key::floatingWindowHeaderText.toString()));
    m_columnLabel->setText(m_inputs.columnDisplayName);
    m_columnLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    headerColumn->addWidget(m_subtitle);
    headerColumn->addWidget(m_columnLabel);
    column->addWidget(m_header);

    auto *content = new ContentBox(body);
    m_content = content;
    m_content->setObjectName(QStringLiteral("floatingEditorContent"));
    ThemedColor contentFill;
    contentFill.setKey(QString(color_key::floatingWindowContentBackground.toString()), QColor(Qt::transparent));
    m_content->setFill(contentFill);
    m_content->setRadius(8);
    // With the caret already in the field there is nothing to switch, and returning early avoids
    // another write of the mode. Otherwise setEditing brings the field to the front before it is
    // given the focus.
    content->onPressed = [this] {
        if (m_textField->hasFocus())
            return;
        setEditing(true);
        m_textField->setFocus(Qt::OtherFocusReason);
    };
    auto *contentColumn = new QVBoxLayout(m_content);
    contentColumn->setContentsMargins(1, 1, 1, 1);
    contentColumn->setSpacing(0);
    auto *tools = new QHBoxLayout;
    tools->setContentsMargins(8, 4, 6, 2);
    auto *undo = new UndoButton(m_content);
    connect(undo, &QAbstractButton::clicked, this, &FloatingCellEditor::undo);
    m_undoButton = undo;
    tools->addWidget(undo);
    tools->addStretch(1);
    m_modeButton = new IconButton(QStringLiteral("visibility"), 16, m_content);
    m_modeButton->setObjectName(QStringLiteral("floatingEditorMode"));
    m_modeButton->setCursor(Qt::PointingHandCursor);
    // The button takes no focus, so when it is clicked the field still has it and refresh() can
    // tell that the user was typing.
    m_modeButton->setFocusPolicy(Qt::NoFocus);
    connect(m_modeButton, &QAbstractButton::clicked, this, [this] { setEditing(!m_isEditing); });
    tools->addWidget(m_modeButton);
    contentColumn->addLayout(tools);

    m_textArea = new QStackedWidget(m_content);
    m_textField = new QPlainTextEdit(m_textArea);
    m_textField->setObjectName(QStringLiteral("floatingEditorText"));
    m_textField->setAccessibleName(QStringLiteral("Cell text"));
    m_textField->setFrameShape(QFrame::NoFrame);
    // The editor's own history is the only undo.
    m_textField->setUndoRedoEnabled(false);
    m_textField->setMinimumHeight(100);
    m_textField->setMaximumHeight(1000);
    markTransparent(m_textField);
    // The filter sees the keys before the field does; without it Tab would insert a tab character
    // and Ctrl+Enter would reach the field as ordinary input.
    m_textField->installEventFilter(this);
    m_preview = new MarkdownPreview(m_textArea);
    m_preview->setMaximumHeight(400);
    m_preview->setOnPressed([this] {
        setEditing(true);
        m_textField->setFocus(Qt::OtherFocusReason);
    });
    m_textArea->addWidget(m_textField);
    m_textArea->addWidget(m_preview);
    contentColumn->addWidget(m_textArea, 1);

    EditorAiHost host;
    // The panel works on the editor's text through these callbacks. A result goes in through
    // setText, so it is recorded in the history and Undo can take it back.
    host.currentText = [this] { return text(); };
    host.applyText = [this](const QString &result) { setText(result); };
    host.closePanel = [this] {
        setAiPanelShown(false);
        m_textField->setFocus(Qt::OtherFocusReason);
    };
    // The flag is ignored because refresh() asks the panel itself through useInput() when it picks
    // the border colour.
    host.inputChanged = [this](bool) { refresh(); };
    m_aiPanel = new EditorAiPanel(services, m_inputs.itemKey, std::move(host), m_content);
    m_aiPanel->installEventFilter(this);
    m_aiPanel->hide();
    contentColumn->addWidget(m_aiPanel);
    column->addWidget(m_content, 1);

    auto *bottom = new QHBoxLayout;
    bottom->setSpacing(8);
    m_aiButton = new ThemedButton(QString(), body);
    m_aiButton->setObjectName(QStringLiteral("floatingEditorAiButton"));
    m_aiButton->setColor(QColor::fromRgba(kAiPurple));
    // The same purple as kAiPurple at alpha 128 of 255, about half opacity.
    m_aiButton->setPressedColor(QColor(0x6B, 0x2C, 0xDF, 128));
    m_aiButton->setFocusPolicy(Qt::NoFocus);
    // The button's own text is empty and its two labels sit in a layout inside it, so the size is
    // fixed here rather than taken from the text. The side margins of 8 leave 38 of the 54 pixels
    // for the labels.
    m_aiButton->setFixedSize(54, 28);
    auto *aiLabel = new QHBoxLayout(m_aiButton);
    aiLabel->setContentsMargins(8, 0, 8, 0);
    aiLabel->setSpacing(3);
    auto *aiText = new QLabel(QStringLiteral("AI"), m_aiButton);
    aiText->setFont(appFont(13, 600));
    auto *aiIcon = new QLabel(QStringLiteral("auto_awesome"), m_aiButton);
    aiIcon->setFont(iconFont(13));
    for (QLabel *label : {aiText, aiIcon}) {
        label->setTextFormat(Qt::PlainText);
        // Clicks have to pass through the labels, which cover part of the button, to reach the
        // button itself.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        // White on the purple, which reads at more than 4.5:1.
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, Qt::white);
        label->setPalette(palette);
    }
    m_aiButton->setAccessibleName(QStringLiteral("AI"));
    aiLabel->addStretch(1);
    aiLabel->addWidget(aiText);
    aiLabel->addWidget(aiIcon);
    aiLabel->addStretch(1);
    connect(m_aiButton, &QAbstractButton::clicked, this, [this] { setAiPanelShown(!m_showAiPanel); });
    bottom->addWidget(m_aiButton);
    m_tabBadge = new PillLabel(4, body);
    m_tabBadge->setText(QStringLiteral("Press Tab"));
    m_tabBadge->setObjectName(QStringLiteral("floatingEditorTabBadge"));
    m_tabBadge->setFont(appFont(11));
    // Inside its 1 px border: 1 above and below, 5 at the sides.
    m_tabBadge->setPadding(6, 2);
    // As tall as the row, like the AI button beside it.
    m_tabBadge->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    bottom->addWidget(m_tabBadge);
    bottom->addStretch(1);
    m_cancelButton = secondaryButton(QStringLiteral("Cancel"), body);
    m_cancelButton->setObjectName(QStringLiteral("floatingEditorCancel"));
    m_cancelButton->setFocusPolicy(Qt::NoFocus);
    connect(m_cancelButton, &QAbstractButton::clicked, this,
            [this] { platform::spawn(cancel(), this, QStringLiteral("Error cancelling the editor: ")); });
    // The shortcut is the platform's command key with Enter: Ctrl outside macOS.
#ifdef Q_OS_MACOS
    const QString commandKey = QStringLiteral("\u2318");
#else
    const QString commandKey = QStringLiteral("Ctrl");
#endif
    m_saveButton = primaryButton(QStringLiteral("Save  ") + commandKey + QStringLiteral(" \u21B5"), body);
    m_saveButton->setObjectName(QStringLiteral("floatingEditorSave"));
    m_saveButton->setFocusPolicy(Qt::NoFocus);
    m_saveButton->setToolTip(plainToolTip(QStringLiteral("Ctrl+Enter")));
    connect(m_saveButton, &QAbstractButton::clicked, this, &FloatingCellEditor::startSave);
    bottom->addWidget(m_cancelButton);
    bottom->addWidget(m_saveButton);
    column->addLayout(bottom);
    m_glass->setChild(body);

    // The opening text goes in before textChanged is connected and then becomes the start of the
    // history, so it counts neither as an edit by the user nor as a step to undo.
    m_settingText = true;
    setFieldText(m_inputs.initialText);
    m_settingText = false;
    m_history.reset(m_inputs.initialText);
    connect(m_textField, &QPlainTextEdit::textChanged, this, &FloatingCellEditor::onTextChanged);
    // Typed or pasted: the change is seen before the field lays it out.
    connect(m_textField->document(), &QTextDocument::contentsChange, this, [this](int position, int, int added) {
        // Removing text is skipped, and so is a field that already wraps anywhere. That mode then
        // stays, even if the long run is deleted, until setFieldText chooses again for a whole new
        // text.
        if (added <= 0 || m_textField->wordWrapMode() == QTextOption::WrapAnywhere)
            return;
        // The length of the block is a cheap first test; the text is copied out and scanned only
        // for a block longer than kLongRun, which keeps ordinary typing fast.
        const QTextBlock block = m_textField->document()->findBlock(position);
        if (block.length() > kLongRun && hasLongRun(block.text()))
            m_textField->setWordWrapMode(QTextOption::WrapAnywhere);
    });
    applyGeometry();
    refresh();
    startOpening();
}

FloatingCellEditor::~FloatingCellEditor() = default;

// Runs once, from the constructor. The focus waits for the next turn of the event loop because the
// caller cannot have shown the widget yet. The editor itself takes it, and passes it to the text
// field only when the cell is empty and there is nothing to read first.
void FloatingCellEditor::startOpening()
{
    QTimer::singleShot(0, this, [this] {
        setFocus(Qt::OtherFocusReason);
        if (m_inputs.initialText.isEmpty())
            m_textField->setFocus(Qt::OtherFocusReason);
    });
    if (m_inputs.onOpenStateChanged)
        m_inputs.onOpenStateChanged(true);
    m_showAiPanel = false;
    platform::spawn(m_aiPanel->loadEditorItemSources(), m_aiPanel, QStringLiteral("Error loading item sources: "));
    platform::spawn(m_aiPanel->loadModelChoice(), m_aiPanel, QStringLiteral("Error loading model choice: "));
    QTimer::singleShot(0, m_aiPanel, [panel = QPointer<EditorAiPanel>(m_aiPanel)] {
        if (panel)
            platform::spawn(panel->restoreEditorResponseMode(), panel, QStringLiteral("Error reading response mode: "));
    });
    // The flag keeps the stored geometry from being read a second time, which would move an editor
    // the user has already placed.
    if (!m_geometryRequested) {
        m_geometryRequested = true;
        platform::spawn(restoreEditorGeometry(), this, QStringLiteral("Error restoring editor geometry: "));
    }
}

// Reads the geometry first and applies it at once, then the text size and the mode, so the editor
// reaches its place without waiting for the rest. Each read may suspend, and the editor can be
// destroyed meanwhile; that is why self is tested after every co_await before a member is touched.
QCoro::Task<> FloatingCellEditor::restoreEditorGeometry()
{
    QPointer<FloatingCellEditor> self(this);
    storage::PreferencesStore &preferences = m_preferences;
    // One after another; a closed editor stops reading.
    const QString keys[] = {QStringLiteral("editor_width"), QStringLiteral("editor_height"),
                            QStringLiteral("editor_position_left"), QStringLiteral("editor_position_top")};
    std::array<std::optional<double>, 4> values;
    for (size_t i = 0; i < values.size(); ++i) {
        auto reading = preferences.getDouble(keys[i]);
        values[i] = co_await std::move(reading);
        if (!self)
            co_return;
    }
    const auto &[width, height, left, top] = values;
    m_geometry.width = width.value_or(kDefaultWidth);
    m_geometry.height = height.value_or(kDefaultHeight);
    m_geometry.position = QPointF(left.value_or(kDefaultLeft), top.value_or(kDefaultTop));
    // The clamp needs the restored width and height, so they are set first.
    m_geometry.position = clampedIntoWindow(m_geometry, windowSize());
    m_stored = m_geometry;
    // m_stored keeps the position as it was read, not as it was clamped. If a stored left of 900
    // is shown at 600, the end of the next drag compares 900 with the new value and writes it,
    // even when the drag went straight down and left it at 600.
    m_stored.position = QPointF(left.value_or(kDefaultLeft), top.value_or(kDefaultTop));
    applyGeometry();

    auto readingSize = preferences.getDouble(storage::prefs::kEditorTextSize.key());
    const std::optional<double> size = co_await std::move(readingSize);
    if (!self)
        co_return;
    auto readingMode = preferences.getBool(storage::prefs::kEditorEditingMode.key());
    const std::optional<bool> editing = co_await std::move(readingMode);
    if (!self)
        co_return;
    m_textSize = size.value_or(kDefaultTextSize);
    // A user who has typed or switched by now keeps what they have.
    if (!m_userActed)
        m_isEditing = editing.value_or(false);
    refresh();
}

// The limits for placing the editor: the overlay's size, or that of the top-level window when
// there is no overlay or it has been destroyed.
QSizeF FloatingCellEditor::windowSize() const
{
    if (m_overlay)
        return QSizeF(m_overlay->size());
    return QSizeF(window()->size());
}

void FloatingCellEditor::applyGeometry()
{
    setGeometry(qRound(m_geometry.position.x()), qRound(m_geometry.position.y()), qRound(m_geometry.width),
                qRound(m_geometry.height));
    emit geometryChanged();
}

QString FloatingCellEditor::text() const
{
    return m_textField->toPlainText();
}

// Replaces the whole text from code. setPlainText emits textChanged at once, so m_settingText
// makes onTextChanged ignore it; otherwise the change would pass for typing and block the stored
// mode. The text is then recorded here, and the caret goes to the end because setPlainText leaves
// it at the start.
void FloatingCellEditor::setText(const QString &text)
{
    m_settingText = true;
    setFieldText(text);
    m_settingText = false;
    QTextCursor cursor = m_textField->textCursor();
    cursor.movePosition(QTextCursor::End);
    m_textField->setTextCursor(cursor);
    m_history.record(text);
    refresh();
}

void FloatingCellEditor::setFieldText(const QString &text)
{
    // Qt breaks a line without a break opportunity in time quadratic in its
    // length (a 1 MB line held the window for minutes); anywhere is linear.
    m_textField->setWordWrapMode(hasLongRun(text) ? QTextOption::WrapAnywhere
                                                  : QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_textField->setPlainText(text);
}

// Handles changes the user makes in the field. The button is updated only when the history took a
// new entry, and the full refresh is left out while the field is showing, so a keystroke stays
// cheap. With the preview in front, refresh() renders the new text.
void FloatingCellEditor::onTextChanged()
{
    if (m_settingText)
        return;
    m_userActed = true;
    if (m_history.record(m_textField->toPlainText()))
        m_undoButton->setVisible(m_history.canUndo());
    if (!m_isEditing)
        refresh();
}

// Puts back the previous text in the same way as setText but without recording it: recorded, the
// restored text would become a new step and the next Undo would lead back to what was just undone.
// A null result means there is nothing earlier, and the field is left as it is.
void FloatingCellEditor::undo()
{
    const QString *previous = m_history.undo();
    if (!previous)
        return;
    const QString restored = *previous;
    m_settingText = true;
    setFieldText(restored);
    m_settingText = false;
    QTextCursor cursor = m_textField->textCursor();
    cursor.movePosition(QTextCursor::End);
    m_textField->setTextCursor(cursor);
    refresh();
}

// An explicit choice of mode, from the mode button or a press on the box or the preview. It marks
// the user as having acted, so a stored mode still being read does not override it, and writes the
// mode even when it is unchanged.
void FloatingCellEditor::setEditing(bool editing)
{
    m_isEditing = editing;
    m_userActed = true;
    refresh();
    storeEditingMode();
}

void FloatingCellEditor::setAiPanelShown(bool shown)
{
    m_showAiPanel = shown;
    refresh();
    // The focus comes after refresh(), which is what makes the panel visible. On closing, the
    // focus is left alone here; the callers that want it back in the text field set it themselves.
    if (shown)
        m_aiPanel->focusInstruction();
}

// Brings the widgets in line with the members, and can be called again at any time without
// changing the text, the history or the mode. Code that changes such a member calls this
// afterwards instead of setting the widgets itself.
void FloatingCellEditor::refresh()
{
    m_undoButton->setVisible(m_history.canUndo());
    if (m_isEditing) {
        m_modeButton->setGlyph(QStringLiteral("visibility"));
        m_modeButton->setColorKey(QString(color_key::editModeIcon.toString()), QColor::fromRgba(kThemeColorFallback));
        m_modeButton->setToolTip(plainToolTip(QStringLiteral("Preview markdown")));
    } else {
        m_modeButton->setGlyph(QStringLiteral("edit"));
        m_modeButton->setColorKey(QString(color_key::editModeActiveIcon.toString()),
                                  QColor::fromRgba(kThemeColorFallback));
        m_modeButton->setToolTip(plainToolTip(QStringLiteral("Edit text")));
    }
    // The field takes whole sizes, so a stored 14.5 becomes 14 here while the preview is given
    // 14.5. Setting an equal font is skipped to spare the field a new layout.
    QFont font = appFont(static_cast<int>(m_textSize));
    if (m_textField->font() != font)
        m_textField->setFont(font);
    if (m_isEditing) {
        m_textArea->setCurrentWidget(m_textField);
    } else {
        // Read before the page changes, because hiding the field takes its focus away and the
        // answer would then be false. The preview's text comes from the field, which holds the
        // current text in both modes.
        const bool typing = m_textField->hasFocus();
        m_preview->setMarkdownText(text(), m_textSize);
        m_textArea->setCurrentWidget(m_preview);
        // The preview takes no focus (the stack would hand it over): the
        // editor keeps it, so its keys go on working.
        if (typing)
            setFocus(Qt::OtherFocusReason);
    }
    m_aiPanel->setVisible(m_showAiPanel);
    // The badge tells the user that Tab opens the panel, so it gives way once the panel is open.
    m_tabBadge->setVisible(!m_showAiPanel);
    m_content->setBorderColor([this] {
        ThemedColor colour;
        colour.setKey(QString((m_aiPanel->useInput() ? color_key::floatingWindowContentBorder
                                                     : color_key::floatingWindowContentBorderInactive)
                                  .toString()),
                      QColor::fromRgba(kThemeColorFallback));
        return colour;
    }());
    m_content->update();
    const QColor badgeText = paletteColor(color_key::floatingWindowHeaderSubtext);
    m_tabBadge->setTextColor(badgeText);
    m_tabBadge->setBorderColor(withOpacity(badgeText, 0.5));
}

// Closing by key returns the focus to the text field, so Tab twice leads from the text to the
// instruction and back.
void FloatingCellEditor::toggleAiPanelByKey()
{
    if (m_showAiPanel) {
        setAiPanelShown(false);
        m_textField->setFocus(Qt::OtherFocusReason);
    } else {
        setAiPanelShown(true);
    }
}

// Tab has to be caught here: QWidget::event uses it to move the focus before keyPressEvent would
// be called. This covers the editor's own focus, as in the preview; the text field's keys go
// through eventFilter.
bool FloatingCellEditor::event(QEvent *event)
{
    if (event->type() == QEvent::KeyPress && plainTab(static_cast<QKeyEvent *>(event))) {
        toggleAiPanelByKey();
        return true;
    }
    return QWidget::event(event);
}

bool FloatingCellEditor::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_textField && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (saveShortcut(key)) {
            startSave();
            // Returning true ends the key here, so saving does not also put a line break into the
            // text.
            return true;
        }
        if (plainTab(key)) {
            toggleAiPanelByKey();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The geometryChanged sent from the constructor came before a caller could connect to it, so it is
// sent again when the editor is shown.
void FloatingCellEditor::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    emit geometryChanged();
}

void FloatingCellEditor::beginDrag()
{
    m_dragging = true;
    m_glass->setLiveGeometry(true);
}

// A step outside a drag is stored at once. Between beginDrag and endDrag steps change only the
// widget and m_geometry, so a drag of a hundred steps does not start a hundred writes.
void FloatingCellEditor::dragMoveBy(QPointF delta)
{
    m_geometry = movedBy(m_geometry, delta, windowSize());
    applyGeometry();
    if (!m_dragging)
        storePosition();
}

void FloatingCellEditor::dragResizeBy(ResizeCorner corner, QPointF delta)
{
    m_geometry = resizedBy(m_geometry, corner, delta);
    applyGeometry();
    if (!m_dragging) {
        storeSize();
        // Some corners shift the top-left point as well as the size, and the position is stored
        // only for those.
        if (cornerMovesWindow(corner))
            storePosition();
    }
}

// Without a matching beginDrag this does nothing. Both size and position are offered for storing,
// since the drag may have been a move or a resize and unchanged values are skipped.
void FloatingCellEditor::endDrag()
{
    if (!m_dragging)
        return;
    m_dragging = false;
    // A fresh backdrop for where the editor came to rest (a move does not
    // move the panel inside the editor, so it would not take one itself).
    m_glass->setLiveGeometry(false);
    storeSize();
    storePosition();
}

void FloatingCellEditor::storePosition()
{
    // Only what differs from the stored values is written, so a drag ends
    // in at most one write per coordinate.
    storage::PreferencesStore &preferences = m_preferences;
    // A move from (300, 200) to (300, 260) skips the left coordinate and writes only the top.
    if (m_stored.position.x() != m_geometry.position.x()) {
        ++m_preferenceWrites;
        platform::spawn(preferences.setDouble(storage::prefs::kEditorPositionLeft.key(), m_geometry.position.x()), this,
                        QStringLiteral("Error saving editor position: "));
    }
    if (m_stored.position.y() != m_geometry.position.y()) {
        ++m_preferenceWrites;
        platform::spawn(preferences.setDouble(storage::prefs::kEditorPositionTop.key(), m_geometry.position.y()), this,
                        QStringLiteral("Error saving editor position: "));
    }
    // Updated without waiting for the writes to finish, so a further call with the same place
    // starts no second write.
    m_stored.position = m_geometry.position;
}

void FloatingCellEditor::storeSize()
{
    storage::PreferencesStore &preferences = m_preferences;
    if (m_stored.width != m_geometry.width) {
        ++m_preferenceWrites;
        platform::spawn(preferences.setDouble(storage::prefs::kEditorWidth.key(), m_geometry.width), this,
                        QStringLiteral("Error saving editor size: "));
    }
    if (m_stored.height != m_geometry.height) {
        ++m_preferenceWrites;
        platform::spawn(preferences.setDouble(storage::prefs::kEditorHeight.key(), m_geometry.height), this,
                        QStringLiteral("Error saving editor size: "));
    }
    m_stored.width = m_geometry.width;
    m_stored.height = m_geometry.height;
}

void FloatingCellEditor::storeEditingMode()
{
    ++m_preferenceWrites;
    platform::spawn(m_preferences.setBool(storage::prefs::kEditorEditingMode.key(), m_isEditing), this,
                    QStringLiteral("Error saving editor mode: "));
}

void FloatingCellEditor::startSave()
{
    platform::spawn(save(), this, QStringLiteral("Error saving the cell: "));
}

// Starts the position write, stores the trimmed text through onSave and closes the editor only if
// that succeeded. m_saving turns away a second click or shortcut while the first store is still
// waiting, so the text is not stored twice.
QCoro::Task<> FloatingCellEditor::save()
{
    if (m_saving)
        co_return;
    QPointer<FloatingCellEditor> self(this);
    m_saving = true;
    // The position write outlives the editor: the store is the program's.
    storage::PreferencesStore &preferences = m_preferences;
    const QPointF position = m_geometry.position;
    // The lambda captures nothing on purpose: captures live in the lambda object, which ends with
    // save(), while parameters are kept in the coroutine's own frame until it finishes.
    auto positioning = [](storage::PreferencesStore &prefs, QPointF at) -> QCoro::Task<> {
        auto left = prefs.setDouble(storage::prefs::kEditorPositionLeft.key(), at.x());
        co_await std::move(left);
        auto top = prefs.setDouble(storage::prefs::kEditorPositionTop.key(), at.y());
        co_await std::move(top);
    };
    ++m_preferenceWrites;
    // Tied to the overlay instead of the editor, which may be closed before both coordinates are
    // written.
    platform::spawn(positioning(preferences, position), m_overlay ? static_cast<QObject *>(m_overlay.data()) : nullptr,
                    QStringLiteral("Error saving editor position: "));
    m_stored.position = position;
    // Blanks and line breaks at the ends are not stored, so "  a b " goes out as "a b"; the field
    // itself keeps what was typed.
    const QString trimmed = text().trimmed();
    // With no onSave given, the text counts as stored and the editor goes on to close.
    bool stored = true;
    if (m_inputs.onSave) {
        auto saving = m_inputs.onSave(trimmed);
        stored = co_await std::move(saving);
    }
    // The editor may have been destroyed while the store was running, so self is tested before
    // m_saving is cleared.
    if (!self)
        co_return;
    m_saving = false;
    // A failed store has been shown; the text stays for another try.
    if (!stored)
        co_return;
    // The closing is announced before onClose runs, because onClose may destroy the editor. No
    // member is used after that last co_await.
    if (m_inputs.onOpenStateChanged)
        m_inputs.onOpenStateChanged(false);
    if (m_inputs.onClose) {
        auto closing = m_inputs.onClose();
        co_await std::move(closing);
    }
}

// Closes without storing the text. Unlike save(), it waits for the position writes before it
// closes the editor.
QCoro::Task<> FloatingCellEditor::cancel()
{
    QPointer<FloatingCellEditor> self(this);
    // The reference and the position are taken into the coroutine's frame up front, so the second
    // write does not read members after the first co_await.
    storage::PreferencesStore &preferences = m_preferences;
    const QPointF position = m_geometry.position;
    try {
        auto left = preferences.setDouble(storage::prefs::kEditorPositionLeft.key(), position.x());
        co_await std::move(left);
        auto top = preferences.setDouble(storage::prefs::kEditorPositionTop.key(), position.y());
        co_await std::move(top);
    } catch (...) {
        platform::debugLog(QStringLiteral("Error saving editor position: "), std::current_exception());
    }
    if (!self)
        co_return;
    if (m_inputs.onOpenStateChanged)
        m_inputs.onOpenStateChanged(false);
    if (m_inputs.onClose) {
        auto closing = m_inputs.onClose();
        co_await std::move(closing);
    }
}

} // namespace folvia::ui
