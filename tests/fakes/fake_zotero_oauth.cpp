// SPDX-License-Identifier: MIT
// The OAuth 1.0a endpoints of the fake Zotero web host. The signature check
// is written here independently of the program's signer, so a fault in the
// signer cannot also hide in the check.
#include "fake_zotero_server.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QUrlQuery>

#include <algorithm>

namespace folvia::test {

namespace {

// Plays the provider's side of a three-step token exchange and lets a test stand in for the user
// who approves it. handleOAuthRequest stores a new entry in m_requestTokens, approve marks it
// authorised and returns its verifier, and handleOAuthAccess wants that mark, that verifier and a
// signature made with the entry's secret before it gives out the API key. Both signed steps go
// through verifiedOAuth. The handlers do not lock, because handle() already holds m_mutex when it
// calls them; the methods a test calls take the lock themselves.
QString encode(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

FakeResponse formAnswer(int status, const QByteArray &body)
{
    return FakeResponse::text(status, body, QByteArrayLiteral("application/x-www-form-urlencoded; charset=utf-8"));
}

// The pairs of an "OAuth a="1", b="2"" header, values percent-decoded.
std::optional<QList<QPair<QString, QString>>> headerParameters(const QByteArray &header)
{
    if (!header.startsWith("OAuth "))
        return std::nullopt;
    QList<QPair<QString, QString>> pairs;
    // Commas separate the parameters, so a comma within a value must arrive percent-encoded; a raw
    // one cuts the value in two and fails the quote check below.
    for (const QByteArray &raw : header.mid(6).split(',')) {
        const QByteArray part = raw.trimmed();
        const qsizetype equals = part.indexOf('=');
        // The shortest part accepted is a="", with equals at 1 and a size of 4. The size check
        // also stops a lone quote from serving as both the opening and the closing one.
        if (equals <= 0 || part.size() < equals + 3 || part[equals + 1] != '"' || !part.endsWith('"'))
            return std::nullopt;
        // Drops the name, the equals sign and both quotes: for a="12" this is mid(3, 2), which
        // gives 12.
        const QByteArray value = part.mid(equals + 2, part.size() - equals - 3);
        pairs.append({QString::fromUtf8(part.left(equals)), QString::fromUtf8(QByteArray::fromPercentEncoding(value))});
    }
    return pairs;
}

} // namespace

// Computes the signature again from the request and returns the header's parameters by name, or
// nothing if the header is malformed, a required parameter is absent or different, or the
// signatures differ. The first step has no token yet and passes an empty tokenSecret with
// withToken false.
std::optional<std::map<QString, QString>> FakeZoteroServer::verifiedOAuth(const RecordedRequest &request,
                                                                          const QString &tokenSecret, bool withToken)
{
    const auto pairs = headerParameters(request.header("Authorization").value_or(QByteArray()));
    if (!pairs)
        return std::nullopt;
    std::map<QString, QString> byName;
    QList<QPair<QString, QString>> signedPairs;
    for (const auto &[name, value] : *pairs) {
        byName[name] = value;
        // The signature cannot cover itself, so it is the one header parameter kept out of the
        // signed text.
        if (name != QStringLiteral("oauth_signature"))
            signedPairs.append({encode(name), encode(value)});
    }
    for (const auto &[name, value] : request.queryItems)
        signedPairs.append({encode(name), encode(value)});
    // Sorting makes the result independent of the order in which the client sent the parameters.
    // It runs on the encoded names and then the encoded values, as OAuth 1.0a asks.
    std::sort(signedPairs.begin(), signedPairs.end());

    // Looking up an absent name with [] adds an empty string, which then fails its comparison.
    const bool complete = byName.count(QStringLiteral("oauth_nonce")) &&
                          byName.count(QStringLiteral("oauth_timestamp")) &&
                          byName.count(QStringLiteral("oauth_signature")) &&
                          byName[QStringLiteral("oauth_consumer_key")] == QString::fromLatin1(kConsumerKey) &&
                          byName[QStringLiteral("oauth_signature_method")] == QStringLiteral("HMAC-SHA1") &&
                          byName[QStringLiteral("oauth_version")] == QStringLiteral("1.0") &&
                          (!withToken || byName.count(QStringLiteral("oauth_token")));
    if (!complete)
        return std::nullopt;

    QStringList joined;
    for (const auto &[name, value] : signedPairs)
        joined.append(name + u'=' + value);
    // The address goes in without its query, whose items are already among the signed pairs.
    const QString address = m_http.baseUrl().toString() + request.path;
    // The joined pairs are encoded a second time here, so a space in a value, %20 after the first
    // pass, appears as %2520.
    const QString base =
        QString::fromLatin1(request.method) + u'&' + encode(address) + u'&' + encode(joined.join(u'&'));
    // The ampersand stays even when the token secret is empty; the key of the first step therefore
    // ends in one.
    const QString key = encode(QString::fromLatin1(kConsumerSecret)) + u'&' + encode(tokenSecret);
    const QByteArray expected =
        QMessageAuthenticationCode::hash(base.toUtf8(), key.toUtf8(), QCryptographicHash::Sha1).toBase64();
    if (byName[QStringLiteral("oauth_signature")].toLatin1() != expected)
        return std::nullopt;
    return byName;
}

FakeResponse FakeZoteroServer::handleOAuthRequest(const RecordedRequest &request)
{
    const auto parameters = verifiedOAuth(request, QString(), false);
    if (!parameters) {
        ++m_rejectedSignatures;
        return formAnswer(401, "oauth_problem=signature_invalid");
    }
    const int n = ++m_tokenCounter;
    const QString token = QStringLiteral("reqtoken%1").arg(n, 4, 10, QLatin1Char('0'));
    RequestToken state;
    // The slash and the plus sign change under percent-encoding: reqsecret/7+x is sent as
    // reqsecret%2F7%2Bx. A client that signs with the undecoded form gets a signature that does
    // not match.
    state.secret = QStringLiteral("reqsecret/%1+x").arg(n);
    state.verifier = QStringLiteral("verifier%1").arg(n);
    m_requestTokens[token] = state;
    m_lastRequestToken = token;
    return formAnswer(200, "oauth_token=" + QUrl::toPercentEncoding(token) +
                               "&oauth_token_secret=" + QUrl::toPercentEncoding(state.secret) +
                               "&oauth_callback_confirmed=" + QUrl::toPercentEncoding(m_callbackConfirmed));
}

// Showing this page does not authorise the token; only approve() does that.
FakeResponse FakeZoteroServer::handleOAuthAuthorize(const RecordedRequest &request)
{
    const auto token = request.query(QStringLiteral("oauth_token"));
    const auto found = token ? m_requestTokens.find(*token) : m_requestTokens.end();
    if (found == m_requestTokens.end())
        return FakeResponse::text(400, "Unknown request token", "text/html; charset=utf-8");
    return FakeResponse::text(200,
                              "<html><body><p>Allow access? Your verification code is <code>" +
                                  found->second.verifier.toUtf8() + "</code></p></body></html>",
                              "text/html; charset=utf-8");
}

FakeResponse FakeZoteroServer::handleOAuthAccess(const RecordedRequest &request)
{
    // The token is read before the signature is checked, because its stored secret is part of the
    // signing key. A malformed or absent header leaves the token empty, which matches no entry, so
    // it ends as token_rejected and is not counted as a rejected signature.
    const auto pairs = headerParameters(request.header("Authorization").value_or(QByteArray()));
    QString token;
    for (const auto &[name, value] : pairs.value_or(QList<QPair<QString, QString>>{})) {
        if (name == QStringLiteral("oauth_token"))
            token = value;
    }
    const auto found = m_requestTokens.find(token);
    if (found == m_requestTokens.end())
        return formAnswer(401, "oauth_problem=token_rejected");
    const auto parameters = verifiedOAuth(request, found->second.secret, true);
    if (!parameters) {
        ++m_rejectedSignatures;
        return formAnswer(401, "oauth_problem=signature_invalid");
    }
    const auto verifier = parameters->find(QStringLiteral("oauth_verifier"));
    // Reached only with a matching signature. The entry stays in the map on failure, so the client
    // can try again with the right verifier.
    if (!found->second.authorised || verifier == parameters->end() || verifier->second != found->second.verifier)
        return formAnswer(401, "oauth_problem=verifier_invalid");
    // A request token is good for one exchange.
    m_requestTokens.erase(found);
    QByteArray body =
        "oauth_token=" + QUrl::toPercentEncoding(m_apiKey) + "&oauth_token_secret=" + QUrl::toPercentEncoding(m_apiKey);
    if (!m_omitUserId)
        body += "&userID=" + QUrl::toPercentEncoding(m_userId);
    body += QByteArray("&username=") + kUsername;
    return formAnswer(200, body);
}

void FakeZoteroServer::setCallbackConfirmed(QString value)
{
    std::lock_guard lock(m_mutex);
    m_callbackConfirmed = std::move(value);
}

void FakeZoteroServer::setOmitUserId(bool omit)
{
    std::lock_guard lock(m_mutex);
    m_omitUserId = omit;
}

// Accepts only the authorize path, a known token and library_access=1, so a client that builds its
// address wrongly gets no verifier. The entry is changed only after all three checks have passed.
std::optional<QString> FakeZoteroServer::approve(const QUrl &authorizeUrl)
{
    std::lock_guard lock(m_mutex);
    const QUrlQuery query(authorizeUrl);
    const auto found = m_requestTokens.find(query.queryItemValue(QStringLiteral("oauth_token"), QUrl::FullyDecoded));
    if (authorizeUrl.path() != QStringLiteral("/oauth/authorize") || found == m_requestTokens.end() ||
        query.queryItemValue(QStringLiteral("library_access")) != QStringLiteral("1"))
        return std::nullopt;
    found->second.authorised = true;
    return found->second.verifier;
}

int FakeZoteroServer::rejectedSignatures() const
{
    std::lock_guard lock(m_mutex);
    return m_rejectedSignatures;
}

QString FakeZoteroServer::lastRequestToken() const
{
    std::lock_guard lock(m_mutex);
    return m_lastRequestToken;
}

} // namespace folvia::test
