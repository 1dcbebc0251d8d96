// SPDX-License-Identifier: MIT
#pragma once

#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <utility>

namespace folvia::ai {
class AIService;
class AiColumnRunner;
class AiRunBackend;
class ColumnSet;
class ColumnStore;
class PromptsProvider;
class TableCells;
} // namespace folvia::ai

namespace folvia::storage {
class IndexDatabase;
class NotificationManager;
} // namespace folvia::storage

namespace folvia::zotero {
class ZoteroLibraryState;
}

namespace folvia::ui {

// The AI service's default model, for when the service cannot be asked.
inline constexpr auto kDefaultChatModel = u"gpt-4o";

// What the floating editor shows of the cell it opens for.
struct EditorCellContext {
    // "No Title" when the row has none.
    QString itemTitle;
    // The author ("Unknown" when none), a blank and the year.
    QString authorYear;
    QString columnDisplayName;
    // The cell's box in the page's coordinates.
    QRect cellBox;
};

// What the authoring screens ask of the items page they work for. The main
// window fills it from the page; every call reads the page as it is at that
// moment, so nothing here goes stale when another collection is shown.
struct ItemsPageLink {
    // The page: the AI-column panel lies over it, and what the screens start
    // is tied to it.
    QPointer<QWidget> page;
    // The collection in view.
    std::function<std::optional<QString>()> collectionKey;
    // The column set of the collection in view, while it can be changed.
    std::function<ai::ColumnSet *()> columnSet;
    // The item keys of all rows the page shows (not only the searched ones).
    std::function<QStringList()> itemKeys;
    // Marks or unmarks one column's cells of these items, in one step.
    std::function<void(const QStringList &itemKeys, const QString &columnName, bool processing)> setCellsProcessing;
    // Some cell of the page is being filled.
    std::function<bool()> cellsBeingFilled;
    // A cell's text typed or answered for the collection in view.
    std::function<void(const QString &itemKey, const QString &columnName, const QString &text)> saveCellEdit;
    // The cell as the page shows it now; none when it is not drawn.
    std::function<std::optional<EditorCellContext>(const QString &itemKey, const QString &columnName)> editorCell;
    // Marks the cell whose floating editor is open (none: no editor).
    std::function<void(const std::optional<std::pair<QString, QString>> &cell)> setEditorCell;
    // Marks the cell whose prompt palette is open (none: no palette).
    std::function<void(const std::optional<std::pair<QString, QString>> &cell)> setPaletteCell;
    // Stores a cell's edited text and waits for the write; false when it
    // failed (the failure has been shown).
    std::function<QCoro::Task<bool>(QString itemKey, QString columnName, QString text)> storeCellEdit;
    // Scrolls the table to its far right, where a new column appears.
    std::function<void()> scrollTableBy;
    // The page's AI-column panel flag went off.
    std::function<void()> aiPanelClosed;
    // Opens the settings dialog at a tab.
    std::function<void(int tab)> showSettingsDialog;
};

// The services the authoring screens use.
struct AuthoringServices {
    ai::AIService &ai;
    ai::AiRunBackend &backend;
    ai::PromptsProvider &prompts;
    ai::ColumnStore &columns;
    ai::TableCells &cells;
    ai::AiColumnRunner &runner;
    zotero::ZoteroLibraryState &library;
    storage::IndexDatabase &index;
    storage::NotificationManager &notifications;
};

} // namespace folvia::ui
