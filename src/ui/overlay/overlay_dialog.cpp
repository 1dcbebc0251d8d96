// SPDX-License-Identifier: MIT
#include <ui/overlay/overlay_dialog.h>

#include <ui/controls/control_style.h>
#include <ui/controls/glass_panel.h>
#include <ui/overlay/overlay_host.h>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QChildEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>

#include <algorithm>

namespace folvia::ui {

namespace {

// A widget's children in the order its layout shows them (nested layouts
// walked in place), then any child the layout does not hold, in creation
// order. Layouts are built top to bottom and left to right, so this is the
// order a reader meets the controls in.
void addLayoutWidgets(const QLayout *layout, QList<QWidget *> &out)
{
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (QWidget *w = item->widget())
            out.append(w);
        else if (const QLayout *inner = item->layout())
            addLayoutWidgets(inner, out);
    }
}

void collectChain(const QWidget *parent, const QWidget *root, QList<QWidget *> &chain)
{
    QList<QWidget *> ordered;
    if (const QLayout *layout = parent->layout())
        addLayoutWidgets(layout, ordered);
    for (QObject *child : parent->children()) {
        auto *w = qobject_cast<QWidget *>(child);
        if (w && !w->isWindow() && !ordered.contains(w))
            ordered.append(w);
    }
    for (QWidget *w : ordered) {
        if (w->parentWidget() != parent || !w->isVisibleTo(root) || !w->isEnabled())
            continue;
        QWidget *target = w->focusProxy() ? w->focusProxy() : w;
        if ((target->focusPolicy() & Qt::TabFocus) && !chain.contains(target))
            chain.append(target);
        collectChain(w, root, chain);
    }
}

} // namespace

bool takesTypedText(const QWidget *w)
{
    if (auto *line = qobject_cast<const QLineEdit *>(w))
        return !line->isReadOnly();
    if (auto *plain = qobject_cast<const QPlainTextEdit *>(w))
        return !plain->isReadOnly();
    if (auto *rich = qobject_cast<const QTextEdit *>(w))
        return !rich->isReadOnly();
    if (auto *combo = qobject_cast<const QComboBox *>(w))
        return combo->isEditable();
    return qobject_cast<const QAbstractSpinBox *>(w) != nullptr;
}

OverlayDialog::OverlayDialog(QWidget *parent) : QWidget(parent), m_scroll(new QScrollBar(Qt::Vertical, this))
{
    setFocusPolicy(Qt::StrongFocus);
    m_scroll->setObjectName(QStringLiteral("dialogScrollBar"));
    m_scroll->hide();
    connect(m_scroll, &QScrollBar::valueChanged, this, &OverlayDialog::scrollPanel);
    // A control reached by Tab or a click while the panel is scrolled is
    // brought into view.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (now && m_panel && m_scroll->isVisible() && m_panel->isAncestorOf(now))
            ensureVisible(now);
    });
}

OverlayDialog::~OverlayDialog() = default;

void OverlayDialog::setPanel(QWidget *panel, qreal radius, bool fitsContent)
{
    m_panel = panel;
    m_radius = radius;
    m_scroll->raise();
    if (panel && fitsContent)
        watchLayouts(panel);
}

void OverlayDialog::watchLayouts(QWidget *w)
{
    w->installEventFilter(this);
    for (QWidget *child : w->findChildren<QWidget *>())
        child->installEventFilter(this);
}

bool OverlayDialog::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    // A layout inside the panel asks to be laid out again: its content
    // changed size, so the panel's height (or its scrolling) may too.
    case QEvent::LayoutRequest:
        refitLater();
        break;
    case QEvent::ChildAdded:
        if (auto *child = qobject_cast<QWidget *>(static_cast<QChildEvent *>(event)->child()))
            watchLayouts(child);
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void OverlayDialog::refitLater()
{
    if (m_refitPending || m_finished || !isVisible())
        return;
    m_refitPending = true;
    // After the layout that asked has been laid out.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_refitPending = false;
            if (!m_finished)
                placePanel();
        },
        Qt::QueuedConnection);
}

