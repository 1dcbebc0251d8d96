// SPDX-License-Identifier: MIT
#include "column_editor_state.h"

#include <ai/ai_column_run.h>
#include <ai/table_cells.h>

#include <platform/async.h>
#include <platform/debug_log.h>
#include <platform/text.h>

namespace folvia::ui {

using ai::ColumnPtr;
using ai::CustomColumn;
using platform::debugLog;

namespace {

// The table's own columns and the fields of an item row, by derived key: a
// custom column under one of these keys would be mistaken for them.
const QStringList &reservedColumnNames()
{
    // Built on the first call and shared afterwards. The entries are compared with derived keys,
    // never with the text as typed, so a new entry has to be written in derived form.
    static const QStringList names{
        QStringLiteral("title"),       QStringLiteral("author"),        QStringLiteral("notes"),
        QStringLiteral("sources"),     QStringLiteral("year"),          QStringLiteral("item_key"),
        QStringLiteral("key"),         QStringLiteral("item_type"),     QStringLiteral("content_type"),
        QStringLiteral("hasnotes"),    QStringLiteral("haspdfcontent"), QStringLiteral("hashighlights"),
        QStringLiteral("hasabstract"),
    };
    return names;
}

std::vector<ColumnPtr> columnsOf(const ColumnEditorState &editor)
{
    // Without a set the list is empty, so validation then checks only for an empty name and for
    // reserved keys.
    return editor.columns ? editor.columns->columns() : std::vector<ColumnPtr>{};
}

bool sourceOn(const nlohmann::ordered_json &sources, const char *key)
{
    // An absent kind counts as on; only a stored false turns it off.
    if (!sources.is_object() || !sources.contains(key))
        return true;
    // A value that is not a boolean also counts as on: a stored false gives off, while the string
    // "false" or a number gives on.
    const auto &value = sources.at(key);
    return !value.is_boolean() || value.get<bool>();
}

} // namespace

void applyStartingValues(ColumnEditorState &editor, const ColumnPtr &column, const QString &defaultModel)
{
    // A null column or a config that is not an object becomes an empty object, so every lookup
    // below falls back to its default without a separate case for new columns.
    const nlohmann::ordered_json config =
        column && column->aiConfig.is_object() ? column->aiConfig : nlohmann::ordered_json::object();
    auto boolean = [&config](const char *key) {
        // The type is tested before get because nlohmann's get throws on a mismatched type; a
        // malformed setting reads as off instead of stopping the editor from opening.
        return config.contains(key) && config.at(key).is_boolean() && config.at(key).get<bool>();
    };
    auto text = [&config](const char *key) -> std::optional<QString> {
        if (!config.contains(key) || !config.at(key).is_string())
            return std::nullopt;
        return ai::fromJsonString(config.at(key));
    };
    editor.aiEnabled = ai::isAiColumn(config);
    editor.instructionText = text("instructions").value_or(QString());
    // Only a missing or non-string model takes the default; a stored empty string is kept as it
    // is.
    editor.model = text("model").value_or(defaultModel);
    editor.overwriteContent = boolean("overwriteContent");
    editor.sources = ai::SourceFlags::all();
    // Stored sources are read only while AI is on. The braces fill the flags by position, so the
    // order notes, highlights, abstract, PDF has to match the member order of SourceFlags.
    if (editor.aiEnabled && config.contains("inputSources")) {
        const auto &sources = config.at("inputSources");
        editor.sources = {sourceOn(sources, "notes"), sourceOn(sources, "highlights"), sourceOn(sources, "abstract"),
                          sourceOn(sources, "pdf_content")};
    }
}

bool isReservedColumnName(const QString &derivedName)
{
    return reservedColumnNames().contains(derivedName) || derivedName.startsWith(QLatin1Char('_'));
}

std::optional<QString> validateColumnName(const QString &name, const std::vector<ColumnPtr> &columns,
                                          const QString &editedDisplayName)
{
    const QString typed = platform::trimmed(name);
    if (typed.isEmpty())
        return QStringLiteral("Column name cannot be empty");
    // The exact, case-sensitive match comes before the reserved check, so a column that already
    // has a reserved name can still be saved unchanged. For a new column the edited name is empty
    // and can't match, since an empty typed text has already been turned away.
    if (typed == editedDisplayName)
        return std::nullopt;
    const QString derived = ai::deriveColumnName(typed);
    if (isReservedColumnName(derived))
        return QStringLiteral("This is a reserved column name");
    const QString lower = typed.toLower();
    const QString editedLower = editedDisplayName.toLower();
    for (const auto &column : columns) {
        const QString columnName = column->name.toLower();
        const QString columnDisplay = column->displayName.toLower();
        // Skips the column being edited, so changing "Summary" to "summary" does not collide with
        // itself. The emptiness test keeps a new column from skipping entries whose name or
        // display name is empty.
        if (!editedDisplayName.isEmpty() && (columnName == editedLower || columnDisplay == editedLower))
            continue;
        // The first two comparisons ignore case; the last catches different header texts that lead
        // to the same derived key, by which the set looks columns up.
        if (columnName == lower || columnDisplay == lower || column->name == derived)
            return QStringLiteral("This column name already exists");
    }
    return std::nullopt;
}

bool validateColumnForm(ColumnEditorState &editor, const QString &displayName)
{
    // Cleared before the check, so a message from an earlier attempt does not survive a name that
    // is now valid.
    editor.errorText.clear();
    const auto message = validateColumnName(displayName, columnsOf(editor), editor.editedDisplayName);
    if (!message)
        return true;
    editor.errorText = *message;
    return false;
}

CustomColumn prepareColumnData(const ColumnEditorState &editor, const QString &displayName, bool aiOn,
                               const std::vector<ColumnPtr> &columns, const QString &editedName)
{
    debugLog(QStringLiteral("Inside _prepareColumnData"));
    CustomColumn column;
    // Blank instructions count as AI off even with the switch on; the chosen model, sources and
    // overwrite flag are then not passed into the config.
    if (!aiOn || platform::isBlank(editor.instructionText))
        column.aiConfig = ai::disabledAiConfig();
    else
        column.aiConfig =
            ai::enabledAiConfig(editor.instructionText, editor.model, editor.overwriteContent, editor.sources);
    debugLog(QStringLiteral("Getting existing column data. Original name: ") + editedName);
    if (!editedName.isEmpty()) {
        for (const auto &existing : columns) {
            // Exact match on the display name, and the first hit wins. If nothing matches, the
            // column keeps the default width and has no cell texts.
            if (existing->displayName == editedName) {
                column.width = existing->width;
                column.values = existing->values;
                break;
            }
        }
    }
    column.displayName = platform::trimmed(displayName);
    // The key follows the trimmed header text, so renaming a column can change its key as well.
    column.name = ai::deriveColumnName(column.displayName);
    return column;
}

bool saveEditedColumn(ColumnEditorState &editor, const CustomColumn &column)
{
    if (!editor.columns)
        return false;
    if (!editor.editedDisplayName.isEmpty()) {
        // Looked up before anything is changed, so a column that vanished while the editor was
        // open leaves the set untouched and calls no callback.
        const ColumnPtr existing = editor.columns->findByDisplayName(editor.editedDisplayName);
        if (!existing)
            return false;
        editor.columns->editColumn(existing, column);
        if (editor.onColumnUpdated)
            editor.onColumnUpdated(column.displayName);
        return true;
    }
    CustomColumn created = column;
    // A new column starts without cell texts even if the caller's column carries some.
    created.values = ai::ColumnValues();
    const ColumnPtr added = editor.columns->addColumn(std::move(created));
    if (editor.onColumnCreated)
        editor.onColumnCreated(added);
    return true;
}

QCoro::Task<> processWithAI(ColumnEditorState editor, CustomColumn column, ai::AiColumnRunner &runner,
                            ai::TableCells &cells)
{
    // Rows without a key are dropped. With none left the run ends here, before the keep-active
    // flag or any mark is set, so there is nothing to undo.
    QStringList keys;
    for (const auto &key : editor.itemKeys)
        if (!key.isEmpty())
            keys.append(key);
    if (keys.isEmpty())
        co_return;
    const QString name = column.name;
    const auto mark = editor.onCellsProcessing;
    // The table keeps its active cell only while the run goes on; after it,
    // closing the palette or the editor lets go of the mark again.
    QPointer<ai::TableCells> keeping(&cells);
    try {
        cells.setKeepActiveCell(true);
        // The closed dialog and the new column reach the screen first.
        auto turn = platform::afterCurrentEvent();
        co_await std::move(turn);

        // Every item shows as waiting at once, in one change of the table.
        if (mark)
            mark(keys, true);

        // Looked up by key only after the turn of the event loop, so the run gets the column the
        // set holds by then. If it or the set is gone, the run works on its own copy.
        const ColumnPtr target = editor.columns ? editor.columns->find(name) : nullptr;
        ai::AiColumnRun run;
        run.collectionId = editor.collectionId;
        run.column = target ? target : std::make_shared<const CustomColumn>(column);
        run.itemKeys = keys;
        run.groupId = editor.groupId;
        QPointer<ai::TableCells> cellsGuard(&cells);
        // The callbacks hold copies and a guarded pointer, because answers can arrive after the
        // table has been destroyed; the cell state is then skipped.
        run.onProcessingChanged = [mark, cellsGuard, name](const QString &key, bool processing) {
            if (mark)
                mark(QStringList{key}, processing);
            if (cellsGuard)
                cellsGuard->setProcessingState(key, name, processing);
        };
        run.onValueChanged = [onCellAnswer = editor.onCellAnswer, name](const QString &key, const QString &answer) {
            if (onCellAnswer)
                onCellAnswer(key, answer);
            debugLog(QStringLiteral("Syncing data for ") + key + QStringLiteral(", ") + name + QStringLiteral(": ") +
                     answer);
        };
        auto running = runner.runAiColumnBatch(std::move(run));
        co_await std::move(running);
    } catch (...) {
        // Swallowing the error here lets the clean-up below run after a failure as well as after a
        // normal end.
        debugLog(QStringLiteral("Error in _processWithAI: "), std::current_exception());
    }
    // Items the run had nothing to do for were marked too; let every one go.
    if (mark)
        mark(keys, false);
    if (keeping)
        keeping->setKeepActiveCell(false);
}

} // namespace folvia::ui
