// SPDX-License-Identifier: MIT
#pragma once

#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QWidget>

class QScrollBar;

namespace folvia::ui {

// Whether w takes typed text (a line, a text box, a number, a choice typed
// into), as opposed to a button; it shows the focus by its caret.
bool takesTypedText(const QWidget *w);

// The base of every in-window dialog: a barrier over the whole window with
// the dialog's panel centred in the window's visible area. It holds the
// desktop contract in one place:
// - open() shows it over the window, focuses the first field (else the
//   default button) and remembers the widget that had the focus; closing
//   gives the focus back to it;
// - the panel is fitted again whenever its content changes size while it
//   is open (an error line shown, a row added);
// - Return and Enter press the default button, unless the focus is on
//   another button (which takes its own Return) or in a multi-line editor
//   (which takes it as a new line);
// - Escape and a press on the barrier dismiss it;
// - Tab cycles through the dialog's own controls in visual order;
// - a panel taller than the visible area scrolls inside it.
// It answers once, through finished(result), then hides and deletes itself.
// Nothing here nests an event loop: callers await finished().
class OverlayDialog : public QWidget {
    Q_OBJECT
public:
    // Dismissed: Escape, a press on the barrier, or the dialog going away
    // with its window; Rejected: a cancel or close button.
    enum Result : int { Dismissed = -1, Rejected = 0, Accepted = 1 };

    ~OverlayDialog() override;

    // Shows it over anchor's window and takes the keyboard focus.
    void open(QWidget *anchor);
    void accept() { done(Accepted); }
    void reject() { done(Rejected); }
    void dismiss() { done(Dismissed); }
    // Closes with that result; later calls do nothing.
    void done(int result);

    int result() const { return m_result; }
    bool isFinished() const { return m_finished; }

    // The button Return presses; none leaves Return to the focused control.
    void setDefaultButton(QAbstractButton *button) { m_default = button; }
    QAbstractButton *defaultButton() const { return m_default; }

    // The part of the window that is on its screen, in this widget's
    // coordinates; the dialog's panel stays inside it.
    QRect visibleArea() const;
    // The controls Tab visits, in visual order.
    QList<QWidget *> tabChain() const;
    // Scrolls the panel so w (a control inside it) is in view.
    void ensureVisible(QWidget *w);
    // The panel the dialog centres, shadows and scrolls.
    QWidget *dialogPanel() const { return m_panel; }
    // Shown while the panel is taller than the visible area.
    QScrollBar *panelScrollBar() const { return m_scroll; }

    // Space kept between the panel and the edges of the visible area.
    static constexpr int kEdgeMargin = 12;

signals:
    void finished(int result);

protected:
    explicit OverlayDialog(QWidget *parent = nullptr);

    // The panel the dialog centres, shadows and scrolls; radius is its corners'.
    // fitsContent: fitted again when its content changes size while open
    // (a panel whose size is set by the window needs no watching).
    void setPanel(QWidget *panel, qreal radius, bool fitsContent = true);
    // The width the panel asks for; it is narrowed to the visible area.
    void setPanelWidth(int width);
    // For a panel that the user moves and sizes: the dialog neither places
    // nor scrolls it.
    void setPanelPlacedByItself(bool byItself) { m_selfPlaced = byItself; }
    // The barrier's black, 0.4 unless a dialog asks for another.
    void setBarrierOpacity(qreal opacity) { m_opacity = opacity; }
    // Whether a press on the barrier dismisses the dialog (it always takes the press).
    void setBarrierDismisses(bool dismisses) { m_barrierDismisses = dismisses; }

    // The panel's height at that width; room is the visible height. By
    // default what its layout asks for.
    virtual int panelHeight(int width, int room) const;
    // The widget focused on open.
    virtual QWidget *initialFocus() const;
    // The barrier's colour: black at the barrier's opacity.
    virtual QColor barrierColor() const;
    // Lays the panel out again (after its content changed size).
    void placePanel();

    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void scrollPanel();
    // Watches w and everything in it for layout changes.
    void watchLayouts(QWidget *w);
    void refitLater();
    QRect panelArea() const;
    void pressReturn();

    QPointer<QWidget> m_panel;
    QPointer<QAbstractButton> m_default;
    QPointer<QWidget> m_returnFocus;
    QScrollBar *m_scroll;
    qreal m_radius = 12;
    qreal m_opacity = 0.4;
    int m_panelWidth = 0;
    int m_result = Dismissed;
    bool m_barrierDismisses = true;
    bool m_finished = false;
    bool m_placing = false;
    bool m_selfPlaced = false;
    bool m_refitPending = false;
};

} // namespace folvia::ui
