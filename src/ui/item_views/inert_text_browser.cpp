// SPDX-License-Identifier: MIT
#include "inert_text_browser.h"

#include <ui/controls/control_style.h>

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTextDocument>

namespace folvia::ui {

// Shows selectable text without a background and reports the height it needs at a given width.
// Heights are measured by laying out the document itself and kept until the text changes. Showing
// new content can bring another document, so the constructor watches the current one and looks
// again after each contentShown. In fit mode, resizes and document size changes ask the parent
// layout for a new height.
InertTextBrowser::InertTextBrowser(bool fitToContent, QWidget *parent) : BoundedTextBrowser(parent), m_fit(fitToContent)
{
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    markTransparent(this);
    setAttribute(Qt::WA_TranslucentBackground);
    document()->setDocumentMargin(0);
    if (m_fit) {
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }
    watchDocument();
    connect(this, &BoundedTextBrowser::contentShown, this, [this] {
        m_measured.clear();
        watchDocument();
    });
}

void InertTextBrowser::watchDocument()
{
    // A document already watched is not connected twice.
    if (m_watched == document())
        return;
    m_watched = document();
    connect(document(), &QTextDocument::contentsChanged, this, [this] { m_measured.clear(); });
    if (m_fit)
        connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
                [this] { updateGeometry(); });
}

int InertTextBrowser::heightForWidth(int width) const
{
    for (const Measure &known : m_measured)
        if (known.width == width)
            return known.height;
    QTextDocument *doc = document();
    // At least 1, because a text width that is not positive would mean no wrapping width for the
    // document.
    const qreal wanted = std::max(1, width - 2 * frameWidth());
    const qreal old = doc->textWidth();
    if (old != wanted)
        doc->setTextWidth(wanted);
    const int height = static_cast<int>(std::ceil(doc->size().height())) + 2 * frameWidth() + moreBarHeight();
    // The view lays the text out at its own width again when it shows it;
    // leaving it at the measured width saves that when both agree.
    if (old != wanted && old > 0 && !m_fit)
        doc->setTextWidth(old);
    // Removing the oldest answer before adding one keeps the array within its six built-in places.
    if (m_measured.size() == m_measured.capacity())
        m_measured.remove(0);
    m_measured.append({width, height});
    return height;
}

int InertTextBrowser::contentHeight() const
{
    // Reads the layout as it stands, where heightForWidth() may lay the text out anew.
    return static_cast<int>(std::ceil(document()->size().height())) + 2 * frameWidth() + moreBarHeight();
}

QSize InertTextBrowser::sizeHint() const
{
    if (!m_fit)
        return BoundedTextBrowser::sizeHint();
    const int width = this->width() > 0 ? this->width() : 700;
    return QSize(width, heightForWidth(width));
}

void InertTextBrowser::resizeEvent(QResizeEvent *event)
{
    BoundedTextBrowser::resizeEvent(event);
    if (m_fit)
        updateGeometry();
}

} // namespace folvia::ui
