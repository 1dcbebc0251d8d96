// SPDX-License-Identifier: MIT
#include "wizard_step_frame.h"

#include "onboarding_style.h"
#include "wizard_step_header.h"

#include <ui/controls/control_style.h>
#include <ui/controls/glass_panel.h>
#include <ui/controls/spinner.h>
#include <ui/theme/theme_look.h>

#include <QEvent>
#include <QGridLayout>
#include <QPainter>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace folvia::ui {

namespace {
// Provides the common surroundings of a wizard step: a glass panel on a darkened background,
// holding a stack of two pages, the step's content and a large spinner. A step fills the content
// page through startColumn() or setContent(), and setBusy() switches between the pages. In the
// scrolling layout an event filter lets fitMargins() shrink the space above and below the content
// before a scroll bar becomes necessary.
constexpr int kOuterMargin = 24;
constexpr int kContentMargin = 32;
} // namespace

WizardStepFrame::WizardStepFrame(Layout layout, std::optional<int> maxContentWidth, QWidget *parent)
    : QWidget(parent), m_layout(layout), m_maxContentWidth(maxContentWidth), m_panel(new GlassPanel), m_pages(nullptr),
      m_spinner(new Spinner), m_holder(new QWidget)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(kOuterMargin, kOuterMargin, kOuterMargin, kOuterMargin);
    outer->addWidget(m_panel);
    m_panel->setShowBorder(true);
    // It lies on the frame's own opaque painting.
    m_panel->setOverOpaqueSurface(true);
    m_panel->setPadding(QMargins());

    auto *stack = new QWidget;
    stack->setAttribute(Qt::WA_TranslucentBackground);
    m_pages = new QStackedLayout(stack);

    auto *spinnerPage = new QWidget;
    spinnerPage->setObjectName(QStringLiteral("wizardSpinnerPage"));
    auto *spinnerLayout = new QGridLayout(spinnerPage);
    m_spinner->setDiameter(36);
    m_spinner->setStrokeWidth(4);
    spinnerLayout->addWidget(m_spinner, 0, 0, Qt::AlignCenter);

    // The holder centres the column: a column that cannot grow to the
    // holder's size is placed in its middle.
    m_holder->setAttribute(Qt::WA_TranslucentBackground);
    auto *holderLayout = new QGridLayout(m_holder);
    holderLayout->setContentsMargins(kContentMargin, kContentMargin, kContentMargin, kContentMargin);
    if (layout == Layout::Scrolling) {
        m_scroll = new QScrollArea;
        prepareTransparentScrollArea(m_scroll);
        setTransparentContent(m_scroll, m_holder);
        m_pages->addWidget(m_scroll);
        // Both are watched because either can upset the fit: the viewport when the window is
        // resized, the holder when its content asks for a new layout.
        m_scroll->viewport()->installEventFilter(this);
        m_holder->installEventFilter(this);
    } else {
        m_pages->addWidget(m_holder);
    }
    // Added second in both layouts, so the content is page 0 and the spinner page 1, the indexes
    // setBusy() relies on.
    m_pages->addWidget(spinnerPage);
    m_pages->setCurrentIndex(0);
    m_panel->setChild(stack);
}

// Replaces any earlier column; the holder's layout takes over the new one. The cast relies on the
// constructor having given the holder a grid.
void WizardStepFrame::setContent(QWidget *column)
{
    auto *grid = static_cast<QGridLayout *>(m_holder->layout());
    if (m_content) {
        grid->removeWidget(m_content);
        // Deferred deletion lets a handler inside the old column finish when it is the one that
        // brought the replacement.
        m_content->deleteLater();
    }
    m_content = column;
    column->setAttribute(Qt::WA_TranslucentBackground);
    // As tall as it needs, as wide as it may be.
    column->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    if (m_maxContentWidth)
        column->setMaximumWidth(*m_maxContentWidth);
    grid->addWidget(column, 0, 0);
    applyColours();
    followTheme(this, [this] { applyColours(); });
}

QVBoxLayout *WizardStepFrame::startColumn(const QString &icon, const QString &title, const QString &subtitle)
{
    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new WizardStepHeader(icon, title, subtitle));
    layout->addSpacing(24);
    // The caller adds its rows after this, too late for the colouring done in setContent();
    // keyedLabel() covers that by colouring each label as it is made.
    setContent(column);
    return layout;
}

void WizardStepFrame::setBusy(bool busy)
{
    // Without this check a repeated setBusy(false) would pull the focus back to the first field
    // while the user is elsewhere.
    if (m_busy == busy)
        return;
    m_busy = busy;
    m_pages->setCurrentIndex(busy ? 1 : 0);
    // A hidden frame is left alone here, since showEvent() sets the focus when it appears. In
    // turn, showEvent() skips a busy frame and leaves the focus to this line.
    if (!busy && m_firstFocus && isVisible())
        m_firstFocus->setFocus(Qt::OtherFocusReason);
}

void WizardStepFrame::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_firstFocus && !m_busy)
        m_firstFocus->setFocus(Qt::OtherFocusReason);
}

bool WizardStepFrame::eventFilter(QObject *watched, QEvent *event)
{
    // Before the holder lays out and the scroll area sizes it.
    if ((watched == m_holder && event->type() == QEvent::LayoutRequest) ||
        (m_scroll && watched == m_scroll->viewport() && event->type() == QEvent::Resize))
        fitMargins();
    // The event is passed on, not consumed, so the watched widget still handles it, now with the
    // new margins in place.
    return QWidget::eventFilter(watched, event);
}

void WizardStepFrame::fitMargins()
{
    if (!m_scroll || !m_content)
        return;
    const QWidget *viewport = m_scroll->viewport();
    // Wrapped text gets taller as it gets narrower, so the height must be measured at the width
    // the column will really have: the viewport less 64 for the side margins, capped by the
    // column's maximum.
    const int width = std::min(viewport->width() - 2 * kContentMargin, m_content->maximumWidth());
    const int needed =
        m_content->hasHeightForWidth() ? m_content->heightForWidth(width) : m_content->sizeHint().height();
    const int room = viewport->height() - needed;
    // In a viewport 600 high, a column of 500 leaves 100, enough for the full 32 above and below.
    // One of 560 leaves 40, so each margin shrinks to 20 and nothing scrolls. One of 700 does not
    // fit at all, so it scrolls and gets the full 32 again.
    const int margin = room >= 2 * kContentMargin ? kContentMargin : room >= 0 ? room / 2 : kContentMargin;
    m_holder->layout()->setContentsMargins(kContentMargin, margin, kContentMargin, margin);
}

// The background is painted by the frame itself, not by a child, so a new theme shows there only
// after update().
void WizardStepFrame::applyColours()
{
    applyKeyedColours(this);
    m_spinner->setColor(paletteColor(u"primary"));
    update();
}

void WizardStepFrame::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), paletteColor(u"background"));
    painter.fillRect(rect(), withOpacity(Qt::black, 0.3));
    painter.setRenderHint(QPainter::Antialiasing);
    // Drawn by the frame because the shadow falls outside the panel, in the outer margin, where
    // the panel cannot paint.
    GlassPanel::paintShadow(painter, QRectF(m_panel->geometry()), m_panel->borderRadius());
}

} // namespace folvia::ui
