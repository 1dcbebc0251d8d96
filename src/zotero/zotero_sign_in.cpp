// SPDX-License-Identifier: MIT
#include "zotero_sign_in.h"

#include "zotero_ids.h"
#include "zotero_json.h"

#include <platform/debug_log.h>
#include <platform/errors.h>
#include <platform/http_errors.h>
#include <platform/redaction.h>

#include <storage/preference_keys.h>

namespace folvia::zotero {

using platform::HttpResponse;
using storage::NotificationType;
namespace prefs = storage::prefs;

namespace {

// The body that becomes a failure's message: decoded by its charset and cut
// to a size that fits a notification.
QString bodyMessage(const HttpResponse &response)
{
    // An answer whose charset cannot be used falls back to text(), so a message comes out either
    // way.
    QString text = response.textByCharset().value_or(response.text());
    // The ellipsis is added after the cut, so a shortened text is one character longer than the
    // limit, while a body of exactly the limit stays whole.
    if (text.size() > platform::HttpStatusError::kBodyExcerptLimit)
        text = text.left(platform::HttpStatusError::kBodyExcerptLimit) + QStringLiteral("…");
    return text;
}

// Reads the answer of both signed calls: the request token from the first, the API key from the
// second. The full parameter list is kept beside the pair because requestZoteroApiKey still has to
// find userID in it. Both values are registered as secrets here, before a caller can put them into
// a message or a log line.
OAuthResponse credentialsFrom(const HttpResponse &response)
{
    OAuthResponse answer;
    answer.parameters = parseFormEncoded(response.body);
    const auto token = formValue(answer.parameters, QStringLiteral("oauth_token"));
    const auto secret = formValue(answer.parameters, QStringLiteral("oauth_token_secret"));
    if (!token || !secret)
        throw platform::AppError(QStringLiteral("The Zotero answer holds no oauth_token and oauth_token_secret"));
    answer.credentials = OAuthCredentials{*token, *secret};
    platform::registerSecret(answer.credentials.token);
    platform::registerSecret(answer.credentials.secret);
    return answer;
}

// What the key endpoint says of a key: whose it is, and whether it may read
// that user's library.
struct KeyAccess {
    // Stays none when userID is absent or is neither a whole number nor a string; checkApiKey
    // turns that into a failure.
    std::optional<QString> userId;
    bool libraryAccess = false;
};

// Throws only when the answer is no object. A member that is absent or has another type leaves its
// default, so checkApiKey decides which failure the user sees. For example {"userID": 4711,
// "access": {"user": {"library": true}}} gives "4711" and true, and without "access" the same
// answer gives "4711" and false.
KeyAccess readKeyAccess(const nlohmann::ordered_json &answer)
{
    KeyAccess access;
    if (!answer.is_object())
        throw platform::AppError(QStringLiteral("The Zotero key answer is not an object"));
    const auto user = answer.find("userID");
    if (user != answer.end()) {
        // The id may come as a number or as text, and both end as text: 4711 and "4711" give the
        // same result. A fraction such as 1.5 matches neither branch.
        if (user->is_number_unsigned() || user->is_number_integer())
            access.userId = QString::number(user->get<qint64>());
        else if (user->is_string())
            access.userId = QString::fromStdString(user->get<std::string>());
    }
    const auto rights = answer.find("access");
    // The type is tested at each level before going deeper, because reading a JSON value as the
    // wrong type throws, and a key without rights should end as "no access" instead.
    if (rights != answer.end() && rights->is_object()) {
        const auto own = rights->find("user");
        if (own != rights->end() && own->is_object()) {
            const auto library = own->find("library");
            // Only a real boolean true counts: the string "true" or the number 1 gives no access.
            access.libraryAccess = library != own->end() && library->is_boolean() && library->get<bool>();
        }
    }
    return access;
}

} // namespace

// The paths are joined as plain text, so the base address has to come without a slash at its end.
ZoteroOAuthEndpoints ZoteroOAuthEndpoints::fromSettings(const platform::DeploymentSettings &settings)
{
    return ZoteroOAuthEndpoints{
        QUrl(settings.zoteroOAuthBase + QStringLiteral("/request")),
        QUrl(settings.zoteroOAuthBase + QStringLiteral("/authorize")),
        QUrl(settings.zoteroOAuthBase + QStringLiteral("/access")),
    };
}

// Apart from the settings, which are copied, and the receiver, the arguments are kept as pointers.
// They must outlive this object and any sign-in still running on it, as the coroutines use them
// again after each wait.
ZoteroSignIn::ZoteroSignIn(platform::HttpClient &http, ZoteroRequestGate &apiGate,
                           const platform::DeploymentSettings &settings, storage::PreferencesStore &preferences,
                           storage::NotificationManager &notifications, platform::Sleeper &sleeper,
                           const platform::Clock &clock, UrlOpener &opener, CodePrompt &prompt,
                           CredentialsReceiver receiver)
    : m_http(&http), m_apiGate(&apiGate), m_settings(settings),
      m_endpoints(ZoteroOAuthEndpoints::fromSettings(settings)), m_preferences(&preferences),
      m_notifications(&notifications), m_sleeper(&sleeper), m_clock(&clock), m_opener(&opener), m_prompt(&prompt),
      m_receiver(std::move(receiver))
{
}

// Builds a signer for each call and is the one place that checks for consumer credentials. Since
// postSigned is a coroutine, the StateError thrown here reaches whoever awaits the task.
OAuthSigner ZoteroSignIn::signer() const
{
    if (!m_settings.hasOAuthConsumer())
        throw platform::StateError(QStringLiteral("Zotero sign-in is not configured"));
    return OAuthSigner(OAuthConsumer{m_settings.oauthConsumerKey, m_settings.oauthConsumerSecret}, *m_clock);
}

// Sends one signed POST for both OAuth steps, through the HTTP client itself and not through the
// Web API gate, so a 429 or 503 is not tried again here. The arguments are taken by value because
// the coroutine may outlive the caller's temporaries.
QCoro::Task<HttpResponse> ZoteroSignIn::postSigned(QUrl url, std::optional<OAuthCredentials> token,
                                                   OAuthParameters extra)
{
    const OAuthSigner signing = signer();
    platform::HttpRequest request;
    request.method = QByteArrayLiteral("POST");
    request.url = url;
    // The extra parameters go to the header builder alone and the request gets no body. The method
    // and address signed here must be the ones sent, or the signature does not match.
    request.headers = {
        {QByteArrayLiteral("Authorization"), signing.buildOAuthHeader("POST", url, token, extra).toUtf8()}};
    request.timeout = kRequestTimeout;
    request.redirects = platform::RedirectPolicy::SameOrigin;
    auto sending = m_http->send(std::move(request));
    co_return co_await std::move(sending);
}

QCoro::Task<OAuthResponse> ZoteroSignIn::requestTemporaryCredentials()
{
    OAuthParameters extra{{QStringLiteral("oauth_callback"), QStringLiteral("oob")}};
    std::optional<OAuthCredentials> noToken;
    const HttpResponse response = co_await postSigned(m_endpoints.request, std::move(noToken), std::move(extra));
    // The body of a refusal becomes the exception's text, which authenticateWithZotero shows after
    // "An error occurred: ".
    if (response.status != 200)
        throw platform::StateError(bodyMessage(response));
    const OAuthParameters parameters = parseFormEncoded(response.body);
    const auto confirmed = formValue(parameters, QStringLiteral("oauth_callback_confirmed"));
    // An absent parameter is an empty optional, which equals neither text, so it fails here just
    // like "false" does.
    if (confirmed != QStringLiteral("true") && confirmed != QStringLiteral("1"))
        throw platform::StateError(QStringLiteral("oauth_callback_confirmed must be true"));
    co_return credentialsFrom(response);
}

// There is one pair of preference keys, so starting the sign-in again replaces the earlier request
// token, and a code entered later is exchanged together with the newest one.
QCoro::Task<> ZoteroSignIn::saveRequestToken(OAuthCredentials token)
{
    QString tokenKey = prefs::kOauthToken.key();
    co_await m_preferences->setString(std::move(tokenKey), token.token);
    QString secretKey = prefs::kOauthTokenSecret.key();
    co_await m_preferences->setString(std::move(secretKey), token.secret);
}

QCoro::Task<std::optional<OAuthCredentials>> ZoteroSignIn::loadRequestToken()
{
    QString tokenKey = prefs::kOauthToken.key();
    const std::optional<QString> token = co_await m_preferences->getString(std::move(tokenKey));
    QString secretKey = prefs::kOauthTokenSecret.key();
    const std::optional<QString> secret = co_await m_preferences->getString(std::move(secretKey));
    if (!token || !secret)
        co_return std::nullopt;
    co_return OAuthCredentials{*token, *secret};
}

// The token is percent-encoded so that a character such as & or + cannot change the query: "a+b"
// becomes "a%2Bb". requestZoteroAuthorizationUrl relies on the address already having its question
// mark.
QUrl ZoteroSignIn::zoteroAuthorizeUrl(const QString &token) const
{
    return QUrl(m_endpoints.authorize.toString(QUrl::FullyEncoded) + QStringLiteral("?oauth_token=") +
                oauthPercentEncode(token));
}

QCoro::Task<QUrl> ZoteroSignIn::requestZoteroAuthorizationUrl()
{
    const OAuthResponse answer = co_await requestTemporaryCredentials();
    // The token must be stored before the page is given out, because requestZoteroApiKey reads it
    // back from the preferences when the user returns with the code.
    co_await saveRequestToken(answer.credentials);
    const QUrl page = zoteroAuthorizeUrl(answer.credentials.token);
    // These go on with & because zoteroAuthorizeUrl has already begun the query with oauth_token.
    co_return QUrl(page.toString(QUrl::FullyEncoded) +
                   QStringLiteral("&library_access=1&notes_access=1&all_groups=read"));
}

QCoro::Task<OAuthResponse> ZoteroSignIn::requestTokenCredentials(OAuthCredentials requestToken, QString code)
{
    OAuthParameters extra{{QStringLiteral("oauth_verifier"), code}};
    // This call is signed with the request token as well as the consumer credentials; the first
    // call had no token to sign with.
    std::optional<OAuthCredentials> token = requestToken;
    const HttpResponse response = co_await postSigned(m_endpoints.access, std::move(token), std::move(extra));
    if (response.status != 200)
        throw platform::StateError(bodyMessage(response));
    co_return credentialsFrom(response);
}

QCoro::Task<ZoteroApiCredentials> ZoteroSignIn::requestZoteroApiKey(QString code)
{
    // The token comes from the preferences and not from an argument, so completeZoteroLogin needs
    // nothing but the code to finish.
    const std::optional<OAuthCredentials> requestToken = co_await loadRequestToken();
    if (!requestToken)
        throw platform::AppError(QStringLiteral("No request token found"));
    const OAuthResponse answer = co_await requestTokenCredentials(*requestToken, code);
    // Without a user id the library cannot be addressed: that is no sign-in.
    const QString userId = formValue(answer.parameters, QStringLiteral("userID")).value_or(QString());
    // An absent userID and an empty one end alike, since value_or gives an empty text for the
    // first.
    if (userId.isEmpty())
        throw platform::AppError(QStringLiteral("Zotero did not return a user ID"));
    if (!isValidZoteroId(userId))
        throw platform::AppError(QStringLiteral("Zotero returned a user ID that is not valid"));
    // The token of this second answer is the API key itself; its secret is not passed on, as the
    // Web API request carries just the key.
    co_return ZoteroApiCredentials{answer.credentials.token, userId};
}

QCoro::Task<> ZoteroSignIn::saveZoteroCredentials(QString apiKey, QString userId)
{
    QString keyName = prefs::kZoteroApiKey.key();
    co_await m_preferences->setString(std::move(keyName), apiKey);
    QString userName = prefs::kZoteroUserId.key();
    co_await m_preferences->setString(std::move(userName), userId);
}

// The common end of both ways in. The four preferences are written before the receiver starts, so
// it can already find the new values there. A write that fails leaves by its exception, and then
// neither the receiver nor onSuccess is called.
QCoro::Task<> ZoteroSignIn::finishSignIn(ZoteroApiCredentials credentials, SignInStep step)
{
    QString apiName = prefs::kApi.key();
    co_await m_preferences->setString(std::move(apiName), credentials.apiKey);
    QString userName = prefs::kUserId.key();
    co_await m_preferences->setString(std::move(userName), credentials.userId);
    co_await saveZoteroCredentials(credentials.apiKey, credentials.userId);
    // An empty receiver is allowed, and calling it would throw. The task is spawned and not
    // awaited, so a slow or failing library load does not hold up the sign-in or turn it into a
    // failure.
    if (m_receiver)
        platform::spawn(m_receiver(credentials.apiKey, credentials.userId), nullptr,
                        QStringLiteral("Error in setCredentials: "));
    auto waiting = m_sleeper->sleepFor(kSuccessDelay);
    co_await std::move(waiting);
    // The step may have been closed during the delay. The credentials stay stored in that case;
    // just the callback is left out.
    if (step.isShown())
        step.onSuccess();
}

QCoro::Task<> ZoteroSignIn::completeZoteroLogin(QString code, SignInStep step)
{
    // The failure is carried out of the handler and dealt with below. As it ends here,
    // authenticateWithZotero does not report it a second time under its own prefix.
    std::exception_ptr failure;
    try {
        const ZoteroApiCredentials credentials = co_await requestZoteroApiKey(code);
        auto finishing = finishSignIn(credentials, step);
        co_await std::move(finishing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && step.isShown())
        m_notifications->show(QStringLiteral("Failed to authenticate: ") + platform::printable(failure),
                              NotificationType::error);
}

QUrl ZoteroSignIn::apiKeyPageUrl() const
{
    return QUrl(m_settings.zoteroWebBase + QStringLiteral("/settings/keys/new"));
}

QCoro::Task<ZoteroApiCredentials> ZoteroSignIn::checkApiKey(QString apiKey)
{
    // Registered before the request is built, so the key is known as a secret before anything
    // below can fail or log.
    platform::registerSecret(apiKey);
    platform::HttpRequest request;
    request.method = QByteArrayLiteral("GET");
    request.url = QUrl(m_settings.zoteroApiBase + QStringLiteral("/keys/current"));
    // The key travels in its header only, never in the address.
    request.headers = {
        {QByteArrayLiteral("Zotero-API-Version"), QByteArrayLiteral("3")},
        {QByteArrayLiteral("Zotero-API-Key"), apiKey.toUtf8()},
    };
    request.timeout = m_keyCheckTimeout;
    request.redirects = platform::RedirectPolicy::SameOrigin;
    auto sending = m_apiGate->send(std::move(request));
    const HttpResponse response = co_await std::move(sending);
    // Zotero answers 403 for a key it does not know (or that was deleted).
    if (response.status == 403 || response.status == 401)
        throw ApiKeyRefusal(kRefusedKeyMessage);
    // The gate has already waited and tried again, so a busy status arriving here means that its
    // attempts are used up. This test has to stand before the one for 200, which would otherwise
    // turn it into a plain status error.
    if (isRateLimited(response.status))
        throw ApiKeyRefusal(kBusyMessage);
    if (response.status != 200)
        throw platform::HttpStatusError(response);
    const nlohmann::ordered_json answer = parseUtf8Json(response);
    const KeyAccess access = readKeyAccess(answer);
    // An absent id and a malformed one are treated alike, and the log line leaves the id out.
    if (!access.userId || !isValidZoteroId(*access.userId)) {
        platform::debugLog(QStringLiteral("The key endpoint named no valid user id"));
        throw platform::AppError(QStringLiteral("Zotero did not return a user ID"));
    }
    // Tested after the user id, so a key that lacks both is reported for its missing id.
    if (!access.libraryAccess)
        throw ApiKeyRefusal(kNoLibraryAccessMessage);
    co_return ZoteroApiCredentials{apiKey, *access.userId};
}

QCoro::Task<std::optional<QString>> ZoteroSignIn::connectWithApiKey(QString apiKey, SignInStep step)
{
    // Spaces and line breaks around a pasted key are dropped, and the trimmed text is what gets
    // checked and stored.
    const QString key = apiKey.trimmed();
    if (key.isEmpty())
        co_return kEmptyKeyMessage;
    // Only letters and digits go into the header: no pasted line break or
    // other header text reaches the request.
    for (const QChar c : key) {
        // isLetterOrNumber also accepts letters outside ASCII, so the range test is needed too:
        // "é" is 0xE9, above 0x7F, and is turned away although it is a letter.
        if (c.unicode() > 0x7f || !c.isLetterOrNumber())
            co_return kMalformedKeyMessage;
    }
    // Set after the local checks, so a key turned away by them starts no request and does not make
    // the step flicker to busy and back.
    step.setBusy(true);
    // Stays none on success; each handler below fills it, so a returned text means failure.
    std::optional<QString> message;
    try {
        auto checking = checkApiKey(key);
        const ZoteroApiCredentials credentials = co_await std::move(checking);
        // Awaited inside the try block, so the step stays busy through the success delay and a
        // failed write to the preferences also becomes a message.
        auto finishing = finishSignIn(credentials, step);
        co_await std::move(finishing);
    } catch (const ApiKeyRefusal &refusal) {
        // A refusal already carries the text meant for the user, so it goes back without a prefix.
        message = refusal.message();
    } catch (const platform::HttpTransportError &error) {
        platform::debugLog(QStringLiteral("Error checking the Zotero API key: ") + error.message());
        message = error.kind() == platform::TransportErrorKind::Timeout ? kNoAnswerMessage : kUnreachableMessage;
    } catch (...) {
        const QString text = platform::printable(std::current_exception());
        platform::debugLog(QStringLiteral("Error checking the Zotero API key: ") + text);
        message = QStringLiteral("Failed to authenticate: ") + text;
    }
    // The screen may have gone while the request ran. The message is returned even so, and the
    // caller decides what to do with it.
    if (step.isShown())
        step.setBusy(false);
    co_return message;
}

QCoro::Task<> ZoteroSignIn::authenticateWithZotero(SignInStep step)
{
    step.setBusy(true);
    std::exception_ptr failure;
    try {
        const QUrl page = co_await requestZoteroAuthorizationUrl();
        // A browser that cannot be opened is no dead end: the prompt shows
        // the address for the user to open by hand.
        const bool opened = m_opener->canOpen(page) && m_opener->open(page);
        // A browser that did not open is logged and passed to the prompt, but the flow goes on to
        // ask for the code.
        if (!opened)
            platform::debugLog(QStringLiteral("The browser could not be opened on the Zotero authorisation page"));
        auto asking = m_prompt->askForCode(CodeQuestion{page, !opened});
        const std::optional<QString> code = co_await std::move(asking);
        // No code means that the prompt ended without one: the flow stops with no notification and
        // the credentials stay as they were.
        if (code)
            co_await completeZoteroLogin(*code, step);
    } catch (...) {
        failure = std::current_exception();
    }
    // completeZoteroLogin keeps its own failures, so what arrives here comes from the request
    // token, the browser or the prompt.
    if (failure && step.isShown())
        m_notifications->show(QStringLiteral("An error occurred: ") + platform::printable(failure),
                              NotificationType::error);
    // Reached after success, failure and a missing code alike. After a success onSuccess has
    // already run and may have closed the step, so isShown is asked once more.
    if (step.isShown())
        step.setBusy(false);
}

} // namespace folvia::zotero
