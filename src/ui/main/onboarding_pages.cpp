// SPDX-License-Identifier: MIT
#include "onboarding_pages.h"

#include <ui/authoring/prompt_library_panel.h>
#include <ui/frame/desktop_url_opener.h>
#include <ui/frame/step_page.h>
#include <ui/onboarding/choose_models_step.h>
#include <ui/onboarding/customize_ai_step.h>
#include <ui/onboarding/embeddings_settings_panel.h>
#include <ui/onboarding/embeddings_setup_step.h>
#include <ui/onboarding/workspace_setup_step.h>
#include <ui/onboarding/zotero_connect_step.h>
#include <ui/state/app_context.h>

#include <storage/stored_start_facts.h>

#include <platform/async.h>

#include <QPointer>
#include <QVBoxLayout>

namespace folvia::ui {

namespace {

// Builds the first-run steps as pages and wires each step's closing signal to what follows. The
// workspace and Zotero steps complete their page directly. The embeddings step opens the models
// step, which opens the customize step, each through the page's opened signal with a route; the
// customize step ends that chain by storing that the wizard is finished and completing its own
// page. The connected lambdas keep this object and the context by address, so both must outlive
// the pages.
const QString kModelsRoute = QStringLiteral("/setup/models");
const QString kCustomizeRoute = QStringLiteral("/setup/customize");

// The step fills a page of the root.
StepPage *hostedStep(QWidget *step)
{
    auto *page = new StepPage;
    // The page's name is derived from the step's, so the step must already have its name when it
    // gets here: "x" gives "xPage".
    page->setObjectName(step->objectName() + QStringLiteral("Page"));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout makes the step a child of the page, so deleting the page deletes the step too.
    layout->addWidget(step);
    return page;
}

EmbeddingsServices embeddingsServices(AppContext &context)
{
    return EmbeddingsServices::fromContext(context, [](const QUrl &page) {
        DesktopUrlOpener opener;
        opener.open(page);
    });
}

} // namespace

OnboardingPages::OnboardingPages(FolderPicker picker, ModelPanelMaker makeModelPanel)
    : m_picker(std::move(picker)), m_makeModelPanel(std::move(makeModelPanel))
{
}

StepPage *OnboardingPages::workspaceSetupStep(AppContext &context)
{
    auto *step = new WorkspaceSetupStep(context, m_picker);
    StepPage *page = hostedStep(step);
    QObject::connect(step, &WorkspaceSetupStep::selected, page, &StepPage::completed);
    return page;
}

StepPage *OnboardingPages::zoteroConnectStep(AppContext &context)
{
    auto *step = new ZoteroConnectStep(context);
    StepPage *page = hostedStep(step);
    QObject::connect(step, &ZoteroConnectStep::succeeded, page, &StepPage::completed);
    return page;
}

StepPage *OnboardingPages::embeddingsSetupStep(AppContext &context)
{
    auto *step = new EmbeddingsSetupStep(embeddingsServices(context));
    StepPage *page = hostedStep(step);
    // The next page is built only when the key is accepted, and anew for each such signal. With
    // page as the context object, the lambda is dropped once the page is gone.
    QObject::connect(step, &EmbeddingsSetupStep::keyAccepted, page,
                     [this, &context, page] { emit page->opened(chooseModelsStep(context), kModelsRoute); });
    return page;
}

StepPage *OnboardingPages::chooseModelsStep(AppContext &context)
{
    auto *step = new ChooseModelsStep(context, m_makeModelPanel ? m_makeModelPanel(context) : nullptr);
    StepPage *page = hostedStep(step);
    QObject::connect(step, &ChooseModelsStep::confirmed, page,
                     [this, &context, page] { emit page->opened(customizeAiStep(context), kCustomizeRoute); });
    return page;
}

StepPage *OnboardingPages::customizeAiStep(AppContext &context)
{
    AppContext *shared = &context;
    auto makeLibrary = [shared](std::function<void(qsizetype)> onPromptsChanged) {
        PromptLibraryServices services{shared->prompts, shared->ai, shared->notifications, platform::defaultSleeper()};
        // The panel reports the whole prompt list, but the step only wants its length: three
        // prompts arrive there as 3.
        auto report = [onPromptsChanged](const QList<ai::CustomPrompt> &prompts) { onPromptsChanged(prompts.size()); };
        auto *panel = new PromptLibraryPanel(services, report);
        // The function handed out with the panel can outlive it. The guard turns a late call into
        // nothing; otherwise the call gives the panel's state the same report.
        QPointer<PromptLibraryPanel> guard(panel);
        return PromptLibraryHost{panel, [guard, report] {
                                     if (guard)
                                         guard->state().setOnPromptsChanged(report);
                                 }};
    };
    auto *step = new CustomizeAiStep(makeLibrary);
    StepPage *page = hostedStep(step);
    QObject::connect(step, &CustomizeAiStep::getStarted, page, [shared, page] {
        // From now on a start goes straight to the main window.
        platform::spawn(storage::markWizardFinished(shared->preferences), nullptr,
                        QStringLiteral("Error storing the end of the first run: "));
        emit page->completed();
    });
    return page;
}

QWidget *OnboardingPages::embeddingsSettingsPanel(AppContext &context)
{
    // Created without a parent, so the caller has to place it in a widget or delete it.
    return new EmbeddingsSettingsPanel(embeddingsServices(context));
}

} // namespace folvia::ui
