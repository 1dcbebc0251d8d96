// SPDX-License-Identifier: MIT
#include "oauth_signer.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QUrlQuery>

#include <algorithm>

namespace folvia::zotero {

// Builds the OAuth 1.0 header for a request and reads form-encoded answers. OAuthSigner takes the
// time and nonce, fills an OAuthSigningInput and hands it to the free functions, which depend on
// nothing else. These collect the protocol parameters, sign them together with the method and
// address, append the signature and write the list out as header text. The list holds plain values
// throughout: the base string and the header each encode for themselves, so a value encoded
// beforehand would be encoded twice.
QString oauthPercentEncode(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString signatureBaseString(QByteArrayView method, const QUrl &url, const OAuthParameters &parameters)
{
    OAuthParameters encoded;
    encoded.reserve(parameters.size());
    // Encoding comes before the sort because the order is defined on the encoded names and values,
    // not on the plain ones.
    for (const auto &[name, value] : parameters)
        encoded.append({oauthPercentEncode(name), oauthPercentEncode(value)});
    // The address's query belongs to the signed parameters too.
    const QUrlQuery query(url);
    // Fully decoded, so that the encoding below is the only one: "%20" in the address becomes a
    // space and then "%20" again, not "%2520".
    for (const auto &[name, value] : query.queryItems(QUrl::FullyDecoded))
        encoded.append({oauthPercentEncode(name), oauthPercentEncode(value)});
    // Pairs compare by name and then by value, so a repeated name has a fixed order too: a=2, a=1
    // gives a=1&a=2.
    std::sort(encoded.begin(), encoded.end());

    QString parameterString;
    for (const auto &[name, value] : encoded) {
        if (!parameterString.isEmpty())
            parameterString += u'&';
        parameterString += name + u'=' + value;
    }
    const QString address = url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment).toString(QUrl::FullyEncoded);
    // The parameter string is encoded as a whole, its values for the second time: "a=b c" stands
    // here as "a%3Db%2520c". The two plain "&" are therefore the only separators.
    return QString::fromLatin1(method.toByteArray().toUpper()) + u'&' + oauthPercentEncode(address) + u'&' +
           oauthPercentEncode(parameterString);
}

QString signOAuthRequest(QByteArrayView method, const QUrl &url, const OAuthParameters &parameters,
                         const QString &consumerSecret, const std::optional<OAuthCredentials> &token)
{
    const QString key =
        oauthPercentEncode(consumerSecret) + u'&' + (token ? oauthPercentEncode(token->secret) : QString());
    const QByteArray base = signatureBaseString(method, url, parameters).toLatin1();
    const QByteArray mac = QMessageAuthenticationCode::hash(base, key.toLatin1(), QCryptographicHash::Sha1);
    return QString::fromLatin1(mac.toBase64());
}

OAuthParameters signedOAuthParameters(const OAuthSigningInput &input)
{
    OAuthParameters parameters{
        {QStringLiteral("oauth_nonce"), input.nonce},
        {QStringLiteral("oauth_signature_method"), QStringLiteral("HMAC-SHA1")},
        {QStringLiteral("oauth_timestamp"), input.timestamp},
        {QStringLiteral("oauth_consumer_key"), input.consumer.key},
        {QStringLiteral("oauth_version"), QStringLiteral("1.0")},
    };
    if (input.token)
        parameters.append({QStringLiteral("oauth_token"), input.token->token});
    // The extra parameters have to be in the list before the signature is made, or it would not
    // cover them.
    parameters.append(input.extra);
    const QString signature = signOAuthRequest(input.method, input.url, parameters, input.consumer.secret, input.token);
    parameters.append({QStringLiteral("oauth_signature"), signature});
    return parameters;
}

QString buildOAuthHeader(const OAuthSigningInput &input)
{
    QString header = QStringLiteral("OAuth ");
    bool first = true;
    for (const auto &[name, value] : signedOAuthParameters(input)) {
        if (!first)
            header += QStringLiteral(", ");
        first = false;
        // The signature's Base64 text can hold "+", "/" and "=", which go out as "%2B", "%2F" and
        // "%3D".
        header += name + QStringLiteral("=\"") + oauthPercentEncode(value) + u'"';
    }
    return header;
}

QString OAuthSigner::buildOAuthHeader(QByteArrayView method, const QUrl &url,
                                      const std::optional<OAuthCredentials> &token, const OAuthParameters &extra) const
{
    // One clock reading serves both values: at 5999 ms the nonce is "5999" and the timestamp "5".
    const auto sinceEpoch = m_clock->now().time_since_epoch();
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count();
    const auto seconds = std::chrono::floor<std::chrono::seconds>(sinceEpoch).count();

    OAuthSigningInput input;
    input.method = method.toByteArray();
    input.url = url;
    input.consumer = m_consumer;
    input.token = token;
    input.extra = extra;
    input.nonce = m_nonce ? m_nonce() : QString::number(milliseconds);
    input.timestamp = QString::number(seconds);
    // Qualified, because the member function of the same name hides the free one here.
    return zotero::buildOAuthHeader(input);
}

OAuthParameters parseFormEncoded(QByteArrayView body)
{
    OAuthParameters parameters;
    const QByteArray text = body.toByteArray();
    for (const QByteArray &pair : text.split('&')) {
        if (pair.isEmpty())
            continue;
        // The first "=" splits the pair: "a=b=c" gives the value "b=c", and "a" alone an empty
        // value.
        const qsizetype equals = pair.indexOf('=');
        QByteArray name = equals < 0 ? pair : pair.left(equals);
        QByteArray value = equals < 0 ? QByteArray() : pair.mid(equals + 1);
        // Done before the percent-decoding, so an escaped plus survives: "a%2Bb+c" becomes "a+b
        // c".
        name.replace('+', ' ');
        value.replace('+', ' ');
        parameters.append({QString::fromUtf8(QByteArray::fromPercentEncoding(name)),
                           QString::fromUtf8(QByteArray::fromPercentEncoding(value))});
    }
    return parameters;
}

std::optional<QString> formValue(const OAuthParameters &parameters, const QString &name)
{
    for (const auto &[key, value] : parameters) {
        if (key == name)
            return value;
    }
    return std::nullopt;
}

} // namespace folvia::zotero
