// SPDX-License-Identifier: MIT
#include "custom_column.h"

#include <platform/errors.h>

namespace folvia::ai {

using platform::AppError;
using Json = nlohmann::ordered_json;

namespace {

constexpr auto kName = "name";
constexpr auto kDisplayName = "displayName";
constexpr auto kWidth = "width";
constexpr auto kValues = "values";
constexpr auto kAiConfig = "aiConfig";

constexpr auto kEnabled = "enabled";
constexpr auto kInstructions = "instructions";
constexpr auto kModel = "model";
constexpr auto kOverwriteContent = "overwriteContent";
constexpr auto kInputSources = "inputSources";

constexpr auto kNotes = "notes";
constexpr auto kHighlights = "highlights";
constexpr auto kAbstract = "abstract";
constexpr auto kPdfContent = "pdf_content";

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

void appendCodePoint(std::string &out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Walks the UTF-16 units as code points, a lone surrogate read as U+FFFD.
template <typename F> void forEachCodePoint(const QString &text, F f)
{
    const char16_t *units = reinterpret_cast<const char16_t *>(text.utf16());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = units[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        f(c);
    }
}

char *writeCodePoint(char *p, char32_t c)
{
    if (c < 0x800) {
        *p++ = static_cast<char>(0xC0 | (c >> 6));
    } else if (c < 0x10000) {
        *p++ = static_cast<char>(0xE0 | (c >> 12));
        *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    } else {
        *p++ = static_cast<char>(0xF0 | (c >> 18));
        *p++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    }
    *p++ = static_cast<char>(0x80 | (c & 0x3F));
    return p;
}

// The same text and escapes as the JSON library's compact dump. Writes into
// room made for the longest form (six bytes per unit), then gives the rest
// back: cell texts run to megabytes per list.
void appendUtf8Escaped(std::string &out, const QString &text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    const char16_t *units = reinterpret_cast<const char16_t *>(text.utf16());
    const qsizetype n = text.size();
    const size_t start = out.size();
    out.resize(start + 6 * static_cast<size_t>(n) + 2);
    char *p = out.data() + start;
    *p++ = '"';
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = units[i];
        if (c < 0x80) {
            if (c >= 0x20 && c != '"' && c != '\\') {
                *p++ = static_cast<char>(c);
                continue;
            }
            *p++ = '\\';
            switch (c) {
            case '"':
                *p++ = '"';
                break;
            case '\\':
                *p++ = '\\';
                break;
            case '\b':
                *p++ = 'b';
                break;
            case '\f':
                *p++ = 'f';
                break;
            case '\n':
                *p++ = 'n';
                break;
            case '\r':
                *p++ = 'r';
                break;
            case '\t':
                *p++ = 't';
                break;
            default:
                *p++ = 'u';
                *p++ = '0';
                *p++ = '0';
                *p++ = kHex[c >> 4];
                *p++ = kHex[c & 0xF];
            }
            continue;
        }
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        p = writeCodePoint(p, c);
    }
    *p++ = '"';
    out.resize(static_cast<size_t>(p - out.data()));
}

std::string dumpCompact(const Json &value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void appendColumn(std::string &out, const CustomColumn &column)
{
    out += "{\"name\":";
    appendUtf8Escaped(out, column.name);
    out += ",\"displayName\":";
    appendUtf8Escaped(out, column.displayName);
    out += ",\"width\":";
    out += dumpCompact(Json(column.width));
    out += ",\"values\":{";
    bool first = true;
    for (const auto &[key, text] : column.values.entries()) {
        if (!first)
            out.push_back(',');
        first = false;
        appendUtf8Escaped(out, key);
        out.push_back(':');
        appendUtf8Escaped(out, text);
    }
    out.push_back('}');
    if (!column.aiConfig.is_null()) {
        out += ",\"aiConfig\":";
        out += dumpCompact(column.aiConfig);
    }
    for (const auto &[key, value] : column.extraKeys) {
        out.push_back(',');
        out += dumpCompact(Json(key));
        out.push_back(':');
        out += dumpCompact(value);
    }
    out.push_back('}');
}

} // namespace

Json SourceFlags::toJson() const
{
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

QString ColumnValues::value(const QString &itemKey) const
{
    const auto found = m_index.constFind(itemKey);
    return found == m_index.constEnd() ? QString() : m_entries.at(*found).second;
}

void ColumnValues::set(const QString &itemKey, const QString &text)
{
    const auto found = m_index.constFind(itemKey);
    if (found != m_index.constEnd()) {
        m_entries[*found].second = text;
        return;
    }
    m_index.insert(itemKey, m_entries.size());
    m_entries.append({itemKey, text});
}

void ColumnValues::remove(const QString &itemKey)
{
    const auto found = m_index.constFind(itemKey);
    if (found == m_index.constEnd())
        return;
    const qsizetype at = *found;
    m_entries.removeAt(at);
    m_index.remove(itemKey);
    for (qsizetype i = at; i < m_entries.size(); ++i)
        m_index[m_entries.at(i).first] = i;
}

Json CustomColumn::toJson() const
{
    Json json = Json::object();
    json[kName] = toUtf8String(name);
    json[kDisplayName] = toUtf8String(displayName);
    json[kWidth] = width;
    Json valueObject = Json::object();
    for (const auto &[key, text] : values.entries())
        valueObject[toUtf8String(key)] = toUtf8String(text);
    json[kValues] = std::move(valueObject);
    if (!aiConfig.is_null())
        json[kAiConfig] = aiConfig;
    for (const auto &[key, value] : extraKeys)
        json[key] = value;
    return json;
}

CustomColumn CustomColumn::fromJson(const Json &value)
{
    if (!value.is_object())
        throw AppError(QStringLiteral("A custom column is not an object"));
    CustomColumn column;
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
            if (text.is_null())
                continue;
            if (!text.is_string())
                throw AppError(QStringLiteral("A cell text of column %1 is not a text").arg(column.name));
            column.values.set(QString::fromStdString(key), fromJsonString(text));
        }
    }
    if (const Json *config = member(value, kAiConfig))
        column.aiConfig = *config;
    for (const auto &[key, element] : value.items()) {
        if (key == kName || key == kDisplayName || key == kWidth || key == kValues || key == kAiConfig)
            continue;
        column.extraKeys.emplace_back(key, element);
    }
    return column;
}

QString deriveColumnName(const QString &displayName)
{
    return displayName.toLower().replace(QLatin1Char(' '), QLatin1Char('_'));
}

Json disabledAiConfig()
{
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
    if (!aiConfig.is_object())
        throw AppError(QStringLiteral("The column's aiConfig is not an object"));
    const auto found = aiConfig.find(kEnabled);
    if (found == aiConfig.end() || !found->is_boolean())
        throw AppError(QStringLiteral("The column's aiConfig `enabled` is not a boolean"));
    return found->get<bool>();
}

std::optional<QString> AiColumnConfig::instructions(const Json &aiConfig)
{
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

std::string encodeColumns(const std::vector<CustomColumn> &columns)
{
    std::string out;
    qsizetype estimate = 2;
    for (const auto &column : columns) {
        estimate += 256;
        for (const auto &[key, text] : column.values.entries())
            estimate += key.size() + text.size() + 6;
    }
    out.reserve(static_cast<size_t>(estimate));
    out.push_back('[');
    bool first = true;
    for (const auto &column : columns) {
        if (!first)
            out.push_back(',');
        first = false;
        appendColumn(out, column);
    }
    out.push_back(']');
    return out;
}

std::string toUtf8String(const QString &text)
{
    std::string out;
    out.reserve(static_cast<size_t>(text.size()));
    forEachCodePoint(text, [&out](char32_t c) { appendCodePoint(out, c); });
    return out;
}

QString fromJsonString(const Json &value)
{
    const auto &text = value.get_ref<const std::string &>();
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace folvia::ai
