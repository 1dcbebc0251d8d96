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
    virtual int storedBatchSize() const = 0;
    // The batch size in use, and its setter (sizes of 0 or less are ignored).
    virtual int batchSize() const = 0;
    virtual void setBatchSize(int size) = 0;
    // The service's one-time start.
    virtual QCoro::Task<> initialize() = 0;
    // Starts the embedding service when it has not started yet.
    virtual QCoro::Task<> prepareSimilarity() = 0;
    // The answer for one item.
    virtual QCoro::Task<QString> generateItemResponse(ItemAnswerRequest request) = 0;
    // The same answer, telling the fixed no-content answer apart from one
    // the model gave. Without an override every answer counts as the model's.
    virtual QCoro::Task<ItemAnswer> answerItem(ItemAnswerRequest request);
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
    // flight is dropped. A set whose store fails for lack of space stops the
    // run after the batch that saw it (kWorkspaceDiskFullText): no answer is
    // bought that cannot be stored, and those held are stored by the set's
    // next write; a run that starts on such a set first writes it again, and
    // buys nothing while that fails too. Returns once the run has ended and
    // its answers have been handed to the store's writer and written (or
    // failed to be).
    QCoro::Task<> runAiColumnBatch(AiColumnRun run);

signals:
    // true on cancellation, false on reset.
    void batchCancellationChanged(bool cancelled);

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

} // namespace folvia::ai
