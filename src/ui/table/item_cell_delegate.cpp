// SPDX-License-Identifier: MIT
#include <ui/table/item_cell_delegate.h>

#include <ui/table/items_page_surroundings.h>

#include <ui/table/items_table_model.h>
#include <ui/table/items_table_state.h>
#include <ui/table/shimmer_clock.h>
#include <ui/table/table_style.h>

#include <ui/controls/inline_markdown.h>
#include <ui/controls/plain_tooltip.h>
#include <ui/theme/color_keys.h>
#include <ui/theme/fonts.h>
#include <ui/theme/palette.h>

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

namespace folvia::ui {

namespace {

using namespace table_style;

// The palette is asked on each call, so a changed palette shows at the next paint.
QColor tableColor(QStringView key, QRgb fallback = kThemeColorFallback)
{
    return currentPalette().color(key, QColor::fromRgba(fallback));
}

// Characters laid out per line at most: far more than any cell width holds.
constexpr int kCharsPerLine = 400;

} // namespace

// The model, state and clock are not owned and must outlive the delegate. Each cached layout is
// inserted at cost 1, so the cache holds at most 600 of them.
ItemCellDelegate::ItemCellDelegate(const ItemsTableModel &model, const ItemsTableState &state,
                                   const ShimmerClock &clock, QObject *parent)
    : QStyledItemDelegate(parent), m_model(&model), m_state(&state), m_clock(&clock), m_layouts(600)
{
}

QSize ItemCellDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // Rows have the fixed height of the view mode; contents are never measured.
    return QSize(option.rect.width(), m_state->rowMetrics().height);
}

// The key alone does not decide: a custom column is refused even if its key is "notes".
bool ItemCellDelegate::isSourcesCell(const QModelIndex &index)
{
    return index.isValid() && !index.data(ItemsTableModel::IsCustomRole).toBool() &&
           index.data(ItemsTableModel::ColumnKeyRole).toString() == QLatin1String("notes");
}

namespace {

bool isTitleCell(const QModelIndex &index)
{
    return index.isValid() && !index.data(ItemsTableModel::IsCustomRole).toBool() &&
           index.data(ItemsTableModel::ColumnKeyRole).toString() == QLatin1String("title");
}

} // namespace

// Acts on the release of a button; a press returns false and is left to the view. Returning true
// marks the event as handled, which is also the answer for a release in a custom cell that emits
// nothing, such as one of the middle button.
bool ItemCellDelegate::editorEvent(QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option,
                                   const QModelIndex &index)
{
    const bool ours = isSourcesCell(index) || (index.isValid() && index.data(ItemsTableModel::IsCustomRole).toBool());
    // The click before a double click has acted already.
    if (event->type() == QEvent::MouseButtonDblClick)
        return ours;
    if (event->type() != QEvent::MouseButtonRelease || !ours)
        return false;
    const auto *mouse = static_cast<QMouseEvent *>(event);
    const QPoint pos = mouse->position().toPoint();
    const QString itemKey = index.data(ItemsTableModel::ItemKeyRole).toString();
    if (isSourcesCell(index)) {
        const int row = m_model->rowOfItem(itemKey);
        // A row below 0 means the model does not know the item, and rowAt must not be called for
        // it.
        if (mouse->button() != Qt::LeftButton || row < 0)
            return false;
        // The icon positions come from the function that paintSources also uses, so clicks and
        // drawing share one layout. Disabled icons emit too, while a click in a gap is consumed
        // without a signal.
        for (const SourceEntry &entry : sourceEntries(m_model->rowAt(row), option.rect, m_state->rowMetrics().inset))
            if (entry.rect.contains(pos))
                emit sourceClicked(itemKey, entry.kind);
        return true;
    }
    const QString columnName = index.data(ItemsTableModel::ColumnKeyRole).toString();
    // The button lies inside the cell, so it is tested before the plain click; a left click on it
    // opens the palette and does not start an edit.
    const bool onMagic = magicButtonRect(option.rect).contains(pos);
    if (mouse->button() == Qt::RightButton || (mouse->button() == Qt::LeftButton && onMagic))
        emit paletteRequested(itemKey, columnName, mouse->globalPosition().toPoint());
    else if (mouse->button() == Qt::LeftButton && !itemKey.isEmpty())
        emit cellClicked(itemKey, columnName);
    return true;
}

