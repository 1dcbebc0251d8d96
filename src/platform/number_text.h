// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <optional>

namespace folvia::platform {

// The shortest decimal text that reads back as the same double. Fixed
// notation for 1e-6 <= |x| < 1e21 (and zero), with ".0" on integral values
// ("600.0", "100000.0", "-0.0"); exponent form outside that range ("1e+21",
// "1.5e-7"); "NaN", "Infinity" and "-Infinity" for the special values.
QString formatDouble(double value);

// Reads a double after trimming white space: what formatDouble writes, plain
// decimals ("5", ".5", "5."), exponents ("1E5", "2e-3"), an optional sign, and
// "Infinity"/"NaN". A magnitude beyond the double range reads as an infinity,
// one below it as zero. Anything else gives none.
std::optional<double> parseDouble(const QString &text);

// Reads a decimal integer after trimming white space: an optional "+" or "-"
// and at least one digit 0-9, nothing else. Out-of-range values give none.
std::optional<qint64> parseInt(const QString &text);

} // namespace folvia::platform
