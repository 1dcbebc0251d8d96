// SPDX-License-Identifier: MIT
#pragma once

#include <storage/workspace_upgrade.h>

#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

class QLabel;

namespace folvia::platform {
class Sleeper;
}

namespace folvia::storage {
class NotificationManager;
class WorkspacePaths;
} // namespace folvia::storage

namespace folvia::ui {

class Spinner;

// Runs the workspace upgrade once, as soon as it is made, and shows its
// progress: a spinner while it runs, the status as a heading, and a fixed
// line below. A second after success it calls onUpgraded (when it is still
// there); after a failure it shows the error, raises one error notification
// and stays until the program is closed. Closing the screen stops its
// updates and the navigation, not the database steps under way.
class DatabaseUpgradeScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kNavigationDelay{1000};

    DatabaseUpgradeScreen(storage::WorkspacePaths &paths, storage::NotificationManager &notifications,
                          platform::Sleeper &sleeper, std::function<void()> onUpgraded, QWidget *parent = nullptr,
                          storage::WorkspaceUpgrade::FileCopier copier = &storage::WorkspaceUpgrade::copyFileDurably);

    bool isUpgrading() const { return m_upgrading; }
    QString statusText() const;
    Spinner *spinner() const { return m_spinner; }

signals:
    void statusChanged(const QString &status);
    // The run has ended (successfully or not); the navigation, when there is
    // one, comes a second later.
    void upgradeFinished(bool succeeded);

private:
    static QCoro::Task<> runUpgrade(QPointer<DatabaseUpgradeScreen> screen,
                                    std::shared_ptr<storage::WorkspaceUpgrade> upgrade,
                                    storage::NotificationManager *notifications, platform::Sleeper *sleeper,
                                    std::function<void()> onUpgraded);
    void setStatus(const QString &status, bool upgrading);
    void applyColours();

    bool m_upgrading = true;
    Spinner *m_spinner;
    QLabel *m_heading;
    QLabel *m_note;
};

} // namespace folvia::ui
