// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

namespace folvia::ai {

// One reusable prompt of the user's library: the instruction text (its
// title), an optional description, the chat model it runs on and the kinds
// of item text it uses. Immutable; the instructions are always the title,
// however the prompt was made.
class CustomPrompt {
public:
    // The fields a copy may replace; absent ones are kept.
    struct Changes {
        std::optional<QString> model = std::nullopt;
        std::optional<bool> includeNotes = std::nullopt;
        std::optional<bool> includeHighlights = std::nullopt;
        std::optional<bool> includeAbstract = std::nullopt;
        std::optional<bool> includeFullPdf = std::nullopt;
    };

    CustomPrompt(QString title, QString description, QString model, bool includeNotes = false,
                 bool includeHighlights = false, bool includeAbstract = false, bool includeFullPdf = false);

    const QString &title() const { return m_title; }
    const QString &description() const { return m_description; }
    const QString &instructions() const { return m_title; }
    const QString &model() const { return m_model; }
    bool includeNotes() const { return m_includeNotes; }
    bool includeHighlights() const { return m_includeHighlights; }
    bool includeAbstract() const { return m_includeAbstract; }
    bool includeFullPdf() const { return m_includeFullPdf; }

    // Title and description are kept.
    CustomPrompt copyWith(const Changes &changes) const;

    // {"title", "description", "instructions", "model", "includeNotes",
    //  "includeHighlights", "includeAbstract", "includeFullPdf"}, in that order.
    nlohmann::ordered_json toJson() const;

    // Reads one stored object. Absent or null texts and flags read as empty
    // and false; a stored object with an empty title takes title and
    // description from the first two paragraphs of its instructions. Throws
    // AppError when the value is not an object, "model" is absent or not a
    // text, or a field has another JSON type.
    static CustomPrompt fromJson(const nlohmann::ordered_json &value);

    bool operator==(const CustomPrompt &other) const = default;

private:
    QString m_title;
    QString m_description;
    QString m_model;
    bool m_includeNotes;
    bool m_includeHighlights;
    bool m_includeAbstract;
    bool m_includeFullPdf;
};

// The stored form of a prompt list: a JSON array of toJson objects, compact,
// with invalid UTF-8 replaced.
QString encodePrompts(const QList<CustomPrompt> &prompts);

// Reads a stored prompt list in array order. Throws AppError when the text is
// not JSON, not an array, or one element fails CustomPrompt::fromJson.
QList<CustomPrompt> decodePrompts(const QString &text);

// The prompts whose model is among the enabled ones stay as they are; every
// other one becomes a copy running on the replacement model. Empty names in
// the enabled list count as no model.
QList<CustomPrompt> withEnabledModels(const QList<CustomPrompt> &prompts, const QStringList &enabledModels,
                                      const QString &replacementModel);

} // namespace folvia::ai
