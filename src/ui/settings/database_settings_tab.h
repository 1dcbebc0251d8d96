// SPDX-License-Identifier: MIT
#pragma once

#include <ui/controls/folder_picker.h>

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QLabel;

namespace folvia::ui {

struct AppContext;
class ThemedButton;

// What the Database tab does beyond its own widgets: where a folder is
// chosen, how the program ends, and how every screen gives way to the
// Zotero sign-in once the credentials are gone.
struct DatabaseTabServices {
    FolderPicker pickFolder;
    // The platform's request to end the application.
    std::function<void()> quitApplication;
    // Closes the settings dialog and replaces every screen by the Zotero
    // connect step, which leads on to the embeddings step.
    std::function<void()> showZoteroConnect;
};

// The Database tab of the settings dialog: the workspace folder that holds
// the databases, and three maintenance actions (another folder, forgetting
// the Zotero credentials, rebuilding the local copy of the library).
class DatabaseSettingsTab : public QWidget {
    Q_OBJECT
public:
    DatabaseSettingsTab(AppContext &context, DatabaseTabServices services, QWidget *parent = nullptr);
    ~DatabaseSettingsTab() override;

    // The folder shown; none while database_directory is unset.
    const std::optional<QString> &databaseDirectory() const { return m_directory; }
    QLabel *folderLabel() const { return m_folder; }
    ThemedButton *changeDirectoryButton() const { return m_change; }
    ThemedButton *clearCredentialsButton() const { return m_clear; }
    ThemedButton *reindexButton() const { return m_reindex; }

    // Reads database_directory and shows it.
    void loadDatabaseDirectory();

    QCoro::Task<> changeDatabaseDirectory();
    QCoro::Task<> clearZoteroCredentials();
    QCoro::Task<> deleteAndReindexLocalCache();

private:
    void refresh();
    void applyColours();
    // Shows the closing "Restart Required" question, then ends the program
    // whatever the answer.
    QCoro::Task<> askRestartThenQuit(QWidget *content, QString confirmLabel);

    AppContext &m_context;
    DatabaseTabServices m_services;
    std::optional<QString> m_directory;
    QLabel *m_title;
    QWidget *m_box;
    QLabel *m_folder;
    ThemedButton *m_change;
    ThemedButton *m_clear;
    ThemedButton *m_reindex;
};

} // namespace folvia::ui
