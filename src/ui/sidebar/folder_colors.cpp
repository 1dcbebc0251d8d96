// SPDX-License-Identifier: MIT
#include <ui/sidebar/folder_colors.h>

#include <platform/debug_log.h>
#include <platform/errors.h>
#include <platform/text.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <optional>

namespace folvia::ui {

// Holds the swatch tables and converts folder colours to and from the string list kept in the
// preferences. Writing gives one "key:number" element for each map entry. Reading first unwraps
// the JSON form if there is one, then splits each element and parses its digits, and drops a bad
// element on its own so that the others survive.
const std::array<QRgb, 42> kFolderMenuColors = {
    0xFF007AFF, 0xFFFF3B30, 0xFF34C759, 0xFFFFCC00, 0xFFFF9500, 0xFFAF52DE, 0xFFFF2D55, 0xFF5AC8FA, 0xFF5856D6,
    0xFF42A5F5, 0xFFEF5350, 0xFF66BB6A, 0xFFFDD835, 0xFFFFA726, 0xFFAB47BC, 0xFFEC407A, 0xFF26A69A, 0xFF5C6BC0,
    0xFF26C6DA, 0xFFFFB300, 0xFFC0CA33, 0xFF29B6F6, 0xFF9CCC65, 0xFFFF7043, 0xFF7E57C2, 0xFF8D6E63, 0xFF78909C,
    0xFF9DC8C8, 0xFFD4A5A5, 0xFFFFE3B3, 0xFFBCD8B7, 0xFFC5A3FF, 0xFFFFB5B5, 0xFFB5DEFF, 0xFFF0E68C, 0xFF00BCD4,
    0xFFFF4081, 0xFF7CB342, 0xFFFFCA28, 0xFF29B6F6, 0xFFFF7043, 0xFF9575CD,
};

const std::array<QRgb, 3> kFolderPickerColors = {0xFF007AFF, 0xFFFF3B30, 0xFF34C759};

QString folderColorValue(QRgb color)
{
    // Unsigned, because opaque colours lie above the signed 32-bit range: 0xFF007AFF is written as
    // "4278221567".
    return QString::number(static_cast<quint32>(color));
}

QStringList serializeFolderColors(const FolderColorMap &colors)
{
    QStringList out;
    out.reserve(colors.size());
    for (const auto &[key, color] : colors.entries())
        out.append(key + u':' + folderColorValue(color));
    return out;
}

namespace {

// Older writers stored the whole list as one JSON text in the first element.
QStringList unwrapJsonList(const QStringList &stored)
{
    if (stored.isEmpty())
        return stored;
    const QByteArray first = stored.first().toUtf8();
    // Parsed with exceptions off, so a failure gives a discarded value. That is the normal case:
    // an element such as "ABC:4278221567" is not JSON, and the list is used as it stands.
    const auto parsed = nlohmann::json::parse(first.constBegin(), first.constEnd(), nullptr, false);
    if (parsed.is_discarded())
        return stored;
    if (!parsed.is_array())
        return {};
    QStringList unwrapped;
    for (const auto &element : parsed) {
        // One element that is not a string cancels the unwrapping as a whole; a partly unwrapped
        // list is never returned.
        if (!element.is_string())
            return stored;
        unwrapped.append(QString::fromStdString(element.get<std::string>()));
    }
    return unwrapped;
}

// The decimal number of the digits, within the signed 64-bit range.
std::uint64_t parseDigits(const QString &digits)
{
    // Thrown instead of returning 0, which would pass for a colour; parseFolderColors catches it
    // for the element at hand.
    if (digits.isEmpty())
        throw platform::AppError(QStringLiteral("Invalid number (no digits)"));
    constexpr auto limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    std::uint64_t value = 0;
    for (const QChar c : digits) {
        const auto digit = static_cast<std::uint64_t>(c.unicode() - u'0');
        // Tested before multiplying, so value * 10 + digit cannot pass the limit of
        // 9223372036854775807: after 922337203685477580 a final 7 is accepted and an 8 is refused.
        if (value > (limit - digit) / 10)
            throw platform::AppError(QStringLiteral("Number out of range: ") + digits);
        value = value * 10 + digit;
    }
    return value;
}

} // namespace

std::vector<ParsedFolderColor> parseFolderColors(const QStringList &stored)
{
    const QStringList entries = unwrapJsonList(stored);
    std::vector<ParsedFolderColor> out;
    out.reserve(static_cast<size_t>(entries.size()));
    for (const QString &entry : entries) {
        const QStringList parts = entry.split(u':');
        if (parts.size() != 2)
            continue;
        const QString &key = parts.at(0);
        QString digits;
        // Characters other than digits are dropped, not rejected, so "-12" reads as 12.
        for (const QChar c : platform::trimmed(parts.at(1))) {
            if (c >= u'0' && c <= u'9')
                digits.append(c);
        }
        try {
            const std::uint64_t value = parseDigits(digits);
            // Keeps the low 32 bits: 4294967297 becomes 1.
            out.push_back({key, static_cast<QRgb>(value & 0xFFFFFFFFu)});
        } catch (const std::exception &error) {
            platform::debugLog(QStringLiteral("Error parsing color for key ") + key + QStringLiteral(": ") +
                               platform::printable(error));
        }
    }
    // A key stored twice is returned twice. Setting the entries into a FolderColorMap in order
    // lets the later colour win in the earlier one's place.
    return out;
}

} // namespace folvia::ui
