// SPDX-License-Identifier: MIT
#include "customize_ai_step.h"

#include "wizard_step_card.h"

#include <ui/controls/themed_button.h>

#include <QPointer>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace folvia::ui {

namespace {
// Builds the wizard page that hosts the prompt library and reveals "Get Started" once there is a
// prompt. The library comes from a factory that is given a callback; each reported count passes
// through it to setHasPrompts, which shows or hides the button. A resize fixes the height of the
// box and then asks the library to report again, which leads back to the same callback.
constexpr int kCardRoom = 2 * (WizardStepCard::kShadowRoom + WizardStepCard::kPadding);
}

CustomizeAiStep::CustomizeAiStep(const PromptLibraryMaker &makeLibrary, QWidget *parent)
    : WizardStepFrame(Layout::Scrolling, std::nullopt, parent), m_box(new QWidget), m_getStarted(nullptr)
{
    setObjectName(QStringLiteral("customizeAiStep"));
    QVBoxLayout *layout =
        startColumn(QStringLiteral("tune"), QStringLiteral("Customize Your AI"),
                    QStringLiteral("Set up custom prompts to analyze your research papers exactly how you want."));

    auto *card = new WizardStepCard;
    card->setMinimumWidth(400 + kCardRoom);
    card->setMaximumWidth(800 + kCardRoom);
    m_box->setObjectName(QStringLiteral("promptLibraryBox"));
    auto *boxLayout = new QVBoxLayout(m_box);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    card->rows()->addWidget(m_box);

    // The library is made before "Get Started" so that Tab reaches its
    // controls first, as they stand above it.
    QPointer<CustomizeAiStep> self(this);
    if (makeLibrary) {
        // The callback holds a QPointer because the library may keep it longer than the step
        // lives.
        PromptLibraryHost library = makeLibrary([self](qsizetype prompts) {
            if (self)
                self->setHasPrompts(prompts > 0);
        });
        if (library.panel)
            boxLayout->addWidget(library.panel);
        // Stays empty when no factory was given, which is why resizeEvent tests it before the
        // call.
        m_reportAgain = std::move(library.reportAgain);
    }

    m_getStarted = primaryButton(QStringLiteral("Get Started"), [self] {
        if (self)
            emit self->getStarted();
    });
    m_getStarted->setObjectName(QStringLiteral("getStartedButton"));
    m_getStarted->setMinimumSize(160, 40);
    // Shown once the library holds a prompt; hidden, it takes no room.
    m_getStarted->setVisible(m_hasPrompts);
    card->rows()->addWidget(m_getStarted, 0, Qt::AlignHCenter);
    layout->addLayout(WizardStepCard::centred(card));
}

void CustomizeAiStep::setHasPrompts(bool hasPrompts)
{
    m_hasPrompts = hasPrompts;
    // A count can arrive while the factory is still running, before the button exists. It is then
    // only remembered in m_hasPrompts, and the constructor applies it when it makes the button.
    if (m_getStarted)
        m_getStarted->setVisible(hasPrompts);
}

void CustomizeAiStep::resizeEvent(QResizeEvent *event)
{
    WizardStepFrame::resizeEvent(event);
    m_box->setFixedHeight(window()->height() / 2);
    if (m_reportAgain)
        m_reportAgain();
}

} // namespace folvia::ui
