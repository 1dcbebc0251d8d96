// SPDX-License-Identifier: MIT
#pragma once

#include <ai/column_store.h>
#include <ai/custom_column.h>
#include <ai/custom_prompt.h>

#include <QList>
#include <QString>

#include <vector>

namespace folvia::ui {

// A saved prompt as the AI-column panel offers it: everything but the
// instructions.
struct PromptTemplate {
    QString title;
    QString description;
    QString model;
    bool includeNotes = false;
    bool includeHighlights = false;
    bool includeAbstract = false;
    bool includeFullPdf = false;

    static PromptTemplate fromPrompt(const ai::CustomPrompt &prompt);
    ai::SourceFlags sources() const { return {includeNotes, includeHighlights, includeAbstract, includeFullPdf}; }
};

QList<PromptTemplate> promptTemplates(const QList<ai::CustomPrompt> &prompts);

// Whether a display name cannot be given to a new column: a column shows it
// (exactly), its derived key is another column's key, or the key is one a
// custom column may not take. An empty name is taken too.
bool isColumnNameTaken(const QString &displayName, const std::vector<ai::ColumnPtr> &columns);

// The title (without surrounding blanks) when it is free, else the first free
// of the title followed by " 2", " 3", ...
QString freeColumnName(const QString &title, const std::vector<ai::ColumnPtr> &columns);

// What a column made from the template asks: the description when there is
// one, else the title without a trailing run of blanks and digits (so
// "Summary 2" asks "Summary").
QString templateInstructions(const PromptTemplate &prompt);

// The AI column a template makes under that display name: 200 wide, no cell
// texts, AI on with the template's instructions, model and sources, no
// overwrite.
ai::CustomColumn columnFromTemplate(const PromptTemplate &prompt, const QString &displayName);

} // namespace folvia::ui
