// SPDX-License-Identifier: MIT
#include "item_content_views.h"

#include "inert_text_browser.h"
#include "item_view_content.h"

#include <ui/controls/control_style.h>
#include <ui/controls/spinner.h>
#include <ui/theme/fonts.h>
#include <ui/theme/theme_look.h>

#include <zotero/repair_utf8.h>

#include <storage/index_database.h>

#include <platform/async.h>
#include <platform/debug_log.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextTable>
#include <QVBoxLayout>

#include <functional>

namespace folvia::ui {

namespace {

// Shows an item's abstract, notes, highlights or PDF files, read from the index when a view is
// first shown. The base view stacks a spinner, an empty message and the content; load() starts
// run(), which awaits the subclass's fill(), switches the page and calls present(). fill() reads
// the rows and makes the widgets, while notes and highlights keep their text pending until
// present() puts it in. A view may be destroyed during a read, so run() and the fills test a
// QPointer before they touch members again. Real heights are reported once the phase is shown.
constexpr int kMaxContent = 600;
constexpr int kMinContent = 100;
constexpr int kPadding = 20;

// Writes the colour of the current theme into the label's own palette, where it stays; after a
// change of theme this has to be called again.
void setLabelColour(QLabel *label, QStringView key, QColor fallback = QColor(0xFF9E9E9E))
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, paletteColor(key, fallback));
    label->setPalette(palette);
}

// The "indexed" badge: green on a faint green. The fill is made opaque over
// the dialog's colour, so the ink can be chosen to read on it whatever the
// glass behind shows; the green darkens (light) or lightens (dark) as far as
// that takes.
struct BadgeColours {
    QColor fill;
    QColor ink;
};
BadgeColours indexedBadgeColours()
{
    const QColor green(0xFF34C759);
    // Fill and ink are worked out together at each call, so the ink matches the fill of the theme
    // in force at that moment.
    const QColor fill = composite(withOpacity(green, 0.14), paletteColor(u"highlightsDialogBackground", Qt::white));
    return {fill, inkForFill(green, fill)};
}

// A rounded box painted from the current palette at each paint: a style
// sheet would keep the colours of the theme it was given in.
class RoundedBox final : public QFrame {
public:
    // Either function may be empty: without a fill just the border is drawn, without a border just
    // the fill.
    RoundedBox(std::function<QColor()> fill, std::function<QColor()> border, qreal radius)
        : m_fill(std::move(fill)), m_border(std::move(border)), m_radius(radius)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(m_border ? QPen(m_border(), 1) : QPen(Qt::NoPen));
        painter.setBrush(m_fill ? QBrush(m_fill()) : QBrush(Qt::NoBrush));
        // A 1 pixel pen is centred on the outline, so the box is drawn half a pixel inside: a
        // width of 100 runs from 0.5 to 99.5 and the stroke is not cut off at the edge.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
    }

private:
    std::function<QColor()> m_fill;
    std::function<QColor()> m_border;
    qreal m_radius;
};

// The plain text format makes markup in the text appear as typed instead of being interpreted.
QLabel *plainText(const QString &text, int size, int weight, QWidget *parent = nullptr)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(controlFont(size, weight));
    return label;
}

// Text this long fills the tallest content area at any width: it is not
// laid out a second time just to learn so.
constexpr int kSurelyTall = 4000;

// The least of a note shown at first, however long the notes before it.
constexpr int kSmallestNotePart = 1'000;

// Keeps a content height between the two limits: 40 becomes 100, 350 stays and 900 becomes 600.
int clampContent(int height)
{
    return std::clamp(height, kMinContent, kMaxContent);
}

} // namespace

// --- ItemContentView --------------------------------------------------------

