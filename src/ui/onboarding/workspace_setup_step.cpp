// SPDX-License-Identifier: MIT
#include "workspace_setup_step.h"

#include "onboarding_style.h"
#include "wizard_step_card.h"

#include <ui/controls/folder_picker.h>
#include <ui/controls/themed_button.h>
#include <ui/state/app_context.h>
#include <ui/theme/fonts.h>

#include <storage/notification_manager.h>
#include <storage/workspace_lock.h>
#include <storage/workspace_paths.h>
#include <storage/workspace_setup.h>

#include <platform/async.h>
#include <platform/error_text.h>
#include <platform/errors.h>
#include <platform/key_value_store.h>

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace folvia::ui {

namespace {
// Lets the user choose the workspace folder and switches the program's storage to it. The button
// starts a coroutine that waits for the folder picker, takes the workspace lock, moves the
// databases' paths and then stores the choice. The step can be destroyed during either wait, so
// the coroutine keeps what it needs in its own frame and touches the step only after checking a
// guarded pointer. The chosen folder is held in one optional, from which the label and the button
// are drawn.
constexpr int kMaxWidth = 1000;
}

// The button starts as null because it can be made only after the column and card; showDirectory()
// writes to both label and button, so it must stay the last call here.
WorkspaceSetupStep::WorkspaceSetupStep(AppContext &context, FolderPicker picker, QWidget *parent)
    : WizardStepFrame(Layout::Scrolling, kMaxWidth, parent), m_context(context), m_picker(std::move(picker)),
      m_directory(keyedLabel(QString(), appFont(14), QStringLiteral("text"))), m_button(nullptr)
{
    setObjectName(QStringLiteral("workspaceSetupStep"));
    QVBoxLayout *layout = startColumn(QStringLiteral("folder_open"), QStringLiteral("Choose Your Workspace"),
                                      QStringLiteral("Select where you want to store your research database.\n"
                                                     "You can change this location later in settings."));

    auto *card = new WizardStepCard(true);
    card->rows()->addWidget(
        keyedLabel(QStringLiteral("Selected Directory:"), appFont(14, 600), QStringLiteral("text")));
    m_directory->setObjectName(QStringLiteral("selectedDirectoryLabel"));
    m_directory->setWordWrap(true);
    m_directory->setTextInteractionFlags(Qt::TextSelectableByMouse);
    card->rows()->addWidget(m_directory);
    layout->addWidget(card);
    layout->addSpacing(24);

    // The guarded pointer becomes null when the step is destroyed, so a click callback that
    // outlives it does nothing.
    QPointer<WorkspaceSetupStep> self(this);
    m_button = primaryButton(QStringLiteral("Choose Directory"), [self] {
        if (self)
            platform::spawn(self->selectWorkspaceDirectory(), self, QStringLiteral("Error selecting directory: "));
    });
    m_button->setObjectName(QStringLiteral("chooseDirectoryButton"));
    m_button->setMinimumSize(200, 40);
    layout->addWidget(m_button, 0, Qt::AlignHCenter);
    showDirectory();
}

// Draws the state held in m_selected and changes nothing else, so it can be called again after
// each change of folder.
void WorkspaceSetupStep::showDirectory()
{
    if (m_selected) {
        m_directory->setText(*m_selected);
        // Setting the property does not recolour the label by itself; the applyColours() call at
        // the end has to come after it.
        m_directory->setProperty("paletteKey", QStringLiteral("text"));
        QFont font = m_directory->font();
        // The label may still be italic from the placeholder. Changing a copy of its font keeps
        // the size and weight.
        font.setItalic(false);
        m_directory->setFont(font);
        m_button->setText(QStringLiteral("Change Directory"));
    } else {
        m_directory->setText(QStringLiteral("No directory selected"));
        m_directory->setProperty("paletteKey", QStringLiteral("secondaryText"));
        QFont font = m_directory->font();
        font.setItalic(true);
        m_directory->setFont(font);
        m_button->setText(QStringLiteral("Choose Directory"));
    }
    applyColours();
}

QCoro::Task<> WorkspaceSetupStep::selectWorkspaceDirectory()
{
    QPointer<WorkspaceSetupStep> self(this);
    // What the action needs after a wait is taken now: the step may be gone.
    AppContext &context = m_context;
    // The copy lives in the coroutine's frame, so the picker stays valid while it is awaited even
    // if the step and its member are gone.
    const FolderPicker picker = m_picker;
    std::exception_ptr failure;
    try {
        QString title = kSelectDatabaseDirectoryTitle;
        auto picking = picker(this, std::move(title));
        const std::optional<QString> chosen = co_await std::move(picking);
        // No choice, or a step that went while the chooser was open, ends here: no lock is taken
        // and nothing is stored.
        if (!chosen || !self)
            co_return;
        // The lock comes before the paths change. If it throws, control goes to the handler below,
        // and neither the paths nor the recorded folder have been touched.
        context.workspaceLock.acquire(*chosen);
        auto preparing = storage::updateDatabasePaths(context.preferences, *chosen);
        co_await std::move(preparing);
        // Only now, with the preferences open in the folder, is it the
        // workspace; recorded also when the step went meanwhile, so the
        // record and the open store never disagree.
        context.keyValues.setString(QString::fromLatin1(storage::kDatabaseDirectoryKey), *chosen);
        if (!self)
            co_return;
        // The order matters: showDirectory() reads m_selected, and a slot connected to selected()
        // already finds the new folder in selectedDirectory().
        self->m_selected = *chosen;
        self->showDirectory();
        emit self->selected();
    } catch (...) {
        failure = std::current_exception();
    }
    // A failure is shown only while the step exists and is not passed on to the caller. The step
    // keeps its earlier selection.
    if (failure && self)
        context.notifications.show(QStringLiteral("Error selecting directory: ") + platform::messageText(failure),
                                   storage::NotificationType::error);
}

} // namespace folvia::ui
