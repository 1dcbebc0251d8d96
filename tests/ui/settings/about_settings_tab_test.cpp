// SPDX-License-Identifier: MIT
#include "settings_test_support.h"

#include <ui/settings/about_settings_tab.h>

#include <platform/debug_log.h>

#include <QLabel>

#include <gtest/gtest.h>

using namespace folvia;
using folvia::ui::AboutSettingsTab;

// Checks that the About tab shows a placeholder while the version is being read, shows the version
// once the read succeeds, and keeps the placeholder when it fails. The first two tests give the
// tab a held reader whose answer they complete or fail themselves, so the waiting state can be
// seen. The last builds the tab without a reader and compares its text with
// update::applicationVersion().
TEST(AboutSettingsTab, ShowsLoadingUntilTheVersionIsReadThenTheVersion)
{
    test::settings::HeldVersion version;
    AboutSettingsTab tab(version.reader());
    tab.resize(600, 400);
    tab.show();
    EXPECT_EQ(tab.titleLabel()->text(), "Folvia");
    EXPECT_EQ(tab.versionLabel()->text(), "Loading version...");
    EXPECT_EQ(tab.headingLabel()->text(), "About");
    EXPECT_EQ(tab.descriptionLabel()->text(),
              "Folvia is an AI-powered research assistant that integrates with Zotero to help you manage and "
              "analyze your research papers more effectively.");
    // No answer has been given yet, so handling the pending events must leave the placeholder in
    // place.
    test::processEvents();
    EXPECT_EQ(tab.versionLabel()->text(), "Loading version...");

    version.answer.complete(QStringLiteral("1.4.2"));
    ASSERT_TRUE(test::waitUntil([&] { return tab.versionLabel()->text() == "Version: 1.4.2"; }));
    EXPECT_EQ(tab.versionText(), "1.4.2");
    for (QLabel *label : tab.findChildren<QLabel *>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
}

TEST(AboutSettingsTab, AFailedOrLateReadLeavesTheTabAsItIs)
{
    {
        platform::DebugLogCapture log;
        test::settings::HeldVersion version;
        AboutSettingsTab tab(version.reader());
        version.answer.fail(std::make_exception_ptr(platform::AppError(QStringLiteral("no package"))));
        // The log line is awaited first: it shows that the failure has arrived, so the unchanged
        // label below is not merely a read still pending.
        ASSERT_TRUE(test::waitUntil([&] { return log.contains(QStringLiteral("no package")); }));
        EXPECT_EQ(tab.versionLabel()->text(), "Loading version...");
    }
    // The tab closes before the version arrives.
    test::settings::HeldVersion late;
    auto tab = std::make_unique<AboutSettingsTab>(late.reader());
    tab.reset();
    late.answer.complete(QStringLiteral("1.0.0"));
    // There is nothing left to compare; the test passes when delivering the answer to the
    // destroyed tab does no harm.
    test::processEvents();
}

TEST(AboutSettingsTab, ReadsTheVersionTheProgramRecorded)
{
    // The program records its version at start, as main does.
    if (QCoreApplication::applicationVersion().isEmpty())
        QCoreApplication::setApplicationVersion(QStringLiteral("0.1.0"));
    AboutSettingsTab tab;
    // This call comes before the change to 9.9.9, so the recorded value is already fixed by then.
    const QString recorded = update::applicationVersion();
    ASSERT_FALSE(recorded.isEmpty());
    ASSERT_TRUE(test::waitUntil([&] { return tab.versionLabel()->text() == QStringLiteral("Version: ") + recorded; }));
    // Read once per process: a later change is not seen.
    QCoreApplication::setApplicationVersion(QStringLiteral("9.9.9"));
    EXPECT_EQ(update::applicationVersion(), recorded);
}
