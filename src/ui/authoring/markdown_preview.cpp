// SPDX-License-Identifier: MIT
#include "markdown_preview.h"

#include <ui/controls/control_style.h>
#include <ui/theme/color_keys.h>
#include <ui/theme/fonts.h>
#include <ui/theme/palette.h>

#include <QMouseEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

namespace folvia::ui {

// Shows Markdown as a passive, transparent text view. setMarkdownText turns new text into a
// document, has styleBlocks colour it, and only then hands it over for display; a repeat with the
// same text and size stops early. The view takes no focus, selection or context menu, so a mouse
// press has one effect, the stored callback.
MarkdownPreview::MarkdownPreview(QWidget *parent) : BoundedTextBrowser(parent)
{
    setObjectName(QStringLiteral("floatingEditorPreview"));
    setTextInteractionFlags(Qt::NoTextInteraction);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setContextMenuPolicy(Qt::NoContextMenu);
}

void MarkdownPreview::setMarkdownText(const QString &text, double textSize)
{
    // Rendering a long text again for an unrelated refresh is what makes a
    // large cell feel slow.
    if (m_shown && text == m_shownText && textSize == m_shownSize)
        return;
    m_shown = true;
    m_shownText = text;
    m_shownSize = textSize;
    // The cast drops the fraction, so 13.8 gives a 13 font, yet the comparison above uses the full
    // value and renders again for 13.8 after 13.
    const QFont base = appFont(static_cast<int>(textSize));
    setFont(base);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Text, paletteColor(color_key::markdownText));
    // With the background fills switched off in the constructor, this lets whatever lies behind
    // the view show through.
    palette.setColor(QPalette::Base, Qt::transparent);
    setPalette(palette);
    std::unique_ptr<InertTextDocument> doc = outsideMarkdown(
        text, QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub | QTextDocument::MarkdownNoHTML),
        base);
    styleBlocks(*doc, textSize);
    showOutsideDocument(std::move(doc));
}

// Walks the blocks once and gives each at most one whole-block style: heading first, then code,
// then quote. List markers are coloured in addition, and inline code is coloured where no block
// style applied.
void MarkdownPreview::styleBlocks(QTextDocument &document, double textSize)
{
    const QColor heading = paletteColor(color_key::markdownHeadingText);
    const QColor code = paletteColor(color_key::markdownCodeText);
    const QColor codeBackground = paletteColor(color_key::markdownCodeBackground);
    const QColor quote = paletteColor(color_key::markdownBlockquoteText);
    const QColor bullet = paletteColor(color_key::markdownListBulletText);
    QTextCursor cursor(&document);
    // Grouping the changes makes the document handle them as one edit instead of one for each
    // block and span.
    cursor.beginEditBlock();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QTextBlockFormat format = block.blockFormat();
        const int level = format.headingLevel();
        QTextCharFormat change;
        bool changed = false;
        if (level >= 1 && level <= 3) {
            change.setForeground(heading);
            change.setFontWeight(QFont::Bold);
            // With a text size of 14, levels 1, 2 and 3 come out at 20, 18 and 16. Deeper levels
            // do not enter this branch.
            QFont font = appFont(static_cast<int>(textSize) + 2 * (4 - level), 700);
            // Copies just the properties set on this font, so others, such as italics inside a
            // heading, survive the merge.
            change.setFont(font, QTextCharFormat::FontPropertiesSpecifiedOnly);
            changed = true;
        } else if (format.hasProperty(QTextFormat::BlockCodeFence) || format.nonBreakableLines()) {
            change.setForeground(code);
            change.setBackground(codeBackground);
            changed = true;
        } else if (format.property(QTextFormat::BlockQuoteLevel).toInt() > 0) {
            change.setForeground(quote);
            change.setFontItalic(true);
            changed = true;
        }
        if (changed) {
            cursor.setPosition(block.position());
            // A block's length counts its closing separator, so one is taken off: a block at 10
            // with length 6 is selected from 10 to 15, its five characters.
            cursor.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
            cursor.mergeCharFormat(change);
        }
        if (block.textList()) {
            // The list marker is drawn in the block's own character format.
            cursor.setPosition(block.position());
            // setBlockCharFormat replaces the whole format, so it starts from the current one and
            // changes the colour alone.
            QTextCharFormat marker = block.charFormat();
            marker.setForeground(bullet);
            cursor.setBlockCharFormat(marker);
        }
        // Inline code spans keep the paragraph's block but a fixed-pitch font.
        if (!changed) {
            // Skipped for blocks styled above, so code inside a heading or quote keeps that
            // block's colours.
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                if (!fragment.isValid() || !fragment.charFormat().fontFixedPitch())
                    continue;
                QTextCharFormat span;
                span.setForeground(code);
                span.setBackground(codeBackground);
                cursor.setPosition(fragment.position());
                cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
                cursor.mergeCharFormat(span);
            }
        }
    }
    cursor.endEditBlock();
}

void MarkdownPreview::mousePressEvent(QMouseEvent *event)
{
    // The base class is not called, so its own press handling does not run, and accepting the
    // event keeps it from going on to the parent widget.
    event->accept();
    if (m_onPressed)
        m_onPressed();
}

} // namespace folvia::ui
