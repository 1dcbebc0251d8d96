// SPDX-License-Identifier: MIT
#include "zotero_connect_step.h"

#include "onboarding_style.h"
#include "wizard_step_card.h"

#include <ui/controls/link_button.h>
#include <ui/controls/control_style.h>
#include <ui/controls/labeled_text_field.h>
#include <ui/controls/themed_button.h>
#include <ui/state/app_context.h>
#include <ui/theme/fonts.h>

#include <zotero/url_opener.h>
#include <zotero/zotero_sign_in.h>

#include <platform/async.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace folvia::ui {

namespace {

// Offers a pasted API key or an OAuth sign-in and hands either to the shared sign-in object. That
// object reports back through the hooks built here: whether the step still exists, when it is
// busy, and when it has succeeded. Each hook checks a guarded pointer, so a sign-in that outlasts
// the step finds nothing to act on. Both actions return at once when the step is busy. Success
// arrives through the hook, while a refused key comes back as text for the field.
zotero::SignInStep stepHooks(QPointer<ZoteroConnectStep> self)
{
    zotero::SignInStep step;
    step.isShown = [self] { return !self.isNull(); };
    step.setBusy = [self](bool busy) {
        if (self)
            self->setBusy(busy);
    };
    step.onSuccess = [self] {
        if (self)
            emit self->succeeded();
    };
    return step;
}

} // namespace

// The text controller is a child of the step and holds the key; the field is built on it and
// connectWithApiKey() reads from it.
ZoteroConnectStep::ZoteroConnectStep(AppContext &context, QWidget *parent)
    : WizardStepFrame(Layout::Scrolling, std::nullopt, parent), m_context(context),
      m_key(new TextController(QString(), this))
{
    setObjectName(QStringLiteral("zoteroConnectStep"));
    QVBoxLayout *layout =
        startColumn(QStringLiteral("link"), QStringLiteral("Connect with Zotero"),
                    QStringLiteral("Link your Zotero account to access and manage your research library."));

    auto *card = new WizardStepCard;
    // The limits of 300 and 500 are meant for the width inside the card, so the shadow room and
    // the padding are added for both the left and the right side.
    const int room = 2 * (WizardStepCard::kShadowRoom + WizardStepCard::kPadding);
    card->setMinimumWidth(300 + room);
    card->setMaximumWidth(500 + room);
    QVBoxLayout *rows = card->rows();
    rows->setSpacing(8);

    // The sign-in needs the consumer credentials of a registered
    // application; without them only the key is offered, so the step never
    // ends in an error.
    if (m_context.signIn.canSignInWithOAuth()) {
        m_button = makeAuthenticateButton();
        rows->addWidget(m_button, 0, Qt::AlignHCenter);
        rows->addSpacing(8);
        QLabel *other = keyedLabel(QStringLiteral("or paste an API key"), appFont(13), QStringLiteral("secondaryText"));
        other->setAlignment(Qt::AlignHCenter);
        rows->addWidget(other);
    }

    QPointer<ZoteroConnectStep> self(this);
    LabeledTextField::Options options;
    options.hint = QStringLiteral("Zotero API key");
    options.obscureText = true;
    // An error belongs to the key that was sent, so the first edit removes it. The callback looks
    // up m_keyField when it runs, which is why it can be set before the field exists.
    options.onChanged = [self](const QString &) {
        if (self)
            self->m_keyField->setErrorText(std::nullopt);
    };
    m_keyField = new LabeledTextField(*m_key, QStringLiteral("API Key"), std::move(options));
    m_keyField->setObjectName(QStringLiteral("zoteroKeyField"));
    rows->addWidget(m_keyField);
    if (QLineEdit *edit = m_keyField->lineEdit()) {
        edit->setAccessibleName(QStringLiteral("Zotero API key"));
        // Return does the same as the Connect button. The busy check here avoids spawning a task
        // that connectWithApiKey() would end at once.
        connect(edit, &QLineEdit::returnPressed, this, [self] {
            if (self && !self->isBusy())
                platform::spawn(self->connectWithApiKey(), self, QStringLiteral("Error in the Zotero sign-in: "));
        });
    }

    auto *bottom = new QHBoxLayout;
    bottom->setContentsMargins(0, 8, 0, 0);
    bottom->setSpacing(6);
    bottom->addWidget(iconLabel(QStringLiteral("open_in_new"), 16, QStringLiteral("textLink.foreground")));
    // The kit's link: its box holds the text with room for the focus mark.
    m_keyPage = new LinkButton(QStringLiteral("Create a key on zotero.org"), QStringLiteral("textLink.foreground"));
    m_keyPage->setObjectName(QStringLiteral("zoteroKeyPageLink"));
    m_keyPage->setFont(appFont(13, 500));
    // Capturing this is enough here: the step is the connection's context object, so Qt drops the
    // connection when the step is destroyed.
    connect(m_keyPage, &QPushButton::clicked, this, [this] {
        const QUrl page = m_context.signIn.apiKeyPageUrl();
        // When the opener cannot handle the page, the click has no effect.
        if (m_context.urlOpener.canOpen(page))
            m_context.urlOpener.open(page);
    });
    bottom->addWidget(m_keyPage);
    // The stretch takes up the spare width, keeping the link at the left and Connect at the right.
    bottom->addStretch(1);
    m_connect = primaryButton(QStringLiteral("Connect"), [self] {
        if (self)
            platform::spawn(self->connectWithApiKey(), self, QStringLiteral("Error in the Zotero sign-in: "));
    });
    m_connect->setObjectName(QStringLiteral("connectKeyButton"));
    m_connect->setMinimumSize(120, 40);
    bottom->addWidget(m_connect);
    rows->addLayout(bottom);

    layout->addLayout(WizardStepCard::centred(card));
    setFirstFocus(m_keyField->lineEdit());
    // This comes last so that the widgets added above are there to be coloured.
    applyColours();
}

