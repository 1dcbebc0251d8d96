// SPDX-License-Identifier: MIT
#include "zotero_json.h"

#include <platform/errors.h>
#include <platform/http_request.h>
#include <platform/json_nesting.h>
#include <platform/json_repair.h>
#include <platform/number_text.h>

#include <limits>

namespace folvia::zotero {

namespace {

// Reads JSON bodies and headers of HTTP responses into Qt types, and turns JSON values back into
// text. Both body readers end in parseBytes, which repairs, checks nesting and parses in that
// order. The typed field readers are built on optMember, so absent, null and non-object cases are
// settled in one place and each reader deals only with the type of a present value. Failures are
// thrown as platform::AppError naming the field, header or byte position.
QString fieldName(std::string_view key)
{
    return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
}

QString fromStd(const std::string &s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Appends to one shared string while recursing once per nesting level, so its stack use depends on
// the depth limit parseBytes applies. Strings are written without quotes or escapes: [1, "a",
// null] gives "[1, a, null]", which is not JSON and cannot be parsed back.
void appendTextForm(QString &out, const nlohmann::ordered_json &value)
{
    using Type = nlohmann::ordered_json::value_t;
    switch (value.type()) {
    case Type::null:
    case Type::discarded:
        out += QStringLiteral("null");
        return;
    case Type::string:
        out += fromStd(value.get_ref<const std::string &>());
        return;
    case Type::boolean:
        out += value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
        return;
    case Type::number_integer:
        out += QString::number(value.get<qint64>());
        return;
    // Kept apart from signed integers so that values above the qint64 maximum print in full
    // instead of turning negative.
    case Type::number_unsigned:
        out += QString::number(value.get<quint64>());
        return;
    case Type::number_float:
        out += platform::formatDouble(value.get<double>());
        return;
    case Type::array: {
        out += u'[';
        bool first = true;
        for (const auto &element : value) {
            if (!first)
                out += QStringLiteral(", ");
            first = false;
            appendTextForm(out, element);
        }
        out += u']';
        return;
    }
    case Type::object: {
        out += u'{';
        bool first = true;
        for (const auto &[key, element] : value.items()) {
            if (!first)
                out += QStringLiteral(", ");
            first = false;
            out += fromStd(key);
            out += QStringLiteral(": ");
            appendTextForm(out, element);
        }
        out += u'}';
        return;
    }
    // Parsing JSON text does not produce binary values; the case keeps the switch complete.
    case Type::binary:
        out += QStringLiteral("[]");
        return;
    }
}

// The text is repaired first, so a bad string costs a character. The
// parser's own message quotes the text it stopped at, which is the
// library's data: the failure names the place only.
nlohmann::ordered_json parseBytes(const QByteArray &received)
{
    const QByteArray bytes = platform::repairedJson(received);
    // Checked on the bytes before parsing, so no overly deep value is built for the recursive code
    // to walk.
    if (platform::jsonNestsDeeperThan(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))))
        throw platform::AppError(QStringLiteral("The answer is nested too deeply"));
    try {
        return nlohmann::ordered_json::parse(bytes.cbegin(), bytes.cend());
    } catch (const nlohmann::ordered_json::parse_error &error) {
        // parse_error derives from exception, so it has to be caught first to report the position.
        // That position counts bytes in the repaired text, which can differ from the body as
        // received.
        throw platform::AppError(QStringLiteral("The answer is not valid JSON (at byte %1)").arg(error.byte));
    } catch (const nlohmann::ordered_json::exception &) {
        throw platform::AppError(QStringLiteral("The answer is not valid JSON"));
    }
}

} // namespace

// The pointer refers into the given object, so it holds only while that object lives and is not
// changed; do not call this on a temporary and keep the result.
const nlohmann::ordered_json *optMember(const nlohmann::ordered_json &object, std::string_view key)
{
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return nullptr;
    return &*found;
}

