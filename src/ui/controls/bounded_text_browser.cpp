// SPDX-License-Identifier: MIT
#include "bounded_text_browser.h"

#include "control_style.h"
#include "themed_button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMimeData>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTextFrame>

namespace folvia::ui {

namespace {

// Shows a long prepared document part by part, so only the text reached so far is laid out.
// showOutsideDocument keeps a document over the part limit in m_rest and displays a copy of its
// head; showMore copies the next stretch from m_rest and appends it, until the end is reached and
// m_rest is dropped. partEnd chooses each cut, and m_shownUpTo, a position in the whole document,
// carries the place from one part to the next. m_rest also decides whether the bar under the text
// is visible, so updateMoreBar runs after each change to it.
constexpr int kMoreBarHeight = 40;
// A part ends at a space when there is one this close before its limit.
constexpr int kSpaceSearch = 2'000;

bool atTopLevel(const QTextDocument &document, int position)
{
    QTextCursor cursor(const_cast<QTextDocument *>(&document));
    cursor.setPosition(position);
    return cursor.currentFrame() == document.rootFrame();
}

} // namespace

// Tries the cuts from best to worst. Each result lies past from, which is what lets repeated
// showMore calls reach the end; it can exceed the budget when a single table is larger than a
// part.
int partEnd(const QTextDocument &document, int from, int budget)
{
    // characterCount includes the final paragraph separator, which no cursor can pass, so this is
    // the last valid position.
    const int end = document.characterCount() - 1;
    if (end - from <= budget)
        return end;
    const int target = from + budget;
    QTextCursor at(const_cast<QTextDocument *>(&document));
    at.setPosition(target);
    if (QTextFrame *frame = at.currentFrame(); frame != document.rootFrame()) {
        while (frame->parentFrame() && frame->parentFrame() != document.rootFrame())
            frame = frame->parentFrame();
        // firstPosition is already inside the frame, so one less is the spot just before it. A
        // frame that begins after from is left whole for the next part; one that opens this part
        // cannot be put off again and is taken entire.
        const int before = frame->firstPosition() - 1;
        if (before > from)
            return before;
        return std::min(end, frame->lastPosition() + 1);
    }
    const QTextBlock block = document.findBlock(target);
    // The end of an earlier paragraph, when that keeps most of the budget.
    const int paragraphEnd = block.position() - 1;
    // With from 0 and a budget of 100000, a paragraph ending at 85000 is taken, while one ending
    // at 70000 would waste too much of the part. The cut is before the separator, so the next part
    // starts at a block end, which showMore tests for.
    if (paragraphEnd > from + budget * 4 / 5 && atTopLevel(document, paragraphEnd))
        return paragraphEnd;
    const QString text = block.text();
    const int offset = target - block.position();
    // Offsets within the block: one starting at 95000 with the target at 100000 gives offset 5000
    // and a search down to 3001. The last bound keeps the cut past from.
    const int lowest = std::max({0, offset - kSpaceSearch, from - block.position() + 1});
    for (int i = offset; i > lowest; --i)
        if (text.at(i - 1).isSpace())
            return block.position() + i;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    graphemes.setPosition(offset);
    qsizetype cut = offset;
    if (!graphemes.isAtBoundary())
        cut = graphemes.toPreviousBoundary();
    // A grapheme that began at or before from would leave the part empty, so it is taken whole
    // instead.
    if (block.position() + cut <= from)
        cut = graphemes.toNextBoundary();
    return block.position() + static_cast<int>(std::max<qsizetype>(cut, 1));
}

BoundedTextBrowser::BoundedTextBrowser(QWidget *parent) : QTextBrowser(parent)
{
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setReadOnly(true);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Font, wrap mode and margin belong to the document, so they are copied to the replacement.
    // The wrap mode must be set before this copy to carry over.
    auto *inert = new InertTextDocument(this);
    inert->setDefaultFont(font());
    inert->setDefaultTextOption(document()->defaultTextOption());
    inert->setDocumentMargin(document()->documentMargin());
    setDocument(inert);

    // A child of the browser rather than of the viewport, so it stays put while the text scrolls;
    // placeMoreBar positions it by hand.
    m_moreBar = new QWidget(this);
    m_moreBar->setObjectName(QStringLiteral("showMoreBar"));
    auto *row = new QHBoxLayout(m_moreBar);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(8);
    m_moreLabel = new QLabel(m_moreBar);
    m_moreLabel->setObjectName(QStringLiteral("showMoreLabel"));
    m_moreLabel->setTextFormat(Qt::PlainText);
    m_moreLabel->setFont(controlFont(12));
    setTextColorKey(m_moreLabel, QStringLiteral("grayText"), QColor(0xFF8E8E93));
    row->addWidget(m_moreLabel, 1);
    m_moreButton = secondaryButton(QStringLiteral("Show more"), m_moreBar);
    m_moreButton->setObjectName(QStringLiteral("showMoreButton"));
    connect(m_moreButton, &QAbstractButton::clicked, this, &BoundedTextBrowser::showMore);
    row->addWidget(m_moreButton);
    m_moreBar->hide();
}

BoundedTextBrowser::~BoundedTextBrowser() = default;

void BoundedTextBrowser::showOutsideDocument(std::unique_ptr<InertTextDocument> shown, int partCharacters)
{
    // With a budget of zero partEnd could not be relied on to advance.
    m_partCharacters = std::max(1, partCharacters);
    m_rest.reset();
    QTextDocument *previous = document();
    shown->setUndoRedoEnabled(false);
    shown->setDefaultFont(font());
    shown->setDefaultTextOption(previous->defaultTextOption());
    shown->setDocumentMargin(previous->documentMargin());
    // Laid out first at the width the view already has.
    shown->setTextWidth(previous->textWidth());
    m_total = shown->characterCount() - 1;
    m_shownUpTo = m_total;
    if (m_total > m_partCharacters) {
        // The whole stays aside and is never laid out; a document of its
        // first part is shown.
        m_shownUpTo = partEnd(*shown, 0, m_partCharacters);
        QTextCursor first(shown.get());
        first.setPosition(m_shownUpTo, QTextCursor::KeepAnchor);
        auto head = std::make_unique<InertTextDocument>();
        head->setUndoRedoEnabled(false);
        head->setDefaultFont(shown->defaultFont());
        head->setDefaultTextOption(shown->defaultTextOption());
        head->setDocumentMargin(shown->documentMargin());
        head->setTextWidth(shown->textWidth());
        QTextCursor(head.get()).insertFragment(QTextDocumentFragment(first));
        // Counted as stored: the break opportunities put in do not count.
        const QString whole = shown->toPlainText();
        // Plain text has one character per document position, so the cut position can index it
        // directly.
        m_shownBreaks = QStringView(whole).left(m_shownUpTo).count(QChar(kInsertedBreak));
        m_allBreaks = m_shownBreaks + QStringView(whole).mid(m_shownUpTo).count(QChar(kInsertedBreak));
        m_rest = std::move(shown);
        shown = std::move(head);
    }
    shown->setParent(this);
    // setDocument may itself delete the old document when the editor's internals own it. The
    // QPointer turns null then, and only a survivor owned by this browser is deleted here.
    QPointer<QTextDocument> replaced(previous);
    setDocument(shown.release());
    if (replaced && replaced->parent() == this)
        delete replaced.data();
    updateMoreBar();
    emit contentShown();
}

void BoundedTextBrowser::showMore()
{
    if (!m_rest)
        return;
    const int next = partEnd(*m_rest, m_shownUpTo, m_partCharacters);
    QTextCursor source(m_rest.get());
    source.setPosition(m_shownUpTo);
    // False when the last cut fell at a paragraph end: the fragment then starts with the separator
    // and brings its own break.
    const bool continuesParagraph = !source.atBlockEnd();
    source.setPosition(next, QTextCursor::KeepAnchor);
    const QTextDocumentFragment part(source);
    m_shownBreaks += part.toPlainText().count(QChar(kInsertedBreak));
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    end.beginEditBlock();
    if (continuesParagraph) {
        // The rest of a paragraph goes into a paragraph of its own, so the
        // new part is laid out alone, and it joins on without a gap.
        QTextBlockFormat last = end.blockFormat();
        QTextBlockFormat continued = last;
        last.setBottomMargin(0);
        end.setBlockFormat(last);
        continued.setTopMargin(0);
        end.insertBlock(continued, end.charFormat());
    }
    end.insertFragment(part);
    end.endEditBlock();
    m_shownUpTo = next;
    // The fragment holds its own copy of the text, so the whole can go once its last part is
    // inserted.
    if (m_shownUpTo >= m_total)
        m_rest.reset();
    updateMoreBar();
    emit contentShown();
}

int BoundedTextBrowser::resourceRequests() const
{
    const auto *inert = qobject_cast<const InertTextDocument *>(document());
    return inert ? inert->resourceRequests() : 0;
}

// Replaces QTextBrowser's own lookup, which would read local files.
QVariant BoundedTextBrowser::loadResource(int, const QUrl &)
{
    return QVariant(QByteArray());
}

QMimeData *BoundedTextBrowser::createMimeDataFromSelection() const
{
    // Plain text and HTML only: Qt's OpenDocument form of a copy would read
    // the files its images name.
    const QTextCursor selection = textCursor();
    auto *data = new QMimeData;
    if (!selection.hasSelection())
        return data;
    const QTextDocumentFragment fragment(selection);
    // The HTML is Qt's own writing of the inert document: its text is
    // escaped there, and its pictures are placeholders that name no file.
    data->setHtml(withoutInsertedBreaks(fragment.toHtml()));
    data->setText(withoutInsertedBreaks(fragment.toPlainText()));
    return data;
}

int BoundedTextBrowser::moreBarHeight() const
{
    return m_rest ? kMoreBarHeight : 0;
}

// With 100000 positions shown, 40 of them inserted breaks, the label counts 99960. The viewport
// margin reserves the strip the bar occupies, so the bar does not cover text.
void BoundedTextBrowser::updateMoreBar()
{
    if (m_rest) {
        const QLocale locale;
        m_moreLabel->setText(
            QStringLiteral("Showing %1 of %2 characters")
                .arg(locale.toString(m_shownUpTo - m_shownBreaks), locale.toString(m_total - m_allBreaks)));
    }
    setViewportMargins(0, 0, 0, moreBarHeight());
    m_moreBar->setVisible(m_rest != nullptr);
    placeMoreBar();
    updateGeometry();
}

void BoundedTextBrowser::placeMoreBar()
{
    if (!m_rest)
        return;
    const QRect inside = contentsRect();
    const int scrollBar = verticalScrollBar()->isVisible() ? verticalScrollBar()->width() : 0;
    // QRect's bottom is inclusive: a height of 300 from 0 has bottom 299, so a bar of 40 starts at
    // 260.
    m_moreBar->setGeometry(inside.left(), inside.bottom() + 1 - kMoreBarHeight, inside.width() - scrollBar,
                           kMoreBarHeight);
    m_moreBar->raise();
}

void BoundedTextBrowser::resizeEvent(QResizeEvent *event)
{
    QTextBrowser::resizeEvent(event);
    placeMoreBar();
}

} // namespace folvia::ui
