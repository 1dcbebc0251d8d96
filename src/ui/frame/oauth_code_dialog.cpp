// SPDX-License-Identifier: MIT
#include "oauth_code_dialog.h"

#include <ui/controls/control_style.h>
#include <ui/controls/glass_panel.h>
#include <ui/controls/themed_button.h>
#include <ui/overlay/overlay_host.h>

#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace folvia::ui {

namespace {
// Asks the user for the sign-in code and gives the answer to a waiting coroutine. ask() opens the
// dialog over an anchor and waits on m_answer, which submit(), the finished signal and the
// destructor each complete, so the wait ends however the dialog goes away. Only submit() supplies
// a text, and it must do so before the dialog closes. OAuthCodePrompt links this to the sign-in by
// looking up the anchor at each question.
constexpr int kPadding = 24;
}

// The question is read only while the dialog is built and is not stored; afterwards the address
// exists only as the text of m_address. The three buttons start as null because they are made in
// the body, together with their callbacks.
OAuthCodeDialog::OAuthCodeDialog(const zotero::CodeQuestion &question, QWidget *parent)
    : OverlayDialog(parent), m_panel(new GlassPanel(this)), m_title(new QLabel), m_explanation(new QLabel),
      m_address(new QPlainTextEdit), m_copy(nullptr), m_field(new QLineEdit), m_cancel(nullptr), m_submit(nullptr)
{
    setObjectName(QStringLiteral("oauthCodeDialog"));
    setPanel(m_panel, m_panel->borderRadius());
    setPanelWidth(kWidth);
    // The barrier takes a press and keeps the dialog open.
    setBarrierDismisses(false);
    m_panel->setShowBorder(true);

    auto *body = new QWidget;
    body->setAttribute(Qt::WA_TranslucentBackground);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(0);

    m_title->setText(QStringLiteral("Enter Verification Code"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(controlFont(20, 600));
    QPalette titlePalette = m_title->palette();
    titlePalette.setColor(QPalette::WindowText, paletteColor(u"dialogTitleText", paletteColor(u"text")));
    m_title->setPalette(titlePalette);
    column->addWidget(m_title);
    column->addSpacing(12);

    // Where the code comes from; when the browser did not open, that first.
    m_explanation->setObjectName(QStringLiteral("codeExplanation"));
    m_explanation->setTextFormat(Qt::PlainText);
    m_explanation->setWordWrap(true);
    m_explanation->setFont(controlFont(14));
    // When the browser failed, both sentences are shown, one per line, and the whole label takes
    // the error colour.
    m_explanation->setText(question.browserFailed ? kBrowserFailed + u'\n' + kWhereTheCodeIs : kWhereTheCodeIs);
    if (question.browserFailed)
        setTextColor(m_explanation, errorTextColor);
    column->addWidget(m_explanation);
    column->addSpacing(8);

    // The address stays in view, selectable and copyable: the user may have
    // to open it in a browser on another desktop. It wraps anywhere, since
    // an address has no spaces to wrap at.
    auto *addressRow = new QHBoxLayout;
    addressRow->setContentsMargins(0, 0, 0, 0);
    addressRow->setSpacing(8);
    m_address->setObjectName(QStringLiteral("authorizationAddress"));
    m_address->setAccessibleName(QStringLiteral("Authorisation address"));
    m_address->setReadOnly(true);
    m_address->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Tab moves the focus on to the next control instead of being used by the text box.
    m_address->setTabChangesFocus(true);
    m_address->setWordWrapMode(QTextOption::WrapAnywhere);
    m_address->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_address->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_address->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_address->setFont(controlFont(12));
    // The fully encoded form keeps the percent escapes, so the shown text can be pasted into a
    // browser as it stands.
    m_address->setPlainText(question.authorizationPage.toString(QUrl::FullyEncoded));
    // Room for four lines and a margin: a line spacing of 15 gives 15 * 4 + 12 = 72 pixels. Longer
    // addresses scroll vertically.
    m_address->setFixedHeight(QFontMetrics(m_address->font()).lineSpacing() * 4 + 12);
    addressRow->addWidget(m_address, 1);
    m_copy = secondaryButton(QStringLiteral("Copy"), [this] { copyAddress(); });
    m_copy->setObjectName(QStringLiteral("copyAddressButton"));
    m_copy->setMinimumSize(72, 36);
    addressRow->addWidget(m_copy, 0, Qt::AlignTop);
    column->addLayout(addressRow);
    column->addSpacing(16);

    m_field->setObjectName(QStringLiteral("verificationCodeField"));
    m_field->setPlaceholderText(QStringLiteral("Enter the code from Zotero"));
    // No label stands beside it: its hint names it.
    m_field->setAccessibleName(m_field->placeholderText());
    m_field->setFont(controlFont(14));
    m_field->setMinimumHeight(36);
    column->addWidget(m_field);
    column->addSpacing(24);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addStretch(1);
    buttons->setSpacing(8);
    m_cancel = secondaryButton(QStringLiteral("Cancel"), [this] { reject(); });
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    m_cancel->setMinimumSize(90, 36);
    buttons->addWidget(m_cancel);
    m_submit = primaryButton(QStringLiteral("Submit"), [this] { submit(); });
    m_submit->setObjectName(QStringLiteral("submitButton"));
    m_submit->setMinimumSize(90, 36);
    buttons->addWidget(m_submit);
    column->addLayout(buttons);

    m_panel->setChild(body);
    setDefaultButton(m_submit);
    // Closing without submit() sets no answer of its own, so the waiting side gets nothing from
    // here. After submit() the text is already in place.
    connect(this, &OverlayDialog::finished, this, [this] { m_answer.complete(std::nullopt); });
}

OAuthCodeDialog::~OAuthCodeDialog()
{
    // A dialog that goes away unanswered (with its window) answers nothing.
    m_answer.complete(std::nullopt);
}

QCoro::Task<std::optional<QString>> OAuthCodeDialog::result() const
{
    // This is no coroutine itself; it passes on the completer's task, so no frame here refers back
    // to the dialog.
    return m_answer.wait();
}

QCoro::Task<std::optional<QString>> OAuthCodeDialog::ask(QWidget *anchor, zotero::CodeQuestion question)
{
    if (!anchor)
        co_return std::nullopt;
    // The pointer is used only up to the wait, since the dialog may have been deleted by the time
    // the answer arrives.
    auto *dialog = new OAuthCodeDialog(question);
    dialog->open(anchor);
    // The wait holds the answer's own state, so it ends also when the dialog
    // is deleted before anyone answered.
    auto waiting = dialog->result();
    auto answer = co_await std::move(waiting);
    co_return answer;
}

void OAuthCodeDialog::copyAddress()
{
    // Line wrapping is display only and adds no breaks to the plain text, so the address is copied
    // in one piece. The button then keeps reading "Copied" as long as the dialog is open.
    QGuiApplication::clipboard()->setText(m_address->toPlainText());
    m_copy->setText(QStringLiteral("Copied"));
}

void OAuthCodeDialog::submit()
{
    // The text must go in before accept(): closing and the destructor also complete m_answer, with
    // nothing, and the order relies on the first completion being the one that counts.
    m_answer.complete(m_field->text());
    accept();
}

QColor OAuthCodeDialog::barrierColor() const
{
    // Black at 54 percent is the fallback for a palette without this colour.
    return paletteColor(u"overlayDim", withOpacity(Qt::black, 0.54));
}

QCoro::Task<std::optional<QString>> OAuthCodePrompt::askForCode(zotero::CodeQuestion question)
{
    // An empty function counts as no window, and ask() then answers nothing without showing a
    // dialog.
    QWidget *anchor = m_anchor ? m_anchor() : nullptr;
    auto asking = OAuthCodeDialog::ask(anchor, std::move(question));
    auto answer = co_await std::move(asking);
    co_return answer;
}

} // namespace folvia::ui
