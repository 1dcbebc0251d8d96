// SPDX-License-Identifier: MIT
#include "collection_vector_indexer.h"

#include "rag_prompt.h"
#include "similarity_service.h"

#include <zotero/zotero_library_state.h>

#include <storage/index_database.h>
#include <storage/item_row.h>
#include <storage/notification_manager.h>

#include <platform/debug_log.h>

#include <algorithm>
#include <chrono>

namespace folvia::ai {

using platform::debugLog;
using zotero::ZoteroLibraryState;

namespace {

// Turns the abstract, notes, highlights and PDF texts of library items into embedding vectors and
// stores those that are not there yet. A collection run walks the visible list in slices; each
// item is read from the index database, checked against the vector store, split into chunks and
// embedded, and the entries gather in a PendingVectors until a batch is saved. The runs share
// m_run, which holds the cancel flag, the collection key and the set of items in work. Since each
// await can let other code change these, the go-on checks are repeated after awaits.
const QString kAbstract = QStringLiteral("abstract");
const QString kNotes = QStringLiteral("notes");
const QString kHighlights = QStringLiteral("highlights");
const QString kPdfContent = QStringLiteral("pdf_content");

QString nonNull(const QString &text)
{
    return text.isNull() ? QString(QLatin1StringView("")) : text;
}

QString keyText(const std::optional<QString> &key)
{
    return key ? *key : QStringLiteral("null");
}

QString needsWorkLine(const QString &what)
{
    return QString(40, u'#') + u' ' + what;
}

// The item's own go-on check: nothing cancelled, and the run in progress is
// for the collection in view.
bool itemGoesOn(const VectorRunState &run, const ZoteroLibraryState &state)
{
    // Both keys are optional, and two absent keys compare equal. A key on one side only, or a
    // selection changed since the run began, stops the item at its next check.
    return !run.vectorCancelRequested() && run.vectorCollectionKey() == state.selectedKey();
}

// Used for the store checks as well as for saving, so both name the group in the same way.
QString groupOf(const ZoteroLibraryState &state)
{
    return nonNull(state.currentGroupId().value_or(QString()));
}

} // namespace

// The three collaborators are kept as plain pointers and are not owned, so they have to outlive
// the indexer and its running coroutines.
CollectionVectorIndexer::CollectionVectorIndexer(VectorStoreOps &vectors, const TextService &texts,
                                                 SimilarityService &similarity)
    : m_vectors(&vectors), m_texts(&texts), m_similarity(&similarity)
{
}

// The embedded text is built from the row's fields, not just from the annotation text, so a change
// to this list changes what is chunked. rowText is given pointers to the fields, which stay valid
// because the row outlives the call.
QString CollectionVectorIndexer::highlightText(const storage::HighlightRow &row)
{
    return rowText({
        {QLatin1StringView("annotation_key"), &row.annotationKey},
        {QLatin1StringView("parent_item_key"), &row.parentItemKey},
        {QLatin1StringView("annotation_type"), &row.annotationType},
        {QLatin1StringView("annotation_text"), &row.annotationText},
        {QLatin1StringView("annotation_comment"), &row.annotationComment},
        {QLatin1StringView("annotation_color"), &row.annotationColor},
        {QLatin1StringView("annotation_page_label"), &row.annotationPageLabel},
        {QLatin1StringView("tags"), &row.tags},
    });
}

// Only success is remembered. After an initialization that leaves the service unready, the flag
// stays false and the next call tries again.
QCoro::Task<> CollectionVectorIndexer::ensureSimilarityReady()
{
    if (m_run.similarityReady())
        co_return;
    auto initializing = m_similarity->initialize();
    co_await std::move(initializing);
    m_run.setSimilarityReady(m_similarity->isInitialized());
}

QCoro::Task<> CollectionVectorIndexer::processCollectionVectors(ZoteroLibraryState &state)
{
    debugLog(QStringLiteral("!!! Starting _processCollectionVectors"));
    if (!state.items() || state.items()->isEmpty())
        co_return;
    const std::optional<QString> collection = state.selectedKey();
    // Only a run for a different collection blocks the start. A second run for the same collection
    // is let in and replaces the first through the generation number below.
    if (m_run.isProcessingVectors() && m_run.vectorCollectionKey() != collection) {
        debugLog(QStringLiteral("Not starting vector processing because another collection is being processed"));
        co_return;
    }

    // Counted until the frame goes, also when a shutdown destroys it midway.
    struct RunCount {
        CollectionVectorIndexer *indexer;
        explicit RunCount(CollectionVectorIndexer *owner) : indexer(owner)
        {
            // The first run in creates a fresh completer, since the previous one may already be
            // completed; runs that overlap it share it. With two runs the count goes 1, 2, 1, 0,
            // and only the step to 0 completes it.
            if (indexer->m_runningRuns++ == 0)
                indexer->m_runsEnded = platform::Completer<>();
        }
        ~RunCount()
        {
            if (--indexer->m_runningRuns == 0)
                indexer->m_runsEnded.complete();
        }
        RunCount(const RunCount &) = delete;
        RunCount &operator=(const RunCount &) = delete;
    };
    const RunCount counted(this);

    // Each accepted run takes the next number. If run 2 starts while run 1 waits, run 1 finds 1 !=
    // 2 at its next check and stops, even though the new run has just reset the cancel flag and
    // may have the same collection key.
    const quint64 generation = ++m_runGeneration;
    m_run.setVectorCancelRequested(false);
    m_run.setProcessingVectors(true);
    m_run.setVectorCollectionKey(collection);
    debugLog(QStringLiteral("Starting vector processing for collection: ") + keyText(collection));
    const auto runGoesOn = [this, generation, &collection] {
        return generation == m_runGeneration && !m_run.vectorCancelRequested() &&
               m_run.vectorCollectionKey() == collection;
    };

    PendingVectors pending;
    // The failure is stored because a handler cannot contain co_await, and the entries gathered so
    // far are to be saved asynchronously after it.
    std::exception_ptr failure;
    try {
        auto preparing = ensureSimilarityReady();
        co_await std::move(preparing);
        if (!m_run.similarityReady()) {
            debugLog(QStringLiteral("Could not initialize similarity service - missing API key"));
            state.notificationManager().show(
                QStringLiteral("Could not initialize AI services - missing OpenAI API key"),
                storage::NotificationType::error, std::chrono::seconds(5));
        } else {
            // The list is fetched and measured again on each pass, so a list that has shrunk or
            // gone ends the loop instead of being read beyond its end.
            for (int offset = 0; state.items() && offset < state.items()->size(); offset += kSliceSize) {
                if (!runGoesOn()) {
                    debugLog(QStringLiteral("Vector processing cancelled for previous collection"));
                    break;
                }
                // The slice is taken from the list in view now; the page may
                // sort it in place or the selection replace it meanwhile.
                const std::shared_ptr<storage::ItemRowList> rows = state.items();
                // Shortens the last slice: if kSliceSize were 10, 25 rows would give 0 to 9, 10 to
                // 19 and 20 to 24.
                const int end = std::min(offset + kSliceSize, rows->size());
                QStringList slice;
                for (int row = offset; row < end; ++row)
                    slice.append(rows->at(row).itemKey);
                for (const QString &itemKey : slice) {
                    if (!runGoesOn()) {
                        debugLog(QStringLiteral("Vector processing cancelled during batch processing"));
                        // Leaves just the inner loop, so what the slice has embedded up to now is
                        // still saved below; the check at the top of the outer loop then ends the
                        // run.
                        break;
                    }
                    // With false, the item leaves its entries in pending, and the whole slice is
                    // stored in one batch. An exception from an item goes to the handler below and
                    // ends the run for the remaining items too.
                    auto processing = processItemVectorsInto(state, itemKey, pending, false);
                    co_await std::move(processing);
                }
                if (!pending.entries.empty()) {
                    auto saving = savePending(pending);
                    co_await std::move(saving);
                    // The slice's items count as indexed from now on.
                    state.notifyChanged();
                }
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && !pending.entries.empty()) {
        // What was embedded before the failure is kept.
        try {
            auto saving = savePending(pending);
            co_await std::move(saving);
        } catch (...) {
            debugLog(QStringLiteral("Error processing vectors: "), std::current_exception());
        }
    }
    if (failure)
        debugLog(QStringLiteral("Error processing vectors: "), failure);

    // Only the latest run that still owns its collection key may reset the processing state. An
    // older run that ends late would otherwise mark its successor as finished.
    const bool latestRun = generation == m_runGeneration;
    if (latestRun && m_run.vectorCollectionKey() == collection) {
        debugLog(QStringLiteral("Finishing vector processing for collection: ") + keyText(collection));
        m_run.setProcessingVectors(false);
        m_run.setVectorCollectionKey(std::nullopt);
    } else {
        debugLog(QStringLiteral("Vector processing interrupted - switched from ") + keyText(collection) +
                 QStringLiteral(" to ") + keyText(m_run.vectorCollectionKey()));
    }
    // A newer run owns the flag now; clearing it would undo a cancellation
    // meant for that run.
    if (latestRun)
        m_run.setVectorCancelRequested(false);
    // The completer may be completed already, because cancelVectorProcessing completes the same
    // one.
    if (!m_run.vectorRunCompleter().isCompleted())
        m_run.vectorRunCompleter().complete();
}

// Handles one item with a batch of its own, saved before returning. The go-on check applies here
// too: unless the run's collection key equals the selected key, the item is skipped and the result
// is false.
QCoro::Task<bool> CollectionVectorIndexer::processItemVectors(ZoteroLibraryState &state, QString itemKey)
{
    PendingVectors pending;
    auto processing = processItemVectorsInto(state, itemKey, pending, true);
    const bool processed = co_await std::move(processing);
    co_return processed;
}

QCoro::Task<bool> CollectionVectorIndexer::processItemVectorsInto(ZoteroLibraryState &state, QString itemKey,
                                                                  PendingVectors &pending, bool saveWhenDone)
{
    bool processed = false;
    std::exception_ptr error;
    try {
        if (itemGoesOn(m_run, state)) {
            state.notifyChanged();
            auto processing = processItemVectorsImpl(state, itemKey, pending);
            processed = co_await std::move(processing);
        } else {
            debugLog(QStringLiteral("Skipping vector processing for ") + itemKey +
                     QStringLiteral(" due to cancellation"));
        }
    } catch (...) {
        error = std::current_exception();
    }
    // Saved after a failure too: what was embedded before it is kept.
    if (saveWhenDone && !pending.entries.empty()) {
        try {
            auto saving = savePending(pending);
            co_await std::move(saving);
        } catch (...) {
            // The first error wins: a failed save does not hide the failure that came before it.
            if (!error)
                error = std::current_exception();
        }
    }
    // Runs on success, skip and failure alike, which is why the error is held back until after it;
    // a rethrow any earlier would leave the item shown as in work. The notification follows the
    // removal so that listeners see the new state.
    m_run.itemsInVectorWork().remove(itemKey);
    state.notifyChanged();
    if (error)
        std::rethrow_exception(error);
    co_return processed;
}

QCoro::Task<> CollectionVectorIndexer::stash(PendingVectors &pending, std::vector<VectorEntry> entries, QString groupId)
{
    // A batch is saved under a single group, so entries of another group force the old ones out
    // first. With 12 entries waiting for group A and 5 arriving for B, the 12 are saved and
    // pending then holds the 5 under B; had they been for A too, it would hold 17.
    if (!pending.entries.empty() && pending.groupId != groupId) {
        auto saving = savePending(pending);
        co_await std::move(saving);
    }
    pending.groupId = groupId;
    pending.entries.reserve(pending.entries.size() + entries.size());
    for (VectorEntry &entry : entries)
        pending.entries.push_back(std::move(entry));
}

QCoro::Task<> CollectionVectorIndexer::savePending(PendingVectors &pending)
{
    if (pending.entries.empty())
        co_return;
    // The entries leave pending before the save is awaited. If the save throws, pending is already
    // empty, so the callers' clean-up after a failure does not send the same batch a second time.
    std::vector<VectorEntry> entries = std::move(pending.entries);
    pending.entries.clear();
    const QString groupId = pending.groupId;
    auto saving = m_vectors->saveVectorsBatch(std::move(entries), groupId);
    co_await std::move(saving);
}

QCoro::Task<bool> CollectionVectorIndexer::processItemVectorsImpl(ZoteroLibraryState &state, QString itemKey,
                                                                  PendingVectors &pending)
{
    // Read once and used to the end of the item, so that the checks and the saved entries agree on
    // the group even if the current one changes during an await.
    const QString groupId = groupOf(state);
    if (!itemGoesOn(m_run, state)) {
        debugLog(QStringLiteral("Skipping vector processing implementation for ") + itemKey +
                 QStringLiteral(" due to cancellation"));
        co_return false;
    }
    auto preparing = ensureSimilarityReady();
    co_await std::move(preparing);
    if (!m_run.similarityReady()) {
        debugLog(QStringLiteral("Cannot process vectors: SimilarityService not initialized"));
        co_return false;
    }
    if (!itemGoesOn(m_run, state))
        co_return false;

    // The four reads are queued on the index worker together and the
    // checks on the vectors worker likewise, so the item waits for one round
    // trip of each instead of one per source. Every started read is awaited,
    // also after a failure, before the failure is passed on.
    storage::IndexDatabase &index = state.indexDatabase();
    auto readingAbstract = index.getAbstract(itemKey);
    auto readingNotes = index.getNotes(itemKey);
    auto readingHighlights = index.getHighlights(itemKey);
    auto readingPdfs = index.getPdfTexts(itemKey);
    std::exception_ptr readFailure;
    std::optional<QString> abstract;
    std::vector<storage::NoteRow> notes;
    std::vector<storage::HighlightRow> highlights;
    std::vector<std::optional<QString>> pdfTexts;
    // The reads are awaited in the order they were started, and readFailure keeps the first error
    // in that order; later ones are dropped.
    try {
        auto read = co_await std::move(readingAbstract);
        abstract = std::move(read);
    } catch (...) {
        readFailure = std::current_exception();
    }
    try {
        auto read = co_await std::move(readingNotes);
        notes = std::move(read);
    } catch (...) {
        if (!readFailure)
            readFailure = std::current_exception();
    }
    try {
        auto read = co_await std::move(readingHighlights);
        highlights = std::move(read);
    } catch (...) {
        if (!readFailure)
            readFailure = std::current_exception();
    }
    try {
        auto read = co_await std::move(readingPdfs);
        pdfTexts = std::move(read);
    } catch (...) {
        if (!readFailure)
            readFailure = std::current_exception();
    }
    if (readFailure)
        std::rethrow_exception(readFailure);
    if (!itemGoesOn(m_run, state))
        co_return false;

    // hasVectors never fails: it logs and answers false.
    const bool hasAbstract = abstract && !abstract->isEmpty();
    // An engaged optional means that the check was started, which happens only for a source that
    // has something to embed. All four are started before the first is awaited.
    std::optional<QCoro::Task<bool>> abstractCheck;
    std::optional<QCoro::Task<bool>> notesCheck;
    std::optional<QCoro::Task<bool>> highlightsCheck;
    std::optional<QCoro::Task<bool>> pdfCheck;
    if (hasAbstract)
        abstractCheck.emplace(m_vectors->hasVectors(itemKey, kAbstract, groupId));
    if (!notes.empty())
        notesCheck.emplace(m_vectors->hasVectors(itemKey, kNotes, groupId));
    if (!highlights.empty())
        highlightsCheck.emplace(m_vectors->hasVectors(itemKey, kHighlights, groupId));
    if (!pdfTexts.empty())
        pdfCheck.emplace(m_vectors->hasVectors(itemKey, kPdfContent, groupId));

    bool abstractNeeded = false;
    if (abstractCheck) {
        // Needed means that content exists and the store has no vectors of this type for the item
        // in this group; a source that already has some is not embedded again.
        abstractNeeded = !co_await std::move(*abstractCheck);
        if (abstractNeeded)
            debugLog(needsWorkLine(QStringLiteral("No abstract vectors found for ") + itemKey +
                                   QStringLiteral(" - will process")));
    }
    bool notesNeeded = false;
    if (notesCheck) {
        notesNeeded = !co_await std::move(*notesCheck);
        if (notesNeeded)
            debugLog(needsWorkLine(QStringLiteral("No note vectors found for ") + itemKey +
                                   QStringLiteral(" - will process")));
    }
    bool highlightsNeeded = false;
    if (highlightsCheck) {
        highlightsNeeded = !co_await std::move(*highlightsCheck);
        if (highlightsNeeded)
            debugLog(needsWorkLine(QStringLiteral("No highlight vectors stored for ") + itemKey +
                                   QStringLiteral(" - will process")));
    }
    bool pdfNeeded = false;
    if (pdfCheck)
        pdfNeeded = !co_await std::move(*pdfCheck);

    if (!abstractNeeded && !notesNeeded && !highlightsNeeded && !pdfNeeded)
        co_return false;
    if (!itemGoesOn(m_run, state))
        co_return false;
    // Entered only now, so items without work do not appear as busy. processItemVectorsInto
    // removes the key on each way out of this function, exceptions included.
    m_run.itemsInVectorWork().insert(itemKey);

    struct Kind {
        bool needed;
        QString contentType;
        QStringList texts;
        nlohmann::ordered_json extraMetadata;
    };
    // The positions matter: the code below fills the texts by index, with 0 for the abstract, 1
    // for notes and 2 for highlights.
    Kind kinds[] = {
        {abstractNeeded, kAbstract, {}, nlohmann::ordered_json::object()},
        {notesNeeded, kNotes, {}, nlohmann::ordered_json::object()},
        {highlightsNeeded, kHighlights, {}, nlohmann::ordered_json{{"source", "annotation"}}},
    };
    if (abstractNeeded)
        kinds[0].texts.append(*abstract);
    if (notesNeeded) {
        for (const storage::NoteRow &note : notes) {
            if (note.noteContent && !note.noteContent->isEmpty())
                kinds[1].texts.append(*note.noteContent);
        }
    }
    if (highlightsNeeded) {
        QStringList written;
        for (const storage::HighlightRow &row : highlights)
            written.append(highlightText(row));
        // All highlights of the item become one text with a line break between rows, while each
        // note stays a text of its own.
        kinds[2].texts.append(written.join(u'\n'));
    }

    for (Kind &kind : kinds) {
        if (!kind.needed)
            continue;
        if (!itemGoesOn(m_run, state))
            co_return false;
        // Possible for notes: rows exist, but none of them has content.
        if (kind.texts.isEmpty())
            continue;
        auto embedding = embedSource(itemKey, kind.contentType, kind.texts, kind.extraMetadata);
        EmbeddedSource source = co_await std::move(embedding);
        if (source.outcome == EmbeddedSource::Outcome::noChunks)
            continue;
        // The kinds differ here. An abstract without vectors ends the item, so its notes,
        // highlights and PDF texts are not tried in this pass; notes or highlights without vectors
        // are passed over and the next kind goes on.
        if (source.outcome == EmbeddedSource::Outcome::noVectors) {
            if (kind.contentType == kAbstract) {
                debugLog(QStringLiteral("No embeddings found for abstract content"));
                co_return false;
            }
            continue;
        }
        auto stashing = stash(pending, std::move(source.entries), groupId);
        co_await std::move(stashing);
    }

    if (pdfNeeded) {
        if (!itemGoesOn(m_run, state))
            co_return false;
        QStringList texts;
        for (const std::optional<QString> &text : pdfTexts) {
            if (text && !text->isEmpty())
                texts.append(*text);
        }
        auto embedding = embedAndSavePdfTexts(itemKey, texts, groupId, pending);
        const bool saved = co_await std::move(embedding);
        if (!saved)
            co_return false;
    }
    debugLog(QStringLiteral("Completed processing all content types for item ") + itemKey);
    // True says that the item was worked through to the end, not that each kind got vectors, since
    // notes or highlights without any are passed over above.
    co_return true;
}

QCoro::Task<CollectionVectorIndexer::EmbeddedSource>
CollectionVectorIndexer::embedSource(QString itemKey, QString contentType, QStringList texts,
                                     nlohmann::ordered_json extraMetadata)
{
    EmbeddedSource source;
    auto splitting = m_texts->splitIntoChunks(contentType, texts, extraMetadata, itemKey);
    std::vector<TextChunk> chunks = co_await std::move(splitting);
    if (chunks.empty())
        co_return source;

    QStringList chunkTexts;
    chunkTexts.reserve(static_cast<qsizetype>(chunks.size()));
    for (const TextChunk &chunk : chunks)
        chunkTexts.append(chunk.text);
    auto embedding = m_similarity->getEmbeddings(chunkTexts);
    Embeddings vectors = co_await std::move(embedding);
    // With 4 chunks and 3 vectors nobody can tell which chunk lacks its vector, so the whole
    // source counts as noVectors and the mismatch is logged. An empty result has the same outcome
    // without that log line.
    if (vectors.size() != chunks.size()) {
        // Pairing chunk i with vector i needs exactly one vector per chunk.
        if (!vectors.empty())
            debugLog(QStringLiteral("Expected %1 embeddings for %2 content, got %3")
                         .arg(chunks.size())
                         .arg(contentType)
                         .arg(vectors.size()));
        source.outcome = EmbeddedSource::Outcome::noVectors;
        co_return source;
    }

    source.outcome = EmbeddedSource::Outcome::embedded;
    source.entries.reserve(chunks.size());
    for (size_t i = 0; i < chunks.size(); ++i) {
        TextChunk &chunk = chunks[i];
        // The hash has to be taken before the metadata is moved into the entry below. If the
        // splitter left no text under chunk_hash, it is computed from the chunk itself.
        const auto hash = chunk.metadata.find("chunk_hash");
        const QString chunkHash = hash != chunk.metadata.end() && hash->is_string()
                                      ? QString::fromStdString(hash->get<std::string>())
                                      : QString::number(TextService::chunkHashOf(chunk.text));
        VectorEntry entry;
        entry.key = VectorStoreOps::vectorKey(itemKey, contentType, chunkHash);
        // The same constant is passed to hasVectors; if the two differed, stored vectors would not
        // be found and the source would be embedded in each run.
        entry.type = contentType;
        entry.vector = std::move(vectors[i]);
        entry.metadata = std::move(chunk.metadata);
        // Added after the move, so it lands in the entry's metadata, and keeps the chunk's text
        // next to its vector.
        entry.metadata["chunk_content"] = chunk.text.toStdString();
        source.entries.push_back(std::move(entry));
    }
    co_return source;
}

QCoro::Task<bool> CollectionVectorIndexer::embedAndSavePdfTexts(QString itemKey, QStringList texts, QString groupId,
                                                                PendingVectors &pending)
{
    // One stored PDF vector marks the whole kind as done for later runs, so
    // nothing is stored until every text has its vectors.
    std::vector<std::vector<VectorEntry>> batches;
    // Texts are embedded one after another and held in batches. If the first gives 3 entries and
    // the second gets no vectors, the function returns false and those 3 are dropped with it. A
    // text without chunks does not count as a failure, and an empty list gives true.
    for (const QString &text : texts) {
        const QStringList one{text};
        auto embedding = embedSource(itemKey, kPdfContent, one, nlohmann::ordered_json{{"source", "pdf"}});
        EmbeddedSource source = co_await std::move(embedding);
        if (source.outcome == EmbeddedSource::Outcome::noChunks)
            continue;
        if (source.outcome == EmbeddedSource::Outcome::noVectors) {
            debugLog(QStringLiteral("No embeddings found for PDF content"));
            debugLog(QStringLiteral("PDF content of ") + itemKey +
                     QStringLiteral(" not stored; it is embedded again next time"));
            co_return false;
        }
        batches.push_back(std::move(source.entries));
    }
    for (std::vector<VectorEntry> &entries : batches) {
        auto stashing = stash(pending, std::move(entries), groupId);
        co_await std::move(stashing);
    }
    co_return true;
}

// Asks the current run to stop but does not wait until it has: the completer is completed here
// before it is awaited. A run in the middle of an embedding goes on to its next check, so a caller
// that needs the coroutines finished has to await whenRunsEnd.
QCoro::Task<> CollectionVectorIndexer::cancelVectorProcessing()
{
    if (!m_run.isProcessingVectors() || !m_run.vectorCollectionKey())
        co_return;
    debugLog(QStringLiteral("Cancelling vector processing for collection: ") + *m_run.vectorCollectionKey());
    // Either change alone stops the run's checks. The key is cleared after the log line, which
    // still reads it.
    m_run.setVectorCancelRequested(true);
    m_run.setVectorCollectionKey(std::nullopt);
    platform::Completer<> &completer = m_run.vectorRunCompleter();
    if (!completer.isCompleted())
        completer.complete();
    auto waiting = completer.wait();
    co_await std::move(waiting);
    m_run.setProcessingVectors(false);
    debugLog(QStringLiteral("Vector processing cancelled successfully"));
}

QCoro::Task<> CollectionVectorIndexer::whenRunsEnd()
{
    // Without a run there is nothing to wait for, and m_runsEnded would be the completer of an
    // earlier run or one that no run has used yet.
    if (m_runningRuns == 0)
        co_return;
    auto waiting = m_runsEnded.wait();
    co_await std::move(waiting);
}

QCoro::Task<bool> CollectionVectorIndexer::isItemIndexed(ZoteroLibraryState &state, QString itemKey)
{
    auto checking = m_vectors->isItemIndexed(itemKey, groupOf(state));
    const bool indexed = co_await std::move(checking);
    co_return indexed;
}

} // namespace folvia::ai
