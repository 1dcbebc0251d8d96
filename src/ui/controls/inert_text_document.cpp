// SPDX-License-Identifier: MIT
#include "inert_text_document.h"

#include <ui/theme/fonts.h>

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextFrame>

namespace folvia::ui {

namespace {

// Breaks go after this many graphemes: lines then end at most a few
// characters short of the width.
constexpr int kBreakEvery = 8;
// Alternative texts longer than this are cut, as is their drawn width.
constexpr int kPlaceholderCharacters = 80;
constexpr qreal kPlaceholderMaxTextWidth = 240;
constexpr qreal kPlaceholderPadding = 4;
constexpr qreal kPlaceholderGap = 3;

bool breaksRun(QChar c)
{
    // Counting the inserted break as an end means text that already has breaks is not measured as
    // one run across them.
    return c.isSpace() || c.unicode() == kInsertedBreak || c.unicode() == QChar::ObjectReplacementCharacter;
}

QString placeholderText(const QTextFormat &format)
{
    // Serves both kinds of format: a replaced picture carries its text in kImagePlaceholderText,
    // while one still an image object is described by its alternative text or, failing that, its
    // title.
    QString text = format.stringProperty(kImagePlaceholderText);
    if (format.objectType() == QTextFormat::ImageObject) {
        text = format.stringProperty(QTextFormat::ImageAltText);
        if (text.isEmpty())
            text = format.stringProperty(QTextFormat::ImageTitle);
    }
    text = text.simplified();
    if (text.isEmpty())
        return QStringLiteral("Image");
    // Running this on its own result changes nothing: a cut text of 80 units plus the ellipsis is
    // cut again to the same 80 and gets the same ellipsis. That matters because the stored text
    // passes through here again when measured and drawn.
    if (text.size() > kPlaceholderCharacters)
        text = leftWholeCharacters(text, kPlaceholderCharacters) + QStringLiteral("…");
    return text;
}

QFont placeholderFont(QTextDocument *document, const QTextFormat &format)
{
    // What the format sets wins; the document's default font fills in the rest.
    return format.toCharFormat().font().resolve(document->defaultFont());
}

// The grapheme boundary at or before offset in text.
qsizetype graphemeBoundaryBefore(const QString &text, qsizetype offset)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    graphemes.setPosition(offset);
    if (graphemes.isAtBoundary())
        return offset;
    // An offset inside a grapheme moves back to its start: offset 1 in an "e" followed by a
    // combining accent gives 0.
    const qsizetype before = graphemes.toPreviousBoundary();
    return before < 0 ? 0 : before;
}

// Shortens the blocks inside tables and frames: a part never ends inside
// one, so a cell's length is what bounds it.
void capFramedBlocks(QTextDocument &document)
{
    QTextFrame *root = document.rootFrame();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // A block's length counts its closing separator, which is not part of the text.
        if (block.length() - 1 <= kFramedBlockCharacters)
            continue;
        QTextCursor cursor(block);
        if (cursor.currentFrame() == root)
            continue;
        const qsizetype keep = graphemeBoundaryBefore(block.text(), kFramedBlockCharacters);
        cursor.setPosition(block.position() + static_cast<int>(keep));
        // The selection stops before the separator, so the block and its cell stay in place and
        // only the tail of the text becomes an ellipsis.
        cursor.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
        cursor.insertText(QStringLiteral("…"));
    }
}

} // namespace

// --- InertTextDocument ------------------------------------------------------

InertTextDocument::InertTextDocument(QObject *parent) : QTextDocument(parent)
{
    // The layout is made when the document is first shown or measured, and
    // says so before it lays anything out. A document being prepared has
    // none, so nothing of it is laid out before it is cut to its part.
    connect(this, &QTextDocument::documentLayoutChanged, this, &InertTextDocument::installPlaceholderHandler);
}

QVariant InertTextDocument::loadResource(int, const QUrl &)
{
    // Each request is counted and answered with empty data. The base class is not called, as it
    // would try to read the resource from a local file.
    ++m_requests;
    return QVariant(QByteArray());
}

