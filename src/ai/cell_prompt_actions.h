// SPDX-License-Identifier: MIT
#pragma once

#include "column_store.h"
#include "custom_column.h"
#include "custom_prompt.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace folvia::storage {
class IndexDatabase;
}

namespace folvia::ai {

class AiRunBackend;
class TableCells;

// What a cell's prompt palette hands to the items page to answer one cell.
struct CellSubmitRequest {
    QString itemKey;
    QString columnName;
    QString instructions;
    QString model;
    // The sources to use; a kind the palette did not name is off.
    SourceFlags sources;
    // The same sources as the JSON text the palette built them from.
    QString sourcesJson;
};

using CellSubmit = std::function<QCoro::Task<>(CellSubmitRequest request)>;

// The state of one cell's prompt palette that its actions read and write.
// Shared between the palette and its running actions, so an action that ends
// after the palette closed still has it.
struct PromptPaletteState {
    // The palette's request: the cell, its column (null when the column is
    // not in the list) and the page's submit callback.
    QString itemKey;
    QString columnName;
    ColumnPtr column;
    CellSubmit submit;

    QString filterText;
    // The palette's prompts; none before they were loaded.
    std::optional<QList<CustomPrompt>> prompts;
    bool promptRunActive = false;
    bool columnRunActive = false;
    // Whether the palette is still shown, and how to close it.
    bool shown = true;
    std::function<void()> onClose;
};

// The actions of a cell's prompt palette: run a saved or typed prompt, or the
// column's own AI settings, for the cell's item through the page's submit
// callback, marking the cell while it runs; and tell the palette which
// sources the item has. Failures are only logged. The services must outlive
// every action.
class CellPromptActions {
public:
    // The model a column without one runs on.
    static constexpr auto kFallbackModel = u"gpt-4o";

    CellPromptActions(TableCells &cells, AiRunBackend &backend, storage::IndexDatabase &database);

    // Runs the prompt for the item. A second call while one runs on the same
    // palette does nothing. Typed text that no saved prompt of the palette has
    // as its instructions (ignoring case) uses every source; otherwise the
    // prompt's own flags are used.
    QCoro::Task<> handlePromptAction(std::shared_ptr<PromptPaletteState> palette, CustomPrompt prompt, QString itemKey,
                                     CellSubmit submit);

    // Runs the column's instructions, model and sources for the palette's
    // cell; a column without aiConfig ends silently. A second call while one
    // runs on the same palette does nothing.
    QCoro::Task<> handleColumnAIAction(std::shared_ptr<PromptPaletteState> palette);

    // Whether the item has notes, highlights, a PDF and an abstract, asked one
    // after another; none (logged "Error getting available sources") when a
    // query fails.
    QCoro::Task<std::optional<SourceFlags>> getAvailableSources(QString itemKey);

private:
    TableCells *m_cells;
    AiRunBackend *m_backend;
    storage::IndexDatabase *m_database;
};

} // namespace folvia::ai
