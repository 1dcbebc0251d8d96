// SPDX-License-Identifier: MIT
// The deployment settings file: whatever it holds, every address the
// program builds requests on is an http(s) base without a trailing "/", the
// probe host a bare host name and the support address safe after "mailto:".
#include "fuzz_support.h"

#include <platform/deployment_settings.h>

#include <QUrl>

using namespace folvia;

namespace {

// Parses the input as deployment settings and, when the reader returns them, checks each field
// against the form its users rely on. Base addresses go through requireBase, which uses this test
// for control characters (below 0x20, or 0x7F); the probe host and support address are checked
// character by character.
bool hasControlCharacter(const QString &value)
{
    for (const QChar c : value) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return true;
    }
    return false;
}

// An empty address passes, as one that is not set.
void requireBase(const QString &value)
{
    if (value.isEmpty())
        return;
    // Strict mode keeps QUrl from repairing a malformed address, which would hide it from the
    // validity check.
    const QUrl url(value, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    fuzz::require(url.isValid(), "a base address that is not a valid address");
    fuzz::require(scheme == QLatin1String("https") || scheme == QLatin1String("http"), "a base address not http(s)");
    fuzz::require(!url.host().isEmpty(), "a base address without a host");
    // Paths are appended to a base, so after "?x=1" or "#top" they would land in the query or
    // fragment.
    fuzz::require(!url.hasQuery() && !url.hasFragment() && url.userInfo().isEmpty(),
                  "a base address with a query, fragment or user");
    fuzz::require(!value.endsWith(QLatin1Char('/')), "a base address ending in /");
    fuzz::require(!hasControlCharacter(value), "a base address with a control character");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::prepareRun();
    fuzz::readExpectingAppError("the deployment settings reader", [&] {
        const platform::DeploymentSettings s = platform::DeploymentSettings::fromText(fuzz::bytesOf(data, size));
        for (const QString *base : {&s.zoteroApiBase, &s.zoteroWebBase, &s.zoteroOAuthBase, &s.openAiBase,
                                    &s.anthropicBase, &s.geminiBase, &s.groqBase, &s.voyageBase, &s.googleEmbeddingBase,
                                    &s.updateBase, &s.featureRequestAddress, &s.communityChatAddress})
            requireBase(*base);
        // An empty host passes; a port, path or scheme fails on its ":" or "/".
        for (const QChar c : s.onlineProbeHost)
            fuzz::require(c.isLetterOrNumber() || c == u'-' || c == u'.', "a probe host that is not a host name");
        // "a@b" passes, "a@b@c" fails with a count of 2.
        fuzz::require(s.supportEmailAddress.isEmpty() || s.supportEmailAddress.count(u'@') == 1,
                      "a support address that is not one address");
        for (const QChar c : s.supportEmailAddress)
            fuzz::require(!c.isSpace() && !QStringView(u"?&#/\\,;:<>\"()[]%").contains(c) && c.unicode() >= 0x20,
                          "a support address unsafe after mailto:");
    });
    return 0;
}
