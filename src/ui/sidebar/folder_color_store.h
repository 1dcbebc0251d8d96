// SPDX-License-Identifier: MIT
#pragma once

#include <ui/sidebar/folder_colors.h>

#include <QColor>
#include <QString>

#include <qcoro/qcorotask.h>

#include <vector>

namespace folvia::storage {
class PreferencesStore;
}

namespace folvia::ui {

class SidebarState;

// Reads the folder_colors preference (empty when absent).
QCoro::Task<std::vector<ParsedFolderColor>> readFolderColors(storage::PreferencesStore &preferences);

// Takes the picked colour into the application-wide colours and stores all
// of them, in their order, as folder_colors.
QCoro::Task<> saveFolderColors(storage::PreferencesStore &preferences, SidebarState &sidebar, QString key, QRgb color);

// Stores every entry of the application-wide colours as folder_colors (the
// items page's own pick stores through this after setFolderColor).
QCoro::Task<> storeFolderColors(storage::PreferencesStore &preferences, const SidebarState &sidebar);

} // namespace folvia::ui