void InertTextDocument::installPlaceholderHandler()
{
    // Handlers are registered with a layout, not with the document, so a new layout needs them
    // again. The plain image type is covered too, so a picture that was never replaced is also
    // drawn as a placeholder.
    auto *handler = new ImagePlaceholderHandler(documentLayout());
    documentLayout()->registerHandler(QTextFormat::ImageObject, handler);
    documentLayout()->registerHandler(kImagePlaceholderObject, handler);
}

// --- ImagePlaceholderHandler ------------------------------------------------

QSizeF ImagePlaceholderHandler::intrinsicSize(QTextDocument *document, int, const QTextFormat &format)
{
    const QFont font = placeholderFont(document, format);
    const QFontMetricsF metrics(font);
    // A font sized in points reports a pixel size of -1; the line height then stands in for it.
    // drawObject has to choose the glyph size in the same way, or the text would not fit the space
    // reserved here.
    const QFontMetricsF glyph(iconFont(font.pixelSize() > 0 ? font.pixelSize() : qRound(metrics.height())));
    const qreal text = std::min(kPlaceholderMaxTextWidth, metrics.horizontalAdvance(placeholderText(format)));
    // With a glyph 16 wide and a text of 500, the text counts as 240 and the width is 4 + 16 + 3 +
    // 240 + 4 = 267.
    return QSizeF(kPlaceholderPadding * 2 + glyph.horizontalAdvance(QStringLiteral("image")) + kPlaceholderGap + text,
                  metrics.height());
}

void ImagePlaceholderHandler::drawObject(QPainter *painter, const QRectF &rect, QTextDocument *document, int,
                                         const QTextFormat &format)
{
    const QFont font = placeholderFont(document, format);
    const QFontMetricsF metrics(font);
    const QFont glyphFont = iconFont(font.pixelSize() > 0 ? font.pixelSize() : qRound(metrics.height()));
    const qreal glyphWidth = QFontMetricsF(glyphFont).horizontalAdvance(QStringLiteral("image"));
    // The pen set by the layout supplies the colour; the frame and the text are fainter shades of
    // it, scaled from its own opacity.
    QColor ink = painter->pen().color();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QColor frame = ink;
    frame.setAlphaF(ink.alphaF() * 0.35);
    painter->setPen(QPen(frame, 1));
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    ink.setAlphaF(ink.alphaF() * 0.75);
    painter->setPen(ink);
    QRectF glyphBox(rect.left() + kPlaceholderPadding, rect.top(), glyphWidth, rect.height());
    painter->setFont(glyphFont);
    painter->drawText(glyphBox, Qt::AlignCenter, QStringLiteral("image"));
    // Undoes the sum in intrinsicSize: in a rectangle 267 wide the glyph ends at 20, the text
    // starts at 23 and has 267 - 4 - 20 - 3 = 240 left. Longer texts are elided to that.
    const QRectF textBox(glyphBox.right() + kPlaceholderGap, rect.top(),
                         rect.right() - kPlaceholderPadding - glyphBox.right() - kPlaceholderGap, rect.height());
    painter->setFont(font);
    painter->drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter,
                      metrics.elidedText(placeholderText(format), Qt::ElideRight, textBox.width()));
    painter->restore();
}

// --- Preparing outside documents --------------------------------------------

namespace {

std::unique_ptr<InertTextDocument> emptyOutsideDocument(const QFont &font)
{
    auto document = std::make_unique<InertTextDocument>();
    // Without undo, the edits made by prepareOutsideText are not recorded, and the removed text is
    // not held in an undo stack.
    document->setUndoRedoEnabled(false);
    document->setDefaultFont(font);
    return document;
}

} // namespace

