// SPDX-License-Identifier: MIT
// The library sidebar with a large library: building the visible rows, and
// opening and closing the whole tree of 1,000 collections in the shown
// sidebar (rows rebuilt, model updated, the view laid out and painted).
// Target: at most 16 ms per open or close step.
#include <QApplication>

#include "bench_main.h"

#include <ui/sidebar/sidebar_state.h>
#include <ui/sidebar/library_sidebar.h>
#include <ui/sidebar/sidebar_rows.h>
#include <ui/sidebar/sidebar_tree_view.h>

#include <storage/preferences_store.h>
#include <storage/workspace_paths.h>

#include <platform/async.h>
#include <platform/credential_protector.h>
#include <platform/key_value_store.h>
#include <platform/standard_folders.h>

#include <QDir>
#include <QTemporaryDir>

#include <vector>

namespace {

using folvia::zotero::CollectionEntry;
using folvia::zotero::GroupEntry;

class PlainProtector final : public folvia::platform::CredentialProtector {
public:
    QString protect(const QString &plain) override { return plain; }
    std::optional<QString> unprotect(const QString &stored) override { return stored; }
    bool isProtected(const QString &) const override { return true; }
};

// A depth-first tree of count collections: each top-level collection holds
// a chain of `depth` levels, with siblings at every level.
std::vector<CollectionEntry> makeTree(int count, int depth, const QString &prefix)
{
    std::vector<CollectionEntry> out;
    out.reserve(static_cast<size_t>(count));
    std::vector<QString> parents(static_cast<size_t>(depth));
    for (int i = 0; i < count; ++i) {
        const int level = i % depth;
        CollectionEntry e;
        e.key = prefix + QString::number(i).rightJustified(6, u'0');
        e.name = QStringLiteral("Collection %1 at level %2").arg(i).arg(level);
        if (level > 0)
            e.parentCollection = parents[static_cast<size_t>(level - 1)];
        e.level = level;
        e.hasChildren = level < depth - 1 && i + 1 < count;
        parents[static_cast<size_t>(level)] = e.key;
        out.push_back(std::move(e));
    }
    return out;
}

QSet<QString> allKeys(const std::vector<CollectionEntry> &entries)
{
    QSet<QString> keys;
    for (const auto &e : entries)
        keys.insert(e.key);
    return keys;
}

void BM_BuildVisibleRows(benchmark::State &state)
{
    const auto personal = makeTree(5000, 8, QStringLiteral("P"));
    std::vector<GroupEntry> groups;
    QSet<QString> expanded = allKeys(personal);
    expanded.insert(QStringLiteral("root"));
    for (int g = 0; g < 20; ++g) {
        GroupEntry group;
        group.id = QString::number(100000 + g);
        group.name = QStringLiteral("Group %1").arg(g);
        group.collections = makeTree(500, 8, QStringLiteral("G%1_").arg(g));
        expanded.unite(allKeys(group.collections));
        expanded.insert(group.id);
        groups.push_back(std::move(group));
    }
    for (auto _ : state) {
        auto rows = folvia::ui::buildVisibleRows(personal, groups, expanded, true);
        benchmark::DoNotOptimize(rows.data());
    }
}
BENCHMARK(BM_BuildVisibleRows)->Unit(benchmark::kMillisecond);

// The services a shown sidebar needs, on a temporary folder.
struct SidebarServices {
    QTemporaryDir dir;
    folvia::platform::StandardFolders folders = folvia::platform::StandardFolders::under(dir.path());
    folvia::platform::SettingsKeyValueStore keyValues{QDir(dir.path()).filePath(QStringLiteral("settings.ini"))};
    folvia::storage::WorkspacePaths paths{keyValues, folders};
    PlainProtector protector;
    folvia::platform::TimerSleeper sleeper;
    folvia::storage::PreferencesStore preferences{paths, protector, sleeper};
    folvia::ui::SidebarState sidebarState;
};

// The stored colours are read before the measured loop starts.
void waitForFolderColors(const folvia::ui::LibrarySidebar &sidebar)
{
    while (!sidebar.folderColorsLoadedYet())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
}

// One step: the whole tree of 1,000 collections opens (or closes) at once.
void BM_ToggleWholeTree(benchmark::State &state)
{
    SidebarServices services;

    const auto collections = makeTree(1000, 6, QStringLiteral("K"));
    const QSet<QString> open = allKeys(collections) + QSet<QString>{QStringLiteral("root")};
    const QSet<QString> closed{QStringLiteral("root")};
    const std::vector<GroupEntry> groups;

    folvia::ui::LibrarySidebar sidebar(services.sidebarState, services.preferences, {});
    sidebar.resize(280, 900);
    sidebar.setLibrary(collections, groups, closed, QString());
    sidebar.show();
    waitForFolderColors(sidebar);

    bool opened = false;
    for (auto _ : state) {
        opened = !opened;
        sidebar.setLibrary(collections, groups, opened ? open : closed, QString());
        // Layout and paint as the next frame would.
        sidebar.treeView()->doItemsLayout();
        sidebar.treeView()->viewport()->repaint();
    }
    state.counters["rows_open"] =
        static_cast<double>(folvia::ui::buildVisibleRows(collections, groups, open, true).size());
}
BENCHMARK(BM_ToggleWholeTree)->Unit(benchmark::kMillisecond);

// One animation step of the sidebar width with the tree shown.
void BM_WidthStep(benchmark::State &state)
{
    SidebarServices services;

    const auto collections = makeTree(1000, 6, QStringLiteral("K"));
    folvia::ui::LibrarySidebar sidebar(services.sidebarState, services.preferences, {});
    sidebar.resize(280, 900);
    sidebar.setLibrary(collections, {}, allKeys(collections) + QSet<QString>{QStringLiteral("root")}, QString());
    sidebar.show();
    waitForFolderColors(sidebar);
    int width = 250;
    for (auto _ : state) {
        width = width == 250 ? 275 : 250;
        sidebar.resize(width, 900);
        sidebar.applySidebarState();
        sidebar.repaint();
    }
}
BENCHMARK(BM_WidthStep)->Unit(benchmark::kMillisecond);

} // namespace

FOLVIA_GUI_BENCHMARK_MAIN();
