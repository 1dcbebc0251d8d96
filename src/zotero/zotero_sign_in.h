// SPDX-License-Identifier: MIT
#pragma once

#include <zotero/code_prompt.h>
#include <zotero/oauth_signer.h>
#include <zotero/url_opener.h>
#include <zotero/zotero_request_gate.h>

#include <storage/notification_manager.h>
#include <storage/preferences_store.h>

#include <platform/async.h>
#include <platform/deployment_settings.h>
#include <platform/errors.h>
#include <platform/http_client.h>

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace folvia::zotero {

// The OAuth endpoints on the Zotero web host.
struct ZoteroOAuthEndpoints {
    QUrl request;   // temporary credentials (request token)
    QUrl authorize; // the page the user opens in the browser
    QUrl access;    // token credentials (the API key)

    static ZoteroOAuthEndpoints fromSettings(const platform::DeploymentSettings &settings);
};

// An OAuth answer: the credentials pair and every parameter it held.
struct OAuthResponse {
    OAuthCredentials credentials;
    OAuthParameters parameters;
};

struct ZoteroApiCredentials {
    QString apiKey;
    QString userId;
};

// A pasted key that Zotero refused, or that cannot read the user's library;
// the message is the text for the user.
class ApiKeyRefusal : public platform::AppError {
public:
    using AppError::AppError;
};

// What the sign-in needs of the screen step that runs it. Each hook is
// called on the event loop; isShown is asked after every wait, and the
// other two are called only while it is true.
struct SignInStep {
    std::function<bool()> isShown = [] { return true; };
    std::function<void(bool busy)> setBusy = [](bool) {};
    std::function<void()> onSuccess = [] {};
};

// The two ways in to Zotero. A key the user pasted is checked with the Web
// API's key endpoint, which names its user. The sign-in with OAuth 1.0a
// (HMAC-SHA1) takes a request token, the authorisation page in the browser,
// the verification code from the user, and the exchange for the API key and
// user id. Either way the key and user id are then stored and handed to the
// library state alike. The consumer credentials come from the deployment
// settings only; without them every signed call fails with the state error
// "Zotero sign-in is not configured".
class ZoteroSignIn {
public:
    // Receives the new credentials; not awaited (its failure is logged).
    using CredentialsReceiver = std::function<QCoro::Task<>(QString apiKey, QString userId)>;

    static constexpr std::chrono::milliseconds kRequestTimeout{30'000};
    static constexpr std::chrono::milliseconds kSuccessDelay{500};

    ZoteroSignIn(platform::HttpClient &http, ZoteroRequestGate &apiGate, const platform::DeploymentSettings &settings,
                 storage::PreferencesStore &preferences, storage::NotificationManager &notifications,
                 platform::Sleeper &sleeper, const platform::Clock &clock, UrlOpener &opener, CodePrompt &prompt,
                 CredentialsReceiver receiver);
    ZoteroSignIn(const ZoteroSignIn &) = delete;
    ZoteroSignIn &operator=(const ZoteroSignIn &) = delete;

    // Whether the OAuth sign-in can be offered: the deployment settings hold
    // the consumer credentials.
    bool canSignInWithOAuth() const { return m_settings.hasOAuthConsumer(); }
    // Where Zotero issues API keys to a signed-in user.
    QUrl apiKeyPageUrl() const;

    // The pasted key's way in: the key is checked with GET /keys/current on
    // the API host (through the one gate of every Web API request); an
    // accepted key with access to the user's library is stored and handed on
    // as after the OAuth sign-in, and onSuccess follows 500 ms later. Gives
    // none then, and otherwise the text that tells the user what went wrong;
    // nothing is stored on a failure. Never fails towards its caller.
    QCoro::Task<std::optional<QString>> connectWithApiKey(QString apiKey, SignInStep step);
    // The key endpoint's answer: the key and the user id it belongs to.
    // Throws ApiKeyRefusal with the user's text for a key that Zotero
    // refuses or that cannot read the library (and while Zotero stays busy
    // after the gate's retries), and the HTTP client's failure when no
    // answer came.
    QCoro::Task<ZoteroApiCredentials> checkApiKey(QString apiKey);
    void setKeyCheckTimeout(std::chrono::milliseconds timeout) { m_keyCheckTimeout = timeout; }

    // The texts of the pasted key's failures.
    static inline const QString kEmptyKeyMessage = QStringLiteral("Paste your Zotero API key first.");
    static inline const QString kMalformedKeyMessage =
        QStringLiteral("This is not a Zotero API key: a key has only letters and digits.");
    static inline const QString kRefusedKeyMessage =
        QStringLiteral("Zotero did not accept this API key. Check that you copied all of it and that it has not been "
                       "deleted.");
    static inline const QString kNoLibraryAccessMessage =
        QStringLiteral("This API key cannot read your Zotero library. Create a key with \"Allow library access\" "
                       "ticked.");
    static inline const QString kNoAnswerMessage =
        QStringLiteral("Zotero did not answer in time. Check your connection and try again.");
    static inline const QString kBusyMessage = QStringLiteral("Zotero is busy at the moment. Try again in a minute.");
    static inline const QString kUnreachableMessage =
        QStringLiteral("Zotero could not be reached. Check your connection and try again.");

    // The step's button action: the whole flow. The code prompt is shown
    // with the authorisation page's address, also when the browser could not
    // be opened. Shows "An error occurred: " + the failure while the step is
    // shown; clears the busy flag at the end.
    QCoro::Task<> authenticateWithZotero(SignInStep step);

    // Exchanges the code, stores the credentials, hands them on, waits 500 ms
    // and calls onSuccess. Shows "Failed to authenticate: " + the failure
    // while the step is shown; never fails towards its caller.
    QCoro::Task<> completeZoteroLogin(QString code, SignInStep step);

    // Requests and stores a new request token; gives the authorisation page
    // with read access to the library, its notes and all groups.
    QCoro::Task<QUrl> requestZoteroAuthorizationUrl();
    // The signed request-token call (oauth_callback "oob").
    QCoro::Task<OAuthResponse> requestTemporaryCredentials();
    QCoro::Task<> saveRequestToken(OAuthCredentials token);
    // None unless both parts are stored.
    QCoro::Task<std::optional<OAuthCredentials>> loadRequestToken();
    // The authorize endpoint followed by "?oauth_token=" and the encoded token.
    QUrl zoteroAuthorizeUrl(const QString &token) const;

    // The stored request token and the code exchanged for the API key and
    // user id. An answer without a valid user id is a failure.
    QCoro::Task<ZoteroApiCredentials> requestZoteroApiKey(QString code);
    // The signed access-token call (oauth_verifier = the code).
    QCoro::Task<OAuthResponse> requestTokenCredentials(OAuthCredentials requestToken, QString code);
    // The copies zotero_api_key and zotero_user_id.
    QCoro::Task<> saveZoteroCredentials(QString apiKey, QString userId);

    const ZoteroOAuthEndpoints &endpoints() const { return m_endpoints; }

private:
    OAuthSigner signer() const;
    // Stores the credentials, hands them on, waits and calls onSuccess.
    QCoro::Task<> finishSignIn(ZoteroApiCredentials credentials, SignInStep step);
    QCoro::Task<platform::HttpResponse> postSigned(QUrl url, std::optional<OAuthCredentials> token,
                                                   OAuthParameters extra);

    platform::HttpClient *m_http;
    ZoteroRequestGate *m_apiGate;
    platform::DeploymentSettings m_settings;
    ZoteroOAuthEndpoints m_endpoints;
    storage::PreferencesStore *m_preferences;
    storage::NotificationManager *m_notifications;
    platform::Sleeper *m_sleeper;
    const platform::Clock *m_clock;
    UrlOpener *m_opener;
    CodePrompt *m_prompt;
    CredentialsReceiver m_receiver;
    std::chrono::milliseconds m_keyCheckTimeout = kRequestTimeout;
};

} // namespace folvia::zotero