// Looks for a tip on a source icon or on the title's index badge, using the same rectangles as the
// painting. Other event types and unknown items go to the base class.
bool ItemCellDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                 const QModelIndex &index)
{
    const QString itemKey = index.data(ItemsTableModel::ItemKeyRole).toString();
    const int row = m_model->rowOfItem(itemKey);
    if (event->type() != QEvent::ToolTip || row < 0)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const int inset = m_state->rowMetrics().inset;
    QString tip;
    QRect area;
    if (isSourcesCell(index)) {
        for (const SourceEntry &entry : sourceEntries(m_model->rowAt(row), option.rect, inset)) {
            if (entry.rect.contains(event->pos())) {
                tip = entry.toolTip;
                area = entry.rect;
            }
        }
    } else if (isTitleCell(index) && m_badges) {
        const QRect badge = badgeRect(option.rect, inset);
        if (badge.contains(event->pos())) {
            // The badge depends on whether the item has sources, so this passes the same two
            // arguments as paint does and the tip matches the marker drawn.
            tip = indexBadgeToolTip(m_badges->indexBadgeOf(itemKey, hasSources(m_model->rowAt(row))));
            area = badge;
        }
    }
    // An empty tip also counts as handled: it removes a tip still on screen and keeps the base
    // class from showing one of its own.
    if (tip.isEmpty()) {
        QToolTip::hideText();
        return true;
    }
    // The tip is tied to the area of its icon or badge, so it goes away once the mouse leaves that
    // rectangle.
    QToolTip::showText(event->globalPos(), plainToolTip(tip), view->viewport(), area);
    return true;
}

// Bounds the work of laying out very long texts, and the length of the cache key. One line allows
// 464 characters and three allow 1264; a text of exactly that length is returned whole. If
// character 464 is the first half of a pair, 463 are kept.
QString ItemCellDelegate::shownPart(const QString &text, int lines)
{
    const qsizetype limit = static_cast<qsizetype>(lines) * kCharsPerLine + 64;
    if (text.size() <= limit)
        return text;
    qsizetype cut = limit;
    // Never between the halves of a surrogate pair.
    if (text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut);
}

// Returns a layout from the cache or builds and stores it. The cache owns the result, and a later
// insertion may delete it, so the reference must be used before the next call and not kept.
const InlineMarkdownLayout &ItemCellDelegate::layoutFor(const QString &text, const QFont &font, int width, int lines,
                                                        bool plain) const
{
    const QString shown = shownPart(text, lines);
    // The key names what the layout is built from here; a further input that changes the layout
    // must be added, or a stale one is returned. A cell 180 wide with 3 lines, 13 pixel text and
    // weight 400 gives "180/3/13/400m" followed by the text. Colour is absent because it is
    // applied when painting.
    QString key = QString::number(width) + QLatin1Char('/') + QString::number(lines) + QLatin1Char('/') +
                  QString::number(font.pixelSize()) + QLatin1Char('/') + QString::number(font.weight()) +
                  (plain ? QLatin1Char('p') : QLatin1Char('m'));
    key += shown;
    if (InlineMarkdownLayout *cached = m_layouts.object(key))
        return *cached;
    // A title is plain text: its characters are shown as typed, never read
    // as mark-up.
    auto *layout =
        plain ? new InlineMarkdownLayout(QList<InlineSpan>{{InlineSpan::Kind::plain, shown, {}}}, font, width, lines)
              : new InlineMarkdownLayout(shown, font, width, lines);
    const InlineMarkdownLayout &result = *layout;
    // The insertion may evict older layouts but not this one, as its cost of 1 is below the limit.
    m_layouts.insert(key, layout, 1);
    return result;
}

void ItemCellDelegate::paintText(QPainter &painter, const QRect &box, const QString &text, const QFont &font, int lines,
                                 const QColor &colour, bool plain) const
{
    if (text.isEmpty() || box.width() <= 0)
        return;
    const InlineMarkdownLayout &layout = layoutFor(text, font, box.width(), lines, plain);
    // A layout taller than the box starts at its top and is clipped below. In a box 60 high, a
    // layout of 36 starts 12 down and one of 80 starts at 0.
    const qreal height = std::min<qreal>(layout.height(), box.height());
    // Centred vertically, at the left.
    const QPointF topLeft(box.left(), box.top() + std::max<qreal>(0.0, (box.height() - height) / 2.0));
    painter.save();
    painter.setClipRect(box);
    layout.paint(painter, topLeft, colour);
    painter.restore();
}

