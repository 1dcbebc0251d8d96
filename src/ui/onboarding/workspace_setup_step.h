// SPDX-License-Identifier: MIT
#pragma once

#include "wizard_step_frame.h"

#include <ui/controls/folder_picker.h>

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class QLabel;

namespace folvia::ui {

struct AppContext;
class ThemedButton;

// The title every caller gives the workspace folder chooser.
inline const QString kSelectDatabaseDirectoryTitle = QStringLiteral("Select Database Directory");

// Step 1 of the first-run wizard, "Choose Your Workspace": the user picks
// the folder for the program's databases. The folder is prepared (and its
// preferences database opened) before database_directory records it, so a
// folder that fails leaves the workspace in use as it was.
class WorkspaceSetupStep : public WizardStepFrame {
    Q_OBJECT
public:
    WorkspaceSetupStep(AppContext &context, FolderPicker picker, QWidget *parent = nullptr);

    const std::optional<QString> &selectedDirectory() const { return m_selected; }
    ThemedButton *chooseButton() const { return m_button; }
    QLabel *directoryLabel() const { return m_directory; }

    // The button's action: pick, prepare, record, then selected().
    QCoro::Task<> selectWorkspaceDirectory();

signals:
    // Once per folder that was chosen and prepared, while the step is shown.
    void selected();

private:
    void showDirectory();

    AppContext &m_context;
    FolderPicker m_picker;
    std::optional<QString> m_selected;
    QLabel *m_directory;
    ThemedButton *m_button;
};

} // namespace folvia::ui