ItemContentView::ItemContentView(ItemViewServices services, QString itemKey, QString emptyText, QWidget *parent)
    : QWidget(parent), m_services(std::move(services)), m_itemKey(std::move(itemKey))
{
    m_stack = new QStackedLayout(this);
    auto *waiting = new QWidget;
    auto *centre = new QVBoxLayout(waiting);
    m_spinner = new Spinner;
    m_spinner->setObjectName(QStringLiteral("itemViewSpinner"));
    m_spinner->setColor(ThemedColor::fromKey(QStringLiteral("primary"), QColor(0xFF007AFF)));
    m_spinner->setDiameter(24);
    centre->addWidget(m_spinner, 0, Qt::AlignCenter);
    // The first page added to a stacked layout becomes its current one, so the spinner shows until
    // run() picks another page.
    m_stack->addWidget(waiting);
    m_empty = plainText(emptyText, 14, 400);
    m_empty->setObjectName(QStringLiteral("itemViewEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    setTextColorKey(m_empty, QStringLiteral("highlightsDialogSecondaryText"));
    m_stack->addWidget(m_empty);
}

// The height to ask for while nothing is loaded; the subclasses return the same value until their
// content is shown.
int ItemContentView::preferredHeight() const
{
    return kMinContent;
}

void ItemContentView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    load();
}

void ItemContentView::load()
{
    // The phase leaves waiting before the task is started and is not set back, so hiding and
    // showing the view again does not read a second time.
    if (m_phase != Phase::waiting)
        return;
    m_phase = Phase::loading;
    platform::spawn(run(), this, QStringLiteral("Error loading item view: "));
}

// Adds the content as a page without switching to it; run() does that after fill() has reported
// success.
void ItemContentView::setContent(QWidget *content)
{
    m_content = content;
    m_stack->addWidget(content);
}

QCoro::Task<> ItemContentView::run()
{
    QPointer<ItemContentView> self(this);
    bool found = false;
    try {
        auto filling = fill();
        found = co_await std::move(filling);
    } catch (...) {
        // A failed read is logged here and then treated like an item without content, so the
        // spinner does not stay.
        platform::debugLog(QStringLiteral("Error loading item view: "), std::current_exception());
        found = false;
    }
    if (!self)
        co_return;
    // Set before present() and loaded(), because preferredHeight() depends on it: a listener of
    // loaded() that asks for the height gets the one of the content.
    m_phase = found ? Phase::shown : Phase::empty;
    if (found && m_content) {
        m_stack->setCurrentWidget(m_content);
        // Called with the content already the current page; notes and highlights put their text in
        // now.
        present();
    } else {
        m_stack->setCurrentWidget(m_empty);
    }
    emit loaded();
}

// --- AbstractView -----------------------------------------------------------

AbstractView::AbstractView(ItemViewServices services, QString itemKey, QWidget *parent)
    : ItemContentView(std::move(services), std::move(itemKey), QStringLiteral("No abstract available"), parent)
{
    setObjectName(QStringLiteral("abstractView"));
}

int AbstractView::preferredHeight() const
{
    if (phase() != Phase::shown || !m_browser)
        return kMinContent;
    // Long text is answered without measuring: 4001 characters give 600 at once, while 4000 are
    // still laid out.
    if (m_browser->document()->characterCount() > kSurelyTall)
        return kMaxContent;
    // Measured at a fixed width of 760 with the padding added: a text of 300 gives 340, one of 580
    // gives 620 and is cut to 600.
    return clampContent(m_browser->heightForWidth(760) + 2 * kPadding);
}

QCoro::Task<bool> AbstractView::fill()
{
    QPointer<AbstractView> self(this);
    auto reading = m_services.index.getAbstract(m_itemKey);
    const std::optional<QString> stored = co_await std::move(reading);
    // The view itself is tested first, since the lines below use its members. A missing or an
    // empty abstract both lead to the empty message.
    if (!self || !stored || stored->isEmpty())
        co_return false;
    const QString text = zotero::repairUtf8Text(*stored);
    m_browser = new InertTextBrowser(false);
    m_browser->setObjectName(QStringLiteral("abstractText"));
    // Replaces the margin of 0 set by the constructor of InertTextBrowser, so the text keeps a
    // distance from the edges of the view.
    m_browser->document()->setDocumentMargin(kPadding);
    m_browser->setFont(controlFont(14));
    QPalette palette = m_browser->palette();
    palette.setColor(QPalette::Text, paletteColor(u"highlightsDialogText", paletteColor(u"text")));
    m_browser->setPalette(palette);
    // Taken after setFont(), so that the document is built with the font the browser uses.
    const QFont font = m_browser->font();
    m_browser->showOutsideDocument(abstractHasMarkup(text) ? outsideHtml(text, font) : outsidePlainText(text, font));
    setContent(m_browser);
    co_return true;
}

// --- NotesView --------------------------------------------------------------

NotesView::NotesView(ItemViewServices services, QString itemKey, QWidget *parent)
    : ItemContentView(std::move(services), std::move(itemKey), QStringLiteral("No notes available"), parent)
{
    setObjectName(QStringLiteral("notesView"));
}

int NotesView::preferredHeight() const
{
    if (phase() != Phase::shown || !m_scroll || !m_scroll->widget())
        return kMinContent;
    // The lengths are added up, because the cards stand in one list: three notes of 1500
    // characters make 4500 and give the greatest height without a layout.
    int characters = 0;
    for (const InertTextBrowser *note : m_notes)
        characters += note->document()->characterCount();
    if (characters > kSurelyTall)
        return kMaxContent;
    QWidget *list = m_scroll->widget();
    // The cards hold browsers that fit their content, so the layout gets the height of each note
    // at its width through heightForWidth().
    return clampContent(list->layout()->totalHeightForWidth(760));
}

QCoro::Task<bool> NotesView::fill()
{
    QPointer<NotesView> self(this);
    auto reading = m_services.index.getNoteRows(m_itemKey);
    const std::vector<storage::NoteRow> rows = co_await std::move(reading);
    if (!self || rows.empty())
        co_return false;
    QStringList notes;
    try {
        // A row without content counts as an empty text and still gets its card.
        for (const storage::NoteRow &row : rows)
            notes.append(zotero::repairUtf8Text(row.noteContent.value_or(QString())));
    } catch (...) {
        platform::debugLog(QStringLiteral("[DEBUG] Error loading notes: "), std::current_exception());
        notes.clear();
    }
    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("notesScroll"));
    prepareTransparentScrollArea(m_scroll);
    // The notes are text only: the box is the stop that scrolls them by keys.
    m_scroll->setFocusPolicy(Qt::StrongFocus);
    m_scroll->setAccessibleName(QStringLiteral("Notes"));
    auto *list = new QWidget;
    list->setAttribute(Qt::WA_TranslucentBackground);
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(12);
    for (const QString &note : notes) {
        // Has no fill function, so only the border is drawn. Its colour is looked up at each paint
        // and needs no renewal when the theme changes.
        auto *card = new RoundedBox(
            {}, [] { return paletteColor(u"highlightsDialogNoteBorder", withOpacity(paletteColor(u"text"), 0.15)); },
            8);
        card->setObjectName(QStringLiteral("noteCard"));
        auto *inside = new QVBoxLayout(card);
        inside->setContentsMargins(14, 12, 14, 12);
        auto *browser = new InertTextBrowser(true);
        browser->setObjectName(QStringLiteral("noteText"));
        browser->setFont(controlFont(14));
        // A palette keeps the colour it was given, so the same function sets the first colour and
        // is handed to followTheme() for later ones.
        auto colourText = [browser] {
            QPalette palette = browser->palette();
            palette.setColor(QPalette::Text, paletteColor(u"highlightsDialogText", paletteColor(u"text")));
            browser->setPalette(palette);
        };
        colourText();
        followTheme(browser, colourText);
        // Added in step with m_notes: present() pairs the two lists by index, so a browser must
        // not be added without its text.
        m_pendingHtml.append(sanitizedNoteHtml(note));
        inside->addWidget(browser);
        column->addWidget(card);
        m_notes.append(browser);
    }
    // Takes up spare height at the end, so a few short notes stay at the top with their own
    // heights.
    column->addStretch(1);
    setTransparentContent(m_scroll, list);
    setContent(m_scroll);
    co_return true;
}