std::optional<QString> optText(const nlohmann::ordered_json &object, std::string_view key)
{
    const auto *member = optMember(object, key);
    if (!member)
        return std::nullopt;
    if (!member->is_string())
        throw platform::AppError(QStringLiteral("Expected a text for ") + fieldName(key));
    return fromStd(member->get_ref<const std::string &>());
}

// The fallback covers an absent or null member only: an empty string is returned as it is, and a
// value of another type still throws.
QString textOr(const nlohmann::ordered_json &object, std::string_view key, const QString &fallback)
{
    return optText(object, key).value_or(fallback);
}

std::optional<qint64> optInt(const nlohmann::ordered_json &object, std::string_view key)
{
    const auto *member = optMember(object, key);
    if (!member)
        return std::nullopt;
    // is_number_integer is true for signed and unsigned values alike, hence the extra range check:
    // 9223372036854775808 is one past the qint64 maximum and would wrap to a negative number. A
    // float such as 5.0 goes to the throw below.
    if (member->is_number_integer()) {
        if (member->is_number_unsigned() && member->get<quint64>() > quint64(std::numeric_limits<qint64>::max()))
            throw platform::AppError(QStringLiteral("Expected an integer for ") + fieldName(key));
        return member->get<qint64>();
    }
    throw platform::AppError(QStringLiteral("Expected an integer for ") + fieldName(key));
}

qint64 intOr(const nlohmann::ordered_json &object, std::string_view key, qint64 fallback)
{
    return optInt(object, key).value_or(fallback);
}

// Unlike optInt, a value of another type gives false rather than an error, so the string "1" or
// the boolean true does not count as one.
bool isOne(const nlohmann::ordered_json &object, std::string_view key)
{
    const auto *member = optMember(object, key);
    if (!member)
        return false;
    if (member->is_number_integer())
        return member->get<qint64>() == 1;
    if (member->is_number_float())
        return member->get<double>() == 1.0;
    return false;
}

bool isOneOrTrue(const nlohmann::ordered_json &object, std::string_view key)
{
    const auto *member = optMember(object, key);
    // A boolean settles the answer here, since isOne treats booleans as false.
    if (member && member->is_boolean())
        return member->get<bool>();
    return isOne(object, key);
}

QString textForm(const nlohmann::ordered_json &value)
{
    QString out;
    appendTextForm(out, value);
    return out;
}

QString jsonText(const nlohmann::ordered_json &value)
{
    return QString::fromUtf8(platform::jsonBytes(value));
}

// The body is taken as UTF-8 whatever charset the Content-Type names.
nlohmann::ordered_json parseUtf8Json(const platform::HttpResponse &response)
{
    return parseBytes(response.body);
}

nlohmann::ordered_json parseCharsetJson(const platform::HttpResponse &response)
{
    // UTF-8 and ASCII answers are repaired as they are (a byte beyond ASCII
    // is malformed in both); any other charset decodes every byte.
    const QByteArray charset = response.charset();
    if (charset == "utf-8" || charset == "utf8" || charset == "us-ascii" || charset == "ascii")
        return parseBytes(response.body);
    // Latin-1 maps each byte to the code point of the same value, so this decoding cannot fail.
    // The result is encoded again because parseBytes works on UTF-8: byte E9 becomes C3 A9.
    return parseBytes(QString::fromLatin1(response.body).toUtf8());
}

std::optional<QString> headerText(const platform::HttpResponse &response, std::string_view name)
{
    const auto value = response.header(QByteArrayView(name.data(), static_cast<qsizetype>(name.size())));
    if (!value)
        return std::nullopt;
    return QString::fromLatin1(*value);
}

// Keeps an absent header apart from an unreadable one: the first gives none, the second throws,
// for example "Invalid Total-Results header".
std::optional<qint64> headerInteger(const platform::HttpResponse &response, std::string_view name)
{
    const std::optional<QString> text = headerText(response, name);
    if (!text)
        return std::nullopt;
    const std::optional<qint64> value = platform::parseInt(*text);
    if (!value)
        throw platform::AppError(QStringLiteral("Invalid ") + fieldName(name) + QStringLiteral(" header"));
    return value;
}

} // namespace folvia::zotero
