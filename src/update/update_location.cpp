// SPDX-License-Identifier: MIT
#include "update_location.h"

#include <QHostAddress>

namespace folvia::update {
namespace {

// Turns a configured base address into the addresses the updater requests. The base is checked
// once, in fromBase(), and since the constructor is private the other methods can build on an
// accepted address. Plain http passes only for a loopback host.
bool isLoopback(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // Host names are not looked up: text that is no IP address gives a null address and does not
    // count as loopback.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

std::optional<UpdateLocation> UpdateLocation::fromBase(const QString &base)
{
    QString text = base.trimmed();
    // under() adds its own slash, so a base path of "/dl//" becomes "/dl" and gives
    // "/dl/versions.json".
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (text.isEmpty() || !url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery() ||
        url.hasFragment())
        return std::nullopt;
    if (scheme != QLatin1String("https") && !(scheme == QLatin1String("http") && isLoopback(url.host())))
        return std::nullopt;
    return UpdateLocation(url);
}

QUrl UpdateLocation::under(const QString &name) const
{
    QUrl url = m_base;
    // Only the path of the copy changes; scheme, host and port stay those of the base.
    url.setPath(m_base.path() + QLatin1Char('/') + name);
    return url;
}

QUrl UpdateLocation::manifestUrl() const
{
    return under(QStringLiteral("versions.json"));
}

QUrl UpdateLocation::installerUrl(const SemanticVersion &version) const
{
    // A valid version holds only [0-9A-Za-z.+-]: no separators, no "..".
    return under(QStringLiteral("Folvia-") + version.text() + QStringLiteral(".exe"));
}

bool UpdateLocation::isOnHost(const QUrl &url) const
{
    // The path is not compared. A port left out reads as -1, so two addresses without one agree.
    return url.scheme().compare(m_base.scheme(), Qt::CaseInsensitive) == 0 &&
           url.host().compare(m_base.host(), Qt::CaseInsensitive) == 0 && url.port(-1) == m_base.port(-1);
}

} // namespace folvia::update
