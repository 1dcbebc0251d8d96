// SPDX-License-Identifier: MIT
#include <ui/sidebar/folder_color_store.h>

#include <ui/sidebar/sidebar_state.h>

#include <storage/preference_keys.h>
#include <storage/preferences_store.h>

namespace folvia::ui {

// Moves folder colours between the preferences and SidebarState under a single preference key.
// Reading hands the raw string list to parseFolderColors; writing always replaces the whole list
// with what SidebarState holds.
QCoro::Task<std::vector<ParsedFolderColor>> readFolderColors(storage::PreferencesStore &preferences)
{
    auto reading = preferences.getStringList(storage::prefs::kFolderColors.key());
    const QStringList stored = co_await std::move(reading);
    co_return parseFolderColors(stored);
}

QCoro::Task<> saveFolderColors(storage::PreferencesStore &preferences, SidebarState &sidebar, QString key, QRgb color)
{
    // Must come before the storing, which reads the colours back from sidebar: the other way round
    // the new pick would be missing from the stored list.
    sidebar.setFolderColor(key, color);
    auto storing = storeFolderColors(preferences, sidebar);
    co_await std::move(storing);
}

QCoro::Task<> storeFolderColors(storage::PreferencesStore &preferences, const SidebarState &sidebar)
{
    // Taken before the first wait: later picks store their own snapshot.
    QStringList elements = serializeFolderColors(sidebar.folderColors());
    auto storing = preferences.setStringList(storage::prefs::kFolderColors.key(), std::move(elements));
    co_await std::move(storing);
}

} // namespace folvia::ui
