// SPDX-License-Identifier: MIT
#include <platform/http_response.h>
#include <platform/json_nesting.h>

#include <gtest/gtest.h>

#include <string>

using namespace folvia::platform;

namespace {

// All the opening brackets come first, then all the closing ones, so nested(3) is "[[[]]]" and
// reaches depth 3.
std::string nested(int depth, char open = '[', char close = ']')
{
    return std::string(static_cast<std::size_t>(depth), open) + std::string(static_cast<std::size_t>(depth), close);
}

} // namespace

TEST(JsonNesting, CountsOnlyBracketsOutsideStrings)
{
    struct Case {
        const char *name;
        std::string text;
        int limit;
        bool tooDeep;
    };
    // The limit itself is allowed and only a deeper level counts. After the escaped backslash the
    // string is closed, so that case reaches depth 3 against a limit of 2, while the escaped quote
    // leaves its brackets inside the string at depth 1.
    const Case cases[] = {
        {"lists and objects side by side", R"({"a":[1,2],"b":{}})", 2, false},
        {"two levels", R"({"a":[1]})", 1, true},
        {"at the limit", nested(3), 3, false},
        {"past the limit", nested(4), 3, true},
        {"siblings do not add up", "[[],[],[],[]]", 2, false},
        {"brackets in a string", R"(["[[[[{{{{"])", 1, false},
        {"an escaped quote keeps the string open", R"(["\"[[[[", 1])", 1, false},
        {"an escaped backslash ends before the quote", R"(["\\",[[1]]])", 2, true},
        {"objects and lists mixed", R"({"a":{"b":[{"c":1}]}})", 3, true},
        {"empty", "", 0, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(jsonNestsDeeperThan(c.text, c.limit), c.tooDeep) << c.name;
    // Without a second argument the limit is kMaxJsonNesting, tested here at the limit and one
    // past it.
    EXPECT_FALSE(jsonNestsDeeperThan(nested(kMaxJsonNesting)));
    // Braces nested without keys are not valid JSON, but the check only counts brackets and does
    // not parse.
    EXPECT_TRUE(jsonNestsDeeperThan(nested(kMaxJsonNesting + 1, '{', '}')));
}

// A provider's error body nested a hundred thousand levels deep overflowed
// the stack when its message was copied out; it now reads as no JSON.
TEST(JsonNesting, ResponseJsonRefusesADeepBody)
{
    HttpResponse response;
    response.status = 400;
    // The two enclosing objects add two levels to the 100,000.
    response.body = QByteArray::fromStdString(R"({"error":{"message":)" + nested(100'000) + "}}");
    EXPECT_FALSE(response.json().has_value());
    // The same shape at 22 levels still parses, so the depth caused the refusal above and not the
    // form of the body or the status 400.
    response.body = QByteArray::fromStdString(R"({"error":{"message":)" + nested(20) + "}}");
    ASSERT_TRUE(response.json().has_value());
}
