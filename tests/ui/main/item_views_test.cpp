// SPDX-License-Identifier: MIT
#include "item_views_fixture.h"

#include "../controls/renderer_checks.h"

#include <fakes/fake_http_server.h>
#include <fakes/file_open_watch.h>

#include <ui/controls/glass_panel.h>
#include <ui/controls/icon_button.h>
#include <ui/controls/themed_button.h>
#include <ui/item_views/inert_text_browser.h>
#include <ui/item_views/item_content_views.h>
#include <ui/item_views/item_view_content.h>
#include <ui/overlay/overlay_dialog.h>

#include <platform/debug_log.h>

#include <QAbstractButton>
#include <QClipboard>
#include <QDesktopServices>
#include <QLabel>
#include <QLocale>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace folvia::ui {
namespace {

using test::run;
using test::waitUntil;
using test::ui::ItemViewsEnv;
using zotero::AnnotationType;

QString shownText(ItemContentView *view)
{
    for (auto *browser : view->findChildren<InertTextBrowser *>())
        if (!browser->toPlainText().isEmpty())
            return browser->toPlainText();
    return QString();
}

template <typename View> View *viewOf(ItemViewDialog *dialog, AnnotationType kind)
{
    for (const ItemViewTab &tab : dialog->tabs())
        if (tab.kind == kind)
            return qobject_cast<View *>(tab.view);
    return nullptr;
}

constexpr const char *kSchemes[] = {"http", "https", "file", "javascript"};

// Stands in for the platform's opener of every scheme a note could name.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void handle(const QUrl &url) { urls.append(url); }
};

bool settled(ItemContentView *view)
{
    return view && (view->phase() == ItemContentView::Phase::shown || view->phase() == ItemContentView::Phase::empty);
}