ThemedButton *ZoteroConnectStep::makeAuthenticateButton()
{
    QPointer<ZoteroConnectStep> self(this);
    ThemedButton *button = primaryButton(QString(), [self] {
        if (self)
            platform::spawn(self->authenticateWithZotero(), self, QStringLiteral("Error in the Zotero sign-in: "));
    });
    button->setObjectName(QStringLiteral("authenticateButton"));
    // The button's own text is empty, since child labels show it, so assistive tools need the name
    // given here.
    button->setAccessibleName(QStringLiteral("Authenticate with Zotero"));
    // The label is an icon and a text; the button draws only its fill.
    auto *label = new QHBoxLayout(button);
    label->setContentsMargins(20, 0, 20, 0);
    label->setSpacing(8);
    // Equal stretches at both ends keep the icon and the text together in the middle.
    label->addStretch(1);
    // The word is a ligature name: only with the icon font set below does it appear as a single
    // glyph.
    auto *icon = new QLabel(QStringLiteral("login"));
    icon->setFont(iconFont(20));
    auto *text = new QLabel(QStringLiteral("Authenticate with Zotero"));
    text->setFont(appFont(15, 600));
    // White on the blue fill in both themes, as the button's own label is.
    for (QLabel *part : {icon, text}) {
        part->setTextFormat(Qt::PlainText);
        // Inside a button a label draws with the button's text role.
        part->setForegroundRole(QPalette::WindowText);
        QPalette colours = part->palette();
        colours.setColor(QPalette::WindowText, Qt::white);
        part->setPalette(colours);
        // The labels cover part of the button; letting mouse events through makes a click on them
        // count as a click on the button.
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->addWidget(part);
    }
    label->addStretch(1);
    button->setMinimumSize(280, 48);
    return button;
}

// Nothing of the step is read after the wait, so it may be destroyed meanwhile; the outcome
// reaches it through the hooks alone.
QCoro::Task<> ZoteroConnectStep::authenticateWithZotero()
{
    if (isBusy())
        co_return;
    zotero::ZoteroSignIn &signIn = m_context.signIn;
    auto signingIn = signIn.authenticateWithZotero(stepHooks(this));
    co_await std::move(signingIn);
}

QCoro::Task<> ZoteroConnectStep::connectWithApiKey()
{
    if (isBusy())
        co_return;
    // Taken before the wait, because afterwards this may no longer point to a live step; the code
    // after co_await goes through self only.
    QPointer<ZoteroConnectStep> self(this);
    // A reason left from an earlier attempt is cleared before the new one starts.
    m_keyField->setErrorText(std::nullopt);
    zotero::ZoteroSignIn &signIn = m_context.signIn;
    auto connecting = signIn.connectWithApiKey(m_key->text(), stepHooks(self));
    const std::optional<QString> problem = co_await std::move(connecting);
    // No problem text means the key was accepted, and the success hook covers that case.
    if (!self || !problem)
        co_return;
    // The typed key is left in place, and the focus returns to the field so it can be corrected.
    self->m_keyField->setErrorText(problem);
    if (QLineEdit *edit = self->m_keyField->lineEdit())
        edit->setFocus(Qt::OtherFocusReason);
}

} // namespace folvia::ui
