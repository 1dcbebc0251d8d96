// SPDX-License-Identifier: MIT
#pragma once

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

namespace folvia::ui {

class GlassPanel;
class ThemedButton;

// The verification-code question of the Zotero sign-in: an alert-style
// overlay titled "Enter Verification Code" with one text field and a
// "Submit" button. Submit gives the field's text unchanged (an empty text
// too); Escape, or the dialog going away with its window, gives nothing. A
// click outside the panel is taken by the barrier and closes nothing.
class OAuthCodeDialog : public QWidget {
    Q_OBJECT
public:
    explicit OAuthCodeDialog(QWidget *parent = nullptr);
    ~OAuthCodeDialog() override;

    // Shows a dialog over anchor's window and waits for its answer; none at
    // once without an anchor.
    static QCoro::Task<std::optional<QString>> ask(QWidget *anchor);

    // Places the dialog over anchor's window and gives it the focus.
    void open(QWidget *anchor);
    // The answer, once given.
    QCoro::Task<std::optional<QString>> result() const;

    void submit();
    void dismiss();

    QLineEdit *field() const { return m_field; }
    ThemedButton *submitButton() const { return m_submit; }
    GlassPanel *panel() const { return m_panel; }

    static constexpr int kWidth = 400;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void finish(std::optional<QString> answer);
    void placePanel();

    platform::Completer<std::optional<QString>> m_answer;
    GlassPanel *m_panel;
    QLabel *m_title;
    QLineEdit *m_field;
    ThemedButton *m_submit;
};

// The sign-in's code prompt: the dialog over the window that anchor gives at
// the moment of asking (none when it gives no window).
class OAuthCodePrompt final : public zotero::CodePrompt {
public:
    explicit OAuthCodePrompt(std::function<QWidget *()> anchor) : m_anchor(std::move(anchor)) {}
    QCoro::Task<std::optional<QString>> askForCode() override;

private:
    std::function<QWidget *()> m_anchor;
};

} // namespace folvia::ui