void OverlayDialog::setPanelWidth(int width)
{
    m_panelWidth = width;
    if (isVisible())
        placePanel();
}

void OverlayDialog::open(QWidget *anchor)
{
    if (!anchor || m_finished)
        return;
    QWidget *window = anchor->window();
    QWidget *focused = window->focusWidget();
    if (focused && focused != this && !isAncestorOf(focused))
        m_returnFocus = focused;
    OverlayHost *host = OverlayHost::of(anchor);
    host->addLayer(this, OverlayLayer::Dialog);
    // The visible area moves with the window even when its size stays.
    connect(host, &OverlayHost::geometryChanged, this, &OverlayDialog::placePanel, Qt::UniqueConnection);
    placePanel();
    show();
    raise();
    QWidget *first = initialFocus();
    (first ? first : this)->setFocus(Qt::OtherFocusReason);
}

void OverlayDialog::done(int result)
{
    if (m_finished)
        return;
    m_finished = true;
    m_result = result;
    hide();
    if (m_returnFocus && m_returnFocus->isVisible() && m_returnFocus->isEnabled())
        m_returnFocus->setFocus(Qt::OtherFocusReason);
    emit finished(result);
    deleteLater();
}

QRect OverlayDialog::visibleArea() const
{
    if (auto *host = qobject_cast<const OverlayHost *>(parentWidget()))
        return host->visibleRect().translated(-pos());
    return rect();
}

QRect OverlayDialog::panelArea() const
{
    const QRect area = visibleArea();
    const int margin = std::min({kEdgeMargin, area.width() / 8, area.height() / 8});
    return area.adjusted(margin, margin, -margin, -margin);
}

int OverlayDialog::panelHeight(int width, int) const
{
    if (!m_panel)
        return 0;
    int height = m_panel->sizeHint().height();
    if (QLayout *layout = m_panel->layout()) {
        layout->activate();
        height = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->totalSizeHint().height();
    } else if (m_panel->hasHeightForWidth()) {
        height = m_panel->heightForWidth(width);
    }
    return height;
}

void OverlayDialog::placePanel()
{
    if (!m_panel || m_placing)
        return;
    if (m_selfPlaced) {
        update();
        return;
    }
    // Sizing the panel can ask for a new placement through its own resize.
    m_placing = true;
    const QRect area = panelArea();
    const int wanted = m_panelWidth > 0 ? m_panelWidth : m_panel->sizeHint().width();
    const int width = std::max(1, std::min(wanted, area.width()));
    const int height = std::max(1, panelHeight(width, area.height()));
    m_panel->setFixedSize(width, height);
    const int overflow = height - area.height();
    if (overflow > 0) {
        const int barWidth = m_scroll->sizeHint().width();
        m_scroll->setRange(0, overflow);
        m_scroll->setPageStep(area.height());
        m_scroll->setSingleStep(24);
        m_scroll->setGeometry(area.right() + 1 + std::min(kEdgeMargin, visibleArea().right() - area.right()) - barWidth,
                              area.top(), barWidth, area.height());
        m_scroll->show();
        m_scroll->raise();
    } else {
        m_scroll->setValue(0);
        m_scroll->hide();
    }
    m_placing = false;
    scrollPanel();
}

void OverlayDialog::scrollPanel()
{
    if (!m_panel)
        return;
    // Centred on the window, as long as that keeps it inside the visible area.
    const QRect area = panelArea();
    const int width = m_panel->width();
    const int height = m_panel->height();
    const int x = std::clamp((this->width() - width) / 2, area.left(), std::max(area.left(), area.right() + 1 - width));
    const int y = m_scroll->isVisible() ? area.top() - m_scroll->value()
                                        : std::clamp((this->height() - height) / 2, area.top(),
                                                     std::max(area.top(), area.bottom() + 1 - height));
    m_panel->move(x, y);
    update();
}

