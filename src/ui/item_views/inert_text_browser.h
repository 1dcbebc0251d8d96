// SPDX-License-Identifier: MIT
#pragma once

#include <QTextBrowser>
#include <QVarLengthArray>

namespace folvia::ui {

// A read-only rich text view for text that came from outside (Zotero notes
// of shared group libraries among it): it loads no resource of any kind
// (remote, file or embedded images, style sheets) and follows no link, so a
// note can neither call home nor read a local file. Text stays selectable.
// With fitToContent it has no scroll bars of its own and asks for the
// height of its document at its width, for cards inside a scrolling list.
class InertTextBrowser : public QTextBrowser {
    Q_OBJECT
public:
    explicit InertTextBrowser(bool fitToContent, QWidget *parent = nullptr);

    QVariant loadResource(int type, const QUrl &name) override;
    // How many resources the document asked for (and was refused).
    int refusedResources() const { return m_refused; }

    bool hasHeightForWidth() const override { return m_fit; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    // The height of the document laid out at the current width.
    int contentHeight() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    bool m_fit;
    int m_refused = 0;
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