// Every icon of the Sources cell opens the dialog on its own tab, and each
// tab shows what the index holds for the item.
TEST(ItemViews, EachSourceIconOpensItsTabWithTheStoredContent)
{
    ItemViewsEnv rig;
    ItemsTable &page = rig.openPage();
    ASSERT_NE(rig.rowOf(test::ui::kPaper), nullptr);
    const auto icons = rig.sourceIcons(test::ui::kPaper);
    ASSERT_EQ(icons.size(), 4u);
    EXPECT_EQ(icons[3].toolTip, QStringLiteral("View PDF Content"));
    EXPECT_TRUE(icons[3].enabled);

    const AnnotationType kinds[] = {AnnotationType::abstract, AnnotationType::note, AnnotationType::annotation,
                                    AnnotationType::pdfContent};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        ItemViewDialog *dialog = rig.tap(test::ui::kPaper, kinds[i]);
        ASSERT_NE(dialog, nullptr);
        ASSERT_EQ(dialog->tabs().size(), 4);
        EXPECT_EQ(dialog->currentTab(), i);
        ASSERT_NE(dialog->segments(), nullptr);
        EXPECT_EQ(dialog->segments()->current(), i);
        EXPECT_EQ(dialog->closeButton(), nullptr);
        // 800 wide, or what the window's visible part leaves.
        EXPECT_EQ(dialog->panel()->width(),
                  std::min(ItemViewDialog::kWidth, dialog->visibleArea().width() - 2 * OverlayDialog::kEdgeMargin));
        // Several tabs: "author, year" even without a year.
        ASSERT_NE(dialog->subtitleLabel(), nullptr);
        EXPECT_EQ(dialog->subtitleLabel()->text(), QStringLiteral("Vaswani, A., "));
        ItemContentView *view = dialog->tabs()[i].view;
        ASSERT_TRUE(waitUntil([view] { return settled(view); }));
        EXPECT_EQ(view->phase(), ItemContentView::Phase::shown);
        rig.closeDialog();
    }

    ItemViewDialog *dialog = rig.tap(test::ui::kPaper, AnnotationType::abstract);
    ASSERT_NE(dialog, nullptr);
    // Choosing segments moves the content along.
    for (int i = 0; i < 4; ++i) {
        QTest::mouseClick(dialog->segments()->segment(i), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return settled(dialog->tabs()[i].view); }));
        EXPECT_EQ(dialog->currentTab(), i);
    }
    EXPECT_EQ(shownText(viewOf<AbstractView>(dialog, AnnotationType::abstract)),
              QStringLiteral("The dominant sequence transduction models are based on complex recurrent networks."));

    auto *notes = viewOf<NotesView>(dialog, AnnotationType::note);
    ASSERT_EQ(notes->noteBrowsers().size(), 2);
    EXPECT_TRUE(notes->noteBrowsers()[0]->toPlainText().contains(QStringLiteral("The encoder stacks six layers.")));
    EXPECT_TRUE(notes->noteBrowsers()[1]->toPlainText().contains(QStringLiteral("ConvS2S")));

    // Highlights: grouped by page label in page order, plain text shown as typed.
    const QString highlights = shownText(viewOf<HighlightsView>(dialog, AnnotationType::annotation));
    EXPECT_TRUE(highlights.contains(QStringLiteral("Results are significant at p<0.05 and x>y")));
    EXPECT_TRUE(highlights.contains(QStringLiteral("Check the <b> table")));
    EXPECT_TRUE(highlights.contains(QStringLiteral("method")));
    EXPECT_TRUE(highlights.contains(QStringLiteral("stats")));
    EXPECT_FALSE(highlights.contains(QStringLiteral("\"type\"")));
    EXPECT_FALSE(highlights.contains(QStringLiteral("Page \n")));
    const qsizetype iv = highlights.indexOf(QStringLiteral("Page iv"));
    const qsizetype two = highlights.indexOf(QStringLiteral("Page 2"));
    const qsizetype ten = highlights.indexOf(QStringLiteral("Page 10"));
    const qsizetype unlabelled = highlights.indexOf(QStringLiteral("A highlight without a page"));
    ASSERT_GE(iv, 0);
    ASSERT_GE(unlabelled, 0);
    EXPECT_LT(two, ten);
    // Labels that are no number sort as page 0, before page 2.
    EXPECT_LT(iv, two);
    EXPECT_LT(unlabelled, two);
    EXPECT_EQ(highlights.count(QStringLiteral("Page ")), 3);

    // The two PDFs of one file title: one card, the later one's key, with text.
    auto *pdf = viewOf<PdfContentView>(dialog, AnnotationType::pdfContent);
    ASSERT_EQ(pdf->cards().size(), 1);
    PdfFileCard *card = pdf->cards().front();
    EXPECT_EQ(card->filename(), QStringLiteral("Vaswani et al. - 2017.pdf"));
    EXPECT_EQ(card->itemKey(), test::ui::kPdfCopy);
    EXPECT_TRUE(card->hasExtractedText());
    QTest::mouseClick(card, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !rig.opened.isEmpty(); }));
    EXPECT_EQ(rig.opened.front(), QUrl(QStringLiteral("zotero://open-pdf/library/items/PDFATT02")));
    rig.closeDialog();
    EXPECT_EQ(page.shownView(), QStringLiteral("table"));
}

TEST(ItemViews, SingleTabsUnavailablePdfsAndMissingItems)
{
    ItemViewsEnv rig;
    rig.openPage();

    // Notes alone: one icon, no segments, a close button, "author year".
    ASSERT_EQ(rig.sourceIcons(test::ui::kNotesOnly).size(), 1u);
    ItemViewDialog *dialog = rig.tap(test::ui::kNotesOnly, AnnotationType::note);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->tabs().size(), 1);
    EXPECT_EQ(dialog->segments(), nullptr);
    ASSERT_NE(dialog->closeButton(), nullptr);
    EXPECT_EQ(dialog->subtitleLabel()->text(), QStringLiteral("Lovelace 1843"));
    QTest::mouseClick(dialog->closeButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return rig.dialog() == nullptr; }));

    // A PDF without text: a faded icon that still opens the PDF tab, empty.
    const auto icons = rig.sourceIcons(test::ui::kEmptyPdf);
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_FALSE(icons[0].enabled);
    EXPECT_EQ(rig.rowOf(test::ui::kEmptyPdf)->hasPdfContent, QStringLiteral("unavailable"));
    dialog = rig.tap(test::ui::kEmptyPdf, AnnotationType::pdfContent);
    ASSERT_NE(dialog, nullptr);
    ItemContentView *view = dialog->tabs().front().view;
    ASSERT_TRUE(waitUntil([view] { return settled(view); }));
    EXPECT_EQ(view->phase(), ItemContentView::Phase::empty);
    auto *empty = view->findChild<QLabel *>(QStringLiteral("itemViewEmpty"));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->text(), QStringLiteral("No PDF available. Make sure the PDF is in your Zotero library."));
    rig.closeDialog();

    // An item without a row: nothing opens, nothing breaks.
    ItemViewServices services{rig.env.lib.db, [] { return std::optional<QString>(); }, {}};
    platform::DebugLogCapture log;
    run(showItemViewDialog(rig.page.get(), services, QStringLiteral("NOSUCHKEY"), AnnotationType::note));
    EXPECT_EQ(rig.dialog(), nullptr);
    EXPECT_TRUE(log.contains(QStringLiteral("Item not found in DB: NOSUCHKEY")));
}

