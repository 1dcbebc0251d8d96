// SPDX-License-Identifier: MIT
#pragma once

#include <ai/column_store.h>
#include <ai/custom_column.h>
#include <ai/custom_prompt.h>

#include "authoring_services.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace folvia::storage {
class IndexDatabase;
}

namespace folvia::ai {
class AiRunBackend;
class TableCells;
} // namespace folvia::ai

namespace folvia::ui {

// What a cell's prompt palette hands to the items page to answer one cell.
struct CellSubmitRequest {
    QString itemKey;
    QString columnName;
    QString instructions;
    QString model;
    // The sources to use; a kind the palette did not name is off.
    ai::SourceFlags sources;
    // The same sources as the JSON text the palette built them from.
    QString sourcesJson;
};

using CellSubmit = std::function<QCoro::Task<>(CellSubmitRequest request)>;

// Which of the palette's ways of running a row a row takes.
enum class PromptPaletteEntryKind {
    // The typed text, when the list was built after text had been typed.
    typedAtOpening,
    // The cell's own AI column.
    columnAi,
    storedPrompt,
    // The typed text, as the one row that typing leaves.
    typedAfterTyping,
};

// One row of the palette.
struct PromptPaletteEntry {
    // "custom_prompt_input", "column_ai_" + the column name, or
    // "custom_prompt_" + the position among the stored-prompt rows.
    QString key;
    // The prompt text the row runs.
    QString title;
    // The text drawn on the row.
    QString subtitle;
    QString description;
    QString model;
    ai::SourceFlags sources;
    PromptPaletteEntryKind kind = PromptPaletteEntryKind::storedPrompt;
    // The prompt a stored-prompt row or the typed row after typing runs.
    ai::CustomPrompt prompt{QString(), QString(), QString()};

    bool isColumnAi() const { return kind == PromptPaletteEntryKind::columnAi; }
    bool isCustomInput() const
    {
        return kind == PromptPaletteEntryKind::typedAtOpening || kind == PromptPaletteEntryKind::typedAfterTyping;
    }
};

// The state of one cell's prompt palette, without widgets. Shared between the
// palette and its running actions, so an action that ends after the palette
// closed still has it.
struct PromptPaletteState {
    // The request: the cell, its column (null when the column is not in the
    // list) and the page's run for the cell.
    QString itemKey;
    QString columnName;
    ai::ColumnPtr column;
    CellSubmit submit;

    // The filter field's text lower-cased, as of its last change.
    QString filterText;
    // False once a row that closes the palette by itself has run, or a press
    // outside closed it; never true again.
    bool canRun = true;
    int selectedIndex = 0;
    // The highlight follows selectedIndex until the pointer first enters a row.
    bool keyboardSelection = true;
    std::optional<int> hoveredIndex;
    // The item's sources; none when they could not be read.
    std::optional<ai::SourceFlags> itemSources;
    // The stored prompts that suit the item's sources; none before the load.
    std::optional<QList<ai::CustomPrompt>> prompts;
    std::vector<PromptPaletteEntry> entries;
    bool promptRunActive = false;
    bool columnRunActive = false;
    // Whether the palette is still shown, and how to close it.
    bool shown = true;
    std::function<void()> onClose;

    // Only the boolean true in the column's aiConfig counts.
    bool isAiColumnEnabled() const;
    // The highlighted row, or -1.
    int highlightedIndex() const;
    // Arrow down (+1) or up (-1), wrapping round; false with no rows.
    bool moveSelection(int step);
    // The row Enter runs: the selection while the keyboard leads, else the
    // row under the pointer, else the first; none when that is not a row.
    std::optional<int> enterIndex() const;
    void pointerEntered(int index);
    void pointerLeft(int index);
};

// True for a prompt without any source; otherwise when one of its sources is
// among the item's (none counts as having none).
bool promptFitsSources(const ai::CustomPrompt &prompt, const std::optional<ai::SourceFlags> &sources);

// The typed row of a list built while text was typed: it runs the text as
// typed, with the default model and every source.
PromptPaletteEntry typedEntryAtOpening(const QString &text, const QString &model);
// The one row typing leaves. It runs the text as typed; only the matching
// against stored prompts is done in lower case.
PromptPaletteEntry typedEntryAfterTyping(const QString &text, const QString &model);
// Whether the list gets a typed row: text was typed and no stored prompt has
// it as its instructions.
bool needsTypedEntry(const PromptPaletteState &palette);
// The column row (while the column's AI is on) and the stored-prompt rows
// whose instructions hold the filter text, in that order.
std::vector<PromptPaletteEntry> listedEntries(const PromptPaletteState &palette);

// Rows are taken to be this high, the list's view this high, when a row is
// scrolled into view.
inline constexpr int kPaletteRowHeight = 70;
inline constexpr int kPaletteViewHeight = 250;
// Where the list scrolls to bring the selected row into view from offset, or
// none when it is in view.
std::optional<int> scrollTargetForSelection(int selectedIndex, int offset, int maxOffset);

// The actions of a cell's prompt palette: run a saved or typed prompt, or the
// column's own AI settings, for the cell's item through the page's run for
// the cell, marking the cell while it runs; and tell the palette which
// sources the item has. Failures are only logged. The services must outlive
// every action.
class CellPromptActions {
public:
    CellPromptActions(ai::TableCells &cells, ai::AiRunBackend &backend, storage::IndexDatabase &database);

    // Runs the prompt for the item. A second call while one runs on the same
    // palette does nothing. Typed text that no saved prompt of the palette has
    // as its instructions (ignoring case) uses every source; otherwise the
    // prompt's own flags are used.
    QCoro::Task<> handlePromptAction(std::shared_ptr<PromptPaletteState> palette, ai::CustomPrompt prompt,
                                     QString itemKey, CellSubmit submit);

    // Runs the column's instructions, model and sources for the palette's
    // cell; a column without aiConfig ends silently. A second call while one
    // runs on the same palette does nothing.
    QCoro::Task<> handleColumnAIAction(std::shared_ptr<PromptPaletteState> palette);

    // Whether the item has notes, highlights, a PDF and an abstract, asked one
    // after another; none (logged "Error getting available sources") when a
    // query fails.
    QCoro::Task<std::optional<ai::SourceFlags>> getAvailableSources(QString itemKey);

private:
    ai::TableCells *m_cells;
    ai::AiRunBackend *m_backend;
    storage::IndexDatabase *m_database;
};

} // namespace folvia::ui