void NotesView::present()
{
    // Takes the texts out of the member, which frees them after this call and leaves nothing to
    // insert a second time.
    const QStringList html = std::exchange(m_pendingHtml, {});
    // The notes share one part's worth of characters: later notes of a long
    // first one show a small part of their own.
    int characters = 0;
    for (qsizetype i = 0; i < html.size() && i < m_notes.size(); ++i) {
        // What the earlier notes have left of one part, but at least 1000: after a first note that
        // used up the whole part, the second still shows up to 1000 characters.
        const int part = std::max(kSmallestNotePart, BoundedTextBrowser::kPartCharacters - characters);
        m_notes[i]->showOutsideDocument(outsideHtml(html[i], m_notes[i]->font()), part);
        // Counts what was really shown and not what was allowed, so a short note leaves its unused
        // share to the notes after it.
        characters += m_notes[i]->shownCharacters();
    }
    // Notes this long overflow the tallest area: with the bar there from the
    // start the cards are not measured both with and without it.
    if (characters > kSurelyTall)
        m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

// --- HighlightsView ---------------------------------------------------------

HighlightsView::HighlightsView(ItemViewServices services, QString itemKey, QWidget *parent)
    : ItemContentView(std::move(services), std::move(itemKey), QStringLiteral("No highlights available"), parent)
{
    setObjectName(QStringLiteral("highlightsView"));
}

int HighlightsView::preferredHeight() const
{
    if (phase() != Phase::shown || !m_browser)
        return kMinContent;
    // The same shortcut as for the abstract: beyond the limit the greatest height is certain
    // enough to skip measuring.
    if (m_browser->document()->characterCount() > kSurelyTall)
        return kMaxContent;
    return clampContent(m_browser->heightForWidth(760));
}

namespace {

// A box of a highlight's entry across the width; the last of an entry's
// boxes keeps the space below it.
QTextTableFormat boxFormat(qreal cellPadding, bool last)
{
    QTextTableFormat box;
    box.setBorder(0);
    box.setCellSpacing(0);
    box.setCellPadding(cellPadding);
    box.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    // For an entry of three boxes the margins are 0, 0 and 8, so the boxes touch each other and
    // the gap comes after the last.
    box.setBottomMargin(last ? 8 : 0);
    return box;
}

// One highlight: a tinted box with a bar in its colour at the left, the
// comment box, the tag chips. Every text goes in as plain text. A long text
// fills several boxes, one under the other without a gap, so each box stays
// short enough to be laid out at once and a part can end between them.
void appendHighlight(QTextCursor &cursor, const storage::HighlightRow &row, const QTextCharFormat &body)
{
    const QColor colour = highlightColor(row.annotationColor);
    const QColor secondary = paletteColor(u"highlightsDialogSecondaryText", QColor(0xFF8E8E93));
    const QString text = row.annotationText.value_or(QString());
    QTextBlockFormat plainBlock;
    plainBlock.setBottomMargin(0);
    if (!text.isEmpty()) {
        // The text is repaired before it is split, so the repair sees it whole and not cut at the
        // border of a piece.
        const QStringList pieces = splitIntoPieces(zotero::repairUtf8Text(text), kFramedBlockCharacters);
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            QTextTableFormat box = boxFormat(0, i + 1 == pieces.size());
            // The first column is the coloured bar, fixed at 3; the second takes the rest of the
            // width for the text.
            box.setColumnWidthConstraints(
                {QTextLength(QTextLength::FixedLength, 3), QTextLength(QTextLength::VariableLength, 0)});
            QTextTable *table = cursor.insertTable(1, 2, box);
            QTextTableCellFormat bar;
            bar.setBackground(colour);
            table->cellAt(0, 0).setFormat(bar);
            QTextTableCellFormat tint;
            tint.setBackground(withOpacity(colour, 0.10));
            tint.setPadding(10);
            // Inner edges lose their padding so that the pieces read as one box. With three pieces
            // the top paddings are 10, 0, 0 and the bottom ones 0, 0, 10; a single piece keeps
            // both.
            if (i > 0)
                tint.setTopPadding(0);
            if (i + 1 < pieces.size())
                tint.setBottomPadding(0);
            table->cellAt(0, 1).setFormat(tint);
            QTextCursor inCell = table->cellAt(0, 1).firstCursorPosition();
            inCell.insertText(pieces[i], body);
            // The last position of a table is inside its last cell, and moving on by one block
            // leaves the table. Without this step the next box would be inserted into that cell.
            cursor = table->lastCursorPosition();
            cursor.movePosition(QTextCursor::NextBlock);
        }
    }
    const QString comment = row.annotationComment.value_or(QString());
    if (!comment.isEmpty()) {
        const QStringList pieces = splitIntoPieces(zotero::repairUtf8Text(comment), kFramedBlockCharacters);
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            QTextTableFormat box = boxFormat(10, i + 1 == pieces.size());
            box.setBackground(paletteColor(u"highlightsDialogCommentBackground", withOpacity(secondary, 0.12)));
            QTextTable *table = cursor.insertTable(1, 1, box);
            QTextCursor inCell = table->cellAt(0, 0).firstCursorPosition();
            // The icon and the label head the first box only; the boxes after it continue the
            // comment's text.
            if (i == 0) {
                QTextCharFormat icon;
                icon.setFont(iconFont(14));
                icon.setForeground(secondary);
                inCell.insertText(QStringLiteral("comment"), icon);
                QTextCharFormat label = body;
                label.setFont(controlFont(12, 600));
                label.setForeground(secondary);
                inCell.insertText(QStringLiteral(" Comment"), label);
                inCell.insertBlock();
            }
            inCell.insertText(pieces[i], body);
            cursor = table->lastCursorPosition();
            cursor.movePosition(QTextCursor::NextBlock);
        }
    }
    const QStringList chips = tagChips(row.tags);
    if (!chips.isEmpty()) {
        QTextCharFormat small;
        small.setFont(controlFont(10, 500));
        small.setForeground(secondary);
        QTextCharFormat chip;
        chip.setFont(controlFont(12, 500));
        chip.setForeground(paletteColor(u"highlightsDialogText", paletteColor(u"text")));
        const QColor chipFill = paletteColor(u"highlightsDialogBadgeBackground", withOpacity(secondary, 0.18));
        small.setBackground(chipFill);
        chip.setBackground(chipFill);
        QTextCharFormat gap = body;
        // No-break spaces tie the small word to the start of its tag. The gap has ordinary spaces
        // in the body format, which carry no chip fill, so chips look separate and a line can
        // break between them.
        for (const QString &tag : chips) {
            cursor.insertText(QStringLiteral("\u00A0tag\u00A0"), small);
            cursor.insertText(tag + QStringLiteral("\u00A0"), chip);
            cursor.insertText(QStringLiteral("  "), gap);
        }
        // Ends the line of chips, so the spacing set below applies to a new block and not to the
        // chips.
        cursor.insertBlock(plainBlock);
    }
    // The space between entries.
    QTextBlockFormat spacer;
    spacer.setBottomMargin(6);
    cursor.setBlockFormat(spacer);
}

} // namespace