// In a window of 800×600 the dialog lies inside it: the tab's content gets
// the height below the header and scrolls to its end; Escape closes it and
// the focus goes back to the table.
TEST(ItemViews, TheDialogFitsASmallWindowAndEscapeClosesIt)
{
    ItemViewsEnv rig;
    rig.openPage();
    rig.page->resize(800, 600);
    test::processEvents();
    ItemViewDialog *dialog = rig.tap(test::ui::kPaper, AnnotationType::pdfContent);
    ASSERT_NE(dialog, nullptr);
    ItemContentView *view = dialog->tabs()[dialog->currentTab()].view;
    ASSERT_TRUE(waitUntil([view] { return settled(view); }));
    test::processEvents();
    const QRect area = dialog->visibleArea();
    EXPECT_TRUE(area.contains(dialog->panel()->geometry()))
        << dialog->panel()->geometry().bottom() << " past " << area.bottom();
    EXPECT_FALSE(dialog->panelScrollBar()->isVisible());
    QTest::keyClick(dialog, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return rig.dialog() == nullptr; }));
    // The click on the source icon gave the table the focus; it has it again.
    EXPECT_EQ(rig.page->focusWidget(), rig.page->mainView());
}

// A note from a shared library cannot make the program fetch anything or
// follow a link: the loopback server it names never hears from us.
TEST(ItemViews, NoteHtmlLoadsNothingAndFollowsNoLink)
{
    test::FakeHttpServer server;
    const QString base = server.baseUrl().toString();
    ItemViewsEnv rig;
    const QString html = QStringLiteral("<p>Before <img src=\"%1/pixel.png\"> after</p>"
                                        "<link rel=\"stylesheet\" href=\"%1/style.css\">"
                                        "<script>fetch('%1/script')</script>"
                                        "<p><a href=\"javascript:fetch('%1/js')\">js link</a> "
                                        "<a href=\"file:///etc/passwd\">file link</a> "
                                        "<a href=\"%1/page\">web link</a></p>"
                                        "<p style=\"background-image: url(%1/bg.png)\">styled</p>")
                             .arg(base);
    run(rig.env.lib.db.upsertNote({QStringLiteral("NOTEEVIL"), test::ui::kNotesOnly, html}));
    rig.openPage();

    UrlCatcher catcher;
    struct Handlers {
        explicit Handlers(UrlCatcher &c)
        {
            for (const char *scheme : kSchemes)
                QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &c, "handle");
        }
        ~Handlers()
        {
            for (const char *scheme : kSchemes)
                QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        }
    } handlers(catcher);

    ItemViewDialog *dialog = rig.tap(test::ui::kNotesOnly, AnnotationType::note);
    ASSERT_NE(dialog, nullptr);
    auto *notes = qobject_cast<NotesView *>(dialog->tabs().front().view);
    ASSERT_TRUE(waitUntil([notes] { return settled(notes); }));
    ASSERT_EQ(notes->noteBrowsers().size(), 2);
    InertTextBrowser *browser = notes->noteBrowsers()[1];
    const QString text = browser->toPlainText();
    EXPECT_TRUE(text.contains(QStringLiteral("styled")));
    EXPECT_TRUE(text.contains(QStringLiteral("Before")));
    EXPECT_TRUE(text.contains(QStringLiteral("web link"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("fetch(")));

    // Click every link.
    for (const QString &label : {QStringLiteral("js link"), QStringLiteral("file link"), QStringLiteral("web link")}) {
        const QTextCursor found = browser->document()->find(label);
        ASSERT_FALSE(found.isNull());
        QTextCursor middle(browser->document());
        middle.setPosition(found.selectionStart() + 2);
        const QPoint at = browser->cursorRect(middle).center();
        QTest::mouseClick(browser->viewport(), Qt::LeftButton, {}, at);
    }
    browser->grab();
    for (int round = 0; round < 5; ++round)
        run(rig.env.lib.db.withRetry([](platform::sqlite::Connection &c) { return c.query("SELECT 1"); }));
    EXPECT_TRUE(catcher.urls.isEmpty());
    EXPECT_TRUE(rig.opened.isEmpty());
    EXPECT_TRUE(server.requests().empty());
}

