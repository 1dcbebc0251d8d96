// SPDX-License-Identifier: MIT
#pragma once

#include <zotero/code_prompt.h>
#include <zotero/oauth_signer.h>
#include <zotero/url_opener.h>

#include <storage/notification_manager.h>
#include <storage/preferences_store.h>

#include <platform/async.h>
#include <platform/deployment_settings.h>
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

// What the sign-in needs of the screen step that runs it. Each hook is
// called on the event loop; isShown is asked after every wait, and the
// other two are called only while it is true.
struct SignInStep {
    std::function<bool()> isShown = [] { return true; };
    std::function<void(bool busy)> setBusy = [](bool) {};
    std::function<void()> onSuccess = [] {};
};

// The Zotero sign-in with OAuth 1.0a (HMAC-SHA1): a request token, the
// authorisation page in the browser, the verification code from the user,
// and the exchange for the API key and user id, which are stored and handed
// to the library state. The consumer credentials come from the deployment
// settings only; without them every signed call fails with the state error
// "Zotero sign-in is not configured".
class ZoteroSignIn {
public:
    // Receives the new credentials; not awaited (its failure is logged).
    using CredentialsReceiver = std::function<QCoro::Task<>(QString apiKey, QString userId)>;

    static constexpr std::chrono::milliseconds kRequestTimeout{30'000};
    static constexpr std::chrono::milliseconds kSuccessDelay{500};

    ZoteroSignIn(platform::HttpClient &http, const platform::DeploymentSettings &settings,
                 storage::PreferencesStore &preferences, storage::NotificationManager &notifications,
                 platform::Sleeper &sleeper, const platform::Clock &clock, UrlOpener &opener, CodePrompt &prompt,
                 CredentialsReceiver receiver);
    ZoteroSignIn(const ZoteroSignIn &) = delete;
    ZoteroSignIn &operator=(const ZoteroSignIn &) = delete;

    // The step's button action: the whole flow. Shows "An error occurred: "
    // + the failure while the step is shown; clears the busy flag at the end.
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
    QCoro::Task<platform::HttpResponse> postSigned(QUrl url, std::optional<OAuthCredentials> token,
                                                   OAuthParameters extra);

    platform::HttpClient *m_http;
    platform::DeploymentSettings m_settings;
    ZoteroOAuthEndpoints m_endpoints;
    storage::PreferencesStore *m_preferences;
    storage::NotificationManager *m_notifications;
    platform::Sleeper *m_sleeper;
    const platform::Clock *m_clock;
    UrlOpener *m_opener;
    CodePrompt *m_prompt;
    CredentialsReceiver m_receiver;
};

} // namespace folvia::zotero
