// SPDX-License-Identifier: MIT
#pragma once

#include <platform/async.h>

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace folvia::zotero {

// Name/value pairs in the order they are written.
using OAuthParameters = QList<QPair<QString, QString>>;

// The application's client credentials (issued by Zotero per application).
struct OAuthConsumer {
    QString key;
    QString secret;
};

// A request token or token credentials.
struct OAuthCredentials {
    QString token;
    QString secret;
};

// RFC 3986 percent-encoding of the UTF-8 bytes: only letters, digits and
// "-", ".", "_", "~" stay as they are; hex digits are upper case.
QString oauthPercentEncode(const QString &text);

// The RFC 5849 signature base string: the method in upper case, the encoded
// address without query or fragment, and the encoded, sorted parameter
// string of the given parameters and the address's own query parameters.
QString signatureBaseString(QByteArrayView method, const QUrl &url, const OAuthParameters &parameters);

// Base64 (standard alphabet) of HMAC-SHA1 over the base string, keyed with
// the encoded consumer secret, "&" and the encoded token secret (nothing
// after "&" without token credentials).
QString signOAuthRequest(QByteArrayView method, const QUrl &url, const OAuthParameters &parameters,
                         const QString &consumerSecret, const std::optional<OAuthCredentials> &token);

// Everything a signed request depends on, time included, so signing is a
// pure function.
struct OAuthSigningInput {
    QByteArray method = QByteArrayLiteral("POST");
    QUrl url;
    OAuthConsumer consumer;
    std::optional<OAuthCredentials> token;
    OAuthParameters extra; // oauth_callback, oauth_verifier, ...
    QString nonce;
    QString timestamp;
};

// The protocol parameters in the order they are sent: oauth_nonce,
// oauth_signature_method, oauth_timestamp, oauth_consumer_key,
// oauth_version, oauth_token (with a token), the extra ones, and last
// oauth_signature.
OAuthParameters signedOAuthParameters(const OAuthSigningInput &input);

// "OAuth " + name="encoded value" pairs of signedOAuthParameters, joined by ", ".
QString buildOAuthHeader(const OAuthSigningInput &input);

// Signs with the consumer credentials and the current time: the nonce is the
// time in milliseconds since 1970, the timestamp in whole seconds.
class OAuthSigner {
public:
    using NonceSource = std::function<QString()>;

    OAuthSigner(OAuthConsumer consumer, const platform::Clock &clock) : m_consumer(std::move(consumer)), m_clock(&clock)
    {
    }

    // Replaces the clock-based nonce (tests).
    void setNonceSource(NonceSource source) { m_nonce = std::move(source); }

    QString buildOAuthHeader(QByteArrayView method, const QUrl &url, const std::optional<OAuthCredentials> &token,
                             const OAuthParameters &extra) const;

    const OAuthConsumer &consumer() const { return m_consumer; }

private:
    OAuthConsumer m_consumer;
    const platform::Clock *m_clock;
    NonceSource m_nonce;
};

// A form-encoded body (name=value pairs joined by "&", "+" for a space,
// percent-escapes decoded) as pairs in their order.
OAuthParameters parseFormEncoded(QByteArrayView body);

// The value of the first pair with that name.
std::optional<QString> formValue(const OAuthParameters &parameters, const QString &name);

} // namespace folvia::zotero
