// SPDX-License-Identifier: MIT
#pragma once

#include <platform/async.h>
#include <platform/http_client.h>
#include <ui/controls/confirm_dialog.h>
#include <ui/controls/control_style.h>
#include <ui/main/default_screen_factory.h>
#include <ui/settings/settings_dialog.h>
#include <ui/settings/update_dialog.h>
#include <update/installer_verifier.h>

#include <fakes/fake_update_server.h>
#include <fakes/update_doubles.h>
#include <support/test_support.h>

#include <QDir>
#include <QMainWindow>
#include <QPainter>
#include <QWidget>

#include <memory>

namespace folvia::test::settings {

// A version reader the test answers when it likes.
struct HeldVersion {
    platform::Completer<QString> answer;
    update::ApplicationVersionReader reader()
    {
        return [answer = answer]() -> QCoro::Task<QString> {
            auto waiting = answer.wait();
            co_return co_await std::move(waiting);
        };
    }
};

inline update::ApplicationVersionReader versionReader(const QString &version)
{
    return [version]() -> QCoro::Task<QString> { co_return version; };
}

// The settings dialog opened at a tab by the program's screen factory over
// a shown 1280 x 800 window, as the menu opens it.
struct SettingsOverWindow {
    SettingsOverWindow()
    {
        host.resize(1280, 800);
        host.show();
    }
    // The dialog once it is there, or null.
    ui::SettingsDialog *open(ui::AppContext &context, int tab)
    {
        factory.openSettings(context, &host, tab);
        ui::SettingsDialog *dialog = nullptr;
        waitUntil([&] { return (dialog = host.findChild<ui::SettingsDialog *>()) != nullptr; });
        return dialog;
    }

    ui::DefaultScreenFactory factory;
    QMainWindow host;
};

// A window painted in a palette colour, as the screens behind the component.
class PaintedHost : public QWidget {
public:
    explicit PaintedHost(QString key) : m_key(std::move(key)) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), ui::paletteColor(m_key));
    }

private:
    QString m_key;
};

// The update component against the fake update server, with recording
// seams: nothing is ever started.
class UpdateEnv {
public:
    UpdateEnv() { QDir().mkpath(downloads); }
    ~UpdateEnv()
    {
        held.release();
        waitUntil([this] { return held.waiting() == 0; });
    }

    enum class Verifier { failClosed, accepting, held };

    ui::UpdateDialogServices services(Verifier kind, update::ApplicationVersionReader reader,
                                      update::DownloadLimits limits = {})
    {
        const update::InstallerVerifier &verifier = kind == Verifier::failClosed ? *failClosed
                                                    : kind == Verifier::accepting
                                                        ? static_cast<const update::InstallerVerifier &>(accepting)
                                                        : held;
        update::UpdaterServices updater{
            http,  update::UpdateLocation::fromBase(server.base()), downloads, verifier, launcher, exits.callback(),
            limits};
        updater.installs = installs;
        return ui::UpdateDialogServices{std::move(updater), std::move(reader), [this](const QUrl &page) {
                                            openedPages.append(page);
                                            return true;
                                        }};
    }

    QStringList downloadedFiles() const { return QDir(downloads).entryList(QDir::Files); }

    // The installer flow (as on Windows), or only the version and its page.
    bool installs = true;
    QList<QUrl> openedPages;
    FakeUpdateServer server;
    platform::HttpClient http;
    TempFolder home;
    QString downloads = home.file(QStringLiteral("Downloads"));
    std::unique_ptr<update::InstallerVerifier> failClosed = update::makePlatformVerifier(QString());
    AcceptingVerifier accepting;
    HeldVerifier held;
    RecordingLauncher launcher;
    RecordingExit exits;
};

// The confirm dialog waiting for an answer in the window, if any.
inline ui::ConfirmDialog *openConfirmDialog(QWidget &window)
{
    processEvents();
    for (ui::ConfirmDialog *dialog : window.findChildren<ui::ConfirmDialog *>()) {
        if (!dialog->isFinished())
            return dialog;
    }
    return nullptr;
}

} // namespace folvia::test::settings
