// SPDX-License-Identifier: MIT
#include "number_text.h"

#include "text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>

namespace folvia::platform {

namespace {

// Turns doubles into text and text into doubles or integers with the standard character
// conversions, so the locale plays no part. Formatting takes its digits and decimal position from
// one helper and then picks a fixed or exponent layout. Both parsers first reduce the input to
// trimmed ASCII, then accept it only if the conversion consumes all of it. Text that can't be read
// yields an empty optional, and no state is kept between calls.
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The trimmed text as ASCII, or none when it holds anything else.
std::optional<std::string> asciiTrimmed(const QString &text)
{
    const QString t = trimmed(text);
    std::string out;
    out.reserve(static_cast<std::size_t>(t.size()));
    for (QChar c : t) {
        // This must come before the narrowing cast, which would otherwise turn U+0135 into the
        // digit 5 (0x35).
        if (c.unicode() > 0x7F)
            return std::nullopt;
        out.push_back(static_cast<char>(c.unicode()));
    }
    return out;
}

// Decimal digits and exponent of the shortest round-trip form: value equals
// 0.DIGITS * 10^point.
struct ShortestDigits {
    std::string digits;
    int point = 0;
};

// Expects a finite, non-negative value; formatDouble deals with the sign, zero, NaN and infinities
// first. For 1234.5 the scientific text is "1.2345e+03", which gives digits "12345" and point 4.
ShortestDigits shortestDigits(double magnitude)
{
    std::array<char, 64> buffer{};
    const auto result =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), magnitude, std::chars_format::scientific);
    const std::string_view text(buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data()));
    const std::size_t e = text.find('e');
    ShortestDigits out;
    for (char c : text.substr(0, e)) {
        if (c != '.')
            out.digits.push_back(c);
    }
    int exponent = 0;
    // from_chars reads a minus but refuses a plus, so only the plus is skipped.
    std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);
    out.point = exponent + 1;
    return out;
}

// Whether a syntactically valid decimal text that the parser rejected as out
// of range was too large (rather than too small) for a double.
bool overflows(std::string_view text)
{
    const std::size_t e = text.find_first_of("eE");
    const std::string_view mantissa = text.substr(0, e);
    long long exponent = 0;
    if (e != std::string_view::npos) {
        std::string_view digits = text.substr(e + 1);
        const bool negative = !digits.empty() && digits.front() == '-';
        if (!digits.empty() && (digits.front() == '-' || digits.front() == '+'))
            digits.remove_prefix(1);
        for (char c : digits) {
            exponent = exponent * 10 + (c - '0');
            // Stopping here keeps a very long exponent from overflowing the accumulator.
            if (exponent > 1'000'000'000)
                break;
        }
        if (negative)
            exponent = -exponent;
    }
    // The value is about 10^(magnitude + exponent), where magnitude counts the
    // mantissa's digits before the point from its first non-zero digit, or
    // minus the zeros that follow the point.
    long long magnitude = 0;
    bool seenPoint = false;
    for (std::size_t i = 0; i < mantissa.size(); ++i) {
        const char c = mantissa[i];
        if (c == '.') {
            seenPoint = true;
        } else if (c == '0') {
            if (seenPoint)
                --magnitude;
        } else {
            if (!seenPoint) {
                const std::size_t point = mantissa.find('.');
                // Leading zeros don't count: "0012.5" gives 2, while "0.001" never gets here and
                // keeps -2 from its zeros.
                magnitude = static_cast<long long>((point == std::string_view::npos ? mantissa.size() : point) - i);
            }
            break;
        }
    }
    // The sign is enough, because a rejected value lies far from 1: "123e400" gives 403,
    // "0.001e-400" gives -402.
    return magnitude + exponent > 0;
}

} // namespace

