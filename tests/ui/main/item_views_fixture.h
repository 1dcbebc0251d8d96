// SPDX-License-Identifier: MIT
#pragma once

#include "../table/table_fixture.h"

#include <ui/item_views/item_view_dialog.h>
#include <ui/main/item_views_wiring.h>
#include <ui/table/item_cell_delegate.h>
#include <ui/table/items_proxy_model.h>
#include <ui/table/items_table_model.h>

#include <storage/index_writers.h>

#include <QTableView>
#include <QTest>

#include <memory>

namespace folvia::test::ui {

// Builds a small library and an items page on it for tests of the item dialog and the source
// icons. The constructor writes items, notes, PDF texts and highlights to the database and then
// fills the environment, so the data is in place before openPage() creates the widgets. openPage()
// must be called before the helpers below it, since they all read the page. tap() and
// closeDialog() then work through real mouse clicks, using the rectangles the cell delegate
// computes, and links the page asks to open are collected in a list.
inline const QString kPaper = QStringLiteral("PAPER001");
inline const QString kPdf = QStringLiteral("PDFATT01");
inline const QString kPdfCopy = QStringLiteral("PDFATT02");
inline const QString kNotesOnly = QStringLiteral("NOTES001");
// This is the key of the parent item; its attachment has the key EMPTYATT.
inline const QString kEmptyPdf = QStringLiteral("EMPTYPDF");

// A collection shaped like a real Zotero library: a journal article with an
// abstract, two child notes in Zotero's note HTML, two PDF attachments with
// the same file title (the later one with highlights on pages "10", "2",
// "iv" and one without a label), an item with a note alone and one whose PDF
// has no text.
struct ItemViewsEnv {
    ItemViewsEnv()
    {
        // Stores one row and derives its place from the arguments. Without a parent it is a
        // top-level item listed in the reading list; with one, its collections stay empty and it
        // is reached through the parent. For example, kPdf has parent kPaper and type
        // application/pdf, so it becomes an attachment with no collections.
        auto item = [&](QString key, QString title, QString author, QString year, QString abstract, QString parent = {},
                        QString contentType = {}) {
            storage::ItemRecord r;
            r.itemKey = std::move(key);
            r.collections = parent.isEmpty() ? QStringLiteral("[\"%1\"]").arg(kReadingList) : QString();
            r.groupId = QString(QLatin1String(""));
            r.title = std::move(title);
            r.author = std::move(author);
            r.year = std::move(year);
            r.itemType = contentType == QLatin1String("note") ? QStringLiteral("note")
                         : contentType.isEmpty()              ? QStringLiteral("journalArticle")
                                                              : QStringLiteral("attachment");
            // Cleared only after itemType is worked out, because "note" here is a signal for that
            // choice and not a content type to store.
            if (r.itemType == QLatin1String("note"))
                contentType.clear();
            r.contentType = contentType;
            r.abstract = std::move(abstract);
            r.parentItemKey = std::move(parent);
            run(env.lib.db.upsertItem(r));
        };
        const QString pdfType = QStringLiteral("application/pdf");
        // A child note is an item row of its own beside its notes_table row.
        auto note = [&](QString key, QString parent, QString html) {
            // Must come before the next statement: this call copies key and parent, while the next
            // one moves them away and leaves them unusable.
            item(key, QString(), {}, {}, {}, parent, QStringLiteral("note"));
            run(env.lib.db.upsertNote({std::move(key), std::move(parent), std::move(html)}));
        };
        item(kPaper, QStringLiteral("Attention Is All You Need"), QStringLiteral("Vaswani, A."), QString(),
             QStringLiteral("The dominant sequence transduction models are based on complex recurrent networks."));
        item(kPdf, QStringLiteral("Full Text PDF"), {}, {}, {}, kPaper, pdfType);
        item(kPdfCopy, QStringLiteral("Full Text PDF"), {}, {}, {}, kPaper, pdfType);
        // Both PDFs share a file name but hold different text, so a test can tell which one a view
        // has picked.
        run(env.lib.db.upsertPdfContent({kPdf, QStringLiteral("Vaswani et al. - 2017.pdf"), QStringLiteral("old")}));
        run(env.lib.db.upsertPdfContent(
            {kPdfCopy, QStringLiteral("Vaswani et al. - 2017.pdf"), QStringLiteral("Attention text")}));
        note(QStringLiteral("NOTE0001"), kPaper,
             QStringLiteral("<div data-schema-version=\"8\"><h1>Reading notes</h1>"
                            "<p>The <strong>encoder</strong> stacks six layers.</p>"
                            "<ul><li>multi-head attention</li></ul></div>"));
        note(QStringLiteral("NOTE0002"), kPaper, QStringLiteral("<p>Second note: compare with <em>ConvS2S</em>.</p>"));
        // Every highlight belongs to kPdfCopy, so kPdf has none.
        auto highlight = [&](QString key, QString text, QString comment, QString colour, QString label, QString tags) {
            run(env.lib.db.upsertHighlight({std::move(key), kPdfCopy, QStringLiteral("highlight"), std::move(text),
                                            std::move(comment), std::move(colour), std::move(label), std::move(tags)}));
        };
        // The text and comment hold characters that mean something in HTML; a view that inserted
        // them unescaped would lose or change them. The tags are a JSON list here, plain non-JSON
        // text in the next highlight and empty in the last two.
        highlight(QStringLiteral("ANN00001"), QStringLiteral("Results are significant at p<0.05 and x>y"),
                  QStringLiteral("Check the <b> table"), QStringLiteral("#5fb236"), QStringLiteral("10"),
                  QStringLiteral("[{\"tag\":\"method\",\"type\":1},{\"tag\":\"stats\"}]"));
        highlight(QStringLiteral("ANN00002"), QStringLiteral("Scaled dot-product attention"), {}, {},
                  QStringLiteral("2"), QStringLiteral("not json"));
        highlight(QStringLiteral("ANN00003"), QStringLiteral("Preface remark"), {}, QStringLiteral("#2ea8e5"),
                  QStringLiteral("iv"), {});
        highlight(QStringLiteral("ANN00004"), QStringLiteral("A highlight without a page"), {},
                  QStringLiteral("#ff6666"), QString(), {});
        item(kNotesOnly, QStringLiteral("Only notes"), QStringLiteral("Lovelace"), QStringLiteral("1843"), {});
        note(QStringLiteral("NOTE0003"), kNotesOnly, QStringLiteral("<p>A lone note</p>"));
        item(kEmptyPdf, QStringLiteral("Scanned book"), QStringLiteral("Anon"), QStringLiteral("1999"), {});
        // No PDF content is stored for this attachment, which is what makes its parent the item
        // with a PDF but no text.
        item(QStringLiteral("EMPTYATT"), QStringLiteral("Scan"), {}, {}, {}, kEmptyPdf, pdfType);
        run(env.lib.preferences.setBool(storage::prefs::kTextFullySynced.key(), true));
        env.lib.fill(nestedCollections());
    }

