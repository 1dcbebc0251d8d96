// SPDX-License-Identifier: MIT
#pragma once

#include <ui/overlay/overlay_dialog.h>

#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QLabel;
class QScrollArea;

namespace folvia::ui {

class GlassPanel;
class IconButton;
class ThemedButton;

struct ConfirmDialogOptions {
    QString confirmLabel = QStringLiteral("Confirm");
    QString cancelLabel = QStringLiteral("Cancel");
    // The confirm button is the red danger button.
    bool destructive = false;
    // Run when confirm is pressed; the dialog closes only when it gives true.
    std::function<bool()> onConfirm;
    int width = 500;
    // Without it the dialog is an alert with the confirm button alone.
    bool showCancel = true;
};

// The answer of a confirm dialog: true after confirm, false after cancel or
// the close icon, no value after a click outside it (or Escape). It converts
// to bool as "the user consented", so a dismissal counts as a refusal.
class ConfirmResult {
public:
    ConfirmResult() = default;
    explicit ConfirmResult(std::optional<bool> value) : m_value(value) {}

    std::optional<bool> value() const { return m_value; }
    bool confirmed() const { return m_value == true; }
    bool dismissed() const { return !m_value.has_value(); }
    // Implicit on purpose: `if (co_await showConfirmDialog(...))` reads as consent.
    operator bool() const { return confirmed(); }

private:
    std::optional<bool> m_value;
};

// The yes/no question as an in-window modal overlay: a dimming barrier over
// the whole window with the question's panel centred on it. Confirm is the
// default button; cancel and the close icon reject, Escape and the barrier
// dismiss. It answers once, through finished(), then hides and deletes itself.
class ConfirmDialog : public OverlayDialog {
    Q_OBJECT
public:
    ConfirmDialog(QString title, QWidget *content, ConfirmDialogOptions options, QWidget *parent = nullptr);
    ~ConfirmDialog() override;

    // true after confirm, false after cancel or close, none when dismissed.
    std::optional<bool> answer() const;

    GlassPanel *panel() const { return m_panel; }
    QScrollArea *contentArea() const { return m_scroll; }
    ThemedButton *confirmButton() const { return m_confirm; }
    ThemedButton *cancelButton() const { return m_cancel; }
    IconButton *closeButton() const { return m_close; }

    static constexpr int kMinimumHeight = 90;
    static constexpr int kContentMaxHeight = 300;

protected:
    int panelHeight(int width, int room) const override;

private:
    void applyColours();
    void confirmPressed();

    ConfirmDialogOptions m_options;
    GlassPanel *m_panel;
    QLabel *m_title;
    QScrollArea *m_scroll;
    ThemedButton *m_cancel;
    ThemedButton *m_confirm;
    IconButton *m_close;
};

// Asks the user to confirm. The dialog is an overlay of the context's window,
// not a nested event loop; the answer arrives when the user gives it. The
// content becomes the dialog's (it is deleted with it).
QCoro::Task<ConfirmResult> showConfirmDialog(QWidget *context, QString title, QWidget *content,
                                             ConfirmDialogOptions options = {});
// The same with a plain-text message as the content.
QCoro::Task<ConfirmResult> showConfirmDialog(QWidget *context, QString title, QString message,
                                             ConfirmDialogOptions options);
QCoro::Task<ConfirmResult> showConfirmDialog(QWidget *context, QString title, QString message,
                                             QString confirmLabel = QStringLiteral("Confirm"),
                                             QString cancelLabel = QStringLiteral("Cancel"), int width = 500);

} // namespace folvia::ui