// An item of the reading list with an abstract, one child note and one
// highlight on a PDF of it.
void storeItem(ItemViewsEnv &rig, const QString &key, const QString &abstract, const QString &noteHtml,
               const QString &highlight)
{
    auto record = [&](QString itemKey, QString parent, QString type, QString contentType) {
        storage::ItemRecord r;
        r.itemKey = std::move(itemKey);
        r.collections = parent.isEmpty() ? QStringLiteral("[\"%1\"]").arg(test::ui::kReadingList) : QString();
        r.groupId = QString(QLatin1String(""));
        r.title = QStringLiteral("Outside text");
        r.itemType = std::move(type);
        r.contentType = std::move(contentType);
        r.parentItemKey = std::move(parent);
        if (r.parentItemKey.isEmpty())
            r.abstract = abstract;
        run(rig.env.lib.db.upsertItem(r));
    };
    record(key, {}, QStringLiteral("journalArticle"), {});
    record(key.left(4) + QStringLiteral("NOTE"), key, QStringLiteral("note"), {});
    run(rig.env.lib.db.upsertNote({key.left(4) + QStringLiteral("NOTE"), key, noteHtml}));
    record(key.left(4) + QStringLiteral("PDF1"), key, QStringLiteral("attachment"), QStringLiteral("application/pdf"));
    run(rig.env.lib.db.upsertHighlight({key.left(4) + QStringLiteral("ANN1"),
                                        key.left(4) + QStringLiteral("PDF1"),
                                        QStringLiteral("highlight"),
                                        highlight,
                                        {},
                                        QStringLiteral("#ffd400"),
                                        QStringLiteral("1"),
                                        {}}));
}

// The browser that shows a tab's text.
InertTextBrowser *textOf(ItemContentView *view)
{
    if (auto *abstract = qobject_cast<AbstractView *>(view))
        return abstract->browser();
    if (auto *notes = qobject_cast<NotesView *>(view))
        return notes->noteBrowsers().value(0);
    if (auto *highlights = qobject_cast<HighlightsView *>(view))
        return highlights->browser();
    return nullptr;
}

// Pictures in notes and abstracts, named every way a note can name one,
// are small placeholders with their alternative text: the picture file is
// never opened (not to learn its size either), the loopback server named as
// a source hears nothing, an embedded picture is not decoded, a declared
// size is not taken, and a source that never ends is not read.
TEST(ItemViews, PicturesInNotesAndAbstractsArePlaceholdersAndNothingIsRead)
{
    const test::RedPicture picture;
    test::FakeHttpServer server;
    const QString remote = server.url(QStringLiteral("/pixel.png")).toString();
    const QString html =
        QStringLiteral("<p>Figure <img src=\"%1\" alt=\"Figure 1\"> by path <img src=\"%2\"> stored "
                       "<img data-attachment-key=\"ABCD1234\" width=\"5184\" height=\"3456\"> remote "
                       "<img src=\"%3\" width=\"400\" height=\"400\"> embedded <img src=\"%4\"> endless "
                       "<img src=\"file:///dev/zero\"> <span style=\"background-image: url(%1)\">styled</span></p>"
                       "<table background=\"%1\"><tr><td>cell <img src=\"%1\" style=\"float: left\"></td></tr>"
                       "</table>")
            .arg(picture.fileUrl(), picture.path(), remote, picture.dataUrl());
    ItemViewsEnv rig;
    const QString key = QStringLiteral("PICS0001");
    storeItem(rig, key, html, html, QStringLiteral("A highlight"));
    rig.openPage();
    test::FileOpenWatch watch({picture.path()});
    ASSERT_TRUE(watch.isWatching());

    for (AnnotationType kind : {AnnotationType::abstract, AnnotationType::note}) {
        SCOPED_TRACE(static_cast<int>(kind));
        ItemViewDialog *dialog = rig.tap(key, kind);
        ASSERT_NE(dialog, nullptr);
        ItemContentView *view = dialog->tabs()[dialog->currentTab()].view;
        ASSERT_TRUE(waitUntil([view] { return settled(view); }));
        ASSERT_EQ(view->phase(), ItemContentView::Phase::shown);
        InertTextBrowser *browser = textOf(view);
        ASSERT_NE(browser, nullptr);
        const QImage painted = dialog->grab().toImage();
        test::processEvents();
        const QStringList placeholders = test::placeholderTexts(*browser->document());
        EXPECT_EQ(placeholders.size(), 7) << placeholders.join(u'|').toStdString();
        EXPECT_TRUE(placeholders.contains(QStringLiteral("Figure 1")));
        EXPECT_TRUE(browser->toPlainText().contains(QStringLiteral("styled")));
        // Two lines and a table of text, not a picture's height.
        EXPECT_LT(browser->document()->size().height(), test::RedPicture::kHeight / 3.0);
        EXPECT_EQ(test::redPixels(painted), 0);
        EXPECT_EQ(watch.touches(), 0) << watch.touchedFiles().join(u' ').toStdString();
        EXPECT_TRUE(server.requests().empty());
        // Every resource the document asks for gets an empty answer, never
        // a null one that would let Qt read the file itself.
        const QVariant answer = browser->loadResource(QTextDocument::ImageResource, QUrl(picture.fileUrl()));
        EXPECT_FALSE(answer.isNull());
        EXPECT_TRUE(answer.toByteArray().isEmpty());
        rig.closeDialog();
    }
    EXPECT_EQ(watch.touches(), 0);
}

