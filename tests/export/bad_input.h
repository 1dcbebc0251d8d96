// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <vector>

namespace folvia::test::exporting {

// Texts that must come out of every export as the text they are.
inline std::vector<QString> badTexts()
{
    // Covers separators, line breaks, backticks, formula starts (=, +, @, -), quotes, control
    // characters, right-to-left override, joined emoji, markup, and _x0041_, which a workbook
    // reader could decode as "A". Tests take the text at index i to be in row i + 1, below the
    // headings.
    return {
        QStringLiteral("a | b || c"),
        QStringLiteral("first line\nsecond line\r\nthird"),
        QStringLiteral("use `rm -rf` and ``two``"),
        QStringLiteral("=cmd|' /C calc'!A0"),
        QStringLiteral("+SUM(1,2)"),
        QStringLiteral("@IMPORTXML(\"x\")"),
        QStringLiteral("-2+3"),
        QStringLiteral("say \"hi\" and \"\""),
        QStringLiteral("col\tafter tab"),
        QStringLiteral("bell\u0007 escape\u001B unit\u001F"),
        QStringLiteral("\u0645\u0631\u062D\u0628\u0627 \u202Eevil\u202C"),
        QStringLiteral("emoji 😀👩‍🔬 end"),
        QStringLiteral("**bold** _it_ [link](http://x) <b>tag</b> \\back"),
        QStringLiteral("_x0041_ stays"),
    };
}

} // namespace folvia::test::exporting
