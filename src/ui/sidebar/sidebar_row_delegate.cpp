// SPDX-License-Identifier: MIT
#include <ui/sidebar/sidebar_row_delegate.h>

#include <ui/sidebar/folder_colors.h>
#include <ui/sidebar/sidebar_icons.h>
#include <ui/sidebar/sidebar_row_model.h>
#include <ui/theme/color_keys.h>
#include <ui/theme/fonts.h>
#include <ui/theme/palette.h>

#include <platform/text.h>

#include <QFontMetrics>
#include <QPainter>

namespace folvia::ui {

using G = SidebarRowGeometry;

// Lays out and paints the sidebar's rows. The geometry functions derive each part from the row's
// rectangle and its level, so code that tests clicks can use the same rectangles as the painting.
// The delegate reads row data straight from the model by row number, and the selection, hover and
// folder colours from a paint state it only points to. A change to that state therefore shows at
// the next repaint, which the delegate does not request itself.
QRect SidebarRowGeometry::background(const QRect &row)
{
    return row.adjusted(kRowMargin, 0, -kRowMargin, 0);
}

int SidebarRowGeometry::contentLeft(const QRect &row, int level)
{
    // Level 0 starts 8 + 6 = 14 pixels from the row's left edge, level 2 at 14 + 32 = 46.
    return row.left() + kRowMargin + kContentInset + kIndentPerLevel * level;
}

QRect SidebarRowGeometry::arrow(const QRect &row, int level)
{
    const int left = contentLeft(row, level);
    // Wider than the drawn arrow by the gap, and as high as the row, so the click area is larger
    // than the glyph.
    return QRect(left, row.top(), kArrowSize + kArrowGap, row.height());
}

QRect SidebarRowGeometry::folder(const QRect &row, int level)
{
    const int left = contentLeft(row, level) + kArrowSize + kArrowGap;
    // The centre of a 32 pixel row rounds down to 15; 15 - 9 + 1 = 7 leaves 7 pixels above and
    // below the icon.
    return QRect(left, row.center().y() - kFolderSize / 2 + 1, kFolderSize, kFolderSize);
}

QRect SidebarRowGeometry::name(const QRect &row, int level)
{
    const int left = contentLeft(row, level) + kArrowSize + kArrowGap + kFolderSize + kNameGap;
    const int right = background(row).right() - kContentInset;
    // QRect::right() is the last pixel inside, hence the + 1. In a 280 pixel row at level 0 the
    // name runs from 58 to 265, 208 pixels; deep levels in a narrow row end at width 0.
    return QRect(left, row.top(), std::max(0, right - left + 1), row.height());
}

QRect SidebarRowGeometry::headerLabel(const QRect &row)
{
    const int left = contentLeft(row, 0) + kArrowSize + kArrowGap;
    const int right = background(row).right() - kContentInset;
    return QRect(left, row.top(), std::max(0, right - left + 1), row.height());
}

// Model and state are held by pointer, so both must stay alive for as long as rows are painted.
SidebarRowDelegate::SidebarRowDelegate(const SidebarRowModel &model, const SidebarPaintState &state, QObject *parent)
    : QStyledItemDelegate(parent), m_model(&model), m_state(&state), m_headerFont(appFont(14, 600)),
      m_nameFont(appFont(13, 500))
{
}

QSize SidebarRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return QSize(option.rect.width(), G::kRowHeight);
}

void SidebarRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // rowAt() throws for a row out of range, so an index beyond the current rows is dropped here.
    if (!index.isValid() || index.row() >= m_model->rowCount())
        return;
    const SidebarRow &row = m_model->rowAt(index.row());
    painter->save();
    // The view's current row while it has the focus, as the style marks
    // focus: the hover colour under the row's own look (where it is not
    // hovered already) and a ring of the text colour over it, so the row the
    // keys act on shows on the selected row too.
    const bool keyboardRow = option.state & QStyle::State_HasFocus;
    // A hovered entry already gets the full hover fill, and a tint below would add to it. Headers
    // have no hover fill, so they take the tint even under the pointer.
    if (keyboardRow && (row.isHeader() || index.row() != m_state->hoveredRow))
        paintKeyboardTint(*painter, option.rect);
    if (row.isHeader())
        paintHeader(*painter, option.rect, row);
    else
        paintEntry(*painter, option.rect, row, index.row());
    // Drawn last, so that the fill of a selected row cannot cover it.
    if (keyboardRow)
        paintKeyboardRing(*painter, option.rect);
    painter->restore();
}

void SidebarRowDelegate::paintKeyboardTint(QPainter &painter, const QRect &rect) const
{
    // Same inset and radius as the ring, so the two edges coincide.
    const QRectF background = QRectF(G::background(rect)).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor under = themeColor(color_key::sidebarHoverBackground);
    under.setAlphaF(under.alphaF() * 0.6f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(under);
    painter.drawRoundedRect(background, 4, 4);
}

void SidebarRowDelegate::paintKeyboardRing(QPainter &painter, const QRect &rect) const
{
    const QRectF background = QRectF(G::background(rect)).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor ring = themeColor(color_key::sidebarText);
    ring.setAlphaF(0.7f);
    painter.setPen(QPen(ring, 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(background, 4, 4);
}

void SidebarRowDelegate::paintHeader(QPainter &painter, const QRect &rect, const SidebarRow &row) const
{
    const QColor text = themeColor(color_key::sidebarText);
    const QRect arrowRect = G::arrow(rect, 0);
    paintDisclosureArrow(painter, QRectF(arrowRect.left(), arrowRect.top(), G::kArrowSize, arrowRect.height()), text,
                         row.isOpen);
    painter.setFont(m_headerFont);
    painter.setPen(text);
    const QRect label = G::headerLabel(rect);
    // The name is shortened to fit first and isolated afterwards, so the elision measures and cuts
    // the bare name.
    painter.drawText(label, Qt::AlignVCenter | Qt::AlignLeft,
                     platform::isolated(painter.fontMetrics().elidedText(row.name, Qt::ElideRight, label.width())));
}

void SidebarRowDelegate::paintEntry(QPainter &painter, const QRect &rect, const SidebarRow &row, int rowIndex) const
{
    const QRect background = G::background(rect);
    std::optional<QColor> fill;
    // Selection wins over hover. The check for an empty key keeps a row with an empty key from
    // matching when nothing is selected.
    if (!m_state->selectedKey.isEmpty() && row.key == m_state->selectedKey)
        fill = themeColor(color_key::sidebarSelected);
    else if (rowIndex == m_state->hoveredRow)
        fill = themeColor(color_key::sidebarHoverBackground);
    if (fill) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(*fill);
        painter.drawRoundedRect(QRectF(background), 4, 4);
    }

    const QColor text = themeColor(color_key::sidebarText);
    // Without children the arrow is left out but its space remains, so the folders of one level
    // line up.
    if (row.hasChildren) {
        const QRect arrowRect = G::arrow(rect, row.level);
        paintDisclosureArrow(painter, QRectF(arrowRect.left(), arrowRect.top(), G::kArrowSize, arrowRect.height()),
                             text, row.isOpen);
    }
    // The default colour serves both when no map is set and when the map has no entry for the key.
    const QRgb folderColor =
        m_state->folderColors ? m_state->folderColors->valueOr(row.key, kDefaultFolderColor) : kDefaultFolderColor;
    paintFolderIcon(painter, QRectF(G::folder(rect, row.level)), QColor::fromRgba(folderColor));

    painter.setFont(m_nameFont);
    painter.setPen(text);
    const QRect name = G::name(rect, row.level);
    painter.drawText(name, Qt::AlignVCenter | Qt::AlignLeft,
                     platform::isolated(painter.fontMetrics().elidedText(row.name, Qt::ElideRight, name.width())));
}

} // namespace folvia::ui
