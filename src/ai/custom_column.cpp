// SPDX-License-Identifier: MIT
#include "custom_column.h"
#include "custom_column_json.h"

#include <platform/errors.h>

namespace folvia::ai {

using platform::AppError;
using Json = nlohmann::ordered_json;
using namespace column_keys;

namespace {

// Converts custom columns to and from JSON objects, holds their cell texts, and builds and reads
// the AI settings. Cell texts sit in a list in stored order, beside a hash from UTF-8 key to list
// position; set, addUtf8 and remove must keep the two in step. CustomColumn::fromJson checks types
// while it fills a column but takes aiConfig unchecked, so the AiColumnConfig reads check it when
// a setting is asked for. For a malformed config isAiColumn answers false where
// AiColumnConfig::isEnabled throws.
constexpr auto kEnabled = "enabled";
constexpr auto kInstructions = "instructions";
constexpr auto kModel = "model";
constexpr auto kOverwriteContent = "overwriteContent";
constexpr auto kInputSources = "inputSources";

constexpr auto kNotes = "notes";
constexpr auto kHighlights = "highlights";
constexpr auto kAbstract = "abstract";
constexpr auto kPdfContent = "pdf_content";

// Treats a null member like an absent one, so callers need one test for both. The pointer leads
// into `object` and holds only while that object is alive and unchanged.
const Json *member(const Json &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return nullptr;
    return &*found;
}

QString textMember(const Json &object, const char *key, const char *what)
{
    const Json *value = member(object, key);
    if (!value)
        return QString();
    if (!value->is_string())
        throw AppError(QStringLiteral("%1 `%2` is not a text").arg(QLatin1String(what), QLatin1String(key)));
    return fromJsonString(*value);
}

} // namespace

Json SourceFlags::toJson() const
{
    // ordered_json keeps members in the order they are first assigned, so the order of these lines
    // is the stored order.
    Json json = Json::object();
    json[kNotes] = notes;
    json[kHighlights] = highlights;
    json[kAbstract] = abstract;
    json[kPdfContent] = pdfContent;
    return json;
}

SourceFlags SourceFlags::fromJson(const Json &value)
{
    SourceFlags flags;
    if (!value.is_object())
        return flags;
    // The text "true", the number 1, null and an absent key all read as false. The type test must
    // come before get<bool>, which throws on another type.
    auto isTrue = [&](const char *key) {
        const Json *found = member(value, key);
        return found && found->is_boolean() && found->get<bool>();
    };
    flags.notes = isTrue(kNotes);
    flags.highlights = isTrue(kHighlights);
    flags.abstract = isTrue(kAbstract);
    flags.pdfContent = isTrue(kPdfContent);
    return flags;
}

bool ColumnValues::contains(const QString &itemKey) const
{
    return m_index.contains(toUtf8Bytes(itemKey));
}

QString ColumnValues::value(const QString &itemKey) const
{
    const auto found = m_index.constFind(toUtf8Bytes(itemKey));
    if (found == m_index.constEnd())
        return QString();
    const QByteArray &text = m_entries.at(*found).text;
    return QString::fromUtf8(text.constData(), text.size());
}

QByteArrayView ColumnValues::utf8Value(const QByteArray &itemKey, qsizetype &next) const
{
    // A walk in stored order is answered here without hashing. With keys A, B, C and `next` 0,
    // asking for A matches and leaves 1; asking for C then fails against B, is found by hash at 2
    // and leaves 3, which the range test turns away next time. A key that is not found leaves
    // `next` alone.
    if (next >= 0 && next < m_entries.size() && m_entries.at(next).key == itemKey)
        return m_entries.at(next++).text;
    const auto found = m_index.constFind(itemKey);
    if (found == m_index.constEnd())
        return {};
    next = *found + 1;
    return m_entries.at(*found).text;
}

void ColumnValues::set(const QString &itemKey, const QString &text)
{
    const QByteArray key = toUtf8Bytes(itemKey);
    const auto found = m_index.constFind(key);
    if (found != m_index.constEnd()) {
        // The entry keeps its position, so the hash needs no change.
        m_entries[*found].text = toUtf8Bytes(text);
        return;
    }
    addUtf8(key, toUtf8Bytes(text));
}

bool ColumnValues::addUtf8(const QByteArray &itemKey, QByteArray text)
{
    // One look-up: a key seen before leaves the size as it was.
    const qsizetype before = m_index.size();
    // operator[] inserts an unknown key with position 0, and the real position is filled in below.
    // It is the list size before the append: with three entries the new key gets 3. For a known
    // key the stored text stays, whereas set replaces it.
    qsizetype &at = m_index[itemKey];
    if (m_index.size() == before)
        return false;
    at = m_entries.size();
    m_entries.append({itemKey, std::move(text)});
    return true;
}

void ColumnValues::remove(const QString &itemKey)
{
    const QByteArray key = toUtf8Bytes(itemKey);
    const auto found = m_index.constFind(key);
    if (found == m_index.constEnd())
        return;
    // Copied out first, because removing the key from the hash invalidates the iterator.
    const qsizetype at = *found;
    m_index.remove(key);
    m_entries.removeAt(at);
    // Entries behind the gap have moved down by one and their hash positions must follow: removing
    // B from A, B, C turns C from 2 into 1. The cost grows with the number of entries behind the
    // removed one.
    for (qsizetype i = at; i < m_entries.size(); ++i)
        m_index[m_entries.at(i).key] = i;
}

Json CustomColumn::toJson() const
{
    Json json = Json::object();
    json[kName] = toUtf8String(name);
    json[kDisplayName] = toUtf8String(displayName);
    json[kWidth] = width;
    Json valueObject = Json::object();
    for (const auto &[key, text] : values.entries())
        valueObject[key.toStdString()] = text.toStdString();
    json[kValues] = std::move(valueObject);
    if (!aiConfig.is_null())
        json[kAiConfig] = aiConfig;
    // These come last to stay behind the known members. fromJson keeps known keys out of
    // extraKeys; one found here would replace the value set above.
    for (const auto &[key, value] : extraKeys)
        json[key] = value;
    return json;
}

CustomColumn CustomColumn::fromJson(const Json &value)
{
    if (!value.is_object())
        throw AppError(QStringLiteral("A custom column is not an object"));
    CustomColumn column;
    // Members are checked in this fixed order, whatever their order in the object, so it decides
    // which error is reported when several have a wrong type.
    column.name = textMember(value, kName, "Column member");
    column.displayName = textMember(value, kDisplayName, "Column member");
    if (const Json *width = member(value, kWidth)) {
        if (!width->is_number())
            throw AppError(QStringLiteral("Column member `width` is not a number"));
        column.width = width->get<double>();
    }
    if (const Json *values = member(value, kValues)) {
        if (!values->is_object())
            throw AppError(QStringLiteral("Column member `values` is not an object"));
        for (const auto &[key, text] : values->items()) {
            // The key is not added at all, so contains() is false for it and toJson does not write
            // it back.
            if (text.is_null())
                continue;
            if (!text.is_string())
                throw AppError(QStringLiteral("A cell text of column %1 is not a text").arg(column.name));
            column.values.set(QString::fromStdString(key), fromJsonString(text));
        }
    }
    if (const Json *config = member(value, kAiConfig))
        column.aiConfig = *config;
    // Known keys are skipped even when null, so a null aiConfig does not end up among the extra
    // keys and is absent when the column is written again.
    for (const auto &[key, element] : value.items()) {
        if (key == kName || key == kDisplayName || key == kWidth || key == kValues || key == kAiConfig)
            continue;
        column.extraKeys.emplace_back(key, element);
    }
    return column;
}

QString deriveColumnName(const QString &displayName)
{
    // "Due Date" becomes "due_date". Two spaces in a row give two underscores, and a tab stays as
    // it is.
    return displayName.toLower().replace(QLatin1Char(' '), QLatin1Char('_'));
}

bool isVisibleColumn(const CustomColumn &column)
{
    return !column.name.startsWith(u'_');
}

bool isAiColumn(const Json &aiConfig, AiFlag reading)
{
    if (!aiConfig.is_object())
        return false;
    const auto enabled = aiConfig.find(kEnabled);
    if (enabled == aiConfig.end())
        return false;
    if (enabled->is_boolean())
        return enabled->get<bool>();
    // Only the exact text counts: "True" or "1" leaves the column without AI.
    return reading == AiFlag::booleanOrText && enabled->is_string() && enabled->get<std::string>() == "true";
}

Json disabledAiConfig()
{
    // Starting from the enabled form gives both the same members. Assigning to an existing key
    // keeps its place, so `enabled` stays first.
    Json config = enabledAiConfig(QString(), QString(), false, SourceFlags{});
    config[kEnabled] = false;
    return config;
}

Json enabledAiConfig(const QString &instructions, const QString &model, bool overwriteContent,
                     const SourceFlags &sources)
{
    Json config = Json::object();
    config[kEnabled] = true;
    config[kInstructions] = toUtf8String(instructions);
    config[kModel] = toUtf8String(model);
    config[kOverwriteContent] = overwriteContent;
    config[kInputSources] = sources.toJson();
    return config;
}

bool AiColumnConfig::isEnabled(const Json &aiConfig)
{
    // A column stored without an aiConfig holds null here and throws too.
    if (!aiConfig.is_object())
        throw AppError(QStringLiteral("The column's aiConfig is not an object"));
    const auto found = aiConfig.find(kEnabled);
    if (found == aiConfig.end() || !found->is_boolean())
        throw AppError(QStringLiteral("The column's aiConfig `enabled` is not a boolean"));
    return found->get<bool>();
}

std::optional<QString> AiColumnConfig::instructions(const Json &aiConfig)
{
    // textMember gives an empty text for an absent member, so absence is tested first: {} gives
    // nullopt, while a stored "" gives an empty text.
    if (!aiConfig.is_object() || !member(aiConfig, kInstructions))
        return std::nullopt;
    return textMember(aiConfig, kInstructions, "aiConfig member");
}

std::optional<QString> AiColumnConfig::model(const Json &aiConfig)
{
    if (!aiConfig.is_object() || !member(aiConfig, kModel))
        return std::nullopt;
    return textMember(aiConfig, kModel, "aiConfig member");
}

bool AiColumnConfig::overwriteContent(const Json &aiConfig)
{
    if (!aiConfig.is_object())
        return false;
    const Json *value = member(aiConfig, kOverwriteContent);
    if (!value)
        return false;
    if (!value->is_boolean())
        throw AppError(QStringLiteral("aiConfig member `overwriteContent` is not a boolean"));
    return value->get<bool>();
}

std::optional<Json> AiColumnConfig::inputSources(const Json &aiConfig)
{
    if (!aiConfig.is_object())
        return std::nullopt;
    const Json *value = member(aiConfig, kInputSources);
    if (!value)
        return std::nullopt;
    if (!value->is_object())
        throw AppError(QStringLiteral("aiConfig member `inputSources` is not an object"));
    return *value;
}

QString fromJsonString(const Json &value)
{
    // get_ref throws the JSON library's own exception for a value that is not a string, so callers
    // check is_string first to report an AppError. Passing the size keeps text behind an embedded
    // NUL.
    const auto &text = value.get_ref<const std::string &>();
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace folvia::ai
