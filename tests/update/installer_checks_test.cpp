// SPDX-License-Identifier: MIT
#include <update/installer_checks.h>

#include <gtest/gtest.h>

using namespace folvia;
using update::FileVersion;

namespace {

update::SemanticVersion version(const char *text)
{
    return *update::SemanticVersion::parse(QString::fromLatin1(text));
}

} // namespace

TEST(InstallerChecks, APinnedThumbprintIsReadAsCertificateViewersShowIt)
{
    const QByteArray expected = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
    struct Case {
        const char *pin;
        QByteArray normalised;
    };
    const Case cases[] = {
        {"00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff", expected},
        {"00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF", expected},
        {"00 11 22 33 44 55 66 77 88 99 aa bb cc dd ee ff 00 11 22 33 44 55 66 77 88 99 aa bb cc dd ee ff", expected},
        {"00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF", expected},
        // A SHA-1 thumbprint, a cut one, one too long, one with a letter
        // that is not hex, and nothing at all trust nothing.
        {"00112233445566778899aabbccddeeff00112233", QByteArray()},
        {"00112233445566778899aabbccddeeff00112233445566778899aabbccddee", QByteArray()},
        {"00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff00", QByteArray()},
        {"00112233445566778899aabbccddeeff00112233445566778899aabbccddeefg", QByteArray()},
        {"0x112233445566778899aabbccddeeff00112233445566778899aabbccddeeff", QByteArray()},
        {"00-11-22-33-44-55-66-77-88-99-aa-bb-cc-dd-ee-ff-00-11-22-33-44-55-66-77-88-99-aa-bb-cc-dd-ee-ff",
         QByteArray()},
        {"", QByteArray()},
        {"   ", QByteArray()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pin);
        EXPECT_EQ(update::normalisedThumbprint(QString::fromLatin1(c.pin)), c.normalised);
    }
    // Full-width digits are not hex digits.
    EXPECT_TRUE(update::normalisedThumbprint(QString(64, QChar(0xFF10))).isEmpty());
}

TEST(InstallerChecks, OnlyTheBuildOfTheOfferedVersionIsStarted)
{
    struct Case {
        FileVersion file;
        std::optional<QString> product;
        const char *offered;
        bool matches;
    };
    const Case cases[] = {
        {{2, 0, 0, 0}, std::nullopt, "2.0.0", true},
        {{2, 0, 0, 417}, std::nullopt, "2.0.0", true},
        {{2, 0, 0, 0}, QStringLiteral("2.0.0"), "2.0.0", true},
        {{2, 0, 0, 0}, QStringLiteral(" 2.0.0 "), "2.0.0", true},
        {{2, 0, 0, 0}, QStringLiteral("2.0.0+build.9"), "2.0.0", true},
        // Windows' own four-number form says nothing beyond the file version.
        {{2, 0, 0, 3}, QStringLiteral("2.0.0.3"), "2.0.0", true},
        {{10, 20, 30, 0}, std::nullopt, "10.20.30", true},
        // An older signed installer served as a newer version.
        {{1, 9, 9, 0}, std::nullopt, "2.0.0", false},
        {{1, 9, 9, 0}, QStringLiteral("2.0.0"), "2.0.0", false},
        {{2, 0, 0, 0}, QStringLiteral("1.9.9"), "2.0.0", false},
        {{2, 0, 1, 0}, std::nullopt, "2.0.0", false},
        {{2, 1, 0, 0}, std::nullopt, "2.0.0", false},
        {{3, 0, 0, 0}, std::nullopt, "2.0.0", false},
        // The numbers are compared as numbers, not by their first digits.
        {{1, 1, 0, 0}, std::nullopt, "11.0.0", false},
        {{1, 10, 0, 0}, std::nullopt, "1.1.0", false},
        // A pre-release is a different build from the release.
        {{2, 0, 0, 0}, QStringLiteral("2.0.0-beta.1"), "2.0.0", false},
        {{2, 0, 0, 0}, QStringLiteral("2.0.0"), "2.0.0-beta.1", false},
        {{2, 0, 0, 0}, QStringLiteral("2.0.0-beta.1"), "2.0.0-beta.1", true},
        // Numbers beyond what a version resource holds never match.
        {{4294967295u, 0, 0, 0}, std::nullopt, "4294967296.0.0", false},
        {{4294967295u, 0, 0, 0}, std::nullopt, "4294967295.0.0", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(update::fileVersionText(c.file).toStdString() + " / " +
                     c.product.value_or(QStringLiteral("-")).toStdString() + " vs " + c.offered);
        EXPECT_EQ(update::installerVersionMatches(c.file, c.product, version(c.offered)), c.matches);
    }
    EXPECT_EQ(update::fileVersionText({1, 2, 3, 4}), "1.2.3.4");
}
