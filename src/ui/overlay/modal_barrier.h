// SPDX-License-Identifier: MIT
#pragma once

#include <QPointer>
#include <QWidget>

namespace folvia::ui {

class GlassPanel;

// The ground of an in-window modal dialog: it covers the whole window with a
// barrier of black at 40 % that takes every press and key, with the dialog's
// panel on it. A press on the barrier or Escape dismisses the dialog; Tab
// moves only between the dialog's own controls.
class ModalBarrier : public QWidget {
    Q_OBJECT
protected:
    explicit ModalBarrier(QWidget *parent = nullptr);

    // The panel the barrier leaves to the dialog (its shadow is painted here).
    void setBarrierPanel(GlassPanel *panel);
    // The barrier's black, 0.4 unless a dialog asks for another.
    void setBarrierOpacity(qreal opacity) { m_opacity = opacity; }
    // What a press on the barrier and Escape do.
    virtual void dismiss() = 0;

    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    QPointer<GlassPanel> m_barrierPanel;
    qreal m_opacity = 0.4;
};

} // namespace folvia::ui
