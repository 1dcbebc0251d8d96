// SPDX-License-Identifier: MIT
#pragma once

#include <update/application_version.h>
#include <update/updater.h>

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace folvia::ui {

class ConfirmDialog;
class UpdateChip;

struct UpdateDialogServices {
    update::UpdaterServices updater;
    update::ApplicationVersionReader readVersion = update::applicationVersionReader();
    // Opens a web page in the browser (where updates are not installed, the
    // download page); false when it could not.
    std::function<bool(const QUrl &)> openPage = openWebPage;

    static bool openWebPage(const QUrl &page);
};

// The main window's update component: it reads the running version, checks
// the maker's download location once, and shows the status chip while there
// is something to show (a newer version, its download, its start, or an
// error). It takes no space otherwise. A new check happens only when the
// component is created anew.
class UpdateDialog : public QWidget {
    Q_OBJECT
public:
    explicit UpdateDialog(UpdateDialogServices services, QWidget *parent = nullptr);
    ~UpdateDialog() override;

    // No value while the version is being read, or when it could not be read
    // or is not a valid version (then nothing is checked).
    update::Updater *updater() const { return m_updater; }
    UpdateChip *chip() const { return m_chip; }

    // The question "Update Available", answered with "Update Now" or "Later";
    // where updates are not installed, with "Open Download Page" or "Later".
    QCoro::Task<> openUpdateDialog();

    static inline const QString kManualUpdateNote =
        QStringLiteral("Updates are not installed automatically on this system. Download the new version from the "
                       "download page.");

    static constexpr int kLeftInset = 16;
    static constexpr int kBottomInset = 32;

    QSize sizeHint() const override;

signals:
    // The component was shown or hidden, or its chip changed size.
    void layoutChanged();

private:
    QCoro::Task<> start();
    void refresh();
    void chipPressed();

    std::optional<update::UpdaterServices> m_services;
    update::ApplicationVersionReader m_readVersion;
    std::function<bool(const QUrl &)> m_openPage;
    update::Updater *m_updater = nullptr;
    UpdateChip *m_chip;
    bool m_asking = false;
};

} // namespace folvia::ui
