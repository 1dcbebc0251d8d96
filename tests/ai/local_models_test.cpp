// SPDX-License-Identifier: MIT
#include <ai/local_models.h>

#include <platform/errors.h>

#include <gtest/gtest.h>

using namespace folvia;

namespace {

TEST(LocalModelsUrl, OnlyPlainWebAddressesAreAsked)
{
    struct Case {
        const char *address;
        const char *url; // nullptr: refused
    };
    const Case cases[] = {
        {"http://localhost:1234", "http://localhost:1234/v1/models"},
        {"http://127.0.0.1:8080/", "http://127.0.0.1:8080/v1/models"},
        {"https://gpu.example.test/llm//", "https://gpu.example.test/llm//v1/models"},
        {"HTTP://localhost:1234", "http://localhost:1234/v1/models"},
        {"file:///etc/passwd", nullptr},
        {"data:text/plain,hi", nullptr},
        {"ftp://localhost", nullptr},
        {"localhost:1234", nullptr},
        {"http://user:secret@localhost:1234", nullptr},
        {"http://user@localhost:1234", nullptr},
        {"http://localhost:1234/?next=http://elsewhere", nullptr},
        {"http://", nullptr},
    };
    for (const Case &c : cases) {
        const auto url = ai::localModelsUrl(QString::fromUtf8(c.address));
        if (c.url)
            EXPECT_EQ(url, QUrl(QString::fromUtf8(c.url))) << c.address;
        else
            EXPECT_FALSE(url.has_value()) << c.address;
    }
}

platform::HttpResponse answer(int status, QByteArray body)
{
    platform::HttpResponse response;
    response.status = status;
    response.body = std::move(body);
    return response;
}

TEST(LocalModelIds, TextsAsTheyAreNumbersInDecimalOthersSkipped)
{
    const auto ids = ai::localModelIds(answer(
        200, R"({"object":"list","data":[{"id":"llama3"},{"id":7},{"id":-3},{"id":12.0},{"id":1.5},{"id":null},{},)"
             R"({"id":{"x":1}},{"id":true},"bare",{"id":"nomic-EMBEDDING-text"},{"id":"embed-small"},{"id":""}]})"));
    EXPECT_EQ(ids, (QStringList{"llama3", "7", "-3", "12", "embed-small"}));
}

TEST(LocalModelIds, AnswersOfTheWrongShapeFail)
{
    const std::pair<int, QByteArray> cases[] = {
        {500, R"({"data":[{"id":"a"}]})"},
        {201, R"({"data":[{"id":"a"}]})"},
        {200, "<html><body>Bad gateway</body></html>"},
        {200, ""},
        {200, R"([{"id":"a"}])"},
        {200, R"({"data":{"id":"a"}})"},
        {200, R"({"models":[]})"},
    };
    for (const auto &[status, body] : cases)
        EXPECT_THROW(ai::localModelIds(answer(status, body)), platform::AppError) << body.constData();
    EXPECT_TRUE(ai::localModelIds(answer(200, R"({"data":[]})")).isEmpty());
}

} // namespace
