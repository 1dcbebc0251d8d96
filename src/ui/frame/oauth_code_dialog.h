// SPDX-License-Identifier: MIT
#pragma once

#include <ui/overlay/overlay_dialog.h>

#include <zotero/code_prompt.h>

#include <platform/async.h>

#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace folvia::ui {

class GlassPanel;
class ThemedButton;

// The verification-code question of the Zotero sign-in: an alert-style
// overlay titled "Enter Verification Code". It says where the code comes
// from, shows the authorisation page's address as selectable text with a
// Copy button (and, when the browser could not be opened, says so), and
// holds the code field with "Cancel" and "Submit". Submit (or Return) gives
// the field's text unchanged (an empty text too); Cancel, Escape, or the
// dialog going away with its window, gives nothing. A click outside the
// panel is taken by the barrier and closes nothing.
class OAuthCodeDialog : public OverlayDialog {
    Q_OBJECT
public:
    explicit OAuthCodeDialog(const zotero::CodeQuestion &question = {}, QWidget *parent = nullptr);
    ~OAuthCodeDialog() override;

    // Shows a dialog over anchor's window and waits for its answer; none at
    // once without an anchor.
    static QCoro::Task<std::optional<QString>> ask(QWidget *anchor, zotero::CodeQuestion question);

    static inline const QString kWhereTheCodeIs =
        QStringLiteral("Zotero shows the code after you allow access on this page:");
    static inline const QString kBrowserFailed =
        QStringLiteral("The browser could not be opened. Open this address in your browser:");

    // The answer, once given.
    QCoro::Task<std::optional<QString>> result() const;

    void submit();

    QLineEdit *field() const { return m_field; }
    ThemedButton *submitButton() const { return m_submit; }
    ThemedButton *cancelButton() const { return m_cancel; }
    ThemedButton *copyButton() const { return m_copy; }
    // The address, as shown (selectable, read-only).
    QPlainTextEdit *address() const { return m_address; }
    QLabel *explanation() const { return m_explanation; }
    // Puts the address on the clipboard.
    void copyAddress();
    GlassPanel *panel() const { return m_panel; }

    static constexpr int kWidth = 400;

protected:
    QColor barrierColor() const override;

private:
    platform::Completer<std::optional<QString>> m_answer;
    GlassPanel *m_panel;
    QLabel *m_title;
    QLabel *m_explanation;
    QPlainTextEdit *m_address;
    ThemedButton *m_copy;
    QLineEdit *m_field;
    ThemedButton *m_cancel;
    ThemedButton *m_submit;
};

// The sign-in's code prompt: the dialog over the window that anchor gives at
// the moment of asking (none when it gives no window).
class OAuthCodePrompt final : public zotero::CodePrompt {
public:
    explicit OAuthCodePrompt(std::function<QWidget *()> anchor) : m_anchor(std::move(anchor)) {}
    QCoro::Task<std::optional<QString>> askForCode(zotero::CodeQuestion question) override;

private:
    std::function<QWidget *()> m_anchor;
};

} // namespace folvia::ui
