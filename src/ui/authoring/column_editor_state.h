// SPDX-License-Identifier: MIT
#pragma once

#include <ai/column_store.h>
#include <ai/custom_column.h>

#include <QPointer>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

namespace folvia::ai {
class AiColumnRunner;
class TableCells;
} // namespace folvia::ai

namespace folvia::ui {

// What the column editor holds while it is open, and the table it works on.
// A plain value: the dialog keeps one, and the run after "Run" takes a copy
// of it, so the run outlives the dialog.
struct ColumnEditorState {
    // The collection's column set; null when no collection is in view.
    QPointer<ai::ColumnSet> columns;
    std::optional<QString> collectionId;
    QString groupId;
    // The table's item keys, all rows (see itemKeysOf).
    QStringList itemKeys;
    // The header text the editor was opened for; empty for a new column.
    QString editedDisplayName;
    bool isNew = true;

    QString instructionText;
    bool aiEnabled = false;
    QString model;
    ai::SourceFlags sources = ai::SourceFlags::all();
    bool overwriteContent = false;
    // The AI switch can be used (the AI service has started).
    bool aiReady = false;
    QString errorText;

    // The table's callbacks.
    std::function<void(const ai::ColumnPtr &column)> onColumnCreated;
    std::function<void(const QString &displayName)> onColumnUpdated;
    std::function<void(const QString &itemKey, const QString &answer)> onCellAnswer;
    // Marks or unmarks the edited column's cells of these items, in one step.
    std::function<void(const QStringList &itemKeys, bool processing)> onCellsProcessing;
};

// The values an editor opens with for a column (none for a new column or
// when the column was not found): its instructions, its model (the default
// model when it names none), overwrite, and its sources while its AI is on
// (each on when not stored); all sources on while its AI is off.
void applyStartingValues(ColumnEditorState &editor, const ai::ColumnPtr &column, const QString &defaultModel);

// The message for a column name, or none when it is valid. The name is
// trimmed first. "Column name cannot be empty"; "This is a reserved column
// name" for the names of the table's own columns and item fields (compared by
// derived key) and keys beginning with "_"; "This column name already exists"
// when another column has that name or display name (in lower case) or the
// same derived key. The column being edited is skipped, and its own display
// name is always valid.
std::optional<QString> validateColumnName(const QString &name, const std::vector<ai::ColumnPtr> &columns,
                                          const QString &editedDisplayName);

// The derived keys no custom column may take: the table's own columns and the
// members of an item row.
bool isReservedColumnName(const QString &derivedName);

// Clears the editor's error text; true for a valid, non-empty name, else
// sets the error text to the message and gives false.
bool validateColumnForm(ColumnEditorState &editor, const QString &displayName);

// The column the editor describes: header text trimmed, key derived from it,
// the edited column's width and cell texts (200.0 and none for a new one),
// and AI settings only when AI is on and the instructions are not blank.
ai::CustomColumn prepareColumnData(const ColumnEditorState &editor, const QString &displayName, bool aiOn,
                                   const std::vector<ai::ColumnPtr> &columns, const QString &editedName);

// Puts the column into the editor's set: in place of the edited column (its
// cell texts kept) with onColumnUpdated, or as a new column (without cell
// texts) with onColumnCreated. The set stores itself. False when the edited
// column is no longer there or there is no set; nothing changes then.
bool saveEditedColumn(ColumnEditorState &editor, const ai::CustomColumn &column);

// The editor's run of the column over the table's items: sets the
// keep-active-cell flag, lets the closed dialog and the new column reach the
// screen (one turn of the event loop), marks every item in one step, runs the
// column and unmarks every item at the end. It works on its own copy of the
// state and writes into the set of the collection it was started for.
// Failures are logged ("Error in _processWithAI").
QCoro::Task<> processWithAI(ColumnEditorState editor, ai::CustomColumn column, ai::AiColumnRunner &runner,
                            ai::TableCells &cells);

} // namespace folvia::ui
