// SPDX-License-Identifier: MIT
#include <ui/overlay/panel_layer.h>

#include <ui/controls/glass_panel.h>
#include <ui/theme/palette.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace folvia::ui {

// Runs a full-window layer around one panel: it places the layer in the window's overlay host,
// walks focus through the panel's controls and tears the layer down on close. Opening remembers
// the focused widget, joins the host, then follows the host's geometry signal to refit both layer
// and panel. Arrow keys and Tab end in the same wrap-around step over a control list that is
// rebuilt for each key, so controls shown, hidden or disabled meanwhile are accounted for. Escape,
// by default, and a press outside the panel both lead to the one closing path.
PanelLayer::PanelLayer(QWidget *host, QString dimKey) : PanelLayer(host, new GlassPanel, std::move(dimKey))
{
}

PanelLayer::PanelLayer(QWidget *host, GlassPanel *panel, QString dimKey)
    : QWidget(host), m_panel(panel), m_dimKey(std::move(dimKey))
{
    setAttribute(Qt::WA_TranslucentBackground);
    // Keys the panel's controls leave reach the layer even when none of them takes the focus.
    setFocusPolicy(Qt::StrongFocus);
    m_panel->setParent(this);
}

void PanelLayer::setKeptInsideWindow(bool kept)
{
    m_keptInside = kept;
    keepInside();
}

void PanelLayer::openIn(QWidget *anchor, OverlayLayer layer)
{
    // Read before anything moves the focus; a widget inside this layer is not remembered, since it
    // goes away with the layer.
    QWidget *focused = anchor ? anchor->window()->focusWidget() : nullptr;
    if (focused && focused != this && !isAncestorOf(focused))
        m_returnFocus = focused;
    OverlayHost *host = OverlayHost::of(anchor);
    host->addLayer(this, layer);
    // The host sizes only Dialog layers itself, so layers at other levels need this.
    fitHost();
    connect(host, &OverlayHost::geometryChanged, this, &PanelLayer::fitHost);
    show();
    raise();
    const QList<QWidget *> chain = focusChain();
    (chain.isEmpty() ? static_cast<QWidget *>(this) : chain.first())->setFocus(Qt::PopupFocusReason);
}

void PanelLayer::fitHost()
{
    if (QWidget *host = parentWidget())
        setGeometry(host->rect());
    keepInside();
}

void PanelLayer::keepInside()
{
    auto *host = qobject_cast<OverlayHost *>(parentWidget());
    // Before openIn() the parent may not be an overlay host; the flag is then only stored, and
    // fitHost() applies it on opening.
    if (!m_keptInside || !host)
        return;
    const QRect area = host->visibleRect().translated(-pos());
    QRect box = m_panel->geometry();
    // Shrinking comes first: std::clamp needs its upper bound not below its lower one. With an
    // area 800 wide from 0, a panel 200 wide at 700 is clamped to 0..600 and lands at 600.
    box.setHeight(std::min(box.height(), area.height()));
    box.setWidth(std::min(box.width(), area.width()));
    box.moveLeft(std::clamp(box.left(), area.left(), area.right() + 1 - box.width()));
    box.moveTop(std::clamp(box.top(), area.top(), area.bottom() + 1 - box.height()));
    if (box != m_panel->geometry())
        m_panel->setGeometry(box);
}

void PanelLayer::close()
{
    if (m_closing)
        return;
    m_closing = true;
    // Taken before hide(), which can move the focus itself. Focus that has already gone elsewhere
    // in the window is left there.
    const bool hadFocus = isAncestorOf(window()->focusWidget()) || window()->focusWidget() == this;
    hide();
    if (hadFocus && m_returnFocus && m_returnFocus->isVisible() && m_returnFocus->isEnabled())
        m_returnFocus->setFocus(Qt::PopupFocusReason);
    emit closed();
    // Deferred because close() can run inside this layer's own key or mouse handler.
    deleteLater();
}

QList<QWidget *> PanelLayer::focusChain() const
{
    QList<QWidget *> chain;
    for (QWidget *w : m_panel->findChildren<QWidget *>()) {
        if ((w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() && w->isVisibleTo(this) && w->isEnabled())
            chain.append(w);
    }
    // Shown order: top to bottom, then left to right.
    std::stable_sort(chain.begin(), chain.end(), [this](const QWidget *a, const QWidget *b) {
        // Controls may have different parents, so positions are compared in the layer's
        // coordinates.
        const QPoint pa = a->mapTo(this, QPoint(0, 0));
        const QPoint pb = b->mapTo(this, QPoint(0, 0));
        return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    return chain;
}

void moveFocusRound(const QList<QWidget *> &chain, int step)
{
    if (chain.isEmpty())
        return;
    const qsizetype at = chain.indexOf(chain.front()->window()->focusWidget());
    const qsizetype n = chain.size();
    // Adding n keeps a backward step from going negative: with 3 controls, from 0 by -1 gives (0 -
    // 1 + 3) % 3 = 2.
    const qsizetype target = at < 0 ? (step > 0 ? 0 : n - 1) : (at + step + n) % n;
    chain[target]->setFocus(step > 0 ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

bool takeMenuKey(const QKeyEvent &event, QWidget *scope, const QList<QWidget *> &chain,
                 const std::function<void()> &close)
{
    switch (event.key()) {
    case Qt::Key_Escape:
        close();
        return true;
    case Qt::Key_Down:
        moveFocusRound(chain, 1);
        return true;
    case Qt::Key_Up:
        moveFocusRound(chain, -1);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (auto *button = qobject_cast<QAbstractButton *>(scope->window()->focusWidget());
            button && scope->isAncestorOf(button) && button->isEnabled())
            button->click();
        // Return is used up even when no button was pressed.
        return true;
    default:
        return false;
    }
}

void PanelLayer::moveFocus(int step)
{
    moveFocusRound(focusChain(), step);
}

void PanelLayer::keyPressEvent(QKeyEvent *event)
{
    // Keys stay in the menu: none reaches the page under it.
    event->accept();
    takeMenuKey(*event, this, focusChain(), [this] { escapePressed(); });
}

bool PanelLayer::focusNextPrevChild(bool next)
{
    // Tab stays inside the panel, as in a dialog.
    moveFocus(next ? 1 : -1);
    // True even with no control to visit, so Qt doesn't carry the Tab on to the window.
    return true;
}

void PanelLayer::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    if (!m_panel->geometry().contains(event->position().toPoint()))
        close();
}

void PanelLayer::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!m_dimKey.isEmpty())
        painter.fillRect(rect(), currentPalette().color(m_dimKey, QColor(0, 0, 0, 0)));
    // Painted here because a child widget can't draw outside its own rectangle.
    GlassPanel::paintShadow(painter, QRectF(m_panel->geometry()), m_panel->borderRadius());
}

} // namespace folvia::ui
