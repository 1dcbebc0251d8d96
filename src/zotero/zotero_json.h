// SPDX-License-Identifier: MIT
#pragma once

#include <platform/http_response.h>

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

namespace folvia::zotero {

// Typed reads of untrusted JSON from the Web API. An absent key or a null
// value gives none (or the default); a value of another type throws
// platform::AppError naming the field. The object itself may be anything:
// reading a field of a non-object gives none.

std::optional<QString> optText(const nlohmann::ordered_json &object, std::string_view key);
QString textOr(const nlohmann::ordered_json &object, std::string_view key, const QString &fallback = {});
// Integers only (a double such as 5.0 is of another type).
std::optional<qint64> optInt(const nlohmann::ordered_json &object, std::string_view key);
qint64 intOr(const nlohmann::ordered_json &object, std::string_view key, qint64 fallback = 0);
// The member when it is present and not null; a null reference otherwise.
const nlohmann::ordered_json *optMember(const nlohmann::ordered_json &object, std::string_view key);

// The member is the number 1 (1 or 1.0), the way the service marks trashed
// items and deleted groups.
bool isOne(const nlohmann::ordered_json &object, std::string_view key);
// The member is the number 1 or the boolean true (deleted collections).
bool isOneOrTrue(const nlohmann::ordered_json &object, std::string_view key);

// The text form of a value as the program shows and stores it: a string as
// it is, an integer in decimal, a double in its shortest form with ".0" on
// integral values, "true"/"false", "null", a list as "[a, b]" and an object
// as "{k: v}" (members in their order, nested values in the same form).
QString textForm(const nlohmann::ordered_json &value);

// The compact JSON text of a value, keys in their order, UTF-8 kept as it is
// (invalid UTF-8 replaced, never throws).
QString jsonText(const nlohmann::ordered_json &value);

// The body read as UTF-8 and parsed; the form used for item and collection
// pages and single items. Malformed UTF-8 and unpaired surrogate escapes
// become U+FFFD first (platform::repairedJson), so a bad string never fails
// a page. Throws platform::AppError, naming the place but quoting none of
// the text, when the body is not JSON, or when it nests deeper than
// platform::kMaxJsonNesting.
nlohmann::ordered_json parseUtf8Json(const platform::HttpResponse &response);

// The body decoded by the charset of its Content-Type (Latin-1 when none or
// an unknown one is named), repaired as above and parsed; UTF-8 and ASCII
// bodies are read like parseUtf8Json's. Throws platform::AppError when the
// text is not JSON or nests too deeply.
nlohmann::ordered_json parseCharsetJson(const platform::HttpResponse &response);

// The decimal integer of a response header (looked up without regard to
// case), none when the header is absent. Throws platform::AppError when the
// value is not an integer.
std::optional<qint64> headerInteger(const platform::HttpResponse &response, std::string_view name);

// The text of a response header, none when absent.
std::optional<QString> headerText(const platform::HttpResponse &response, std::string_view name);

} // namespace folvia::zotero