QString formatDouble(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-Infinity") : QStringLiteral("Infinity");

    std::string out;
    // signbit also sees the minus of -0.0, which a comparison with zero would miss.
    if (std::signbit(value))
        out.push_back('-');
    const double magnitude = std::fabs(value);
    if (magnitude == 0) {
        out += "0.0";
        return QString::fromLatin1(out);
    }

    const ShortestDigits d = shortestDigits(magnitude);
    const int k = static_cast<int>(d.digits.size());
    const int n = d.point;
    // n is the number of digits before the point. 600.0 has digits "6" and n = 3, so two zeros are
    // added; 1e21 has n = 22 and takes the exponent form.
    if (n > 0 && n <= 21) {
        if (k <= n) {
            out += d.digits;
            out.append(static_cast<std::size_t>(n - k), '0');
            out += ".0";
        } else {
            out.append(d.digits, 0, static_cast<std::size_t>(n));
            out.push_back('.');
            out.append(d.digits, static_cast<std::size_t>(n));
        }
    } else if (n <= 0 && n > -6) {
        // 0.00015 has digits "15" and n = -3, so three zeros follow the point.
        out += "0.";
        out.append(static_cast<std::size_t>(-n), '0');
        out += d.digits;
    } else {
        out.push_back(d.digits[0]);
        if (k > 1) {
            out.push_back('.');
            out.append(d.digits, 1);
        }
        // One digit now stands before the point, so the exponent is one less than n: 1.5e-7 has n
        // = -6.
        const int exponent = n - 1;
        out.push_back('e');
        out.push_back(exponent < 0 ? '-' : '+');
        out += std::to_string(exponent < 0 ? -exponent : exponent);
    }
    return QString::fromLatin1(out);
}

std::optional<double> parseDouble(const QString &text)
{
    const std::optional<std::string> ascii = asciiTrimmed(text);
    if (!ascii)
        return std::nullopt;
    std::string_view rest(*ascii);
    bool negative = false;
    if (!rest.empty() && (rest.front() == '-' || rest.front() == '+')) {
        // The sign is set aside so that it also applies to "-Infinity" and to results out of
        // range.
        negative = rest.front() == '-';
        rest.remove_prefix(1);
    }
    if (rest == "Infinity")
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    if (rest == "NaN")
        return std::numeric_limits<double>::quiet_NaN();
    // The parser would also take "inf", "nan" and the like; only digits and a
    // point may start a number here.
    if (rest.empty() || !(isDigit(rest.front()) || rest.front() == '.'))
        return std::nullopt;

    double value = 0;
    const char *const end = rest.data() + rest.size();
    const auto result = std::from_chars(rest.data(), end, value, std::chars_format::general);
    // Checked before the range error, so trailing characters are refused even after a huge number.
    // "1e" fails too, as parsing stops before the "e".
    if (result.ptr != end)
        return std::nullopt;
    if (result.ec == std::errc::result_out_of_range)
        value = overflows(rest) ? std::numeric_limits<double>::infinity() : 0.0;
    else if (result.ec != std::errc())
        return std::nullopt;
    // Negating a zero keeps its sign, so "-0.0" survives a round trip.
    return negative ? -value : value;
}

std::optional<qint64> parseInt(const QString &text)
{
    const std::optional<std::string> ascii = asciiTrimmed(text);
    if (!ascii)
        return std::nullopt;
    std::string_view digits(*ascii);
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+'))
        digits.remove_prefix(1);
    if (digits.empty())
        return std::nullopt;
    // This also refuses "+-5", which would pass as -5 once the plus is removed below.
    for (char c : digits) {
        if (!isDigit(c))
            return std::nullopt;
    }
    // Parsing with the sign in place keeps the most negative value in range.
    std::string_view number(*ascii);
    if (!number.empty() && number.front() == '+')
        number.remove_prefix(1);
    long long value = 0;
    const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
    // Out-of-range input is refused, not clamped: 9223372036854775808 gives none, while the same
    // digits with a minus are accepted.
    if (result.ec != std::errc() || result.ptr != number.data() + number.size())
        return std::nullopt;
    return static_cast<qint64>(value);
}

} // namespace folvia::platform
