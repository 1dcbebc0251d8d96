// SPDX-License-Identifier: MIT
#include "ai_column_templates.h"

#include "column_editor_state.h"

#include <platform/text.h>

namespace folvia::ui {

// Turns saved prompts into templates and templates into AI columns. A prompt is copied into a
// plain value, freeColumnName looks for a display name that isColumnNameTaken lets through, and
// columnFromTemplate builds the column from that name and the text templateInstructions picks.
// Nothing here stores a column or changes the list it is checked against.
PromptTemplate PromptTemplate::fromPrompt(const ai::CustomPrompt &prompt)
{
    return {prompt.title(),         prompt.description(),       prompt.model(),
            prompt.includeNotes(),  prompt.includeHighlights(), prompt.includeAbstract(),
            prompt.includeFullPdf()};
}

QList<PromptTemplate> promptTemplates(const QList<ai::CustomPrompt> &prompts)
{
    QList<PromptTemplate> templates;
    templates.reserve(prompts.size());
    for (const auto &prompt : prompts)
        templates.append(PromptTemplate::fromPrompt(prompt));
    return templates;
}

bool isColumnNameTaken(const QString &displayName, const std::vector<ai::ColumnPtr> &columns)
{
    const QString derived = ai::deriveColumnName(displayName);
    // An empty name or a reserved key is refused before the columns are looked at, so this holds
    // for an empty list too.
    if (displayName.isEmpty() || isReservedColumnName(derived))
        return true;
    for (const auto &column : columns)
        if (column->displayName == displayName || column->name == derived)
            return true;
    return false;
}

QString freeColumnName(const QString &title, const std::vector<ai::ColumnPtr> &columns)
{
    const QString base = platform::trimmed(title);
    QString candidate = base;
    // With "Summary" and "Summary 2" taken and "Summary 3" free, the third check ends the loop. An
    // empty title never passes the first check, so it becomes a bare number, from "2" on.
    for (int number = 2; isColumnNameTaken(candidate, columns); ++number)
        candidate = base.isEmpty() ? QString::number(number) : base + QLatin1Char(' ') + QString::number(number);
    return candidate;
}

QString templateInstructions(const PromptTemplate &prompt)
{
    if (!prompt.description.isEmpty())
        return prompt.description;
    const QString &title = prompt.title;
    qsizetype end = title.size();
    while (end > 0 && title.at(end - 1) >= QLatin1Char('0') && title.at(end - 1) <= QLatin1Char('9'))
        --end;
    if (end == title.size())
        return title;
    qsizetype blanks = end;
    while (blanks > 0 && platform::isRegexWhitespace(title.at(blanks - 1).unicode()))
        --blanks;
    // Digits go only when a blank stands before them: "Summary 2" has end 8 and blanks 7 and gives
    // "Summary", while "GPT4" has both at 3 and stays whole.
    return blanks == end ? title : title.left(blanks);
}

ai::CustomColumn columnFromTemplate(const PromptTemplate &prompt, const QString &displayName)
{
    ai::CustomColumn column;
    column.name = ai::deriveColumnName(displayName);
    column.displayName = displayName;
    column.width = ai::CustomColumn::kDefaultWidth;
    column.aiConfig = ai::enabledAiConfig(templateInstructions(prompt), prompt.model, false, prompt.sources());
    return column;
}

} // namespace folvia::ui
