// SPDX-License-Identifier: MIT
#include "cell_run.h"

#include <ai/ai_column_run.h>
#include <ai/chat_model_catalogue.h>
#include <ai/column_store.h>

#include <zotero/zotero_library_state.h>

#include <platform/debug_log.h>
#include <platform/text.h>

#include <exception>

namespace folvia::ui {

using platform::debugLog;

// Runs the AI for one cell and stores its answer. The cell is marked, the backend is started and
// asked, and a usable answer goes to storeAnswer, which writes through the page when it shows that
// collection and otherwise into the set from the column store. PaletteLaunch ties the run to its
// palette: close() does nothing while running is set, so the layer stays until the run has ended.
void PaletteLaunch::close()
{
    if (running || closed)
        return;
    // Set before the callback, so a close() that comes back from removeLayer returns at once.
    closed = true;
    if (removeLayer)
        removeLayer();
}

namespace {

// Writes the answer into its collection's column. The page in view takes it
// when it shows that collection's loaded set (so its search counts the text
// as typed); otherwise the collection's own set does.
QCoro::Task<> storeAnswer(ai::ColumnStore &store, const PageLinkRef &link, QString collectionKey, QString itemKey,
                          QString columnName, QString answer)
{
    const bool inView = link && link->collectionKey() == collectionKey && link->editableColumnSet();
    if (inView) {
        link->saveCellEdit(itemKey, columnName, answer);
        co_return;
    }
    auto loading = store.load(collectionKey);
    ai::ColumnSet *set = co_await std::move(loading);
    // The column is looked up by name after the load, since it may have been removed while the
    // model was answering; the answer is then dropped with a log line.
    const ai::ColumnPtr column = set ? set->find(columnName) : nullptr;
    if (!column || !set->setCellValue(column, itemKey, answer))
        debugLog(QStringLiteral("The column of the answer is gone: ") + columnName);
}

} // namespace

QCoro::Task<> runColumnAiForCell(std::shared_ptr<PaletteLaunch> launch, AuthoringServices services, PageLinkRef link,
                                 std::optional<QString> collectionKey, CellSubmitRequest request)
{
    if (launch->running)
        co_return;
    // Set before the first wait, so a second call for the same launch sees it and returns.
    launch->running = true;
    const QStringList cell{request.itemKey};
    // The page may go away during the run, so the link is tested at each call.
    auto mark = [&link, &cell, &request](bool processing) {
        if (link)
            link->setCellsProcessing(cell, request.columnName, processing);
    };
    try {
        mark(true);
        auto starting = services.backend.initialize();
        co_await std::move(starting);
        debugLog(QStringLiteral("DEBUG: Raw sources before parsing: ") + request.sourcesJson);
        debugLog(QStringLiteral("DEBUG: Parsed sources map: ") +
                 QString::fromStdString(request.sources.toJson().dump()));
        ai::ItemAnswerRequest asked;
        asked.sources = request.sources;
        asked.itemKey = request.itemKey;
        asked.model = request.model;
        asked.prompt = request.instructions;
        asked.provider = ai::providerOfModel(request.model);
        asked.groupId = services.library.currentGroupId().value_or(QString());
        auto answering = services.backend.answerItem(std::move(asked));
        const ai::ItemAnswer answered = co_await std::move(answering);
        const QString &answer = answered.text;
        // The no-content text is the engine's, not an answer (it has told the
        // user), and a blank answer would only wipe what the cell holds.
        if (answered.noContent)
            debugLog(QStringLiteral("No content to answer from for ") + request.itemKey);
        else if (platform::isBlank(answer))
            debugLog(QStringLiteral("A blank answer is not stored for ") + request.itemKey);
        else if (collectionKey) {
            auto storing =
                storeAnswer(services.columns, link, *collectionKey, request.itemKey, request.columnName, answer);
            co_await std::move(storing);
        }
    } catch (...) {
        debugLog(QStringLiteral("DEBUG: Error in onProcessWithAI: "), std::current_exception());
        debugLog(QStringLiteral("DEBUG: Stack trace: unavailable"));
    }
    // Success and failure both arrive here, so the cell's mark is taken off either way. The
    // running flag must be cleared before close(), which would otherwise return without removing
    // the layer.
    mark(false);
    launch->running = false;
    launch->close();
}

} // namespace folvia::ui
