// SPDX-License-Identifier: MIT
#pragma once

#include "column_store.h"
#include "custom_column.h"
#include "item_answer_request.h"

#include <platform/async.h>
#include <platform/cancellation.h>

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

namespace folvia::storage {
class NotificationManager;
}

namespace folvia::ai {

class TableCells;

// What AI-column runs and cell actions need of the AI service. The program
// binds it to AIService (AIServiceRunBackend); tests give their own.
class AiRunBackend {
public:
    virtual ~AiRunBackend() = default;
    // The stored batch size (5 when none); fails when it is not an integer.
    virtual int getBatchSize() const = 0;
    // The batch size in use, and its setter (sizes of 0 or less are ignored).
    virtual int batchSize() const = 0;
    virtual void setBatchSize(int size) = 0;
    // The service's one-time start.
    virtual QCoro::Task<> initialize() = 0;
    // Starts the embedding service when it has not started yet.
    virtual QCoro::Task<> prepareSimilarity() = 0;
    // The answer for one item.
    virtual QCoro::Task<QString> generateItemResponse(ItemAnswerRequest request) = 0;
};

// One fill of an AI column.
struct AiColumnRun {
    // The collection whose column set holds the column; none: nothing is
    // stored and the answers reach only onValueChanged.
    std::optional<QString> collectionId;
    // The column to fill. With a collection: the set's own column (a column
    // of another object is matched by `name`, or appended when the set has
    // none of that name).
    ColumnPtr column;
    // The items in view, in order.
    QStringList itemKeys;
    // The library the items belong to ("" for the personal library), fixed
    // for the whole run.
    QString groupId;
    std::function<void(const QString &itemKey, bool processing)> onProcessingChanged;
    std::function<void(const QString &itemKey, const QString &answer)> onValueChanged;
};

// Fills AI columns: takes the items that need an answer in batches, answers
// them one after another, writes every answer into the column's set and marks
// the cells being filled. Holds the one cancellation flag all runs share and
// broadcasts its changes. Lives on the event loop's thread; its services must
// outlive it and every run it started.
class AiColumnRunner : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kBatchPause{100};
    static constexpr auto kRequestTag = u"ai_column";

    AiColumnRunner(AiRunBackend &backend, ColumnStore &store, TableCells &cells,
                   storage::NotificationManager &notifications, platform::Sleeper &sleeper, QObject *parent = nullptr);

    // --- Cancellation ----------------------------------------------------

    bool batchProcessingCancelled() const { return m_batchProcessingCancelled; }
    // Sets the flag, aborts the runs' requests in flight and broadcasts true
    // (delivered after the current event).
    void cancelAiBatches();
    // When the flag is set: clears it, broadcasts false and logs it. Every
    // run starts with it, so a new run lets older ones go on too.
    void resetBatchCancellation();

    // --- Run ---------------------------------------------------------------

    // Fills the column. Nothing happens unless its aiConfig is enabled; an
    // aiConfig that is not an object, or whose enabled is not a boolean,
    // fails the run before any cell is marked. Items whose cell is empty or
    // blank are answered (all of them when overwriteContent is on); "No items
    // to process" is shown when there are none. One failing item fails its
    // batch, whose answers are then dropped; the run goes on. Cancellation is
    // seen before and after each batch and before each item; the batch in
    // flight is dropped. Returns once the run has ended and its answers have
    // been handed to the store's writer and written (or failed to be).
    QCoro::Task<> runAiColumnBatch(AiColumnRun run);

signals:
    // true on cancellation, false on reset.
    void batchCancellationStream(bool cancelled);

private:
    struct BatchRequest {
        QString itemKey;
        QString prompt;
    };
    struct BatchParams {
        SourceFlags sources;
        std::vector<BatchRequest> requests;
        QString model;
        QString provider;
        QString groupId;
    };
    using RequestDone = std::function<void(const QString &itemKey, const QString &tag, bool processing)>;

    QCoro::Task<QHash<QString, QString>> processBatch(BatchParams params, RequestDone onRequestDone);
    QCoro::Task<QHash<QString, QString>> processBatchInSlices(BatchParams params);
    QCoro::Task<QHash<QString, QString>> processSlice(BatchParams params, std::vector<BatchRequest> slice);
    QCoro::Task<QString> processRequest(BatchParams params, BatchRequest request);
    void broadcast(bool cancelled);

    AiRunBackend *m_backend;
    ColumnStore *m_store;
    TableCells *m_cells;
    storage::NotificationManager *m_notifications;
    platform::Sleeper *m_sleeper;
    bool m_batchProcessingCancelled = false;
    // Cancelled with the flag; a reset starts a new one.
    platform::CancellationSource m_cancellation;
};

// --- The column editor's operations -------------------------------------------

// The column editor's state as its operations read and write it.
struct ColumnEditorState {
    // The collection's column set; null when no collection is in view.
    QPointer<ColumnSet> columns;
    std::optional<QString> collectionId;
    QString groupId;
    // The table's item keys (see itemKeysOf).
    QStringList itemKeys;
    // The header text of the column being edited; empty for a new column.
    QString editedDisplayName;
    QString instructionText;
    QString model;
    SourceFlags sources;
    bool overwriteContent = false;
    QString errorText;

    // The table's callbacks.
    std::function<void(const ColumnPtr &column)> onColumnCreated;
    std::function<void(const QString &displayName)> onColumnUpdated;
    std::function<void(const QString &itemKey, const QString &answer)> onCellAnswer;
    std::function<void(const QString &itemKey, bool processing)> onCellProcessing;
};

// The message for a column name, or none when it is valid. The name is
// trimmed first. "Column name cannot be empty"; "This is a reserved column
// name" for the names of the table's own columns and item fields (compared by
// derived key) and keys beginning with "_"; "This column name already exists"
// when another column has that name or display name (in lower case) or the
// same derived key. The column being edited is skipped, and its own display
// name is always valid.
std::optional<QString> validateColumnName(const QString &name, const std::vector<ColumnPtr> &columns,
                                          const QString &editedDisplayName);

// Clears the editor's error text; true for a valid, non-empty name, else
// sets the error text to the message and gives false.
bool validateColumnForm(ColumnEditorState &editor, const QString &displayName);

// The column the editor describes: header text trimmed, key derived from it,
// the edited column's width and cell texts (200.0 and none for a new one),
// and AI settings only when AI is on and the instructions are not blank.
CustomColumn prepareColumnData(const ColumnEditorState &editor, const QString &displayName, bool aiOn,
                               const std::vector<ColumnPtr> &columns, const QString &editedName);

// Puts the column into the editor's set: in place of the edited column (its
// cell texts kept) with onColumnUpdated, or as a new column (without cell
// texts) with onColumnCreated. The set stores itself. False when the edited
// column is no longer there or there is no set; nothing changes then.
bool saveEditedColumn(ColumnEditorState &editor, const CustomColumn &column);

// The editor's run of the column over the table's items: marks them, sets
// the keep-active-cell flag, waits 50 ms, blanks every cell of a new column,
// runs the column and unmarks every item at the end. The run outlives the
// editor: it works on its own copy of the state. Failures are logged
// ("Error in _processWithAI").
QCoro::Task<> processWithAI(ColumnEditorState editor, CustomColumn column, AiColumnRunner &runner, TableCells &cells,
                            platform::Sleeper &sleeper);

} // namespace folvia::ai