// Paints the whole cell without the base class, so the style adds no selection or focus marks. The
// order is tint, borders, contents, then outlines, so that the outlines lie on top.
void ItemCellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QRect cell = option.rect;
    const RowMetrics metrics = m_state->rowMetrics();
    const QString columnKey = index.data(ItemsTableModel::ColumnKeyRole).toString();
    const bool custom = index.data(ItemsTableModel::IsCustomRole).toBool();
    const QString itemKey = index.data(ItemsTableModel::ItemKeyRole).toString();

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    const CellRef ref{itemKey, columnKey};
    // The state holds at most one hovered, one edited and one palette cell, and an empty optional
    // matches none. Non-custom cells are excluded from all three.
    const bool hovered = custom && m_state->hoveredCell() == ref;
    const bool editing = custom && m_state->activeEditorCell() == ref;
    const bool paletteOpen = custom && m_state->paletteCell() == ref;
    const bool highlighted = hovered || editing || paletteOpen;
    // The row is compared without the column, so the tint runs across both panes. The value -1 for
    // no cell matches no painted row.
    const bool keyboardRow = index.row() == m_keyboardRow;
    if (highlighted || keyboardRow) {
        QColor fill = tableColor(color_key::primary, kSystemBlue);
        // The two tints do not add up: a highlighted cell in the keyboard row gets 0.10, its
        // neighbours 0.06.
        fill.setAlphaF(highlighted ? 0.10f : 0.06f);
        painter->fillRect(cell, fill);
    }

    // Thin borders at right and bottom.
    painter->setPen(QPen(tableColor(color_key::tableCellBorder), 1));
    painter->drawLine(cell.topRight(), cell.bottomRight());
    painter->drawLine(cell.bottomLeft(), cell.bottomRight());

    const QRect box = cell.adjusted(kHorizontalPadding, metrics.inset, -kHorizontalPadding, -metrics.inset);
    const QColor textColour = tableColor(color_key::text);
    // Sources are painted from the item row itself, not from the display text.
    if (columnKey == QLatin1String("notes")) {
        paintSources(*painter, box, index);
    } else if (index.data(ItemsTableModel::ProcessingRole).toBool()) {
        paintPlaceholder(*painter, box, cell.height(), metrics.lines == 1);
    } else {
        const bool title = columnKey == QLatin1String("title") && !custom;
        const QFont font = appFont(kTextSize, title ? 500 : 400);
        QRect textBox = box;
        if (title) {
            // The index marker (or its empty space) stands before the title.
            const int row = m_model->rowOfItem(itemKey);
            if (m_badges && row >= 0) {
                const IndexBadge badge = m_badges->indexBadgeOf(itemKey, hasSources(m_model->rowAt(row)));
                paintIndexBadge(*painter, badgeRect(cell, metrics.inset), badge);
            }
            // The space is taken even when no badge is drawn, so titles start at the same place in
            // all rows. In a very narrow column the box can end up without width, which paintText
            // skips.
            textBox.setLeft(box.left() + kIndexBadgeSize + 8);
        }
        paintText(*painter, textBox, index.data(Qt::DisplayRole).toString(), font, metrics.lines, textColour, title);
    }

    if (highlighted) {
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setPen(QPen(tableColor(color_key::primary, kSystemBlue), 1));
        painter->setBrush(Qt::NoBrush);
        // The inset keeps the stroke within the cell; the part outside could be painted over by a
        // neighbour. The keyboard frame below is inset further because its pen is 2 wide.
        painter->drawRect(QRectF(cell).adjusted(0.5, 0.5, -1.0, -1.0));
        // The button follows the mouse alone: a cell highlighted for its editor or open palette
        // does not show it.
        if (hovered)
            paintMagicButton(*painter, cell);
    }
    if (keyboardRow && index.column() == m_keyboardColumn) {
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setPen(QPen(tableColor(color_key::primary, kSystemBlue), 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(QRectF(cell).adjusted(1.0, 1.0, -1.5, -1.5));
    }
    painter->restore();
}

// Reports whether the cell changed and leaves the repaint to the caller. A negative row clears the
// column as well, so (-1, 3) and (-1, -1) are the same "no cell" and cause no needless repaint.
bool ItemCellDelegate::setKeyboardCell(int row, int column)
{
    if (row < 0)
        column = -1;
    if (row == m_keyboardRow && column == m_keyboardColumn)
        return false;
    m_keyboardRow = row;
    m_keyboardColumn = column;
    return true;
}

// Shared by the painting and the click test. QRect::right() is the last pixel inside: in a cell
// ending at 199, a button of size 20 would cover 174 to 193 and leave six pixels free.
QRect ItemCellDelegate::magicButtonRect(const QRect &cell)
{
    return QRect(cell.right() - kMagicButtonSize - 5, cell.bottom() - kMagicButtonSize - 5, kMagicButtonSize,
                 kMagicButtonSize);
}

void ItemCellDelegate::paintMagicButton(QPainter &painter, const QRect &cell) const
{
    const QRect button = magicButtonRect(cell);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(tableColor(u"cellMagicIconBorder"), 1));
    painter.setBrush(tableColor(u"cellMagicIconBackground"));
    painter.drawEllipse(QRectF(button).adjusted(0.5, 0.5, -0.5, -0.5));
    painter.setPen(tableColor(u"cellMagicIcon"));
    painter.setFont(iconFont(14));
    // The text is the name of a symbol, which the icon font draws as one glyph.
    painter.drawText(button, Qt::AlignCenter, QStringLiteral("auto_awesome"));
}