// One long text does not hold up the window: an abstract, a note and a
// highlight of a quarter megabyte, mostly one unbroken line, show their
// first part, wrapped within the width, and a line that says so with a
// button for the rest, part by part. A copy holds the text as stored.
TEST(ItemViews, LongTextsShowAPartAtATimeAndTheRestOnRequest)
{
    const QString line = QString(250'000, u'x');
    ItemViewsEnv rig;
    const QString key = QStringLiteral("LONG0001");
    storeItem(rig, key, line + QStringLiteral(" end of abstract"),
              QStringLiteral("<p>") + line + QStringLiteral("</p><p>end of note</p>"),
              line + QStringLiteral(" end of highlight"));
    rig.openPage();

    // The characters the line under the part counts, as stored (none for
    // the highlight, whose page heading and boxes count too).
    const struct {
        AnnotationType kind;
        const char *end;
        qsizetype stored;
    } cases[] = {{AnnotationType::abstract, "end of abstract", line.size() + 16},
                 {AnnotationType::note, "end of note", line.size() + 12},
                 {AnnotationType::annotation, "end of highlight", -1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.end);
        ItemViewDialog *dialog = rig.tap(key, c.kind);
        ASSERT_NE(dialog, nullptr);
        ItemContentView *view = dialog->tabs()[dialog->currentTab()].view;
        ASSERT_TRUE(waitUntil([view] { return settled(view); }));
        InertTextBrowser *browser = textOf(view);
        ASSERT_NE(browser, nullptr);
        dialog->grab();
        EXPECT_LE(browser->shownCharacters(), BoundedTextBrowser::kPartCharacters);
        EXPECT_LE(browser->document()->characterCount(), BoundedTextBrowser::kPartCharacters + 2);
        EXPECT_LE(browser->document()->idealWidth(), browser->document()->textWidth() + 1);
        ASSERT_TRUE(browser->moreBar()->isVisible());
        const auto *count = browser->moreBar()->findChild<QLabel *>(QStringLiteral("showMoreLabel"));
        ASSERT_NE(count, nullptr);
        if (c.stored > 0) {
            EXPECT_TRUE(count->text().endsWith(QStringLiteral(" of %1 characters").arg(QLocale().toString(c.stored))))
                << count->text().toStdString();
        }
        EXPECT_TRUE(browser->moreBar()->geometry().intersects(browser->rect()));
        EXPECT_FALSE(browser->toPlainText().contains(QLatin1String(c.end)));
        // By pointer, then by keyboard.
        EXPECT_TRUE(browser->showMoreButton()->focusPolicy() & Qt::TabFocus);
        int presses = 0;
        while (browser->hasMore() && presses < 10) {
            const int before = browser->shownCharacters();
            if (presses == 0) {
                QTest::mouseClick(browser->showMoreButton(), Qt::LeftButton);
            } else {
                browser->showMoreButton()->setFocus(Qt::TabFocusReason);
                QTest::keyClick(browser->showMoreButton(), Qt::Key_Space);
            }
            ++presses;
            EXPECT_GT(browser->shownCharacters(), before);
            EXPECT_LE(browser->shownCharacters() - before, BoundedTextBrowser::kPartCharacters);
        }
        // A quarter megabyte and its break opportunities, in parts that end
        // before a highlight's box rather than in it.
        EXPECT_GE(presses, 2);
        EXPECT_LE(presses, 3);
        EXPECT_FALSE(browser->moreBar()->isVisible());
        const QString shown = withoutInsertedBreaks(browser->toPlainText());
        EXPECT_TRUE(shown.contains(QLatin1String(c.end)));
        EXPECT_EQ(shown.count(u'x'), line.size());
        if (c.kind == AnnotationType::note) {
            browser->setFocus();
            QTest::keyClick(browser, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(browser, Qt::Key_C, Qt::ControlModifier);
            const QString copied = QGuiApplication::clipboard()->text();
            EXPECT_FALSE(copied.contains(QChar(kInsertedBreak)));
            EXPECT_EQ(copied.count(u'x'), line.size());
        }
        rig.closeDialog();
    }
}

TEST(ItemViewContent, TagsColoursMarkupAndAddresses)
{
    const struct {
        const char *stored;
        QStringList chips;
    } tagCases[] = {
        {R"([{"tag":"x","type":1},{"tag":"y"}])", {QStringLiteral("x"), QStringLiteral("y")}},
        {R"(["{tag: plain}", " spaced "])", {QStringLiteral("plain"), QStringLiteral("spaced")}},
        {"not json", {}},
        {"", {}},
        {R"({"tag":"not a list"})", {}},
    };
    for (const auto &c : tagCases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(tagChips(QString::fromUtf8(c.stored)), c.chips);
    }
    platform::DebugLogCapture log;
    tagChips(QStringLiteral("[broken"));
    EXPECT_TRUE(log.contains(QStringLiteral("Error parsing tags: ")));

    EXPECT_EQ(highlightColor(QStringLiteral("#5fb236")), QColor(0x5f, 0xb2, 0x36));
    for (const std::optional<QString> &odd :
         {std::optional<QString>(), std::optional<QString>(QString()), std::optional<QString>(QStringLiteral("red")),
          std::optional<QString>(QStringLiteral("#12345g"))})
        EXPECT_EQ(highlightColor(odd), QColor(0xff, 0xd4, 0x00));

    EXPECT_TRUE(abstractHasMarkup(QStringLiteral("<jats:p>Background</jats:p>")));
    EXPECT_TRUE(abstractHasMarkup(QStringLiteral("H<sub>2</sub>O")));
    EXPECT_FALSE(abstractHasMarkup(QStringLiteral("p<0.05 and x>y")));

    const struct {
        const char *key;
        std::optional<QString> group;
        const char *address;
    } addressCases[] = {
        {"ABCD1234", std::nullopt, "zotero://open-pdf/library/items/ABCD1234"},
        {"ABCD1234", QStringLiteral("123456"), "zotero://open-pdf/groups/123456/items/ABCD1234"},
        {"ABCD/../x", std::nullopt, ""},
        {"ABCD1234?x=1", std::nullopt, ""},
        {"", std::nullopt, ""},
        {"ABCD1234", QStringLiteral("12a"), ""},
        {"ABCD1234", QStringLiteral("1/../2"), ""},
    };
    for (const auto &c : addressCases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(openPdfAddress(QString::fromLatin1(c.key), c.group).toString(), QString::fromLatin1(c.address));
    }
}

TEST(ItemViewContent, HighlightsGroupInOrderOfFirstAppearance)
{
    auto row = [](const char *label) {
        storage::HighlightRow r;
        r.annotationText = QString::fromLatin1(label);
        if (label)
            r.annotationPageLabel = QString::fromLatin1(label);
        return r;
    };
    std::vector<storage::HighlightRow> rows{row("2"), row(nullptr), row("2"), row(""), row("10")};
    const auto groups = groupHighlights(rows);
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].pageLabel, QStringLiteral("2"));
    EXPECT_EQ(groups[0].highlights.size(), 2u);
    EXPECT_EQ(groups[1].pageLabel, QString());
    EXPECT_EQ(groups[1].highlights.size(), 2u);
    EXPECT_EQ(groups[2].pageLabel, QStringLiteral("10"));
}

} // namespace
} // namespace folvia::ui

#include "item_views_test.moc"