QCoro::Task<bool> HighlightsView::fill()
{
    QPointer<HighlightsView> self(this);
    auto reading = m_services.index.getHighlights(m_itemKey);
    std::vector<storage::HighlightRow> rows = co_await std::move(reading);
    if (!self || rows.empty())
        co_return false;
    m_browser = new InertTextBrowser(false);
    m_browser->setObjectName(QStringLiteral("highlightsText"));
    // The rows are only stored here; present() turns them into a document once the view has
    // switched to the browser.
    m_pending = std::move(rows);
    setContent(m_browser);
    co_return true;
}

void HighlightsView::present()
{
    const std::vector<storage::HighlightRow> rows = std::exchange(m_pending, {});
    m_browser->document()->setDocumentMargin(kPadding);
    // Built aside and then shown, a part at a time.
    auto built = std::make_unique<InertTextDocument>();
    // The document is built once and not edited by the user, so no undo steps need to be recorded
    // for the many insertions.
    built->setUndoRedoEnabled(false);
    built->setDefaultFont(m_browser->font());
    QTextDocument *document = built.get();
    QTextCharFormat body;
    body.setFont(controlFont(14));
    body.setForeground(paletteColor(u"highlightsDialogText", paletteColor(u"text")));
    QTextCharFormat heading;
    heading.setFont(controlFont(13, 600));
    heading.setForeground(paletteColor(u"highlightsDialogTitleText", paletteColor(u"text")));
    QTextCursor cursor(document);
    // Groups the insertions into one edit, so the document reports a single change at
    // endEditBlock() instead of one for each step.
    cursor.beginEditBlock();
    bool first = true;
    for (const HighlightGroup &group : groupHighlights(rows)) {
        if (!group.pageLabel.isEmpty()) {
            QTextBlockFormat headingBlock;
            headingBlock.setTopMargin(first ? 0 : 10);
            headingBlock.setBottomMargin(8);
            // A new document already has one empty block. The first heading takes that block with
            // no space above; a later one opens its own with 10 above.
            if (!first)
                cursor.insertBlock(headingBlock);
            else
                cursor.setBlockFormat(headingBlock);
            cursor.insertText(QStringLiteral("Page ") + group.pageLabel, heading);
            cursor.insertBlock();
        }
        // Cleared also after a group without a page label, so a heading that follows such a group
        // opens a new block and leaves the block before it alone.
        first = false;
        for (const storage::HighlightRow &row : group.highlights)
            appendHighlight(cursor, row, body);
    }
    cursor.endEditBlock();
    prepareOutsideText(*document);
    // Text this long overflows the tallest area: with the bar there before
    // the first layout the entries are not laid out both with and without it.
    if (document->characterCount() > kSurelyTall)
        m_browser->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The document is handed over here; neither the plain pointer nor the cursor is used after
    // this.
    m_browser->showOutsideDocument(std::move(built));
}