// The flags are strings and just "true" counts. An item whose PDF is still "loading" shows an icon
// in sourceEntries but does not count as having a source here.
bool ItemCellDelegate::hasSources(const storage::ItemRow &item)
{
    const QLatin1String yes("true");
    return item.hasNotes == yes || item.hasAbstract == yes || item.hasPdfContent == yes || item.hasHighlights == yes;
}

// Used for painting and for the tooltip, so both agree. The badge is centred on the full cell
// height: one of 16 in a row of 60 would start 22 below the top.
QRect ItemCellDelegate::badgeRect(const QRect &cell, int inset)
{
    const QRect box = cell.adjusted(kHorizontalPadding, inset, -kHorizontalPadding, -inset);
    return QRect(box.left(), cell.top() + (cell.height() - kIndexBadgeSize) / 2, kIndexBadgeSize, kIndexBadgeSize);
}

// Builds the icons in a fixed order: abstract, notes, highlights, PDF. A missing source leaves no
// hole, as later ones move left. The rectangles use the same coordinates as the cell passed in.
std::vector<ItemCellDelegate::SourceEntry> ItemCellDelegate::sourceEntries(const storage::ItemRow &item,
                                                                           const QRect &cell, int inset)
{
    using zotero::AnnotationType;
    const QRect box = cell.adjusted(kHorizontalPadding, inset, -kHorizontalPadding, -inset);
    const QLatin1String yes("true");
    // An empty value is treated as "false" and hides the icon. Other values show it, but it is
    // enabled only for "true"; "loading" gives a disabled hourglass.
    const QString pdf = item.hasPdfContent.isEmpty() ? QStringLiteral("false") : item.hasPdfContent;
    const bool pdfLoading = pdf == QLatin1String("loading");
    std::vector<SourceEntry> entries;
    auto add = [&](bool shown, AnnotationType kind, bool enabled, const char *glyph, const char *tip, QRgb colour) {
        if (shown)
            entries.push_back({kind, QRect(), enabled, QString::fromLatin1(glyph), QString::fromLatin1(tip), colour});
    };
    add(item.hasAbstract == yes, AnnotationType::abstract, true, "subject", "View Abstract", kAbstractColor);
    add(item.hasNotes == yes, AnnotationType::note, true, "sticky_note_2", "View Notes", kNotesColor);
    add(item.hasHighlights == yes, AnnotationType::annotation, true, "border_color", "View PDF Highlights",
        kHighlightsColor);
    add(pdf != QLatin1String("false"), AnnotationType::pdfContent, pdf == yes,
        pdfLoading ? "hourglass_empty" : "picture_as_pdf", pdfLoading ? "Loading PDF Content..." : "View PDF Content",
        kPdfColor);
    constexpr int kIcon = 22;
    constexpr int kGap = 9; // a thin line in the middle of each gap
    int x = box.left();
    const int y = cell.top() + (cell.height() - kIcon) / 2;
    // Positions are assigned after the list is complete, since they depend on how many icons
    // precede. Each step is 31 pixels: from a left edge of 8 the icons start at 8, 39, 70 and 101.
    for (SourceEntry &entry : entries) {
        entry.rect = QRect(x, y, kIcon, kIcon);
        x += kIcon + kGap;
    }
    return entries;
}

