// SPDX-License-Identifier: MIT
#include "../controls/ui_test_support.h"
#include "settings_test_support.h"

#include <ui/controls/themed_button.h>
#include <ui/settings/about_settings_tab.h>
#include <ui/settings/update_chip.h>
#include <ui/settings/update_dialog.h>

#include <QTest>

#include <gtest/gtest.h>

using namespace folvia;
using folvia::test::settings::UpdateEnv;
using folvia::ui::UpdateDialog;
using folvia::update::UpdateStatus;

namespace {

// Screen checks of the About tab and of the update chip from an available version through to an
// error, in both themes. Each test brings the widgets to a state, waits until it is reached, and
// calls the helper here, which lets the screen settle and checks it under a given name. States
// that would pass quickly are held still by a version reader, a download gate and an installer
// verifier, each released by the test once its picture is taken.
void shoot(QWidget &widget, const QString &name)
{
    test::settle();
    test::expectScreenReads(&widget, QStringLiteral("settings_") + name);
}

class SettingsOnScreen : public ::testing::TestWithParam<ui::ThemeMode> {
protected:
    // Added to each name so that the light and dark runs of one test do not share it.
    QString suffix() const { return QLatin1Char('_') + QLatin1String(test::themeName(GetParam())); }
};

TEST_P(SettingsOnScreen, AboutTab)
{
    test::ScopedTheme theme(GetParam());
    test::settings::PaintedHost host(QStringLiteral("settingsDialogMainBackground"));
    host.resize(640, 360);
    test::settings::HeldVersion version;
    auto *tab = new ui::AboutSettingsTab(version.reader(), &host);
    tab->setGeometry(host.rect());
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    shoot(host, QStringLiteral("about_tab_loading") + suffix());
    // The reader is answered only after the loading state has been checked.
    version.answer.complete(QStringLiteral("1.4.2"));
    ASSERT_TRUE(test::waitUntil([&] { return tab->versionText() == "1.4.2"; }));
    shoot(host, QStringLiteral("about_tab_version") + suffix());
}

TEST_P(SettingsOnScreen, UpdateChipThroughItsStates)
{
    test::ScopedTheme theme(GetParam());
    UpdateEnv env;
    env.server.setManifest(QStringLiteral("2.0.0"),
                           QStringLiteral("Faster table loading.\nColumn editor fixes.\n<b>Shown as typed</b>"));
    auto gate = std::make_shared<test::FakeGate>();
    test::GeneratedBody body;
    body.size = 100 * 1024;
    // The answer is registered before the click that starts the download, and waits at the gate,
    // so the downloading state lasts until the test opens it.
    env.server.http().on("GET", "/downloads/Folvia-2.0.0.exe", test::FakeResponse::streamed(200, body).heldBy(gate));

    test::settings::PaintedHost host(QStringLiteral("background"));
    host.resize(900, 560);
    auto *dialog =
        new UpdateDialog(env.services(UpdateEnv::Verifier::held, test::settings::versionReader("1.0.0")), &host);
    auto place = [&] {
        dialog->move(UpdateDialog::kLeftInset, host.height() - UpdateDialog::kBottomInset - dialog->height());
    };
    // The dialog is placed by its top edge but has to keep its distance from the bottom, so its
    // position is worked out again whenever its height may have changed.
    QObject::connect(dialog, &UpdateDialog::layoutChanged, &host, place);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    ASSERT_TRUE(
        test::waitUntil([&] { return dialog->updater() && dialog->updater()->status() == UpdateStatus::available; }));
    place();
    shoot(host, QStringLiteral("update_available") + suffix());

    QTest::mouseClick(dialog->chip(), Qt::LeftButton);
    ui::ConfirmDialog *question = nullptr;
    // The assignment inside the condition keeps the dialog that ended the wait, for use below.
    ASSERT_TRUE(test::waitUntil([&] { return (question = test::settings::openConfirmDialog(host)) != nullptr; }));
    shoot(host, QStringLiteral("update_question") + suffix());
    QTest::mouseClick(question->confirmButton(), Qt::LeftButton);

    ASSERT_TRUE(gate->waitUntilWaiting(1));
    // The download may already be waiting while the question is still closing, so its end is
    // awaited too; otherwise it could be in the picture.
    ASSERT_TRUE(test::waitUntil([&] { return test::settings::openConfirmDialog(host) == nullptr; }));
    shoot(host, QStringLiteral("update_downloading") + suffix());
    gate->open();
    // One waiting check means that the download is complete and the verifier has the installer,
    // which keeps the chip in this state.
    ASSERT_TRUE(test::waitUntil([&] { return env.held.waiting() == 1; }));
    shoot(host, QStringLiteral("update_ready_to_install") + suffix());
    // Set before the verifier is released, since the launch may follow at once.
    env.launcher.succeeds = false; // so the error chip follows
    env.held.release();
    ASSERT_TRUE(test::waitUntil([&] { return dialog->updater()->status() == UpdateStatus::error; }));
    shoot(host, QStringLiteral("update_error") + suffix());
}

INSTANTIATE_TEST_SUITE_P(Themes, SettingsOnScreen, ::testing::Values(ui::ThemeMode::light, ui::ThemeMode::dark),
                         [](const auto &info) { return std::string(test::themeName(info.param)); });

} // namespace
