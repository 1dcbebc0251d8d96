// SPDX-License-Identifier: MIT
#include <update/update_location.h>

#include <gtest/gtest.h>

using folvia::update::SemanticVersion;
using folvia::update::UpdateLocation;

// Checks which base addresses are accepted and what is derived from one. A refused base gives an
// empty optional; an accepted one supplies the manifest address, the installer address for a
// version, and the test of whether an address is on the same host. In the table plain http passes
// only for loopback hosts, and credentials, a query or a fragment rule a base out.
TEST(UpdateLocation, OnlySecureOrLoopbackBasesAreUsed)
{
    struct Case {
        const char *base;
        bool usable;
    };
    const Case cases[] = {
        {"https://downloads.example.com/folvia", true},
        {"https://downloads.example.com/folvia/", true},
        {"https://downloads.example.com", true},
        {"http://127.0.0.1:8080/downloads", true},
        {"http://localhost:8080", true},
        {"http://[::1]:8080", true},
        {"http://downloads.example.com/folvia", false},
        {"ftp://downloads.example.com", false},
        {"file:///tmp/folvia", false},
        {"https://user:pw@downloads.example.com", false},
        {"https://downloads.example.com/?a=1", false},
        {"https://downloads.example.com/#x", false},
        {"", false},
        {"downloads.example.com", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.base);
        EXPECT_EQ(UpdateLocation::fromBase(QString::fromLatin1(c.base)).has_value(), c.usable);
    }
}

TEST(UpdateLocation, AddressesAreDerivedFromTheBaseAndTheVersion)
{
    const auto location = UpdateLocation::fromBase(QStringLiteral("https://downloads.example.com/folvia/"));
    ASSERT_TRUE(location);
    EXPECT_EQ(location->manifestUrl().toString(), "https://downloads.example.com/folvia/versions.json");
    const auto version = SemanticVersion::parse(u"1.4.2-rc.1+b.5");
    ASSERT_TRUE(version);
    // The file name carries the pre-release and build parts, and the base's trailing slash is not
    // doubled.
    const QUrl installer = location->installerUrl(*version);
    EXPECT_EQ(installer.toString(), "https://downloads.example.com/folvia/Folvia-1.4.2-rc.1+b.5.exe");
    EXPECT_TRUE(location->isOnHost(installer));
    EXPECT_FALSE(location->isOnHost(QUrl("https://elsewhere.example.com/folvia/Folvia-1.4.2.exe")));
    // The same host name is not enough: another scheme fails, and so does port 444 in place of the
    // https default 443.
    EXPECT_FALSE(location->isOnHost(QUrl("http://downloads.example.com/folvia/Folvia-1.4.2.exe")));
    EXPECT_FALSE(location->isOnHost(QUrl("https://downloads.example.com:444/folvia/Folvia-1.4.2.exe")));
}
