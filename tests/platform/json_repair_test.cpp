// SPDX-License-Identifier: MIT
#include <platform/http_response.h>
#include <platform/json_repair.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace folvia::platform;

// Feeds repairedJson byte texts with broken UTF-8 or unpaired surrogate escapes and checks the
// outcome through a real JSON parse, where one U+FFFD has to stand for each malformed part. Text
// that needs no repair, or that is broken in some other way, has to come back sharing its original
// buffer. The last test takes the same repair through HttpResponse::json(), which yields no value
// when the body still does not parse.
TEST(JsonRepair, EachMalformedPartBecomesOneReplacementCharacter)
{
    struct Case {
        const char *name;
        QByteArray text;
        QString parsed; // the one string of the repaired list
    };
    const QString fffd(QChar(0xFFFD));
    // Some literals are split after a hex escape because the following b is itself a hex digit and
    // would be read as part of it. The number of replacements depends on the bytes: E2 82 is a
    // valid beginning cut short and gives one, while C0 and AF can neither start nor continue a
    // character here and give two.
    const Case cases[] = {
        {"a byte that starts nothing",
         "[\"a\xff"
         "b\"]",
         "a" + fffd + "b"},
        {"a lone continuation byte",
         "[\"a\x80"
         "b\"]",
         "a" + fffd + "b"},
        {"a sequence cut short",
         "[\"a\xe2\x82"
         "b\"]",
         "a" + fffd + "b"},
        {"an overlong form, byte by byte", "[\"\xc0\xaf\"]", fffd + fffd},
        {"an encoded surrogate, byte by byte", "[\"\xed\xa0\x80\"]", fffd + fffd + fffd},
        {"beyond U+10FFFF", "[\"\xf4\x90\x80\x80\"]", fffd + fffd + fffd + fffd},
        {"a high surrogate escape alone", R"(["a\ud83db"])", "a" + fffd + "b"},
        {"a high surrogate escape at the end", R"(["a\uD83D"])", "a" + fffd},
        {"a low surrogate escape alone", R"(["\ude00"])", fffd},
        {"two highs before a low", R"(["\ud83d\ud83d\ude00"])", fffd + QString::fromUtf8("\xf0\x9f\x98\x80")},
        {"a high before another escape", R"(["\ud83d\n"])", fffd + "\n"},
    };
    for (const Case &c : cases) {
        const QByteArray repaired = repairedJson(c.text);
        // The last argument turns parser exceptions off, so a bad byte left in the text shows up
        // as a discarded value and is reported with the case's name.
        const auto json = nlohmann::ordered_json::parse(repaired.cbegin(), repaired.cend(), nullptr, false);
        ASSERT_FALSE(json.is_discarded()) << c.name;
        const std::string &text = json.at(0).get_ref<const std::string &>();
        EXPECT_EQ(QString::fromStdString(text), c.parsed) << c.name;
    }
}

TEST(JsonRepair, WellFormedTextIsHandedBackUncopied)
{
    const QByteArray cases[] = {
        R"({"a": "plain", "b": [1, 2.5, true, null]})",
        "[\"Z\xc3\xbcrich \xe2\x82\xac \xf0\x9f\x98\x80\"]",
        R"(["\ud83d\ude00 a pair", "\uD83D\uDE00"])",
        // An escaped backslash: no escape of a surrogate follows it.
        R"(["\\ud83d", "\\\\ude00"])",
        // Not JSON, left to the parser as it is.
        R"(["\u12", "\uZZZZ")",
        "",
    };
    for (const QByteArray &text : cases) {
        const QByteArray repaired = repairedJson(text);
        EXPECT_EQ(repaired, text);
        // Equal bytes would also pass for a rebuilt copy; equal data pointers show that the
        // implicitly shared buffer was returned.
        EXPECT_EQ(repaired.constData(), text.constData()) << text.constData();
    }
}

TEST(JsonRepair, ResponsesParseWithTheirBadStringsRepaired)
{
    HttpResponse response;
    response.status = 200;
    response.body = "{\"model\": \"m\xff\", \"text\": \"\\ud83d end\"}";
    const auto json = response.json();
    ASSERT_TRUE(json.has_value());
    EXPECT_EQ(QString::fromStdString(json->at("model").get<std::string>()), QStringLiteral("m\uFFFD"));
    EXPECT_EQ(QString::fromStdString(json->at("text").get<std::string>()), QStringLiteral("\uFFFD end"));
    // A byte order mark before a bad byte: kept, and skipped by the parser.
    response.body = "\xef\xbb\xbf{\"text\": \"\xbd\"}";
    const auto marked = response.json();
    ASSERT_TRUE(marked.has_value());
    EXPECT_EQ(QString::fromStdString(marked->at("text").get<std::string>()), QStringLiteral("\uFFFD"));
    // A cut-off object has no string to repair, so the parse failure has to come out as an empty
    // optional.
    response.body = "{\"text\": ";
    EXPECT_FALSE(response.json().has_value());
}
