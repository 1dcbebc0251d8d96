// SPDX-License-Identifier: MIT
#pragma once

#include <ui/sidebar/folder_color_map.h>
#include <ui/sidebar/sidebar_rows.h>

#include <QFont>
#include <QRect>
#include <QStyledItemDelegate>

namespace folvia::ui {

class SidebarRowModel;

// Where the parts of a sidebar row lie inside the row's rectangle.
struct SidebarRowGeometry {
    static constexpr int kRowHeight = 32;
    static constexpr int kRowMargin = 8;    // between the sidebar's edge and a row's background
    static constexpr int kContentInset = 6; // between a row's background and its contents
    static constexpr int kIndentPerLevel = 16;
    static constexpr int kArrowSize = 14;
    static constexpr int kArrowGap = 4;
    static constexpr int kFolderSize = 18;
    static constexpr int kIconCellWidth = 40;
    static constexpr int kIconCellHeight = 24;
    static constexpr int kNameGap = 8;

    static QRect background(const QRect &row);
    static int contentLeft(const QRect &row, int level);
    // The arrow's rectangle; clicks inside it toggle the row.
    static QRect arrow(const QRect &row, int level);
    static QRect folder(const QRect &row, int level);
    static QRect name(const QRect &row, int level);
    static QRect headerLabel(const QRect &row);
};

// What the rows are drawn with besides the rows themselves.
struct SidebarPaintState {
    QString selectedKey;
    int hoveredRow = -1;
    const FolderColorMap *folderColors = nullptr;
};

// Paints the sidebar's rows from the current palette: headers, collections,
// groups and the collections of groups.
class SidebarRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    SidebarRowDelegate(const SidebarRowModel &model, const SidebarPaintState &state, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    void paintHeader(QPainter &painter, const QRect &rect, const SidebarRow &row) const;
    void paintEntry(QPainter &painter, const QRect &rect, const SidebarRow &row, int rowIndex) const;
    void paintKeyboardTint(QPainter &painter, const QRect &rect) const;
    void paintKeyboardRing(QPainter &painter, const QRect &rect) const;

    const SidebarRowModel *m_model;
    const SidebarPaintState *m_state;
    // The fonts do not follow the theme, so they are made once.
    QFont m_headerFont;
    QFont m_nameFont;
};

} // namespace folvia::ui
