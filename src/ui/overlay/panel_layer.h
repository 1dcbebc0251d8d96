// SPDX-License-Identifier: MIT
#pragma once

#include <ui/overlay/overlay_host.h>

#include <QPointer>
#include <QWidget>

#include <functional>

class QKeyEvent;

namespace folvia::ui {

class GlassPanel;

// Moves the focus `step` controls on round `chain` (the controls of a panel
// in the order shown): to its first or last when none of them has it.
void moveFocusRound(const QList<QWidget *> &chain, int step);

// The keys of a panel that works as a menu, over its controls `chain`: Up
// and Down go round them, Return presses the focused button inside `scope`,
// Escape calls `close`. Whether the key was one of these.
bool takeMenuKey(const QKeyEvent &event, QWidget *scope, const QList<QWidget *> &chain,
                 const std::function<void()> &close);

// A layer over the whole window holding one floating panel: menus and
// editors that a press outside their panel closes. Paints the panel's
// shadow (and, when dimmed, a dimming colour under it); close() hides the
// layer, reports closed() once and deletes it later.
// The keyboard works as in a menu: opening moves the focus into the panel
// (its first control) and closing gives it back; Up and Down move between
// the panel's controls, Return presses the focused one, Escape closes.
class PanelLayer : public QWidget {
    Q_OBJECT
public:
    // Puts the layer into the host of anchor's window at that level and shows it.
    void openIn(QWidget *anchor, OverlayLayer layer);
    GlassPanel *panel() const { return m_panel; }
    void close();
    // The panel's controls that take the focus, in the order they are shown.
    QList<QWidget *> focusChain() const;

signals:
    void closed();

protected:
    // dimKey: the palette key of a dimming colour, empty for none.
    PanelLayer(QWidget *host, QString dimKey = QString());
    // A layer around a panel of its own kind, which it takes as its child.
    PanelLayer(QWidget *host, GlassPanel *panel, QString dimKey = QString());
    // Keeps the panel inside the window's visible area (moved, then made
    // shorter when it is taller than the area), now and after every resize.
    void setKeptInsideWindow(bool kept);
    // Moves the panel into the window's visible area, when it is kept there.
    void keepInside();
    // What Escape does: close.
    virtual void escapePressed() { close(); }
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void fitHost();
    void moveFocus(int step);

    GlassPanel *m_panel;
    QString m_dimKey;
    QPointer<QWidget> m_returnFocus;
    bool m_closing = false;
    bool m_keptInside = false;
};

} // namespace folvia::ui