void OverlayDialog::ensureVisible(QWidget *w)
{
    if (!w || !m_panel || !m_scroll->isVisible())
        return;
    const QRect area = panelArea();
    const QRect box(w->mapTo(this, QPoint(0, 0)), w->size());
    int delta = 0;
    if (box.bottom() > area.bottom())
        delta = box.bottom() - area.bottom();
    // A control taller than the area shows its top.
    if (box.top() - delta < area.top())
        delta = box.top() - area.top();
    m_scroll->setValue(m_scroll->value() + delta);
}

QWidget *OverlayDialog::initialFocus() const
{
    const QList<QWidget *> chain = tabChain();
    for (QWidget *w : chain)
        if (takesTypedText(w))
            return w;
    if (m_default && chain.contains(m_default.data()))
        return m_default;
    return chain.isEmpty() ? nullptr : chain.first();
}

QList<QWidget *> OverlayDialog::tabChain() const
{
    QList<QWidget *> chain;
    collectChain(this, this, chain);
    chain.removeAll(m_scroll);
    return chain;
}

void OverlayDialog::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), barrierColor());
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_panel) {
        QRect box = m_panel->geometry();
        if (m_scroll->isVisible())
            box &= panelArea();
        GlassPanel::paintShadow(painter, QRectF(box), m_radius);
    }
}

QColor OverlayDialog::barrierColor() const
{
    return withOpacity(Qt::black, m_opacity);
}

void OverlayDialog::mousePressEvent(QMouseEvent *event)
{
    // The barrier takes the press: nothing under it is reached.
    event->accept();
    if (m_barrierDismisses && (!m_panel || !m_panel->geometry().contains(event->position().toPoint())))
        dismiss();
}

void OverlayDialog::pressReturn()
{
    QWidget *focused = window()->focusWidget();
    // A push button with the focus takes its own Return; a check box, switch
    // or radio button toggles with Space and leaves Return to the default
    // button, as in a desktop dialog.
    const bool toggle = qobject_cast<QCheckBox *>(focused) || qobject_cast<QRadioButton *>(focused);
    if (auto *button = qobject_cast<QAbstractButton *>(focused); button && !toggle && isAncestorOf(button)) {
        if (button->isEnabled())
            button->click();
        return;
    }
    if (m_default && m_default->isEnabled() && m_default->isVisibleTo(this))
        m_default->click();
}

void OverlayDialog::keyPressEvent(QKeyEvent *event)
{
    // Keys stay inside the modal dialog.
    event->accept();
    switch (event->key()) {
    case Qt::Key_Escape:
        dismiss();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Reaching here, no control took it: a line edit passes Return on,
        // a multi-line editor keeps it.
        if (!(event->modifiers() & ~Qt::KeypadModifier))
            pressReturn();
        break;
    default:
        break;
    }
}

void OverlayDialog::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placePanel();
}

void OverlayDialog::wheelEvent(QWheelEvent *event)
{
    if (m_scroll->isVisible())
        QApplication::sendEvent(m_scroll, event);
    event->accept();
}

bool OverlayDialog::focusNextPrevChild(bool next)
{
    // Tab cycles through the dialog's own controls, never behind the barrier.
    const QList<QWidget *> chain = tabChain();
    if (chain.isEmpty())
        return true;
    QWidget *current = window()->focusWidget();
    qsizetype at = chain.indexOf(current);
    // Focus on a part of a control (a line edit's inner widget) counts as
    // the control.
    for (qsizetype i = 0; at < 0 && current && i < chain.size(); ++i)
        if (chain[i]->isAncestorOf(current))
            at = i;
    const qsizetype n = chain.size();
    const qsizetype target = at < 0 ? (next ? 0 : n - 1) : (at + (next ? 1 : n - 1)) % n;
    QWidget *to = chain[target];
    to->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    // Into view in every scrolling box it is in, this dialog's own last.
    for (QWidget *up = to->parentWidget(); up && up != this; up = up->parentWidget())
        if (auto *box = qobject_cast<QScrollArea *>(up))
            box->ensureWidgetVisible(to, 0, 0);
    ensureVisible(to);
    return true;
}

} // namespace folvia::ui
