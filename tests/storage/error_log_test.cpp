// SPDX-License-Identifier: MIT
#include <storage/error_log.h>

#include <platform/debug_log.h>
#include <platform/iso_time.h>

#include <support/test_support.h>

#include <QFile>

#include <gtest/gtest.h>

using namespace folvia;
using namespace folvia::storage;
using namespace std::chrono_literals;

namespace {

// Drives an error log over a temporary folder and a hand-set clock, then compares the file's raw
// bytes with the text expected. This helper returns an empty array when the file can't be opened,
// so a log that was never written fails the comparison. Each test finishes its write with
// test::run before it reads the file.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

class ErrorLogTest : public ::testing::Test {
protected:
    test::TempFolder documents;
    test::ManualClock clock;
    // Built from the folder's path and the clock, so it must stay declared after both: members are
    // constructed in declaration order.
    ErrorLog log{documents.path(), clock};
};

TEST_F(ErrorLogTest, AppendsTheEntryWithTheClockTime)
{
    // A fraction of a second is added so that the stamp in the file is also checked below whole
    // seconds.
    clock.set(clock.now() + 123456us);
    const QString time = platform::isoLocalNoZone(clock.now());
    test::run(log.writeErrorLog(QStringLiteral("Failed to fetch\nsecond line"), QStringLiteral("102")));

    const QByteArray expected = ("=== Error Log Entry: " + time +
                                 " ===\n"
                                 "Message: Failed to fetch\nsecond line\n"
                                 "Error Code: 102\n"
                                 "No stack trace provided\n"
                                 "=====================================\n"
                                 "\n")
                                    .toUtf8();
    EXPECT_EQ(readAll(documents.file(QStringLiteral("error_logs.txt"))), expected);
    EXPECT_EQ(log.filePath(), documents.path() + QStringLiteral("/error_logs.txt"));
}

TEST_F(ErrorLogTest, TwoEntriesWithoutCodeAreAppendedWhole)
{
    // The expected text is built before the clock moves on, since the entry carries the time of
    // its own write.
    const QString first =
        ErrorLog::entryText(platform::isoLocalNoZone(clock.now()), QStringLiteral("one"), std::nullopt);
    auto a = log.writeErrorLog(QStringLiteral("one"), std::nullopt);
    test::run(std::move(a));
    clock.advance(1s);
    const QString second =
        ErrorLog::entryText(platform::isoLocalNoZone(clock.now()), QStringLiteral("twö"), std::nullopt);
    test::run(log.writeErrorLog(QStringLiteral("twö"), std::nullopt));

    EXPECT_TRUE(first.contains(QLatin1String("\nError Code: N/A\n")));
    EXPECT_EQ(readAll(log.filePath()), (first + second).toUtf8());
}

TEST_F(ErrorLogTest, SecretsAreMaskedInTheFile)
{
    test::run(
        log.writeErrorLog(QStringLiteral("Authentication error: Bearer abc123456789 rejected"), QStringLiteral("401")));
    const QByteArray written = readAll(log.filePath());
    EXPECT_FALSE(written.contains("abc123456789"));
    EXPECT_TRUE(written.contains("Message: Authentication error: Bearer *** rejected"));
}

TEST_F(ErrorLogTest, AnUnwritableFolderIsLoggedAndNeverRaised)
{
    // A plain file stands where a parent folder is needed, so the log's folder can't be created
    // under it.
    QFile blocker(documents.file(QStringLiteral("plain-file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ErrorLog broken(documents.file(QStringLiteral("plain-file/Documents")), clock);

    platform::DebugLogCapture capture;
    EXPECT_NO_THROW(test::run(broken.writeErrorLog(QStringLiteral("boom"), std::nullopt)));
    EXPECT_EQ(capture.count(QStringLiteral("Failed to write error log: ")), 1);

    ErrorLog nowhere(QString(), clock);
    EXPECT_NO_THROW(test::run(nowhere.writeErrorLog(QStringLiteral("boom"), std::nullopt)));
    // The capture is still the same one, so the count is cumulative: one failure from the blocked
    // folder and one from the empty path.
    EXPECT_EQ(capture.count(QStringLiteral("Failed to write error log: ")), 2);
}

} // namespace
