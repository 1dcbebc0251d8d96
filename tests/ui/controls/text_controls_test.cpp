// SPDX-License-Identifier: MIT
#include "ui_test_support.h"

#include <ui/controls/bounded_text_browser.h>
#include <ui/controls/control_style.h>
#include <ui/controls/indexing_progress_overlay.h>
#include <ui/controls/inline_markdown.h>
#include <ui/controls/inline_markdown_text.h>
#include <ui/controls/labeled_text_field.h>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTextTable>

#include <gtest/gtest.h>

using namespace folvia::ui;

namespace {

using Kind = InlineSpan::Kind;

// Checks text handling from the markdown parser up to finished widgets. Parser and progress
// strings are compared against tables of cases, where this helper keeps the plain spans short. The
// layout tests then look at how text is cut to lines, how long runs get breaks and how a document
// is split into parts that a browser shows one after another. The last tests build a field and a
// progress overlay, change them from code or by typing, and read back text, colours and geometry.
InlineSpan plain(const char16_t *t)
{
    return {Kind::plain, QString::fromUtf16(t), QString()};
}

// Input is UTF-16 so that a line separator such as U+2028 reaches the parser as written. Expected
// spans are listed in reading order, with a target only on links.
struct MarkdownCase {
    const char16_t *input;
    QList<InlineSpan> expected;
};

class InlineMarkdownParse : public ::testing::TestWithParam<MarkdownCase> {};

TEST_P(InlineMarkdownParse, Spans)
{
    EXPECT_EQ(parseInlineMarkdown(QString::fromUtf16(GetParam().input)), GetParam().expected);
}

// Unclosed marks stay as literal text, and a bold may not run across \n, \r or U+2028. Underscores
// count even inside a word, so snake_case_name gives three spans. With a longest match, the case
// with x and y would become a single bold span.
INSTANTIATE_TEST_SUITE_P(
    Cases, InlineMarkdownParse,
    ::testing::Values(
        MarkdownCase{u"a **bold** b", {plain(u"a "), {Kind::bold, QStringLiteral("bold"), {}}, plain(u" b")}},
        MarkdownCase{u"`code`", {{Kind::code, QStringLiteral("code"), {}}}},
        MarkdownCase{
            u"see [docs](http://x/y) now",
            {plain(u"see "), {Kind::link, QStringLiteral("docs"), QStringLiteral("http://x/y")}, plain(u" now")}},
        MarkdownCase{u"snake_case_name", {plain(u"snake"), {Kind::italic, QStringLiteral("case"), {}}, plain(u"name")}},
        MarkdownCase{u"** lone", {plain(u"** lone")}}, MarkdownCase{u"**a\nb**", {plain(u"**a\nb**")}},
        MarkdownCase{u"**a\rb**", {plain(u"**a\rb**")}}, MarkdownCase{u"**a\u2028b**", {plain(u"**a\u2028b**")}},
        MarkdownCase{u"****", {{Kind::bold, QString(), {}}}},
        // Bold is tried first, and each takes the shortest closing run.
        MarkdownCase{u"**x** and **y**",
                     {{Kind::bold, QStringLiteral("x"), {}}, plain(u" and "), {Kind::bold, QStringLiteral("y"), {}}}},
        MarkdownCase{u"[a](b", {plain(u"[a](b")}}));

TEST(InlineMarkdownText, CutsToMaxLinesWithEllipsis)
{
    const QFont font = appFont(13);
    const QString longText = QStringLiteral("**Bold** start and then a lot of words ").repeated(20);
    const InlineMarkdownLayout two(longText, font, 200, 2);
    EXPECT_EQ(two.lineCount(), 2);
    EXPECT_TRUE(two.isElided());
    EXPECT_TRUE(two.shownText().endsWith(QStringLiteral("…")));
    EXPECT_FALSE(two.shownText().contains(QStringLiteral("**")));

    const InlineMarkdownLayout fits(QStringLiteral("short `x`"), font, 200, 2);
    EXPECT_FALSE(fits.isElided());
    EXPECT_EQ(fits.shownText(), QStringLiteral("short x"));

    InlineMarkdownText widget(QStringLiteral("[docs](file:///etc/passwd)"), 1);
    widget.resize(200, 20);
    widget.show();
    // A link is only underlined text: clicking it does nothing and it offers no pointer.
    QTest::mouseClick(&widget, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(widget.currentLayout().shownText(), QStringLiteral("docs"));
    EXPECT_EQ(widget.cursor().shape(), Qt::ArrowCursor);
}

// Breaks go only into runs too long to wrap at a word, between graphemes
// (an emoji sequence or a letter with its accent stays whole), and every
// run of the result is short; copies drop them again.
TEST(OutsideText, BreaksLongRunsBetweenGraphemesOnly)
{
    const QString family = QString::fromUtf8("👩‍🔬");
    const QString accented = QStringLiteral("e\u0301");
    QString run;
    // Each round adds 5 + 2 + 3 = 10 UTF-16 units without a space: the emoji is two surrogate
    // pairs and a joiner, the accented letter is two units. So there are many places where a break
    // would be wrong.
    while (run.size() < 3 * kLongRun)
        run += family + accented + QStringLiteral("abc");
    // A run of exactly kLongRun is still allowed: this second block must come back unchanged.
    const QString words = QStringLiteral("short words stay as they are ") + QString(kLongRun, u'w');
    auto document = outsidePlainText(run + QStringLiteral("\n") + words, QFont());
    const QString first = document->begin().text();
    const QString second = document->begin().next().text();
    EXPECT_EQ(second, words);
    EXPECT_GT(first.count(QChar(kInsertedBreak)), 0);
    EXPECT_FALSE(hasLongRun(first));
    EXPECT_EQ(withoutInsertedBreaks(first), run);
    for (qsizetype at = first.indexOf(QChar(kInsertedBreak)); at >= 0;
         at = first.indexOf(QChar(kInsertedBreak), at + 1)) {
        // The test has to stop on a break at the very start, because at(at - 1) below would then
        // read outside the string.
        ASSERT_GT(at, 0);
        EXPECT_FALSE(first.at(at - 1).isHighSurrogate());
        EXPECT_NE(first.at(at - 1).unicode(), 0x200D); // never after a joiner
        if (at + 1 < first.size()) {
            EXPECT_NE(first.at(at + 1).unicode(), 0x0301); // never before an accent
            EXPECT_NE(first.at(at + 1).unicode(), 0x200D);
        }
    }
}

// A part never ends inside a table: before it when that leaves something,
// else after it; in a paragraph it ends at a space when there is one.
TEST(OutsideText, PartsEndOutsideTablesAndAtSpaces)
{
    QTextDocument document;
    QTextCursor cursor(&document);
    cursor.insertText(QString(50, u'a') + QStringLiteral(" ") + QString(49, u'b'));
    QTextTable *table = cursor.insertTable(1, 1);
    table->cellAt(0, 0).firstCursorPosition().insertText(QString(300, u'c'));
    // The cursor has to leave the cell first, otherwise the last text would be added to the
    // table's content.
    cursor = table->lastCursorPosition();
    cursor.movePosition(QTextCursor::NextBlock);
    cursor.insertText(QString(100, u'd'));
    // Both positions lie one step outside the table's content, so a part that ends at either of
    // them leaves the table whole.
    const int tableStart = table->firstPosition() - 1;
    const int tableEnd = table->lastPosition() + 1;

    // Position 80 falls among the b's, which fill 51 to 99, so the part goes back to just past the
    // space at 50.
    EXPECT_EQ(partEnd(document, 0, 80), 51); // after the space
    EXPECT_EQ(partEnd(document, 0, 150), tableStart);
    // No text comes before the table here, so the part takes it whole and grows longer than the 80
    // asked for. Ending at the table's start again would leave the caller stuck there.
    EXPECT_EQ(partEnd(document, tableStart, 80), tableEnd);
    EXPECT_EQ(partEnd(document, tableEnd, 40), tableEnd + 40);
    // characterCount includes the final paragraph mark that a Qt document has even when empty,
    // hence the minus 1.
    EXPECT_EQ(partEnd(document, tableEnd, 1000), document.characterCount() - 1);

    // Shown a part at a time, the parts add up to the whole.
    BoundedTextBrowser browser;
    auto shown = std::make_unique<InertTextDocument>();
    QTextCursor(shown.get()).insertFragment(QTextDocumentFragment(&document));
    browser.showOutsideDocument(std::move(shown), 80);
    EXPECT_TRUE(browser.hasMore());
    while (browser.hasMore())
        browser.showMore();
    EXPECT_EQ(browser.document()->toPlainText().remove(u'\n'), document.toPlainText().remove(u'\n'));
    EXPECT_EQ(browser.shownCharacters(), browser.totalCharacters());
}

TEST(LabeledTextField, OnChangedReportsUserEditsOnly)
{
    for (const int lines : {1, 3}) {
        SCOPED_TRACE(lines);
        TextController controller(QStringLiteral("start"));
        QStringList changes;
        LabeledTextField::Options options;
        options.maxLines = lines;
        options.onChanged = [&](const QString &text) { changes.append(text); };
        LabeledTextField field(controller, QStringLiteral("Name"), options);
        field.show();
        EXPECT_EQ(field.text(), QStringLiteral("start"));

        // setText on the controller is the program's own change: the editor follows, but onChanged
        // stays silent. Typing goes the other way, from the editor to both the controller and
        // onChanged.
        controller.setText(QStringLiteral("from code"));
        EXPECT_EQ(field.text(), QStringLiteral("from code"));
        EXPECT_TRUE(changes.isEmpty());

        field.editor()->setFocus();
        // lineEdit is null for the three-line field, so it tells which editor is in use. The caret
        // goes to the end because the typed mark must follow the text.
        if (field.lineEdit())
            field.lineEdit()->end(false);
        else
            field.plainTextEdit()->moveCursor(QTextCursor::End);
        QTest::keyClicks(field.editor(), QStringLiteral("!"));
        ASSERT_FALSE(changes.isEmpty());
        EXPECT_EQ(changes.last(), QStringLiteral("from code!"));
        EXPECT_EQ(controller.text(), QStringLiteral("from code!"));
    }
}

TEST(LabeledTextField, ErrorTextAndObscuredField)
{
    folvia::test::ScopedTheme theme(ThemeMode::light);
    TextController controller;
    LabeledTextField::Options options{};
    options.errorText = QStringLiteral("Invalid key");
    options.obscureText = true;
    options.maxLines = 6; // a masked field stays one line
    LabeledTextField field(controller, QStringLiteral("API Key"), options);
    field.show();
    ASSERT_NE(field.lineEdit(), nullptr);
    EXPECT_EQ(field.lineEdit()->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(field.errorLabel()->isVisible());
    EXPECT_EQ(field.errorLabel()->text(), QStringLiteral("Invalid key"));
    EXPECT_EQ(field.borderColor().rgb(), QColor::fromRgba(LabeledTextField::kErrorRed).rgb());

    const int withError = field.sizeHint().height();
    // nullopt removes the error as a whole: the label hides, the border returns to the theme's
    // colour and the size hint shrinks, so a layout can give the space back.
    field.setErrorText(std::nullopt);
    EXPECT_FALSE(field.errorLabel()->isVisible());
    EXPECT_EQ(field.borderColor(), paletteColor(u"floatingWindowBorder"));
    EXPECT_LT(field.sizeHint().height(), withError);
}

struct ProgressCase {
    qint64 processed;
    qint64 total;
    const char *text;
};

class IndexingProgressText : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(IndexingProgressText, OneDecimalAndPercent)
{
    EXPECT_EQ(indexingProgressText(GetParam().processed, GetParam().total), QString::fromLatin1(GetParam().text));
}

// Values are rounded to one decimal: 1 / 16 is 6.25 % and shows as 6.3. More processed than total
// is not capped, so 17 of 16 gives 106.3, and a total of zero or less gives 0.0 in place of a
// division.
INSTANTIATE_TEST_SUITE_P(Cases, IndexingProgressText,
                         ::testing::Values(ProgressCase{0, 0, "0.0%"}, ProgressCase{3, 8, "37.5%"},
                                           ProgressCase{1, 16, "6.3%"}, ProgressCase{17, 16, "106.3%"},
                                           ProgressCase{5, -1, "0.0%"}));

TEST(IndexingProgressOverlay, ShownOnlyWhileIndexingInTheCorner)
{
    QWidget area;
    area.resize(800, 600);
    area.show();
    IndexingProgressOverlay overlay(&area);
    EXPECT_FALSE(overlay.isVisible());
    overlay.setProgress(true, 3, 8);
    EXPECT_TRUE(overlay.isVisible());
    EXPECT_EQ(overlay.percentText(), QStringLiteral("37.5%"));
    EXPECT_EQ(overlay.width(), IndexingProgressOverlay::kWidth);
    // right() of a QRect is left + width - 1, so a margin of 16 puts the last column at 783 and
    // the last row at 583.
    EXPECT_EQ(overlay.geometry().right(), 800 - 16 - 1);
    EXPECT_EQ(overlay.geometry().bottom(), 600 - 16 - 1);
    // The parent's resize alone moves the overlay; it needs no new progress report to keep its
    // corner.
    area.resize(1000, 700);
    EXPECT_EQ(overlay.geometry().right(), 1000 - 16 - 1);
    overlay.setProgress(false, 8, 8);
    EXPECT_FALSE(overlay.isVisible());
    EXPECT_FALSE(overlay.isSweeping());
}

} // namespace
