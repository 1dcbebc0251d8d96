// SPDX-License-Identifier: MIT
#include <platform/debug_log.h>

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