    // The items page wired as the main window wires it.
    folvia::ui::ItemsTable &openPage()
    {
        // Stands in for opening a browser: the address is recorded and true reports success. The
        // lambda keeps this, so the object must stay at its address once the page is open.
        wiring = std::make_unique<folvia::ui::ItemViewsWiring>(env.lib.state, [this](const QUrl &url) {
            opened.append(url);
            return true;
        });
        // The wiring has to exist first, since the page's constructor takes its surroundings;
        // attach() then needs the finished page.
        page = std::make_unique<folvia::ui::ItemsTable>(env.services(), &env.cells, nullptr,
                                                        wiring->surroundings(nullptr));
        wiring->attach(page.get());
        page->resize(1280, 760);
        page->show();
        env.select(kReadingList);
        // The results of both waits are dropped, so a timeout does not fail here and the page is
        // returned anyway; the test's own checks have to catch it.
        waitUntil([this] { return page->shownView() == QLatin1String("table"); });
        // PDF statuses are looked up after the rows are shown.
        waitUntil([this] { return rowOf(kPaper) && rowOf(kPaper)->hasPdfContent != QLatin1String("loading"); });
        return *page;
    }

    // Gives null for a key that is not among the model's rows. The pointer leads into the model's
    // own row, so fetch it again after the rows change.
    const storage::ItemRow *rowOf(const QString &key) const
    {
        const int row = page->model().rowOfItem(key);
        return row < 0 ? nullptr : &page->model().rowAt(row);
    }

    QRect cellRect(const QString &key, const QString &column) const { return page->cellRect(key, column); }

    // The source icons of a row's Sources cell.
    std::vector<folvia::ui::ItemCellDelegate::SourceEntry> sourceIcons(const QString &key) const
    {
        // The key must belong to a row in the model, as the result of rowOf() is used without a
        // null check.
        return folvia::ui::ItemCellDelegate::sourceEntries(*rowOf(key), cellRect(key, QStringLiteral("notes")),
                                                           page->state().rowMetrics().inset);
    }

    // Looks through the whole window and skips hidden dialogs, so one that is closed but not yet
    // deleted does not count as open.
    folvia::ui::ItemViewDialog *dialog() const
    {
        for (auto *d : page->window()->findChildren<folvia::ui::ItemViewDialog *>())
            if (d->isVisible())
                return d;
        return nullptr;
    }

    // Taps a source icon and waits for the dialog.
    folvia::ui::ItemViewDialog *tap(const QString &key, zotero::AnnotationType kind)
    {
        // When the row has no icon of this kind nothing is clicked, the wait runs out and the
        // result is null, unless a dialog was already open.
        for (const auto &icon : sourceIcons(key))
            if (icon.kind == kind)
                QTest::mouseClick(page->mainView()->viewport(), Qt::LeftButton, {}, icon.rect.center());
        waitUntil([this] { return dialog() != nullptr; });
        return dialog();
    }

    void closeDialog()
    {
        // Does nothing when no dialog is open, so it can be called at any time after openPage().
        if (auto *d = dialog()) {
            QTest::mouseClick(d, Qt::LeftButton, {}, QPoint(5, 5));
            waitUntil([this] { return dialog() == nullptr; });
        }
    }

    // Members are destroyed from the last to the first, so the page goes before the wiring and the
    // environment it was built from.
    TableEnv env;
    std::unique_ptr<folvia::ui::ItemViewsWiring> wiring;
    std::unique_ptr<folvia::ui::ItemsTable> page;
    QList<QUrl> opened;
};

} // namespace folvia::test::ui