void ItemCellDelegate::paintSources(QPainter &painter, const QRect &box, const QModelIndex &index) const
{
    const QString itemKey = index.data(ItemsTableModel::ItemKeyRole).toString();
    const ItemsTableModel *items = m_model;
    if (!items)
        return;
    const int row = items->rowOfItem(itemKey);
    if (row < 0)
        return;
    const storage::ItemRow &item = items->rowAt(row);
    // Undoes the padding that paint took off, so sourceEntries gets the same cell rectangle as it
    // does for clicks and tooltips.
    const QRect cell = box.adjusted(-kHorizontalPadding, -m_state->rowMetrics().inset, kHorizontalPadding,
                                    m_state->rowMetrics().inset);
    const std::vector<SourceEntry> entries = sourceEntries(item, cell, m_state->rowMetrics().inset);
    const bool hovered = !itemKey.isEmpty() && itemKey == m_hoveredSources;
    const QColor text = tableColor(color_key::text);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setFont(iconFont(17));
    for (size_t i = 0; i < entries.size(); ++i) {
        const SourceEntry &entry = entries[i];
        // Icons run left to right, so once one passes the right edge of the box the later ones
        // would too. One pixel of overlap is tolerated.
        if (entry.rect.right() > box.right() + 1)
            break;
        if (i > 0) {
            QColor line = text;
            line.setAlphaF(0.2f);
            painter.setPen(QPen(line, 1));
            // The gap covers 9 pixels, and its middle one is 5 left of the next icon. With icons
            // at 0 and 31, pixels 22 to 30 are free and the line falls on 26.
            const int lineX = entry.rect.left() - 5;
            painter.drawLine(QPointF(lineX + 0.5, entry.rect.top() + 4), QPointF(lineX + 0.5, entry.rect.bottom() - 4));
        }
        // Hovering the cell colours all its enabled icons together; a disabled one stays faint
        // even then.
        QColor colour = text;
        if (!entry.enabled)
            colour.setAlphaF(0.3f);
        else if (hovered)
            colour = QColor::fromRgba(entry.colour);
        painter.setPen(colour);
        painter.drawText(entry.rect, Qt::AlignCenter, entry.glyph);
    }
}

void ItemCellDelegate::paintPlaceholder(QPainter &painter, const QRect &box, int rowHeight, bool compact) const
{
    // Bars of 85 %, 65 % and 45 % of the width, the shimmer sweeping across.
    QList<qreal> bars{0.85};
    if (!compact)
        bars.push_back(0.65);
    // The third bar needs a row taller than 85: a row of 85 shows two.
    if (!compact && rowHeight > 85)
        bars.push_back(0.45);
    constexpr int kBar = 10;
    constexpr int kGap = 8;
    // One, two or three bars take 10, 28 or 46 pixels. In a box 100 high, three bars begin 27
    // below its top.
    const int total = static_cast<int>(bars.size()) * kBar + (static_cast<int>(bars.size()) - 1) * kGap;
    int y = box.top() + std::max(0, (box.height() - total) / 2);
    QColor base = tableColor(color_key::text);
    base.setAlphaF(0.08f);
    QColor shine = tableColor(color_key::text);
    shine.setAlphaF(0.20f);
    const qreal phase = m_clock->phase();
    // The bright band is as wide as the box and travels three widths as the phase goes from 0 to
    // 1. For a box from 0 to 200 it starts at -200 for phase 0, at 0 for one third and at 200 for
    // two thirds, so the last third passes without shine. Beyond its ends the gradient continues
    // in the base colour.
    const qreal sweep = box.left() - box.width() + phase * 3.0 * box.width();
    QLinearGradient gradient(sweep, 0, sweep + box.width(), 0);
    gradient.setColorAt(0.0, base);
    gradient.setColorAt(0.5, shine);
    gradient.setColorAt(1.0, base);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    for (qreal share : bars) {
        // A bar that would not fit whole is dropped, except the first, so even a very low box
        // shows something. In a box 20 high the second bar would end at 28 and is left out.
        if (y + kBar > box.bottom() + 1 && y != box.top())
            break;
        painter.drawRoundedRect(QRectF(box.left(), y, box.width() * share, kBar), 4, 4);
        y += kBar + kGap;
    }
}

} // namespace folvia::ui
