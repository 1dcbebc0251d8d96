// SPDX-License-Identifier: MIT
#include <ai/chat_request.h>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace folvia::ai {
namespace {

// Table test of cutBeforeFirstFullStop: a full stop ends the text only when a space, a line break
// or the end of the string follows it, so the dots in model names, version numbers and host names
// survive.
TEST(ChatRequest, ErrorTextsAreCutAtTheFirstFullStopThatEndsASentence)
{
    // The stop itself is dropped too. A text without a sentence end comes back whole, and one that
    // opens with a stop gives an empty string.
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("The model `llama-3.1-8b-instant` does not exist. Check the name."),
         QStringLiteral("The model `llama-3.1-8b-instant` does not exist")},
        {QStringLiteral("models/gemini-2.5-pro is not found for API version v1beta. Call ListModels."),
         QStringLiteral("models/gemini-2.5-pro is not found for API version v1beta")},
        {QStringLiteral("Internal server error."), QStringLiteral("Internal server error")},
        {QStringLiteral("Overloaded.\nRetry later"), QStringLiteral("Overloaded")},
        {QStringLiteral("Limit reached for model v0.3 on api.example.test"),
         QStringLiteral("Limit reached for model v0.3 on api.example.test")},
        {QStringLiteral("No stop at all"), QStringLiteral("No stop at all")},
        {QStringLiteral(". Leading"), QString()},
        {QString(), QString()},
    };
    for (const auto &[text, cut] : cases)
        EXPECT_EQ(cutBeforeFirstFullStop(text), cut) << text.toStdString();
}

} // namespace
} // namespace folvia::ai
