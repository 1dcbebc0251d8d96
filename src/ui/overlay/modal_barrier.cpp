// SPDX-License-Identifier: MIT
#include <ui/overlay/modal_barrier.h>

#include <ui/controls/control_style.h>
#include <ui/controls/glass_panel.h>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace folvia::ui {

// Dims the area behind a modal dialog and keeps input from reaching what lies below. A press
// outside the panel and Escape both end in dismiss(), which the subclass defines; other presses
// and keys that arrive here are accepted and go no further. Tab is confined by choosing the next
// control by hand.
ModalBarrier::ModalBarrier(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
}

void ModalBarrier::setBarrierPanel(GlassPanel *panel)
{
    m_barrierPanel = panel;
}

void ModalBarrier::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), withOpacity(Qt::black, m_opacity));
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_barrierPanel)
        GlassPanel::paintShadow(painter, QRectF(m_barrierPanel->geometry()), m_barrierPanel->borderRadius());
}

void ModalBarrier::mousePressEvent(QMouseEvent *event)
{
    // The barrier takes the press: nothing under it is reached.
    event->accept();
    // The panel's geometry is relative to its parent, so the test holds for a direct child of the
    // barrier. With no panel, every press dismisses.
    if (!m_barrierPanel || !m_barrierPanel->geometry().contains(event->position().toPoint()))
        dismiss();
}

void ModalBarrier::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        return;
    }
    // Keys stay inside the modal dialog.
    event->accept();
}

bool ModalBarrier::focusNextPrevChild(bool next)
{
    // Tab cycles through the dialog's own controls, never behind the barrier.
    QList<QWidget *> chain;
    for (QWidget *w : findChildren<QWidget *>())
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(this) && w->isEnabled())
            chain.append(w);
    if (chain.isEmpty())
        return true;
    const qsizetype at = chain.indexOf(focusWidget());
    const qsizetype n = chain.size();
    // Adding n - 1 steps back without going negative: with three controls, back from index 0 gives
    // (0 + 2) % 3 = 2.
    const qsizetype target = at < 0 ? 0 : (at + (next ? 1 : n - 1)) % n;
    chain[target]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

} // namespace folvia::ui
