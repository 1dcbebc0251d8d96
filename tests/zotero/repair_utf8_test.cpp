// SPDX-License-Identifier: MIT
#include <zotero/repair_utf8.h>
#include <zotero/zotero_json.h>

#include <platform/errors.h>

#include <gtest/gtest.h>

using namespace folvia;
using namespace folvia::zotero;
using Json = nlohmann::ordered_json;

namespace {

// The text as a Latin-1 reading of its UTF-8 bytes would show it.
QString misread(const char *utf8)
{
    // Latin-1 maps each byte to the character with the same number, so the two bytes C3 A9 of "é"
    // become two characters. The bytes end at the first zero byte.
    return QString::fromLatin1(QByteArray(utf8));
}

} // namespace

TEST(RepairUtf8Test, UndoesLatin1ReadingsAndLeavesTheRestAlone)
{
    struct Case {
        // A JSON value rather than a text, because the repair also has to write null, numbers,
        // lists and objects as text.
        Json input;
        QString expected;
    };
    // Text that gets repaired is trimmed as well, and so is plain ASCII. Text returned unchanged
    // keeps its spaces, as the cases with Łódź and the lone E9 show.
    const std::vector<Case> cases{
        {nullptr, ""},
        {"", ""},
        {misread(" Caf\xC3\xA9 ").toStdString(), QString::fromUtf8("Café")},
        {misread("\xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x93\x9A").toStdString(), QString::fromUtf8("東京 📚")},
        {"  abc  ", "abc"},
        // Characters above U+00FF: the text was decoded right already.
        {" \xC5\x81\xC3\xB3\x64\xC5\xBA ", QString::fromUtf8(" Łódź ")},
        // Latin-1 text that is no UTF-8: unchanged, not trimmed.
        {misread(" \xE9 ").toStdString(), misread(" \xE9 ")},
        {misread("\xC3\x28").toStdString(), misread("\xC3\x28")},
        // The trim set includes U+0085 and U+FEFF and excludes U+200B.
        {misread("\xC2\x85x\xEF\xBB\xBF").toStdString(), "x"},
        {misread("\xE2\x80\x8Bx").toStdString(), QString::fromUtf8("\xE2\x80\x8Bx")},
        {2019, "2019"},
        {2.0, "2.0"},
        {true, "true"},
        {Json::array({1, "a"}), "[1, a]"},
        {Json{{"k", "v"}, {"n", nullptr}}, "{k: v, n: null}"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(repairUtf8Text(c.input), c.expected) << c.input.dump();
}

TEST(RepairUtf8Test, StrictUtf8RejectsEveryMalformedForm)
{
    struct Case {
        QByteArray bytes;
        bool valid;
    };
    // Most of the rejected forms look right by lead byte and length and fail only on range, so a
    // check that merely counts continuation bytes would let them pass.
    const std::vector<Case> cases{
        {"", true},
        {"plain", true},
        {"\xC3\xA9", true},
        {"\xF4\x8F\xBF\xBF", true},  // U+10FFFF
        {"\xC0\xAF", false},         // overlong "/"
        {"\xE0\x80\xAF", false},     // overlong
        {"\xED\xA0\x80", false},     // surrogate
        {"\xF4\x90\x80\x80", false}, // above U+10FFFF
        {"\xE6\x9D", false},         // cut short
        {"\xFF", false},
        {"\x80", false}, // lone continuation
    };
    // Prints the bytes as hex on failure, since malformed text could not be read in the output.
    for (const Case &c : cases)
        EXPECT_EQ(isStrictUtf8(c.bytes), c.valid) << c.bytes.toHex().constData();
}

TEST(RepairUtf8Test, TypedAccessorsFollowTheAbsentNullWrongTypeRule)
{
    // 5 and 5.0 are different JSON types here: optInt takes the first and throws on the second,
    // although the values are equal.
    const Json data{{"text", "t"}, {"null", nullptr}, {"number", 5}, {"float", 5.0}, {"one", 1.0}, {"yes", true}};
    EXPECT_EQ(optText(data, "text"), "t");
    EXPECT_EQ(optText(data, "null"), std::nullopt);
    EXPECT_EQ(optText(data, "missing"), std::nullopt);
    // A wrong type throws, while an absent or null field gives nullopt. Callers can therefore tell
    // a bad answer from an incomplete one.
    EXPECT_THROW(optText(data, "number"), platform::AppError);
    EXPECT_EQ(optInt(data, "number"), 5);
    EXPECT_THROW(optInt(data, "float"), platform::AppError);
    EXPECT_THROW(optInt(data, "text"), platform::AppError);
    EXPECT_EQ(intOr(data, "missing", 7), 7);
    // A value that is not an object counts as having no fields.
    EXPECT_EQ(optText(Json::array(), "text"), std::nullopt);

    // Unlike optInt, this compares by value, so 1.0 counts as one. The boolean true does not,
    // which is why isOneOrTrue exists beside it.
    EXPECT_TRUE(isOne(data, "one"));
    EXPECT_FALSE(isOne(data, "yes"));
    EXPECT_TRUE(isOneOrTrue(data, "yes"));
    EXPECT_FALSE(isOneOrTrue(data, "number"));
    EXPECT_FALSE(isOneOrTrue(data, "missing"));
}
