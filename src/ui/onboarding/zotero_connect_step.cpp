// SPDX-License-Identifier: MIT
#include "zotero_connect_step.h"

#include "onboarding_style.h"
#include "wizard_step_card.h"

#include <ui/controls/themed_button.h>
#include <ui/state/app_context.h>
#include <ui/theme/fonts.h>

#include <zotero/zotero_sign_in.h>

#include <platform/async.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace folvia::ui {

ZoteroConnectStep::ZoteroConnectStep(AppContext &context, QWidget *parent)
    : WizardStepFrame(Layout::Scrolling, std::nullopt, parent), m_context(context), m_button(nullptr)
{
    setObjectName(QStringLiteral("zoteroConnectStep"));
    QVBoxLayout *layout =
        startColumn(QStringLiteral("link"), QStringLiteral("Connect with Zotero"),
                    QStringLiteral("Link your Zotero account to access and manage your research library."));

    QPointer<ZoteroConnectStep> self(this);
    m_button = primaryButton(QString(), [self] {
        if (self)
            platform::spawn(self->authenticateWithZotero(), self, QStringLiteral("Error in the Zotero sign-in: "));
    });
    m_button->setObjectName(QStringLiteral("authenticateButton"));
    m_button->setAccessibleName(QStringLiteral("Authenticate with Zotero"));
    // The label is an icon and a text; the button draws only its fill.
    auto *label = new QHBoxLayout(m_button);
    label->setContentsMargins(20, 0, 20, 0);
    label->setSpacing(8);
    label->addStretch(1);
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
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->addWidget(part);
    }
    label->addStretch(1);
    m_button->setMinimumSize(280, 48);

    auto *card = new WizardStepCard;
    card->rows()->addWidget(m_button, 0, Qt::AlignHCenter);
    layout->addWidget(card, 0, Qt::AlignHCenter);
}

QCoro::Task<> ZoteroConnectStep::authenticateWithZotero()
{
    if (isBusy())
        co_return;
    QPointer<ZoteroConnectStep> self(this);
    zotero::ZoteroSignIn &signIn = m_context.signIn;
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
    auto signingIn = signIn.authenticateWithZotero(std::move(step));
    co_await std::move(signingIn);
}

} // namespace folvia::ui
