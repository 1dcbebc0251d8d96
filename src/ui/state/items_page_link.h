// SPDX-License-Identifier: MIT
#pragma once

#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>
#include <utility>

namespace folvia::ai {
class ColumnSet;
}

namespace folvia::ui {

// What the floating editor shows of the cell it opens for.
struct EditorCellContext {
    // "No Title" when the row has none.
    QString itemTitle;
    // The author ("Unknown" when none), a blank and the year.
    QString authorYear;
    QString columnDisplayName;
    // The cell's box in the page's coordinates.
    QRect cellBox;
};

// A cell by item key and column name; none when no cell is meant.
using PageCell = std::optional<std::pair<QString, QString>>;

// What the authoring screens ask of the items page they work for; the page
// implements it. Every call reads the page as it is at that moment, so
// nothing goes stale when another collection is shown.
class ItemsPageLink {
public:
    virtual ~ItemsPageLink() = default;

    // The page: the AI-column panel lies over it, and what the screens start
    // is tied to it.
    virtual QWidget *pageWidget() = 0;
    // The collection in view.
    virtual std::optional<QString> collectionKey() const = 0;
    // The column set of the collection in view, while it can be changed.
    virtual ai::ColumnSet *editableColumnSet() const = 0;
    // The item keys of all rows the page shows (not only the searched ones).
    virtual QStringList itemKeys() const = 0;
    // Marks or unmarks one column's cells of these items, in one step.
    virtual void setCellsProcessing(const QStringList &itemKeys, const QString &columnName, bool processing) = 0;
    // Some cell of the page is being filled.
    virtual bool cellsBeingFilled() const = 0;
    // A cell's text typed or answered for the collection in view.
    virtual void saveCellEdit(const QString &itemKey, const QString &columnName, const QString &text) = 0;
    // Stores a cell's edited text and waits for the write; false when it
    // failed (the failure has been shown).
    virtual QCoro::Task<bool> storeCellEdit(QString itemKey, QString columnName, QString text) = 0;
    // The cell as the page shows it now; none when it is not drawn.
    virtual std::optional<EditorCellContext> editorCell(const QString &itemKey, const QString &columnName) const = 0;
    // Marks the cell whose floating editor is open (none: no editor).
    virtual void setEditorCell(const PageCell &cell) = 0;
    // Marks the cell whose prompt palette is open (none: no palette).
    virtual void setPaletteCell(const PageCell &cell) = 0;
    // Scrolls the table to its far right, where a new column appears.
    virtual void scrollTableBy() = 0;
    // The page's AI-column panel went away by itself.
    virtual void aiPanelClosed() = 0;
    // Opens the settings dialog at a tab.
    virtual void showSettingsDialog(int tab) = 0;

protected:
    ItemsPageLink() = default;
    ItemsPageLink(const ItemsPageLink &) = default;
    ItemsPageLink &operator=(const ItemsPageLink &) = default;
};

// The link to a page as the screens and runs that may outlive it keep it:
// empty once the page is gone.
class PageLinkRef {
public:
    PageLinkRef() = default;
    explicit PageLinkRef(ItemsPageLink &link) : m_page(link.pageWidget()), m_link(&link) {}

    // The page's link, or null once the page is gone.
    ItemsPageLink *get() const { return m_page ? m_link : nullptr; }
    ItemsPageLink *operator->() const { return get(); }
    explicit operator bool() const { return !m_page.isNull(); }
    QWidget *page() const { return m_page; }

private:
    QPointer<QWidget> m_page;
    ItemsPageLink *m_link = nullptr;
};

} // namespace folvia::ui
