// SPDX-License-Identifier: MIT
#include "prompt_palette.h"

#include "framed_box.h"
#include "model_sources_line.h"

#include <ui/controls/control_style.h>
#include <ui/controls/glass_panel.h>
#include <ui/controls/scroll_list_box.h>
#include <ui/theme/fonts.h>

#include <ai/ai_service.h>
#include <ai/prompts_provider.h>

#include <platform/async.h>
#include <platform/debug_log.h>

#include <QEasingCurve>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QTextLayout>
#include <QVBoxLayout>

#include <exception>

namespace folvia::ui {

using ai::CustomPrompt;
using ai::SourceFlags;
using platform::debugLog;

namespace {

// Draws the floating palette in which a prompt is picked or typed, and runs the choice.
// PromptPaletteState holds the entries, the selection and the pointer's place, and the widgets
// mirror it: a change goes into the state first, then showEntries() rebuilds the rows or
// refreshHighlight() relights them. open() starts the load, typing puts a single typed entry in
// place of the list, and Enter and a press on a row both end in runEntry(). Tasks keep the state
// alive through a shared_ptr and test a QPointer after a wait before they touch the palette, which
// may be gone by then.
constexpr QRgb kTypedBlue = 0xFF007AFF;
constexpr QRgb kColumnIconGrey = 0xFFBDBDBD;
constexpr QRgb kSecondLineGrey = 0xFF9E9E9E;
constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr int kRowPadding = 10;
constexpr int kIconSize = 16;

// The text on at most maxLines lines of that width, the last one cut with an
// ellipsis when the text goes on. Line breaks in the text are read as blanks.
QStringList wrappedLines(QString text, const QFont &font, int width, int maxLines)
{
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    QStringList lines;
    // A row narrower than its paddings gives a width of 0 or less; no line is laid out then.
    if (text.isEmpty() || width <= 0)
        return lines;
    QTextLayout layout(text, font);
    QTextOption option;
    // Breaks between words where it can and inside a word only when that word is too long for a
    // line, so a long word without blanks does not run out of the row.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    const QFontMetrics metrics(font);
    while (lines.size() < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The line has no extent until its width is set; only then do textStart() and textLength()
        // tell which characters fell on it.
        line.setLineWidth(width);
        // The last line allowed gets all the remaining text, not just what fitted, so that
        // elidedText() sees there is more. With two lines of 40 characters and a text of 90, the
        // second starts at 40 and ends at 80, which is less than 90, so the text from 40 on is cut
        // to the width. A text of exactly 80 is left whole.
        if (lines.size() == maxLines - 1 && line.textStart() + line.textLength() < text.size()) {
            lines.append(metrics.elidedText(text.mid(line.textStart()), Qt::ElideRight, width));
            break;
        }
        // The blank at which the line was broken still belongs to it and is trimmed off.
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

// Keeps the text field's key presses for the palette (the arrows and Enter).
bool isPaletteKey(int key)
{
    // Qt reports the main Enter key as Key_Return and the one on the keypad as Key_Enter, so both
    // are needed.
    return key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Return || key == Qt::Key_Enter;
}

QLabel *footerText(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(appFont(11));
    setTextColorKey(label, QStringLiteral("grayText"));
    return label;
}

QLabel *footerIcon(const QString &glyph, QWidget *parent)
{
    QLabel *label = footerText(glyph, parent);
    // Replaces the text font set by footerText(), with which the glyph's name would be read as a
    // word.
    label->setFont(iconFont(14));
    return label;
}

} // namespace

// --- Row ---------------------------------------------------------------------------

PromptPaletteRow::PromptPaletteRow(PromptPaletteEntry entry, QWidget *parent)
    : QWidget(parent), m_entry(std::move(entry))
{
    setObjectName(QStringLiteral("paletteRow"));
    setFixedHeight(kPaletteRowHeight);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

void PromptPaletteRow::setHighlighted(bool highlighted)
{
    // refreshHighlight() calls this on the rows for each move of the selection or the pointer;
    // leaving early spares the unchanged ones a repaint.
    if (highlighted == m_highlighted)
        return;
    m_highlighted = highlighted;
    update();
}

void PromptPaletteRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(1, 2, -1, -2);
    if (m_highlighted)
        painter.fillPath(
            [&] {
                QPainterPath path;
                path.addRoundedRect(box, 8, 8);
                return path;
            }(),
            withOpacity(paletteColor(u"listActiveSelectionBackground"), 0.7));
    if (m_entry.isCustomInput()) {
        painter.setPen(QPen(QColor::fromRgba(kTypedBlue), 1));
        painter.drawRoundedRect(box, 8, 8);
    }

    const QColor selected = paletteColor(u"listActiveSelectionForeground", QColor::fromRgba(kWhite));
    QColor subtitleColour;
    QColor iconColour;
    QColor secondColour;
    // On the highlight the row's own blue and grey give way to the selection's foreground. Only
    // the blue frame of a typed row stays, as it was drawn above whatever the highlight.
    if (m_highlighted) {
        subtitleColour = selected;
        iconColour =
            m_entry.isColumnAi() ? paletteColor(u"listActiveSelectionForeground", paletteColor(u"text")) : selected;
        secondColour = withOpacity(selected, 0.8);
    } else {
        subtitleColour = m_entry.isCustomInput() ? QColor::fromRgba(kTypedBlue) : paletteColor(u"text");
        iconColour = m_entry.isColumnAi() ? QColor::fromRgba(kColumnIconGrey) : QColor::fromRgba(kTypedBlue);
        secondColour = QColor::fromRgba(kSecondLineGrey);
    }

    int x = kRowPadding;
    const bool hasIcon = m_entry.isColumnAi() || m_entry.isCustomInput();
    const QFont subtitleFont = appFont(13, 500);
    const QFontMetrics subtitleMetrics(subtitleFont);
    // The width must agree with the one used for drawing below, where x has moved past the icon.
    // In a row 300 wide with an icon both come to 258: here 300 - 10 - 22 - 10, there 300 - 32 -
    // 10.
    const QStringList lines =
        wrappedLines(m_entry.subtitle, subtitleFont, width() - x - (hasIcon ? kIconSize + 6 : 0) - kRowPadding, 2);
    // The subtitle and the model line sit as one block in the middle of the fixed-height row.
    const int secondHeight = m_entry.isCustomInput() ? 0 : 4 + QFontMetrics(appFont(11)).height();
    // In a row 60 high, two lines of 16 and a model part of 18 start at (60 - 32 - 18) / 2 = 5. A
    // block too tall for the row would give a small or negative number; the lower bound of 4 then
    // keeps the first line from being cut at the top.
    const int top = std::max(4, (height() - int(lines.size()) * subtitleMetrics.height() - secondHeight) / 2);
    if (hasIcon) {
        painter.setFont(iconFont(kIconSize));
        painter.setPen(iconColour);
        painter.drawText(QRect(x, top, kIconSize, kIconSize), Qt::AlignCenter,
                         m_entry.isColumnAi() ? QStringLiteral("auto_awesome") : QStringLiteral("keyboard"));
        x += kIconSize + 6;
    }
    painter.setFont(subtitleFont);
    painter.setPen(subtitleColour);
    int y = top;
    for (const QString &line : lines) {
        painter.drawText(QRect(x, y, width() - x - kRowPadding, subtitleMetrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, line);
        y += subtitleMetrics.height();
    }
    // The same case in which secondHeight was 0: a typed entry shows its text alone.
    if (m_entry.isCustomInput())
        return;

    // The model line follows the subtitle, so a one-line subtitle keeps its model beside it
    // instead of leaving it at the bottom of the row, where it reads as the next prompt's.
    const int secondTop = y + 4;
    // Begins at kRowPadding and not at x, so the model stands under the icon when there is one.
    paintModelAndSources(painter, kRowPadding, secondTop, width() / 2, m_entry.model, m_entry.sources, secondColour);
}

void PromptPaletteRow::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    // The row only reports the pointer and does not light itself, since the palette weighs pointer
    // and selection to choose the one row to highlight.
    emit hovered(true);
}

void PromptPaletteRow::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    emit hovered(false);
}

void PromptPaletteRow::mousePressEvent(QMouseEvent *event)
{
    // Accepted for every button, so that no press on a row travels on to the widgets behind it.
    event->accept();
    if (event->button() != Qt::LeftButton || m_tapped)
        return;
    // Stays set for the life of the row. The second press of a double click, which QWidget also
    // delivers here, therefore does not run the entry again.
    m_tapped = true;
    emit tapped();
}

// --- Palette -----------------------------------------------------------------------

PromptPalette::PromptPalette(std::shared_ptr<PromptPaletteState> state, PromptPaletteServices services, QPoint position,
                             QWidget *parent)
    : PanelLayer(parent), m_state(std::move(state)), m_services(services)
{
    setObjectName(QStringLiteral("promptPalette"));
    GlassPanel *box = panel();
    box->setObjectName(QStringLiteral("promptPalettePanel"));
    box->setShowBorder(true);
    box->setPadding(QMargins(12, 12, 12, 10));
    box->setGeometry(QRect(position, QSize(kWidth, kHeight)));
    // Opened near the window's edge it still shows whole.
    setKeptInsideWindow(true);

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto *field = new FramedBox(content);
    field->setObjectName(QStringLiteral("paletteFilterBox"));
    auto *fieldRow = new QHBoxLayout(field);
    fieldRow->setContentsMargins(10, 6, 10, 6);
    m_filter = new QLineEdit(field);
    m_filter->setObjectName(QStringLiteral("paletteFilter"));
    m_filter->setAccessibleName(QStringLiteral("Filter prompts"));
    markTransparent(m_filter);
    m_filter->setFont(appFont(13));
    m_filter->setPlaceholderText(QStringLiteral("Type to filter or submit a prompt.."));
    // While the field has the focus it gets the keys first, so the arrows and Enter have to be
    // caught before it handles them.
    m_filter->installEventFilter(this);
    fieldRow->addWidget(m_filter);
    column->addWidget(field);
    // The border follows the focus: eventFilter() calls this again on each focus change of the
    // field through m_filterOutline.
    auto outline = [field, this] {
        const bool focused = m_filter->hasFocus();
        ThemedColor colour;
        colour.setKey(focused ? QStringLiteral("focusBorder") : QStringLiteral("input.border"),
                      QColor::fromRgba(kThemeColorFallback));
        field->setBorderColor(colour);
        field->setBorderWidth(focused ? 2.0 : 1.0);
    };
    outline();
    connect(m_filter, &QLineEdit::textChanged, this, &PromptPalette::onFilterChanged);

    m_list = new ScrollListBox(content);
    m_list->setObjectName(QStringLiteral("paletteList"));
    column->addWidget(m_list);
    m_empty = new QLabel(content);
    m_empty->setObjectName(QStringLiteral("paletteEmpty"));
    m_empty->setTextFormat(Qt::PlainText);
    m_empty->setText(QStringLiteral("No matching prompts found"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setFont(appFont(13));
    setTextColorKey(m_empty, QStringLiteral("grayText"));
    // Stands in the list's place when there is nothing to list; showEntries() shows one of the two
    // and hides the other.
    column->addWidget(m_empty, 1);

    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(4, 0, 4, 0);
    footer->setSpacing(4);
    footer->addWidget(footerIcon(QStringLiteral("arrow_upward"), content));
    footer->addWidget(footerIcon(QStringLiteral("arrow_downward"), content));
    footer->addWidget(footerText(QStringLiteral("Navigate"), content));
    footer->addStretch(1);
    footer->addWidget(footerIcon(QStringLiteral("keyboard_return"), content));
    footer->addWidget(footerText(QStringLiteral("Select prompt"), content));
    column->addLayout(footer);
    box->setChild(content);

    // eventFilter() calls this without a check, so it has to be set before the field can gain or
    // lose the focus, which open() first gives it.
    m_filterOutline = outline;
    // The lambda holds the state itself, not the palette. The destructor clears the same flag, for
    // a palette that goes away without having emitted closed().
    connect(this, &PanelLayer::closed, this, [state = m_state] { state->shown = false; });
    // Shows what the state already holds, be it nothing, so that list and message are in step
    // before the load.
    showEntries();
}

PromptPalette::~PromptPalette()
{
    m_state->shown = false;
}

void PromptPalette::open(QWidget *anchor)
{
    openIn(anchor, OverlayLayer::Popup);
    m_filter->setFocus(Qt::PopupFocusReason);
    // Reset before the load starts, so that the first row is the selected one when the rows
    // arrive.
    m_state->selectedIndex = 0;
    platform::spawn(loadEntries(), this, QStringLiteral("[DEBUG] Error loading prompts: "));
}

int PromptPalette::rowCount() const
{
    return m_list->rowCount();
}

PromptPaletteRow *PromptPalette::row(int index) const
{
    // Null when the list gives no palette row for the index, which is why refreshHighlight() tests
    // the result.
    return qobject_cast<PromptPaletteRow *>(m_list->row(index));
}

namespace {

// The rows for the palette's state as it stands once the prompts are loaded:
// a typed row when text has been typed that no stored prompt matches, then
// the listed rows. A failure keeps the rows built until then.
QCoro::Task<std::vector<PromptPaletteEntry>> buildPaletteEntries(std::shared_ptr<PromptPaletteState> state,
                                                                 PromptPaletteServices services,
                                                                 QPointer<QLineEdit> field)
{
    std::vector<PromptPaletteEntry> entries;
    try {
        auto loading = services.prompts.loadPrompts();
        co_await std::move(loading);
        // Asked after the wait and not before, because the user can type while the prompts are
        // being read.
        if (needsTypedEntry(*state)) {
            auto starting = services.ai.initialize();
            co_await std::move(starting);
            auto reading = services.ai.getDefaultModel();
            const QString model = co_await std::move(reading);
            // The field still has the text as it was typed, while filterText is in lower case. The
            // field is a QPointer and may be null by now; the lower-case text then serves instead.
            const QString typed = field ? field->text() : state->filterText;
            entries.push_back(typedEntryAtOpening(typed, model));
        }
        std::vector<PromptPaletteEntry> listed = listedEntries(*state);
        // Appended after the typed entry, which therefore stands at index 0 whenever there is one.
        for (auto &entry : listed)
            entries.push_back(std::move(entry));
    } catch (...) {
        debugLog(QStringLiteral("Error building filtered prompts: "), std::current_exception());
    }
    co_return entries;
}

} // namespace

QCoro::Task<> PromptPalette::loadEntries()
{
    QPointer<PromptPalette> self(this);
    // Copied into the task's own frame, as members can no longer be read once the palette is gone.
    std::shared_ptr<PromptPaletteState> state = m_state;
    PromptPaletteServices services = m_services;
    auto reading = services.actions.getAvailableSources(state->itemKey);
    const std::optional<SourceFlags> sources = co_await std::move(reading);
    if (!self)
        co_return;
    state->itemSources = sources;
    QList<CustomPrompt> fitting;
    for (const CustomPrompt &prompt : services.prompts.prompts())
        if (promptFitsSources(prompt, sources))
            fitting.append(prompt);
    // buildPaletteEntries() is given the state and not this list, so the list has to be in place
    // before the call.
    state->prompts = fitting;
    try {
        auto building = buildPaletteEntries(state, services, m_filter);
        std::vector<PromptPaletteEntry> entries = co_await std::move(building);
        // The state outlives the palette, but its entries are replaced only while there is still a
        // palette to show them.
        if (!self)
            co_return;
        state->entries = std::move(entries);
        m_loaded = true;
        showEntries();
    } catch (...) {
        debugLog(QStringLiteral("[DEBUG] Error loading prompts: "), std::current_exception());
        // Loading counts as ended after a failure too; what was on show stays.
        if (self)
            m_loaded = true;
    }
}

void PromptPalette::onFilterChanged(const QString &text)
{
    // Only the state gets the lower-case form; showTypedRow() receives the text as typed, so its
    // entry keeps the capitals.
    m_state->filterText = text.toLower();
    m_state->selectedIndex = 0;
    if (!m_state->filterText.isEmpty())
        platform::spawn(showTypedRow(text), this, QStringLiteral("Error reading the default model: "));
    // The row for the new text comes once the default model has been read; until then the
    // selection, back at 0, is shown on the rows in place.
    refreshHighlight();
}

// The text is taken by value because the task goes on after onFilterChanged() has returned, when a
// reference to its argument may no longer hold.
QCoro::Task<> PromptPalette::showTypedRow(QString typed)
{
    QPointer<PromptPalette> self(this);
    auto reading = m_services.ai.getDefaultModel();
    const QString model = co_await std::move(reading);
    if (!self)
        co_return;
    // The typed entry takes the place of all entries, the stored prompts among them, so the list
    // then has exactly one row.
    m_state->entries = {typedEntryAfterTyping(typed, model)};
    showEntries();
}

void PromptPalette::showEntries()
{
    // Rows are tied to entries by position alone. The index each row's handlers capture below is
    // right only as long as the entries stay the same, so whoever replaces them must call this
    // method straight after, as loadEntries() and showTypedRow() do.
    m_list->clearRows();
    const int count = static_cast<int>(m_state->entries.size());
    for (int i = 0; i < count; ++i) {
        auto *row = new PromptPaletteRow(m_state->entries[static_cast<size_t>(i)]);
        connect(row, &PromptPaletteRow::tapped, this, [this, i] { runEntry(i); });
        // Moving the pointer from row 1 to row 2 gives pointerLeft(1) and then pointerEntered(2);
        // the highlight is worked out anew after each.
        connect(row, &PromptPaletteRow::hovered, this, [this, i](bool entering) {
            if (entering)
                m_state->pointerEntered(i);
            else
                m_state->pointerLeft(i);
            refreshHighlight();
        });
        m_list->addRow(row);
    }
    m_list->setVisible(count > 0);
    m_empty->setVisible(count == 0);
    // The new rows know nothing of the selection or the pointer, so the highlight has to be set
    // once they are in the list.
    refreshHighlight();
    emit entriesChanged();
}

void PromptPalette::refreshHighlight()
{
    // One index for all rows, so at most one is lit, and the row lit before goes dark in the same
    // pass.
    const int highlighted = m_state->highlightedIndex();
    for (int i = 0; i < rowCount(); ++i)
        if (PromptPaletteRow *r = row(i))
            r->setHighlighted(i == highlighted);
}

void PromptPalette::scrollSelectionIntoView()
{
    QScrollBar *bar = m_list->verticalScrollBar();
    // Without a target the list stays where it is.
    const std::optional<int> target = scrollTargetForSelection(m_state->selectedIndex, bar->value(), bar->maximum());
    if (!target)
        return;
    // A scroll still running from the key press before would go on writing its own values to the
    // same bar. The new one starts from wherever the bar has got to.
    if (m_scroll)
        m_scroll->stop();
    // With animations frozen the bar jumps straight to the target.
    if (animationsFrozen()) {
        bar->setValue(*target);
        return;
    }
    auto *animation = new QPropertyAnimation(bar, "value", this);
    animation->setDuration(100);
    QEasingCurve curve(QEasingCurve::BezierSpline);
    // The curve sets out at full pace and slows down towards the target.
    curve.addCubicBezierSegment(QPointF(0.0, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    animation->setEasingCurve(curve);
    animation->setStartValue(bar->value());
    animation->setEndValue(*target);
    m_scroll = animation;
    // The animation deletes itself when it ends or is stopped; as a child of the palette it also
    // goes with it in mid-scroll.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

bool PromptPalette::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_filter) {
        // Focus changes are only watched here; the event goes on to the field.
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
            m_filterOutline();
        if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            // Other keys are passed on, so typing works as usual. The palette's four keys do not
            // reach the field: true is returned even when nothing is done with them, as for the
            // repeats of a key held down or when there are no entries.
            if (!isPaletteKey(key->key()))
                return PanelLayer::eventFilter(watched, event);
            // Enter is handled here alone, so one press runs one row.
            if (key->isAutoRepeat() || m_state->entries.empty())
                return true;
            if (key->key() == Qt::Key_Down || key->key() == Qt::Key_Up) {
                m_state->moveSelection(key->key() == Qt::Key_Down ? 1 : -1);
                refreshHighlight();
                // Called for the arrow keys alone; a row lit by the pointer does not scroll the
                // list, which would slide the row away from under it.
                scrollSelectionIntoView();
            } else if (const std::optional<int> index = m_state->enterIndex()) {
                runEntry(*index);
            }
            return true;
        }
    }
    return PanelLayer::eventFilter(watched, event);
}

void PromptPalette::runEntry(int index)
{
    // An index without an entry runs nothing.
    if (index < 0 || index >= static_cast<int>(m_state->entries.size()))
        return;
    // Running closes the palette: only copies are used from here on.
    const PromptPaletteEntry entry = m_state->entries[static_cast<size_t>(index)];
    const std::shared_ptr<PromptPaletteState> state = m_state;
    PromptPaletteServices services = m_services;
    switch (entry.kind) {
    case PromptPaletteEntryKind::typedAtOpening: {
        if (!state->canRun)
            return;
        // Cleared before onClose() is called, so that an Escape or a second run of this kind
        // arriving while the palette closes finds it down and does nothing.
        state->canRun = false;
        if (state->onClose)
            state->onClose();
        // A typed text names no sources of its own, so it runs with all of them; the same set is
        // passed twice, as flags and as JSON text.
        CellSubmitRequest request{state->itemKey,     state->columnName,
                                  entry.title,        entry.model,
                                  SourceFlags::all(), QString::fromStdString(SourceFlags::all().toJson().dump())};
        // Given to runOwner and not to the palette, which is closing while the run goes on.
        if (state->submit)
            platform::spawn(state->submit(std::move(request)), services.runOwner,
                            QStringLiteral("DEBUG: Error in onProcessWithAI: "));
        return;
    }
    case PromptPaletteEntryKind::columnAi:
        if (!state->canRun)
            return;
        // Taken as for a typed entry, but onClose() is not called here: the handler receives the
        // state, through which it can reach it.
        state->canRun = false;
        platform::spawn(services.actions.handleColumnAIAction(state), services.runOwner,
                        QStringLiteral("Error in _handleColumnAIAction: "));
        return;
    case PromptPaletteEntryKind::storedPrompt:
    // An entry typed after opening carries a prompt as a stored one does and so takes the same
    // way. This branch neither tests nor clears canRun; the flag travels in the state handed over.
    case PromptPaletteEntryKind::typedAfterTyping:
        platform::spawn(services.actions.handlePromptAction(state, entry.prompt, state->itemKey, state->submit),
                        services.runOwner, QStringLiteral("Error in _handlePromptAction: "));
        return;
    }
}

void PromptPalette::mousePressEvent(QMouseEvent *event)
{
    // The dimming takes the press: nothing under it is reached.
    event->accept();
    // A press on the panel beside its controls leaves the palette open; one on the dimmed surround
    // acts like Escape.
    if (panel()->geometry().contains(event->position().toPoint()))
        return;
    escapePressed();
}

void PromptPalette::escapePressed()
{
    // Shares the flag with runEntry(): after a run that cleared it, or a first Escape, nothing
    // happens here, and after an Escape the runs that test it no longer start. The closing itself
    // is left to onClose().
    if (!m_state->canRun)
        return;
    m_state->canRun = false;
    if (m_state->onClose)
        m_state->onClose();
}

void PromptPalette::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The dimming is laid down first and the shadow over it. The panel is a widget of its own,
    // painted after this one, and covers the part of both that lies beneath it.
    painter.fillRect(rect(), withOpacity(Qt::black, 0.2));
    GlassPanel::paintShadow(painter, QRectF(panel()->geometry()), panel()->borderRadius());
}

} // namespace folvia::ui
