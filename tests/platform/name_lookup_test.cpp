// SPDX-License-Identifier: MIT
#include <platform/name_lookup.h>

#include <support/test_support.h>

#include <gtest/gtest.h>

using namespace folvia;
using namespace folvia::platform;

// Runs QtNameResolver against names whose outcome needs no network: localhost has to yield a
// usable address, and an unresolvable name has to come back as a result with a failure kind and a
// text, not as an exception.
TEST(QtNameResolver, ResolvesLocalhostWithoutNetwork)
{
    QtNameResolver resolver;
    const NameLookupResult result = test::run(resolver.lookup(QStringLiteral("localhost")));
    EXPECT_FALSE(result.failed()) << result.errorText.toStdString();
    EXPECT_GE(result.addressCount(), 1);
    EXPECT_TRUE(result.hasUsableAddress());
}

TEST(QtNameResolver, AnUnresolvableNameIsASocketFailure)
{
    // ".invalid" never resolves, with or without a network.
    QtNameResolver resolver;
    // The empty host takes the same path as an unknown name: it is reported as a socket failure
    // too.
    for (const QString &host : {QStringLiteral("nonexistent.invalid"), QString()}) {
        const NameLookupResult result = test::run(resolver.lookup(host));
        EXPECT_EQ(result.failure, NameLookupResult::Failure::Socket) << host.toStdString();
        EXPECT_FALSE(result.hasUsableAddress());
        EXPECT_FALSE(result.errorText.isEmpty());
    }
}
