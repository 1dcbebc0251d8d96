// SPDX-License-Identifier: MIT
#pragma once

#include "item_view_services.h"

#include <ui/overlay/overlay_dialog.h>

#include <zotero/item_store.h>

#include <QList>
#include <QPointer>

#include <qcoro/qcorotask.h>

class QAbstractButton;
class QButtonGroup;
class QLabel;
class QPropertyAnimation;
class QStackedWidget;

namespace folvia::ui {

class GlassPanel;
class IconButton;
class ItemContentView;

// One tab of the dialog: its view, the kind's glyph and its label.
struct ItemViewTab {
    zotero::AnnotationType kind;
    ItemContentView *view;
};

// The label and glyph of a source kind's tab.
QString itemViewTabLabel(zotero::AnnotationType kind);
QString itemViewTabGlyph(zotero::AnnotationType kind);

// The segment row of a dialog with several tabs: one segment per tab, and a
// thumb that slides to the selected one.
class ItemViewSegments : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QRect thumb READ thumbRect WRITE setThumb)
public:
    explicit ItemViewSegments(const QList<zotero::AnnotationType> &kinds, QWidget *parent = nullptr);
    int current() const { return m_current; }
    void setCurrent(int index, bool animate);
    QAbstractButton *segment(int index) const;
    QRect thumbRect() const { return m_thumb; }

signals:
    void chosen(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QRect segmentRect(int index) const;
    void setThumb(QRect rect);

    QList<QAbstractButton *> m_segments;
    QRect m_thumb;
    int m_current = 0;
    QPropertyAnimation *m_animation;
};

// The item's tabs in a centred panel 800 wide over a light barrier; a press
// on the barrier (or Escape) closes it, and with one tab so does its close
// button. In a window too short for it the tab's content gets the height
// that is left, and scrolls.
class ItemViewDialog : public OverlayDialog {
    Q_OBJECT
public:
    struct Header {
        QString title;
        QString author;
        QString year;
    };
    ItemViewDialog(Header header, QList<ItemViewTab> tabs, int selected, QWidget *parent = nullptr);

    int currentTab() const;
    void setCurrentTab(int index);
    const QList<ItemViewTab> &tabs() const { return m_tabs; }
    ItemViewSegments *segments() const { return m_segments; }
    IconButton *closeButton() const { return m_close; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *subtitleLabel() const { return m_subtitle; }
    GlassPanel *panel() const { return m_panel; }

    static constexpr int kWidth = 800;
    static constexpr int kMinContentHeight = 100;
    static constexpr int kMaxContentHeight = 600;

protected:
    int panelHeight(int width, int room) const override;

private:
    QList<ItemViewTab> m_tabs;
    GlassPanel *m_panel;
    QWidget *m_headerBand;
    QLabel *m_title;
    QLabel *m_subtitle = nullptr;
    IconButton *m_close = nullptr;
    ItemViewSegments *m_segments = nullptr;
    QStackedWidget *m_stack;
};

// Opens the item's dialog on the tab of `kind` (the first tab when the item
// has none of that kind). Nothing opens when the item has no row or no source.
QCoro::Task<> showItemViewDialog(QWidget *context, ItemViewServices services, QString itemKey,
                                 zotero::AnnotationType kind);

} // namespace folvia::ui
