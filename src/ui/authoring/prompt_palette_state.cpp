// SPDX-License-Identifier: MIT
#include "prompt_palette_state.h"

#include <ai/ai_column_run.h>
#include <ai/table_cells.h>

#include <platform/debug_log.h>
#include <storage/index_database.h>

#include <algorithm>
#include <exception>

namespace folvia::ui {

using ai::CustomPrompt;
using ai::SourceFlags;
using platform::debugLog;

namespace {

// Dumps compactly on one line (indent -1) and keeps non-ASCII characters as they are. The replace
// handler matters: nlohmann's default one throws on invalid UTF-8, whereas this one puts U+FFFD in
// place of the bad bytes.
QString jsonText(const nlohmann::ordered_json &value)
{
    return QString::fromStdString(value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

SourceFlags flagsOf(const CustomPrompt &prompt)
{
    return {prompt.includeNotes(), prompt.includeHighlights(), prompt.includeAbstract(), prompt.includeFullPdf()};
}

// Looks at the text being run, not at the kind of row it came from. With an empty filter the
// answer is false; with a filter, the prompt counts as typed unless its whole instructions equal a
// stored prompt's, ignoring case. If the stored prompts have not been loaded, a filtered run
// counts as typed.
bool isCustomInput(const PromptPaletteState &palette, const CustomPrompt &prompt)
{
    if (palette.filterText.isEmpty())
        return false;
    const QString chosen = prompt.instructions().toLower();
    if (palette.prompts)
        for (const auto &offered : *palette.prompts)
            if (offered.instructions().toLower() == chosen)
                return false;
    return true;
}

// The pointer refers into the column the palette holds, so it must not be kept across a
// suspension; handleColumnAIAction copies the object first.
const nlohmann::ordered_json *aiConfigOf(const PromptPaletteState &palette)
{
    if (!palette.column || !palette.column->aiConfig.is_object())
        return nullptr;
    return &palette.column->aiConfig;
}

// A text member of the column's aiConfig; none when absent or not a text.
std::optional<QString> configText(const nlohmann::ordered_json &config, const char *key)
{
    if (!config.contains(key) || !config.at(key).is_string())
        return std::nullopt;
    return ai::fromJsonString(config.at(key));
}

nlohmann::ordered_json configSources(const nlohmann::ordered_json &config)
{
    if (config.contains("inputSources") && config.at("inputSources").is_object())
        return config.at("inputSources");
    return nlohmann::ordered_json::object();
}

} // namespace

// --- Screen state --------------------------------------------------------------

bool PromptPaletteState::isAiColumnEnabled() const
{
    const nlohmann::ordered_json *config = aiConfigOf(*this);
    return config && ai::isAiColumn(*config);
}

int PromptPaletteState::highlightedIndex() const
{
    // While the keyboard leads, a hovered row is not highlighted. Once the pointer leads, -1 means
    // it is over no row.
    if (keyboardSelection)
        return selectedIndex;
    return hoveredIndex.value_or(-1);
}

bool PromptPaletteState::moveSelection(int step)
{
    const int count = static_cast<int>(entries.size());
    if (count == 0)
        return false;
    // The remainder keeps the sign of its left side in C++, so count is added before the second
    // one. With 3 rows, going up from 0 gives -1, then 2; going down from 2 gives 3, then 0.
    selectedIndex = ((selectedIndex + step) % count + count) % count;
    return true;
}

std::optional<int> PromptPaletteState::enterIndex() const
{
    if (entries.empty())
        return std::nullopt;
    // The fallback is 0 here but -1 in highlightedIndex, so Enter still runs the first row when
    // the pointer has left the list and nothing is highlighted.
    const int index = keyboardSelection ? selectedIndex : hoveredIndex.value_or(0);
    // The indexes are stored apart from entries and can point past the end after the list has
    // shrunk.
    if (index < 0 || index >= static_cast<int>(entries.size()))
        return std::nullopt;
    return index;
}

void PromptPaletteState::pointerEntered(int index)
{
    keyboardSelection = false;
    hoveredIndex = index;
}

void PromptPaletteState::pointerLeft(int index)
{
    // Clears the hover only if this row still owns it. If row 2 reports its enter before row 1
    // reports its leave, the late leave does not wipe out row 2.
    if (hoveredIndex == index)
        hoveredIndex.reset();
}

bool promptFitsSources(const CustomPrompt &prompt, const std::optional<SourceFlags> &sources)
{
    const SourceFlags wanted = flagsOf(prompt);
    if (wanted == SourceFlags{})
        return true;
    const SourceFlags has = sources.value_or(SourceFlags{});
    // One shared source is enough: a prompt wanting notes and a PDF fits an item that has only a
    // PDF. Unknown sources were turned into no sources above, so only prompts that want none fit
    // then.
    return (wanted.notes && has.notes) || (wanted.highlights && has.highlights) || (wanted.abstract && has.abstract) ||
           (wanted.pdfContent && has.pdfContent);
}

namespace {

PromptPaletteEntry typedEntry(const QString &text, const QString &model, const QString &action,
                              PromptPaletteEntryKind kind)
{
    PromptPaletteEntry entry;
    entry.key = QStringLiteral("custom_prompt_input");
    entry.title = text;
    entry.subtitle = action + QStringLiteral(" prompt: \"") + text + QLatin1Char('"');
    entry.model = model;
    entry.sources = SourceFlags::all();
    entry.kind = kind;
    return entry;
}

} // namespace

PromptPaletteEntry typedEntryAtOpening(const QString &text, const QString &model)
{
    // The entry's prompt stays the empty default, so the text to run is found only in the title.
    return typedEntry(text, model, QStringLiteral("Submit"), PromptPaletteEntryKind::typedAtOpening);
}

PromptPaletteEntry typedEntryAfterTyping(const QString &text, const QString &model)
{
    PromptPaletteEntry entry =
        typedEntry(text, model, QStringLiteral("Run custom"), PromptPaletteEntryKind::typedAfterTyping);
    entry.prompt = CustomPrompt(text, QString(), model, true, true, true, true);
    return entry;
}

// Compares whole instructions, while listedEntries looks for a part. Typing "sum" with a stored
// "Summarize" therefore lists that prompt and still needs a typed row. Only the stored side is
// lower-cased here, so filterText must already be.
bool needsTypedEntry(const PromptPaletteState &palette)
{
    if (palette.filterText.isEmpty())
        return false;
    if (palette.prompts)
        for (const auto &prompt : *palette.prompts)
            if (prompt.instructions().toLower() == palette.filterText)
                return false;
    return true;
}

std::vector<PromptPaletteEntry> listedEntries(const PromptPaletteState &palette)
{
    std::vector<PromptPaletteEntry> entries;
    if (palette.isAiColumnEnabled()) {
        // Safe to dereference, as isAiColumnEnabled is true only when aiConfigOf found an object.
        const nlohmann::ordered_json &config = *aiConfigOf(palette);
        const nlohmann::ordered_json sources = configSources(config);
        debugLog(QStringLiteral("inputSources: ") + jsonText(sources));
        const QString instructions = configText(config, "instructions").value_or(QString());
        // A column without instructions gives an empty text, so its row shows only while the
        // filter is empty.
        if (palette.filterText.isEmpty() || instructions.toLower().contains(palette.filterText)) {
            PromptPaletteEntry entry;
            entry.key = QStringLiteral("column_ai_") + palette.columnName;
            entry.title = instructions;
            entry.subtitle = instructions;
            entry.model = configText(config, "model").value_or(QString::fromUtf16(kDefaultChatModel));
            entry.sources = SourceFlags::fromJson(sources);
            entry.kind = PromptPaletteEntryKind::columnAi;
            entries.push_back(std::move(entry));
        }
    }
    if (palette.prompts) {
        int position = 0;
        for (const auto &prompt : *palette.prompts) {
            // An empty filter is contained in every text, so it lists all stored prompts.
            if (!prompt.instructions().toLower().contains(palette.filterText))
                continue;
            PromptPaletteEntry entry;
            // Counts only the rows that passed the filter, so the key is not an index into prompts
            // and can change with the filter. If only the second and third prompts match, they get
            // custom_prompt_0 and custom_prompt_1.
            entry.key = QStringLiteral("custom_prompt_") + QString::number(position++);
            entry.title = prompt.instructions();
            entry.subtitle = prompt.title();
            entry.description = prompt.description();
            entry.model = prompt.model();
            entry.sources = flagsOf(prompt);
            entry.kind = PromptPaletteEntryKind::storedPrompt;
            entry.prompt = prompt;
            entries.push_back(std::move(entry));
        }
    }
    return entries;
}

std::optional<int> scrollTargetForSelection(int selectedIndex, int offset, int maxOffset)
{
    // With 70-high rows and a 250-high view at offset 0, row 2 ends at 210 and needs no scroll.
    // Row 3 spans 210 to 280, so the target is 210, or 100 if maxOffset is 100. A row below the
    // view is thus moved to its top edge where the list's end allows it.
    const int top = selectedIndex * kPaletteRowHeight;
    if (top < offset)
        return top;
    if (top + kPaletteRowHeight > offset + kPaletteViewHeight)
        return std::min(top, maxOffset);
    return std::nullopt;
}

// --- Actions ----------------------------------------------------------------------

CellPromptActions::CellPromptActions(ai::TableCells &cells, ai::AiRunBackend &backend, storage::IndexDatabase &database)
    : m_cells(&cells), m_backend(&backend), m_database(&database)
{
}

QCoro::Task<> CellPromptActions::handlePromptAction(std::shared_ptr<PromptPaletteState> palette, CustomPrompt prompt,
                                                    QString itemKey, CellSubmit submit)
{
    if (palette->promptRunActive)
        co_return;
    // Set before anything can suspend or call out, so a call arriving during onClose or the submit
    // is turned away.
    palette->promptRunActive = true;
    // The name is copied so that the mark set here and the one cleared at the end concern the same
    // cell.
    const QString columnName = palette->columnName;
    m_cells->setProcessingState(itemKey, columnName, true);
    try {
        // Closes before the submit is awaited, so the run goes on without the palette; the shared
        // state stays alive through the coroutine's parameter.
        if (palette->shown && palette->onClose)
            palette->onClose();
        const bool custom = isCustomInput(*palette, prompt);
        // Typed text overrides the prompt's own flags with every source.
        const SourceFlags sources = custom ? SourceFlags::all() : flagsOf(prompt);
        const QString sourcesJson = jsonText(sources.toJson());
        debugLog(QStringLiteral("DEBUG: Sending sources to AI service: ") + sourcesJson);
        debugLog(QStringLiteral("DEBUG: Is custom input: ") +
                 (custom ? QStringLiteral("true") : QStringLiteral("false")));
        debugLog(QStringLiteral("DEBUG: Filter text: ") + palette->filterText);
        debugLog(QStringLiteral("DEBUG: Available prompts count: ") +
                 (palette->prompts ? QString::number(palette->prompts->size()) : QStringLiteral("null")));
        // Calling an empty std::function would throw; without a submit the run simply ends and the
        // mark is cleared.
        if (submit) {
            CellSubmitRequest request{itemKey, columnName, prompt.instructions(), prompt.model(), sources, sourcesJson};
            auto submitting = submit(std::move(request));
            co_await std::move(submitting);
        }
    } catch (...) {
        debugLog(QStringLiteral("Error in _handlePromptAction: "), std::current_exception());
    }
    // Reached after success and failure alike, because the catch swallows the exception. Leaving
    // either reset out would block later runs on this palette or leave the cell marked as
    // processing.
    palette->promptRunActive = false;
    m_cells->setProcessingState(itemKey, columnName, false);
}

// Works like handlePromptAction but takes everything from the palette's column, and is guarded by
// its own flag, separate from promptRunActive.
QCoro::Task<> CellPromptActions::handleColumnAIAction(std::shared_ptr<PromptPaletteState> palette)
{
    if (palette->columnRunActive)
        co_return;
    palette->columnRunActive = true;
    const QString itemKey = palette->itemKey;
    const QString columnName = palette->columnName;
    m_cells->setProcessingState(itemKey, columnName, true);
    try {
        if (palette->shown && palette->onClose)
            palette->onClose();
        if (const nlohmann::ordered_json *found = aiConfigOf(*palette)) {
            // Copied because the coroutine suspends below, and the column behind the pointer could
            // be replaced meanwhile.
            const nlohmann::ordered_json config = *found;
            const nlohmann::ordered_json sources = configSources(config);
            // The backend must finish initializing before the request is built; if that throws,
            // nothing is submitted and the catch logs it.
            auto starting = m_backend->initialize();
            co_await std::move(starting);
            CellSubmitRequest request;
            request.itemKey = itemKey;
            request.columnName = columnName;
            request.instructions = configText(config, "instructions").value_or(QString());
            request.model = configText(config, "model").value_or(QString::fromUtf16(kDefaultChatModel));
            request.sources = SourceFlags::fromJson(sources);
            // Passes on the column's own JSON text, whereas handlePromptAction writes the text
            // from the flags.
            request.sourcesJson = jsonText(sources);
            // The local copy keeps the callable, and anything it captured, alive while its task is
            // awaited, even if the palette's submit is changed.
            auto submit = palette->submit;
            if (submit) {
                auto submitting = submit(std::move(request));
                co_await std::move(submitting);
            }
        }
    } catch (...) {
        debugLog(QStringLiteral("Error in _handleColumnAIAction: "), std::current_exception());
    }
    palette->columnRunActive = false;
    m_cells->setProcessingState(itemKey, columnName, false);
}

// The result is all or nothing: if the third query throws, the two earlier answers are dropped and
// none is returned.
QCoro::Task<std::optional<SourceFlags>> CellPromptActions::getAvailableSources(QString itemKey)
{
    try {
        SourceFlags sources;
        auto notes = m_database->hasNotes(itemKey);
        sources.notes = co_await std::move(notes);
        auto highlights = m_database->hasHighlights(itemKey);
        sources.highlights = co_await std::move(highlights);
        auto pdf = m_database->hasPdf(itemKey);
        sources.pdfContent = co_await std::move(pdf);
        auto abstract = m_database->hasAbstract(itemKey);
        sources.abstract = co_await std::move(abstract);
        co_return sources;
    } catch (...) {
        debugLog(QStringLiteral("Error getting available sources: "), std::current_exception());
    }
    co_return std::nullopt;
}

} // namespace folvia::ui
