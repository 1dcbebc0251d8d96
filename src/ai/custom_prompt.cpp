// SPDX-License-Identifier: MIT
#include "custom_prompt.h"

#include <platform/errors.h>

#include <QSet>

namespace folvia::ai {

using Json = nlohmann::ordered_json;

namespace {

QString fieldName(const char *key)
{
    return QString::fromLatin1(key);
}

// Puts the key into the failure text: `title` holding a number gives "Invalid prompt field title:
// expected a text". It never returns, so callers can read the value right after their type check.
[[noreturn]] void failField(const char *key, const char *expected)
{
    throw platform::AppError(QStringLiteral("Invalid prompt field ") + fieldName(key) + QStringLiteral(": expected ") +
                             QString::fromLatin1(expected));
}

// Treats an absent member and a JSON null alike, so both optional readers below give their default
// for either. The pointer leads into `object` and must not be used once that is changed or
// destroyed.
const Json *member(const Json &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return nullptr;
    return &*found;
}

QString optionalText(const Json &object, const char *key)
{
    const Json *value = member(object, key);
    if (!value)
        return {};
    // Only absence and null have a default. A number or a list is refused instead of being turned
    // into text.
    if (!value->is_string())
        failField(key, "a text");
    return QString::fromStdString(value->get_ref<const std::string &>());
}

bool optionalFlag(const Json &object, const char *key)
{
    const Json *value = member(object, key);
    if (!value)
        return false;
    // No conversion takes place: 0, 1 and "true" are refused like any other value that is not a
    // JSON boolean.
    if (!value->is_boolean())
        failField(key, "a boolean");
    return value->get<bool>();
}

std::string utf8(const QString &text)
{
    return text.toStdString();
}

} // namespace

CustomPrompt::CustomPrompt(QString title, QString description, QString model, bool includeNotes, bool includeHighlights,
                           bool includeAbstract, bool includeFullPdf)
    : m_title(std::move(title)), m_description(std::move(description)), m_model(std::move(model)),
      m_includeNotes(includeNotes), m_includeHighlights(includeHighlights), m_includeAbstract(includeAbstract),
      m_includeFullPdf(includeFullPdf)
{
}

// An optional holding false still counts as given: `includeNotes` set to false turns a true flag
// off, while an empty optional leaves it on.
CustomPrompt CustomPrompt::copyWith(const Changes &changes) const
{
    return CustomPrompt(
        m_title, m_description, changes.model.value_or(m_model), changes.includeNotes.value_or(m_includeNotes),
        changes.includeHighlights.value_or(m_includeHighlights), changes.includeAbstract.value_or(m_includeAbstract),
        changes.includeFullPdf.value_or(m_includeFullPdf));
}

Json CustomPrompt::toJson() const
{
    // The ordered JSON type keeps members as they are inserted, so the order of these assignments
    // is the order in the stored text.
    Json object = Json::object();
    object["title"] = utf8(m_title);
    object["description"] = utf8(m_description);
    // The same text as "title", since instructions() returns the title. fromJson falls back on
    // this member only when the title is empty.
    object["instructions"] = utf8(instructions());
    object["model"] = utf8(m_model);
    object["includeNotes"] = m_includeNotes;
    object["includeHighlights"] = m_includeHighlights;
    object["includeAbstract"] = m_includeAbstract;
    object["includeFullPdf"] = m_includeFullPdf;
    return object;
}

CustomPrompt CustomPrompt::fromJson(const Json &value)
{
    if (!value.is_object())
        throw platform::AppError(QStringLiteral("A stored prompt is not an object"));

    QString title = optionalText(value, "title");
    QString description = optionalText(value, "description");
    const QString instructions = optionalText(value, "instructions");
    // Prompts saved before titles existed kept everything in the
    // instructions: the first paragraph was the title, the second the
    // description.
    if (title.isEmpty() && !instructions.isEmpty()) {
        // "A\n\nB\n\nC" gives title "A" and description "B", and "C" is dropped. Without a blank
        // line the whole text becomes the title and a stored description is cleared. A split gives
        // at least one piece, so at(0) exists.
        const QStringList pieces = instructions.split(QStringLiteral("\n\n"));
        title = pieces.at(0);
        description = pieces.size() >= 2 ? pieces.at(1) : QString();
    }

    // A null model counts as absent here, and a model of another type gets the same failure text.
    // An empty string passes.
    const Json *model = member(value, "model");
    if (!model || !model->is_string())
        throw platform::AppError(QStringLiteral("A stored prompt has no model"));

    return CustomPrompt(std::move(title), std::move(description),
                        QString::fromStdString(model->get_ref<const std::string &>()),
                        optionalFlag(value, "includeNotes"), optionalFlag(value, "includeHighlights"),
                        optionalFlag(value, "includeAbstract"), optionalFlag(value, "includeFullPdf"));
}

QString encodePrompts(const QList<CustomPrompt> &prompts)
{
    Json list = Json::array();
    for (const CustomPrompt &prompt : prompts)
        list.push_back(prompt.toJson());
    // The default error handler would throw on a single invalid byte, and the whole list could
    // then not be stored.
    return QString::fromStdString(list.dump(-1, ' ', false, Json::error_handler_t::replace));
}

QList<CustomPrompt> decodePrompts(const QString &text)
{
    // With exceptions turned off, a syntax error gives a discarded value, which becomes an
    // AppError below. An empty text fails here too; an empty list must be stored as "[]".
    const Json list = Json::parse(text.toStdString(), nullptr, false);
    if (list.is_discarded())
        throw platform::AppError(QStringLiteral("The stored prompts are not valid JSON"));
    if (!list.is_array())
        throw platform::AppError(QStringLiteral("The stored prompts are not a list"));
    QList<CustomPrompt> prompts;
    prompts.reserve(static_cast<qsizetype>(list.size()));
    for (const Json &element : list)
        prompts.push_back(CustomPrompt::fromJson(element));
    return prompts;
}

QList<CustomPrompt> withEnabledModels(const QList<CustomPrompt> &prompts, const QStringList &enabledModels,
                                      const QString &replacementModel)
{
    // Names are compared exactly, including case. With no enabled model, every prompt moves to the
    // replacement, which is not itself looked up in the set.
    QSet<QString> enabled;
    for (const QString &model : enabledModels) {
        // If an empty name were kept, a prompt with an empty model would count as enabled and
        // never get the replacement.
        if (!model.isEmpty())
            enabled.insert(model);
    }
    QList<CustomPrompt> result;
    result.reserve(prompts.size());
    // Order and count are kept. With "a" enabled and "b" as replacement, prompts on "a", "c", "a"
    // come out on "a", "b", "a".
    for (const CustomPrompt &prompt : prompts) {
        if (enabled.contains(prompt.model()))
            result.push_back(prompt);
        else
            result.push_back(prompt.copyWith({.model = replacementModel}));
    }
    return result;
}

} // namespace folvia::ai
