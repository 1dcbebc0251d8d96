// SPDX-License-Identifier: MIT
#include "ai_column_run.h"

#include "chat_model_catalogue.h"
#include "table_cells.h"

#include <platform/debug_log.h>
#include <platform/errors.h>
#include <platform/text.h>
#include <storage/notification_manager.h>

#include <QMetaObject>

#include <algorithm>
#include <exception>

namespace folvia::ai {

// Fills an AI column by asking the backend for one item after another and keeping the answers that
// are not blank. runAiColumnBatch picks the pending keys and cuts them into batches, which pass
// through processBatch, processBatchInSlices and processSlice down to processRequest. A failure
// climbs back the same way to the batch loop, where it costs that batch and not the run. Runs
// share the cancellation flag and its source, which the loops look at between awaits. The default
// answerItem wraps generateItemResponse and sets only the answer's text.
QCoro::Task<ItemAnswer> AiRunBackend::answerItem(ItemAnswerRequest request)
{
    auto answering = generateItemResponse(std::move(request));
    ItemAnswer answer;
    answer.text = co_await std::move(answering);
    co_return answer;
}

using platform::AppError;
using platform::debugLog;
using platform::StateError;

namespace {

QString flagText(bool flag)
{
    return flag ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

AiColumnRunner::AiColumnRunner(AiRunBackend &backend, ColumnStore &store, TableCells &cells,
                               storage::NotificationManager &notifications, platform::Sleeper &sleeper, QObject *parent)
    : QObject(parent), m_backend(&backend), m_store(&store), m_cells(&cells), m_notifications(&notifications),
      m_sleeper(&sleeper)
{
}

void AiColumnRunner::cancelAiBatches()
{
    // The flag is set before the requests are aborted, so code that resumes because of the abort
    // already sees the cancellation.
    m_batchProcessingCancelled = true;
    m_cancellation.cancel();
    broadcast(true);
}

void AiColumnRunner::resetBatchCancellation()
{
    // Without an earlier cancellation the source is left alone, so requests already in flight can
    // still be cancelled through it.
    if (!m_batchProcessingCancelled)
        return;
    m_batchProcessingCancelled = false;
    // Tokens handed out earlier belong to the old source and stay cancelled; processRequest takes
    // later ones from this new source.
    m_cancellation = platform::CancellationSource();
    broadcast(false);
    debugLog(QStringLiteral("Global batch processing cancellation reset to false: ") +
             flagText(m_batchProcessingCancelled));
}

void AiColumnRunner::broadcast(bool cancelled)
{
    // Queued, so slots run from the event loop and not inside the caller. With the runner as
    // context object, Qt drops the call if the runner is destroyed first.
    QMetaObject::invokeMethod(
        this, [this, cancelled] { emit batchCancellationChanged(cancelled); }, Qt::QueuedConnection);
}

// The run is taken by value, so its keys and callbacks live in the coroutine frame across every
// suspension.
QCoro::Task<> AiColumnRunner::runAiColumnBatch(AiColumnRun run)
{
    resetBatchCancellation();
    // The stored size is read afresh for each run; if that read fails, the run ends before a cell
    // is marked.
    m_backend->setBatchSize(m_backend->storedBatchSize());
    if (!run.column)
        throw StateError(QStringLiteral("An AI-column run needs a column"));

    // The settings are read once: a run that outlives a change of library or
    // of the column's settings keeps asking as it started.
    nlohmann::ordered_json config = run.column->aiConfig;
    if (!AiColumnConfig::isEnabled(config))
        co_return;
    const QString name = run.column->name;
    // Blank instructions fall back to the display name, so a column shown as Methods asks
    // "Methods". Only the local copy of the config is changed.
    if (platform::isBlank(AiColumnConfig::instructions(config).value_or(QString())))
        config["instructions"] = toUtf8String(run.column->displayName);
    const QString instructions = AiColumnConfig::instructions(config).value_or(QString());

    auto starting = m_backend->initialize();
    co_await std::move(starting);

    // The column whose cells the run fills: the set's own object, so answers
    // land in the collection they were asked for whatever is shown meanwhile.
    QPointer<ColumnSet> set;
    ColumnPtr target = run.column;
    if (run.collectionId) {
        // A failed load is logged and leaves the set null: the run goes on, but its answers reach
        // only onValueChanged.
        try {
            auto loading = m_store->load(*run.collectionId);
            set = co_await std::move(loading);
        } catch (...) {
            debugLog(QStringLiteral("Error saving columns: "), std::current_exception());
        }
        if (set && !set->contains(target)) {
            if (auto sameName = set->find(target->name))
                target = sameName;
            else
                target = set->addColumn(*run.column);
        }
    }

    // A set whose last store found no room is written again first: the
    // run would otherwise buy answers it cannot keep.
    if (set && set->isOutOfSpace()) {
        try {
            auto saving = set->save();
            co_await std::move(saving);
        } catch (...) {
            debugLog(QStringLiteral("Error saving columns: "), std::current_exception());
        }
        // The set is tested again because a QPointer turns null if its object was destroyed during
        // the save.
        if (set && set->isOutOfSpace()) {
            m_notifications->show(QString::fromLatin1(kWorkspaceDiskFullText), storage::NotificationType::error);
            co_return;
        }
    }

    const bool overwrite = AiColumnConfig::overwriteContent(config);
    QStringList pending;
    // Of the keys A, B and C with only B filled, A and C are pending, or all three when
    // overwriting. The order of the view is kept.
    for (const auto &key : run.itemKeys)
        if (overwrite || platform::isBlank(target->values.value(key)))
            pending.append(key);
    if (pending.isEmpty()) {
        m_notifications->show(QStringLiteral("No items to process"), storage::NotificationType::info,
                              std::chrono::milliseconds(5000));
        co_return;
    }
    debugLog(QStringLiteral("Processing %1 items").arg(pending.size()));

    std::optional<QString> model;
    std::optional<nlohmann::ordered_json> sources;
    // An unreadable model or source setting is held back here and rethrown inside the batch loop,
    // whose catch logs it and unmarks the cells.
    std::exception_ptr configError;
    try {
        model = AiColumnConfig::model(config);
        sources = AiColumnConfig::inputSources(config);
    } catch (...) {
        configError = std::current_exception();
    }
    const QString provider = model ? providerOfModel(*model) : QString();

    auto report = [&](const QString &key, bool processing) {
        if (run.onProcessingChanged)
            run.onProcessingChanged(key, processing);
    };
    // Clears both sides of the mark, the table's state and the caller's callback, whereas report
    // tells only the callback.
    auto unmark = [&](const QString &key) {
        m_cells->setProcessingState(key, name, false);
        report(key, false);
    };

    const qsizetype count = pending.size();
    // Tells the callback about the keys never sent: with 12 pending and the disk full after a
    // first batch of 5, those at positions 5 to 11 are reported as not processing.
    auto stopWhenOutOfSpace = [&](qsizetype from) {
        if (!set || !set->isOutOfSpace())
            return false;
        debugLog(QStringLiteral("AI batch processing stopped, the disk is full, for column: ") + name);
        for (qsizetype i = from; i < count; ++i)
            report(pending.at(i), false);
        m_notifications->show(QString::fromLatin1(kWorkspaceDiskFullText), storage::NotificationType::error);
        return true;
    };
    for (qsizetype position = 0; position < count;) {
        if (stopWhenOutOfSpace(position))
            break;
        if (m_batchProcessingCancelled) {
            debugLog(QStringLiteral("AI batch processing cancelled for column: ") + name);
            m_cells->clearProcessingState();
            for (qsizetype i = position; i < count; ++i)
                report(pending.at(i), false);
            break;
        }
        // The size is read again for each batch, so a change takes effect at the next one. With 12
        // pending and a size of 5 the batches hold 5, 5 and 2 keys; a size below 1 counts as 1,
        // which keeps the loop moving.
        const qsizetype end = std::min(count, position + std::max(1, m_backend->batchSize()));
        const QStringList batch = pending.mid(position, end - position);
        // Moved on before anything can throw, so a failed batch is passed over and not tried
        // again.
        position = end;
        try {
            for (const auto &key : batch) {
                m_cells->setProcessingState(key, name, true);
                report(key, true);
            }
            if (configError)
                std::rethrow_exception(configError);
            if (!sources)
                throw AppError(QStringLiteral("The column's aiConfig has no inputSources"));
            if (!model)
                throw AppError(QStringLiteral("The column's aiConfig has no model"));
            BatchParams params;
            params.sources = SourceFlags::fromJson(*sources);
            for (const auto &key : batch)
                params.requests.push_back({key, instructions});
            params.model = *model;
            params.provider = provider;
            params.groupId = run.groupId;

            // This callback fires only when processBatch fails, as answers do not pass through it.
            auto answering = processBatch(
                params, [&](const QString &key, const QString &, bool processing) { report(key, processing); });
            const QHash<QString, QString> answers = co_await std::move(answering);

            // The flag may have changed during the await, so it is checked before any answer is
            // stored.
            if (m_batchProcessingCancelled) {
                debugLog(QStringLiteral("AI batch processing cancelled after batch completion for column: ") + name);
                m_cells->clearProcessingState();
                // The dropped batch's cells are let go too, not only the
                // ones never sent.
                for (const auto &key : batch)
                    report(key, false);
                for (qsizetype i = end; i < count; ++i)
                    report(pending.at(i), false);
                break;
            }

            // A missing or blank answer leaves the old cell value in place, even when overwriting,
            // but the mark is removed all the same.
            for (const auto &key : batch) {
                const auto found = answers.constFind(key);
                if (found != answers.constEnd() && !platform::isBlank(*found)) {
                    if (set)
                        set->setCellValue(target, key, *found);
                    if (run.onValueChanged)
                        run.onValueChanged(key, *found);
                }
                unmark(key);
            }

            // Pauses only between batches, so three batches that succeed have two pauses. A batch
            // that throws goes straight to the catch and skips its pause.
            if (position < count) {
                auto pausing = m_sleeper->sleepFor(kBatchPause);
                co_await std::move(pausing);
            }
        } catch (...) {
            debugLog(QStringLiteral("Error processing batch: "), std::current_exception());
            for (const auto &key : batch)
                unmark(key);
        }
    }

    // Reached after a cancellation or a full disk too, since both only break out of the loop, so
    // answers of earlier batches are still flushed.
    if (set) {
        auto flushing = set->flush();
        co_await std::move(flushing);
    }
}

// Prepares the similarity service before the first request. On failure it reports every request as
// done, then rethrows the same exception for the run's catch.
QCoro::Task<QHash<QString, QString>> AiColumnRunner::processBatch(BatchParams params, RequestDone onRequestDone)
{
    try {
        auto preparing = m_backend->prepareSimilarity();
        co_await std::move(preparing);
        auto slicing = processBatchInSlices(params);
        auto answers = co_await std::move(slicing);
        co_return answers;
    } catch (...) {
        const auto error = std::current_exception();
        debugLog(QStringLiteral("Batch processing error: "), error);
        const QString tag = QString::fromUtf16(kRequestTag);
        for (const auto &request : params.requests)
            onRequestDone(request.itemKey, tag, false);
        std::rethrow_exception(error);
    }
}

// Cuts the batch again by the size now in use. This normally gives one slice, but if the size fell
// from 5 to 2 during the preparation, five requests become slices of 2, 2 and 1. Cancellation ends
// the loop with a partial result, not an exception.
QCoro::Task<QHash<QString, QString>> AiColumnRunner::processBatchInSlices(BatchParams params)
{
    QHash<QString, QString> result;
    const size_t count = params.requests.size();
    for (size_t position = 0; position < count && !m_batchProcessingCancelled;) {
        const size_t end = std::min(count, position + static_cast<size_t>(std::max(1, m_backend->batchSize())));
        std::vector<BatchRequest> slice(params.requests.begin() + static_cast<std::ptrdiff_t>(position),
                                        params.requests.begin() + static_cast<std::ptrdiff_t>(end));
        position = end;
        std::exception_ptr error;
        try {
            auto processing = processSlice(params, std::move(slice));
            const auto answers = co_await std::move(processing);
            for (auto it = answers.constBegin(); it != answers.constEnd(); ++it)
                result.insert(it.key(), it.value());
        } catch (...) {
            error = std::current_exception();
        }
        // Each level puts its own prefix before the cause, so the item key added by processSlice
        // stays in the logged message.
        if (error)
            throw AppError(QStringLiteral("Batch processing failed: ") + platform::printable(error));
    }
    co_return result;
}

// Answers are keyed by item, so a repeated key keeps the later answer. The first failure leaves
// the function by exception, and the answers gathered before it are lost.
QCoro::Task<QHash<QString, QString>> AiColumnRunner::processSlice(BatchParams params, std::vector<BatchRequest> slice)
{
    QHash<QString, QString> result;
    for (const auto &request : slice) {
        if (m_batchProcessingCancelled) {
            debugLog(QStringLiteral("Batch processing cancelled during synchronous processing"));
            co_return result;
        }
        debugLog(QStringLiteral("xxxxx _batchProcessingCancelled: ") + flagText(m_batchProcessingCancelled));
        std::exception_ptr error;
        try {
            auto answering = processRequest(params, request);
            const QString answer = co_await std::move(answering);
            result.insert(request.itemKey, answer);
        } catch (...) {
            error = std::current_exception();
        }
        if (error)
            throw AppError(QStringLiteral("Processing failed for item ") + request.itemKey + QStringLiteral(": ") +
                           platform::printable(error));
    }
    co_return result;
}

QCoro::Task<QString> AiColumnRunner::processRequest(BatchParams params, BatchRequest request)
{
    ItemAnswerRequest asked;
    asked.sources = params.sources;
    asked.itemKey = request.itemKey;
    asked.model = params.model;
    asked.prompt = request.prompt;
    asked.provider = params.provider;
    asked.groupId = params.groupId;
    // The token is taken when the request starts, so it belongs to the source current at that
    // moment and a later cancelAiBatches reaches this request.
    asked.cancellation = m_cancellation.token();
    auto answering = m_backend->generateItemResponse(std::move(asked));
    const QString answer = co_await std::move(answering);
    co_return answer;
}

} // namespace folvia::ai
