// SPDX-License-Identifier: MIT
#pragma once

#include <ui/controls/index_badge.h>
#include <ui/controls/inline_markdown.h>

#include <zotero/item_store.h>

#include <QCache>
#include <QStyledItemDelegate>

#include <functional>
#include <optional>
#include <vector>

namespace folvia::storage {
struct ItemRow;
}

namespace folvia::ui {

class ItemsPageSurroundings;

class ItemsTableModel;
class ItemsTableState;
class ShimmerClock;
struct CellRef;

// Paints every cell of the items table: the title, inline-Markdown texts
// (Author and custom cells, shown inert), the Sources chips, the
// placeholder of a cell being filled and, on the hovered custom cell, its
// highlight and magic button. Text layouts are cached by text, width and
// lines, and a text is laid out only as far as the cell can show it, so a
// 1 MB answer costs what a screenful does. It also takes the clicks on the
// cells (a custom cell, its magic button, a source icon) and shows the
// tooltips of the source icons and of the index marker.
class ItemCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kHorizontalPadding = 10;
    static constexpr int kMagicButtonSize = 22;

    ItemCellDelegate(const ItemsTableModel &model, const ItemsTableState &state, const ShimmerClock &clock,
                     QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    static bool isSourcesCell(const QModelIndex &index);

    // Where a cell's magic button sits.
    static QRect magicButtonRect(const QRect &cell);
    // The longest part of a text a cell of that many lines can show.
    static QString shownPart(const QString &text, int lines);
    // The layout of a cell's text, made once per text, width and lines.
    const InlineMarkdownLayout &layoutFor(const QString &text, const QFont &font, int width, int lines,
                                          bool plain) const;
    void clearCache() const { m_layouts.clear(); }

    // One source icon of a Sources cell.
    struct SourceEntry {
        zotero::AnnotationType kind;
        QRect rect;
        bool enabled;
        QString glyph;
        QString toolTip;
        QRgb colour;
    };
    // The row's source icons in a cell's rectangle, in the order abstract,
    // notes, highlights, PDF.
    static std::vector<SourceEntry> sourceEntries(const storage::ItemRow &item, const QRect &cell, int inset);
    // Where the index marker sits in a title cell.
    static QRect badgeRect(const QRect &cell, int inset);
    // Whether any of the row's source flags is "true".
    static bool hasSources(const storage::ItemRow &item);
    // Where the index markers come from; none: no marker, only its space.
    void setIndexBadges(const ItemsPageSurroundings *surroundings) { m_badges = surroundings; }
    // The row whose Sources cell the pointer is over: its icons show their colours.
    void setHoveredSources(const QString &itemKey) { m_hoveredSources = itemKey; }
    // The cell the keys act on (rows and columns of the views), -1 for none:
    // its row is tinted and the cell ringed. False when nothing changed.
    bool setKeyboardCell(int row, int column);

signals:
    // A click on a custom cell, off its magic button.
    void cellClicked(const QString &itemKey, const QString &columnName);
    // A secondary click on a custom cell, or a click on its magic button.
    void paletteRequested(const QString &itemKey, const QString &columnName, QPoint globalPos);
    // A click on a source icon of a Sources cell (enabled or not).
    void sourceClicked(const QString &itemKey, zotero::AnnotationType kind);

private:
    void paintText(QPainter &painter, const QRect &box, const QString &text, const QFont &font, int lines,
                   const QColor &colour, bool plain) const;
    void paintSources(QPainter &painter, const QRect &box, const QModelIndex &index) const;
    void paintPlaceholder(QPainter &painter, const QRect &box, int rowHeight, bool compact) const;
    void paintMagicButton(QPainter &painter, const QRect &cell) const;

    const ItemsTableModel *m_model;
    const ItemsTableState *m_state;
    const ShimmerClock *m_clock;
    mutable QCache<QString, InlineMarkdownLayout> m_layouts;
    const ItemsPageSurroundings *m_badges = nullptr;
    QString m_hoveredSources;
    int m_keyboardRow = -1;
    int m_keyboardColumn = -1;
};

} // namespace folvia::ui
