// SPDX-License-Identifier: MIT
#include "cell_prompt_actions.h"

#include "ai_column_run.h"
#include "table_cells.h"

#include <platform/debug_log.h>
#include <storage/index_database.h>

#include <exception>

namespace folvia::ai {

using platform::debugLog;

namespace {

QString jsonText(const nlohmann::ordered_json &value)
{
    return QString::fromStdString(value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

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

} // namespace

CellPromptActions::CellPromptActions(TableCells &cells, AiRunBackend &backend, storage::IndexDatabase &database)
    : m_cells(&cells), m_backend(&backend), m_database(&database)
{
}

QCoro::Task<> CellPromptActions::handlePromptAction(std::shared_ptr<PromptPaletteState> palette, CustomPrompt prompt,
                                                    QString itemKey, CellSubmit submit)
{
    if (palette->promptRunActive)
        co_return;
    palette->promptRunActive = true;
    const QString columnName = palette->columnName;
    m_cells->setProcessingState(itemKey, columnName, true);
    try {
        if (palette->shown && palette->onClose)
            palette->onClose();
        const bool custom = isCustomInput(*palette, prompt);
        SourceFlags sources = SourceFlags::all();
        if (!custom) {
            sources.notes = prompt.includeNotes();
            sources.highlights = prompt.includeHighlights();
            sources.abstract = prompt.includeAbstract();
            sources.pdfContent = prompt.includeFullPdf();
        }
        const QString sourcesJson = jsonText(sources.toJson());
        debugLog(QStringLiteral("DEBUG: Sending sources to AI service: ") + sourcesJson);
        debugLog(QStringLiteral("DEBUG: Is custom input: ") +
                 (custom ? QStringLiteral("true") : QStringLiteral("false")));
        debugLog(QStringLiteral("DEBUG: Filter text: ") + palette->filterText);
        debugLog(QStringLiteral("DEBUG: Available prompts count: ") +
                 (palette->prompts ? QString::number(palette->prompts->size()) : QStringLiteral("null")));
        if (submit) {
            CellSubmitRequest request{itemKey, columnName, prompt.instructions(), prompt.model(), sources, sourcesJson};
            auto submitting = submit(std::move(request));
            co_await std::move(submitting);
        }
    } catch (...) {
        debugLog(QStringLiteral("Error in _handlePromptAction: "), std::current_exception());
    }
    palette->promptRunActive = false;
    m_cells->setProcessingState(itemKey, columnName, false);
}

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
        const nlohmann::ordered_json config = palette->column ? palette->column->aiConfig : nlohmann::ordered_json();
        if (config.is_object()) {
            const nlohmann::ordered_json sources =
                AiColumnConfig::inputSources(config).value_or(nlohmann::ordered_json::object());
            auto starting = m_backend->initialize();
            co_await std::move(starting);
            CellSubmitRequest request;
            request.itemKey = itemKey;
            request.columnName = columnName;
            request.instructions = AiColumnConfig::instructions(config).value_or(QString());
            request.model = AiColumnConfig::model(config).value_or(QString::fromUtf16(kFallbackModel));
            request.sources = SourceFlags::fromJson(sources);
            request.sourcesJson = jsonText(sources);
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

} // namespace folvia::ai