std::unique_ptr<InertTextDocument> outsideHtml(const QString &html, const QFont &font)
{
    auto document = emptyOutsideDocument(font);
    // Notes and abstracts are HTML and are shown as such, in a document that
    // loads no resource; prepareOutsideText replaces pictures and bounds
    // long runs before anything lays it out.
    document->setHtml(html);
    prepareOutsideText(*document);
    return document;
}

std::unique_ptr<InertTextDocument> outsidePlainText(const QString &text, const QFont &font)
{
    auto document = emptyOutsideDocument(font);
    // Nothing is parsed as markup here, so tags in the text show as typed; long runs still need
    // their breaks.
    document->setPlainText(text);
    prepareOutsideText(*document);
    return document;
}

std::unique_ptr<InertTextDocument> outsideMarkdown(const QString &markdown, QTextDocument::MarkdownFeatures features,
                                                   const QFont &font)
{
    auto document = emptyOutsideDocument(font);
    document->setMarkdown(markdown, features);
    prepareOutsideText(*document);
    return document;
}

void prepareOutsideText(QTextDocument &document)
{
    // Framed blocks are cut before breaks are inserted, so the limit counts the text's own
    // characters and no breaks are worked out for text about to be dropped.
    replaceImagesWithPlaceholders(document);
    capFramedBlocks(document);
    breakLongRuns(document);
}

int replaceImagesWithPlaceholders(QTextDocument &document)
{
    struct Image {
        int position;
        int length;
        QTextCharFormat format;
    };
    // Collected first, because changing a format while walking the fragments would disturb the
    // walk. The positions stay good throughout, since only formats change and no character is
    // added or removed.
    QList<Image> images;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.isValid() && fragment.charFormat().isImageFormat())
                images.append({fragment.position(), fragment.length(), fragment.charFormat()});
        }
    }
    QTextCursor cursor(&document);
    for (const Image &image : images) {
        QTextCharFormat placeholder = image.format;
        // The description has to be taken from the untouched format: the loop below clears the
        // alternative text and title it is made from.
        placeholder.setProperty(kImagePlaceholderText, placeholderText(image.format));
        for (int property : {int(QTextFormat::ImageName), int(QTextFormat::ImageTitle), int(QTextFormat::ImageAltText),
                             int(QTextFormat::ImageWidth), int(QTextFormat::ImageHeight),
                             int(QTextFormat::ImageQuality), int(QTextFormat::ObjectIndex)})
            placeholder.clearProperty(property);
        // With the new type the fragment no longer counts as an image, so a second pass finds
        // nothing to replace.
        placeholder.setObjectType(kImagePlaceholderObject);
        cursor.setPosition(image.position);
        cursor.setPosition(image.position + image.length, QTextCursor::KeepAnchor);
        // Sets the format outright instead of merging it; a merge would leave the cleared
        // properties, such as the picture's source, in place.
        cursor.setCharFormat(placeholder);
    }
    return static_cast<int>(images.size());
}