// --- PdfFileCard ------------------------------------------------------------

PdfFileCard::PdfFileCard(QString filename, QString itemKey, bool hasExtractedText, QWidget *parent)
    : QFrame(parent), m_filename(std::move(filename)), m_itemKey(std::move(itemKey)), m_hasText(hasExtractedText)
{
    setObjectName(QStringLiteral("pdfFileCard"));
    // Makes Qt repaint the card when the pointer enters or leaves.
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(12);
    m_fileIcon = new QLabel(QStringLiteral("picture_as_pdf"));
    m_fileIcon->setFont(iconFont(28));
    row->addWidget(m_fileIcon, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *name = plainText(QString(), 14, 500);
    name->setObjectName(QStringLiteral("pdfFileName"));
    // The label is made empty and filled now, because shortening the name to 600 pixels needs the
    // metrics of the label's own font.
    name->setText(elidedLine(name->fontMetrics(), m_filename, 600));
    name->setToolTip(QString());
    setTextColorKey(name, QStringLiteral("highlightsDialogText"));
    texts->addWidget(name);
    auto *line = new QHBoxLayout;
    line->setSpacing(8);
    auto *hint = plainText(QStringLiteral("Click to open in Zotero"), 12, 400);
    setTextColorKey(hint, QStringLiteral("highlightsDialogSecondaryText"));
    line->addWidget(hint);
    if (m_hasText) {
        // The fill is a function called at each paint, so a change of theme needs no more than the
        // update() requested below.
        auto *badge = new RoundedBox([] { return indexedBadgeColours().fill; }, {}, 4);
        badge->setObjectName(QStringLiteral("indexedBadge"));
        auto *inside = new QHBoxLayout(badge);
        inside->setContentsMargins(6, 1, 6, 1);
        inside->setSpacing(3);
        auto *check = new QLabel(QStringLiteral("check_circle"));
        check->setFont(iconFont(11));
        auto *word = plainText(QStringLiteral("indexed"), 11, 500);
        for (QLabel *part : {check, word}) {
            setTextColor(part, [] { return indexedBadgeColours().ink; });
            inside->addWidget(part);
        }
        followTheme(badge, [badge] { badge->update(); });
        line->addWidget(badge);
    }
    line->addStretch(1);
    texts->addLayout(line);
    row->addLayout(texts, 1);
    auto *arrow = new QLabel(QStringLiteral("arrow_forward_ios"));
    arrow->setFont(iconFont(16));
    setTextColorKey(arrow, QStringLiteral("highlightsDialogSecondaryText"));
    row->addWidget(arrow, 0, Qt::AlignVCenter);
    // Gives the icon its first colour; the same method then serves changes of theme and of hover.
    applyColours();
    followTheme(this, [this] { applyColours(); });
}

void PdfFileCard::applyColours()
{
    setLabelColour(m_fileIcon, u"buttonText", paletteColor(u"text"));
    // The normal colour is set first and the red laid over it, so a call with the flag off is
    // enough to take the red away again.
    if (m_hovered) {
        QPalette p = m_fileIcon->palette();
        p.setColor(QPalette::WindowText, QColor(0xFFF44336));
        m_fileIcon->setPalette(p);
    }
    // The card's own background depends on the hover state too and is painted in paintEvent().
    update();
}

void PdfFileCard::enterEvent(QEnterEvent *event)
{
    QFrame::enterEvent(event);
    // The flag must change before applyColours(), which reads it for the icon, as the paint that
    // follows does for the fill.
    m_hovered = true;
    applyColours();
}

void PdfFileCard::leaveEvent(QEvent *event)
{
    QFrame::leaveEvent(event);
    m_hovered = false;
    applyColours();
}

void PdfFileCard::mouseReleaseEvent(QMouseEvent *event)
{
    QFrame::mouseReleaseEvent(event);
    // The position is relative to the card. Whoever presses, drags off the card and lets go there
    // opens nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked(m_itemKey);
}

void PdfFileCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor border = paletteColor(u"highlightsDialogNoteBorder", withOpacity(paletteColor(u"text"), 0.15));
    // The text colour at 3 percent, doubled to 6 under the pointer, so the tint follows light and
    // dark themes.
    QColor fill = withOpacity(paletteColor(u"text"), m_hovered ? 0.06 : 0.03);
    painter.setPen(QPen(border, 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

// --- PdfContentView ---------------------------------------------------------

PdfContentView::PdfContentView(ItemViewServices services, QString itemKey, QWidget *parent)
    : ItemContentView(std::move(services), std::move(itemKey),
                      QStringLiteral("No PDF available. Make sure the PDF is in your Zotero library."), parent)
{
    setObjectName(QStringLiteral("pdfContentView"));
}

int PdfContentView::preferredHeight() const
{
    if (phase() != Phase::shown || !m_list)
        return kMinContent;
    // Uses the natural height of the list and no width, unlike the text views: the file name is
    // cut to one line instead of wrapped.
    return clampContent(m_list->sizeHint().height());
}

QCoro::Task<bool> PdfContentView::fill()
{
    QPointer<PdfContentView> self(this);
    auto reading = m_services.index.loadPdfContent(m_itemKey);
    const storage::PdfFiles files = co_await std::move(reading);
    if (!self || files.empty())
        co_return false;
    auto *scroll = new QScrollArea;
    prepareTransparentScrollArea(scroll);
    m_list = new QWidget;
    m_list->setAttribute(Qt::WA_TranslucentBackground);
    auto *column = new QVBoxLayout(m_list);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(10);
    for (const storage::PdfFile &file : files) {
        // The indexed badge needs text that is both present and not empty; a file without it still
        // gets a card that can be clicked.
        auto *card = new PdfFileCard(file.filename, file.itemKey, file.content && !file.content->isEmpty());
        // The click handler holds its own copy of the services and passes it on by value, so a
        // running launch does not depend on members of the view.
        ItemViewServices services = m_services;
        connect(card, &PdfFileCard::clicked, this, [this, services](const QString &key) {
            platform::spawn(openPdfInZotero(services, key), this, QStringLiteral("Error launching Zotero: "));
        });
        column->addWidget(card);
        m_cards.append(card);
    }
    column->addStretch(1);
    setTransparentContent(scroll, m_list);
    setContent(scroll);
    co_return true;
}

QCoro::Task<> openPdfInZotero(ItemViewServices services, QString pdfItemKey)
{
    // The hook may be unset; then no group id is passed on, as when it returns none.
    const std::optional<QString> groupId = services.currentGroupId ? services.currentGroupId() : std::nullopt;
    const QUrl address = openPdfAddress(pdfItemKey, groupId);
    // Stops before the opener is called, so a key or group id that gives no usable address is only
    // logged.
    if (!address.isValid() || address.isEmpty()) {
        platform::debugLog(QStringLiteral("Error launching Zotero: not a Zotero item key or group id"));
        co_return;
    }
    platform::debugLog(QStringLiteral("#### url: ") + address.toString());
    // A missing opener counts like a refusal: the test ends before the call and the same message
    // is logged.
    if (!services.openUrl || !services.openUrl(address))
        platform::debugLog(QStringLiteral("Error launching Zotero: the address was refused"));
    co_return;
}

} // namespace folvia::ui
