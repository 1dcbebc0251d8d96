// SPDX-License-Identifier: MIT
#pragma once

#include <QFontMetrics>
#include <QObject>
#include <QTextDocument>
#include <QTextFormat>
#include <QTextObjectInterface>

#include <memory>

namespace folvia::ui {

// A document of text from outside (notes, abstracts, highlights, AI answers).
// It loads nothing: every resource request is answered with an empty value
// (a null answer lets Qt read the named file itself), and images are drawn
// as small placeholders with their alternative text, whatever they name and
// whatever size they declare (Qt's own image handler reads the file even
// after an empty answer). Until it is shown or measured it has no layout,
// so preparing it costs no layout.
class InertTextDocument : public QTextDocument {
    Q_OBJECT
public:
    explicit InertTextDocument(QObject *parent = nullptr);

    // How many resources the document asked for; each got an empty value.
    int resourceRequests() const { return m_requests; }

protected:
    QVariant loadResource(int type, const QUrl &name) override;

private:
    void installPlaceholderHandler();

    int m_requests = 0;
};

// Draws an image, or the placeholder that replaced it, as a small framed
// picture glyph followed by the alternative text, one line high.
class ImagePlaceholderHandler : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    using QObject::QObject;

    QSizeF intrinsicSize(QTextDocument *document, int position, const QTextFormat &format) override;
    void drawObject(QPainter *painter, const QRectF &rect, QTextDocument *document, int position,
                    const QTextFormat &format) override;
};

// The object type of an image placeholder and the property with its text.
inline constexpr int kImagePlaceholderObject = QTextFormat::UserObject + 1;
inline constexpr int kImagePlaceholderText = QTextFormat::UserProperty + 1;

// A run of more than this many characters without a break opportunity gets
// one every few characters: Qt's line breaker takes time quadratic in the
// length of a run it has to break anywhere (a 1 MB line took minutes).
inline constexpr int kLongRun = 1'000;
// Blocks inside tables and frames are cut to this length: a table is shown
// whole, so only its cells' lengths bound it.
inline constexpr int kFramedBlockCharacters = 20'000;

// The zero-width space put into long runs as a break opportunity.
inline constexpr char16_t kInsertedBreak = 0x200B;

// The document of outside HTML, plain text or Markdown, prepared to be shown
// (see prepareOutsideText). The font is the one relative sizes refer to.
std::unique_ptr<InertTextDocument> outsideHtml(const QString &html, const QFont &font);
std::unique_ptr<InertTextDocument> outsidePlainText(const QString &text, const QFont &font);
std::unique_ptr<InertTextDocument> outsideMarkdown(const QString &markdown, QTextDocument::MarkdownFeatures features,
                                                   const QFont &font);

// What every outside document goes through before a layout sees it: images
// become placeholders, long runs get break opportunities, framed blocks are
// cut to kFramedBlockCharacters.
void prepareOutsideText(QTextDocument &document);

// Each image of the document becomes a placeholder object holding its
// alternative text (else its title); nothing of its source is kept. Returns
// how many there were.
int replaceImagesWithPlaceholders(QTextDocument &document);
// Puts kInsertedBreak after every few graphemes of each run longer than
// kLongRun characters.
void breakLongRuns(QTextDocument &document);
// Whether the text holds a run longer than kLongRun without a break
// opportunity.
bool hasLongRun(QStringView text);
// The text without the breaks breakLongRuns put in (for copies).
QString withoutInsertedBreaks(QString text);

// At most the first `most` UTF-16 units of the text, never half a
// surrogate pair.
QString leftWholeCharacters(const QString &text, qsizetype most);

// An outside text on one line of a width, cut with an ellipsis. Only what
// the width can show is measured (measuring a megabyte takes a second).
QString elidedLine(const QFontMetrics &metrics, const QString &text, int width);

} // namespace folvia::ui
