// SPDX-License-Identifier: MIT
#include "journey_driver.h"

#include "../controls/focus_walk.h"

#include <ui/authoring/writer_window.h>
#include <ui/frame/page_stack.h>
#include <ui/frame/root_window.h>
#include <ui/overlay/overlay_dialog.h>
#include <ui/overlay/panel_layer.h>

#include <gtest/gtest.h>

#include <iostream>

using namespace folvia;
using test::journey::JourneyDriver;
using test::journey::JourneyFailure;

namespace {

// The screen the user works in at a step: the topmost open dialog or panel
// over the window, else the writer window, else the page shown (a wizard
// step, or the main window with its sidebar and items page).
QWidget *screenShown(JourneyDriver &driver)
{
    QWidget *window = driver.env.window.get();
    QWidget *top = nullptr;
    qsizetype topIndex = -1;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        auto *dialog = qobject_cast<ui::OverlayDialog *>(w);
        const bool open = (dialog && !dialog->isFinished()) || qobject_cast<ui::PanelLayer *>(w);
        if (!open || !w->isVisible())
            continue;
        const qsizetype index = w->parentWidget()->children().indexOf(w);
        if (index > topIndex) {
            top = w;
            topIndex = index;
        }
    }
    if (top)
        return top;
    if (auto *writer = test::shownChild<ui::WriterWindow>(window))
        return writer;
    return driver.env.window->pages()->top();
}

// Screens of the items table, which has its own keyboard tests: their
// faults are listed, not counted here.
bool isTableScreen(const QWidget *screen)
{
    const QString name = QString::fromLatin1(screen->metaObject()->className());
    return name.contains(QStringLiteral("ColumnHeaderMenu")) || name.contains(QStringLiteral("ExportOptions"));
}

// At every screen of a new user's first session (each wizard step, the
// settings dialog's six tabs, the main window, the column editor, the
// palette, the floating editor, the item view, the writer window), in a
// large and a small window,
// Tab reaches its controls in reading order (top to bottom, left to right
// within a line, a column beside another after it) and a screen reader can
// name each one.
class FocusChains : public ::testing::TestWithParam<QSize> {};

TEST_P(FocusChains, EveryScreenIsWalkedByTabAndEveryStopIsNamed)
{
    test::journey::JourneyOptions options;
    options.holdColumnRun = false;
    options.windowSize = GetParam();
    JourneyDriver driver(options);
    QStringList faults;
    QStringList walked;
    driver.onPicture = [&](const QString &step) {
        QWidget *screen = screenShown(driver);
        if (!screen)
            return;
        const test::TabWalk walk = test::walkTabChain(screen);
        const std::vector<test::FocusStop> &stops = walk.stops;
        const QString where =
            step + QStringLiteral(" (") + QLatin1String(screen->metaObject()->className()) + QStringLiteral(")");
        walked.append(where + QStringLiteral(": ") + QString::number(stops.size()));
        QStringList found = test::unnamedStops(stops);
        found.append(test::unshownFocusStops(stops));
        found.append(test::readingOrderFaults(screen, walk));
        if (stops.empty())
            found.append(QStringLiteral("Tab reaches no control"));
        for (const QString &fault : found) {
            if (isTableScreen(screen))
                std::cout << "table screen " << where.toStdString() << ": " << fault.toStdString() << "\n";
            else
                faults.append(where + QStringLiteral(": ") + fault);
        }
    };
    try {
        driver.seedLibrary();
        driver.startFirstTime(ui::ThemeMode::light);
        driver.walkWizard();
        driver.visitEverySettingsTab();
        driver.selectSharedCollection();
        driver.makeAndRunColumn();
        driver.runPalettePrompt();
        driver.editCellInFloatingEditor();
        driver.openItemView();
        driver.openWriterWindow();
    } catch (const JourneyFailure &failure) {
        ADD_FAILURE() << failure.what();
    }
    EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
    // Every kind of screen was met on the way.
    const QString all = walked.join(u'\n');
    for (const char *screen : {"workspace", "embeddings", "customize", "settings_tab_about", "MainWindow",
                               "ColumnEditorDialog", "PromptPalette", "CellOverlay", "ItemViewDialog", "WriterWindow"})
        EXPECT_TRUE(all.contains(QLatin1String(screen))) << screen << "\n" << all.toStdString();
}

INSTANTIATE_TEST_SUITE_P(WindowSizes, FocusChains, ::testing::Values(QSize(1280, 800), QSize(800, 600)),
                         [](const ::testing::TestParamInfo<QSize> &info) {
                             return std::to_string(info.param.width()) + "x" + std::to_string(info.param.height());
                         });

} // namespace