void breakLongRuns(QTextDocument &document)
{
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // A block no longer than the limit cannot hold a run above it.
        if (block.length() - 1 <= kLongRun)
            continue;
        const QString text = block.text();
        // Offsets in the block before which a break goes.
        QList<qsizetype> breaks;
        for (qsizetype i = 0; i < text.size();) {
            if (breaksRun(text[i])) {
                ++i;
                continue;
            }
            qsizetype end = i;
            while (end < text.size() && !breaksRun(text[end]))
                ++end;
            if (end - i > kLongRun) {
                // Only the run is searched, so boundaries count from its start and i is added to
                // get block offsets. With one character per grapheme, a long run starting at 5
                // gets breaks at 13, 21, 29 and so on. Counting graphemes keeps a break from
                // splitting a letter from its accent. The run's end gets none, as the line can
                // already break there.
                QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text.constData() + i, end - i);
                int count = 0;
                for (qsizetype at = graphemes.toNextBoundary(); at > 0 && at < end - i; at = graphemes.toNextBoundary())
                    if (++count % kBreakEvery == 0)
                        breaks.append(i + at);
            }
            i = end;
        }
        if (breaks.isEmpty())
            continue;
        struct Piece {
            int position;
            int length;
            QTextCharFormat format;
        };
        // Gathered before any edit, because inserting text changes the fragments being walked.
        QList<Piece> pieces;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.isValid())
                pieces.append({fragment.position(), fragment.length(), fragment.charFormat()});
        }
        // From the last piece on, so the positions of the earlier ones hold.
        // A break lies inside a run, so never in an object's piece.
        QTextCursor cursor(&document);
        // The last break not yet placed; both lists are walked backwards together.
        qsizetype next = breaks.size() - 1;
        for (qsizetype p = pieces.size() - 1; p >= 0 && next >= 0; --p) {
            const Piece &piece = pieces[p];
            const qsizetype start = piece.position - block.position();
            // A break exactly at a piece's start goes to the end of the piece before it, so it is
            // placed once.
            if (breaks[next] <= start)
                continue;
            qsizetype first = next;
            // Steps back to the last break that belongs to an earlier piece; those from first + 1
            // to next fall in this one.
            while (first >= 0 && breaks[first] > start)
                --first;
            QString rebuilt;
            rebuilt.reserve(piece.length + (next - first));
            qsizetype copied = start;
            for (qsizetype b = first + 1; b <= next; ++b) {
                // A piece of 20 characters starting at 0 with breaks at 8 and 16 becomes 0 to 8, a
                // break, 8 to 16, a break, then 16 to 20: 22 characters. The text comes from the
                // copy taken before editing, so its offsets still hold.
                rebuilt.append(QStringView(text).mid(copied, breaks[b] - copied));
                rebuilt.append(QChar(kInsertedBreak));
                copied = breaks[b];
            }
            rebuilt.append(QStringView(text).mid(copied, start + piece.length - copied));
            next = first;
            cursor.setPosition(piece.position);
            cursor.setPosition(piece.position + piece.length, QTextCursor::KeepAnchor);
            // Replacing the whole piece with its own format keeps bold text or links as they were,
            // breaks included.
            cursor.insertText(rebuilt, piece.format);
        }
    }
}

bool hasLongRun(QStringView text)
{
    qsizetype run = 0;
    for (QChar c : text) {
        // Uses the same run ends and limit as breakLongRuns, but needs no document. A run of
        // exactly kLongRun is not long, and the search stops at the first one that is.
        run = breaksRun(c) ? 0 : run + 1;
        if (run > kLongRun)
            return true;
    }
    return false;
}

QString withoutInsertedBreaks(QString text)
{
    // Removes every such character, whether breakLongRuns put it there or the source text had it.
    text.remove(QChar(kInsertedBreak));
    return text;
}

QString leftWholeCharacters(const QString &text, qsizetype most)
{
    if (text.size() <= most)
        return text;
    // Counts UTF-16 units, and a negative limit gives an empty text. A cut between the halves of a
    // surrogate pair drops the first half too: with an emoji at units 4 and 5, a limit of 5 keeps
    // 4. Combining marks are not considered.
    qsizetype keep = std::max<qsizetype>(0, most);
    if (keep > 0 && text.at(keep - 1).isHighSurrogate())
        --keep;
    return text.left(keep);
}

QString elidedLine(const QFontMetrics &metrics, const QString &text, int width)
{
    // A character is at least a pixel wide.
    QString line = leftWholeCharacters(text, std::max(0, width) + 64);
    // Compared before the loop, which swaps characters one for one and so leaves the length alone.
    const bool cut = line.size() < text.size();
    for (QChar &c : line)
        if (c == u'\n' || c == u'\r' || c == u'\t' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    QString elided = metrics.elidedText(line, Qt::ElideRight, width);
    // The shortened line can fit the width whole, and elidedText then adds no ellipsis. Adding one
    // shows that text is missing, and eliding again keeps the result within the width.
    if (cut && elided == line)
        elided = metrics.elidedText(line + QStringLiteral("…"), Qt::ElideRight, width);
    return elided;
}

} // namespace folvia::ui
