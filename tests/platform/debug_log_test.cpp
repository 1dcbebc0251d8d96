// SPDX-License-Identifier: MIT
#include <platform/debug_log.h>
#include <platform/redaction.h>

#include <gtest/gtest.h>

using namespace folvia::platform;

TEST(DebugLog, QuotedValuesAreCappedAt200Characters)
{
    const QChar ellipsis(0x2026);
    EXPECT_EQ(loggedValue(QString()), QString());
    EXPECT_EQ(loggedValue(QStringLiteral("ABCD1234")), QStringLiteral("ABCD1234"));
    const QString exact(kMaxLoggedValueLength, QLatin1Char('k'));
    EXPECT_EQ(loggedValue(exact), exact);
    EXPECT_EQ(loggedValue(exact + QLatin1Char('!')), exact + ellipsis);
    EXPECT_EQ(loggedValue(QString(100000, QLatin1Char('x'))).size(), kMaxLoggedValueLength + 1);
    // A pair of UTF-16 units across the cut is left out whole.
    const QString pairAtCut =
        QString(kMaxLoggedValueLength - 1, QLatin1Char('a')) + QString::fromUtf8("😀") + QStringLiteral("tail");
    EXPECT_EQ(loggedValue(pairAtCut), QString(kMaxLoggedValueLength - 1, QLatin1Char('a')) + ellipsis);

    DebugLogCapture log;
    debugLog(QStringLiteral("Refusing a value: ") + loggedValue(QString(5000, QLatin1Char('v'))));
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_EQ(log.lines().front().size(), 18 + kMaxLoggedValueLength + 1);
}

// Every kind of secret is masked whatever the case of the words around it,
// and a text that holds none of them comes back as it was.
TEST(DebugLog, EveryKindOfSecretIsMaskedInAnyCase)
{
    const struct {
        const char *text;
        const char *masked;
    } cases[] = {
        {"GET /items?KEY=abc123&format=json", "GET /items?KEY=***&format=json"},
        {"GET /items?limit=5&Oauth_Token=tok987", "GET /items?limit=5&Oauth_Token=***"},
        {"callback;Oauth_Verifier=v3r1f13r", "callback;Oauth_Verifier=***"},
        {"&OAUTH_SIGNATURE=sig%2Fvalue", "&OAUTH_SIGNATURE=***"},
        {"401: bEaReR abc.def-123", "401: bEaReR ***"},
        {"Zotero-API-Key: zk9876543210", "Zotero-API-Key: ***"},
        {"{\"Api_Key\": \"inbody1234\"}", "{\"Api_Key\": \"***\"}"},
        {"AUTHORIZATION=basic0123", "AUTHORIZATION=***"},
        {"echo sk-ant-0123456789abcdef", "echo sk-ant-***"},
        {"echo gsk_0123456789abcdef", "echo gsk_***"},
        {"echo AIza0123456789abcdefghijkl", "echo AIza***"},
        {"echo pa-0123456789abcdefghijkl", "echo pa-***"},
        // The Kelvin sign folds to "k", in the expression and in the look
        // for its words alike.
        {"?api_\u212Aey=kelvin42", "?api_\u212Aey=***"},
        {"Database exists: true", "Database exists: true"},
        {"SK-0123456789abcdef aiza0123456789abcdefghijkl PA-0123456789abcdefghijkl",
         "SK-0123456789abcdef aiza0123456789abcdefghijkl PA-0123456789abcdefghijkl"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(redactSecrets(QString::fromUtf8(c.text)), QString::fromUtf8(c.masked)) << c.text;
}
