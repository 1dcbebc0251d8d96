// SPDX-License-Identifier: MIT
#pragma once

#include <ui/controls/bounded_text_browser.h>

#include <QPointer>
#include <QVarLengthArray>

namespace folvia::ui {

// The item views' view of outside text (Zotero notes of shared group
// libraries among it): it loads no resource of any kind (remote, file or
// embedded images, style sheets), draws images as placeholders, follows no
// link and lays out a bounded part at once, so a note can neither call home,
// read a local file nor hold up the window. Text stays selectable. With
// fitToContent it has no scroll bars of its own and asks for the height of
// its document at its width, for cards inside a scrolling list.
class InertTextBrowser : public BoundedTextBrowser {
    Q_OBJECT
public:
    explicit InertTextBrowser(bool fitToContent, QWidget *parent = nullptr);

    bool hasHeightForWidth() const override { return m_fit; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    // The height of the document laid out at the current width.
    int contentHeight() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void watchDocument();

    bool m_fit;
    QPointer<QTextDocument> m_watched;
    // Laying out a long note is costly and layouts ask often, at a few
    // widths in turn (with and without the list's scroll bar, the card's
    // minimum and its hint): the answers are kept until the text changes.
    struct Measure {
        int width;
        int height;
    };
    mutable QVarLengthArray<Measure, 6> m_measured;
};

} // namespace folvia::ui
