// SPDX-License-Identifier: MIT
#include "zotero_client_env.h"

#include <zotero/oauth_signer.h>
#include <zotero/zotero_sign_in.h>

#include <platform/errors.h>

#include <gtest/gtest.h>

#include <functional>

using namespace folvia;
using namespace folvia::zotero;
using namespace std::chrono_literals;
using folvia::test::FakeResponse;
using folvia::test::FakeZoteroServer;
using folvia::test::zotero_client::MarkingProtector;
using folvia::test::zotero_client::ZoteroClientEnv;

namespace {

// The header test below compares against a literal signature that depends on both values: the key
// is among the signed parameters and the secret is part of the HMAC key. Changing either one means
// working out that signature again.
const OAuthConsumer kConsumer{QStringLiteral("0123456789abcdef0123"), QStringLiteral("fedcba9876543210fedc")};

// Plays the user's browser: approves the page at the fake and remembers the
// code it shows.
class BrowserOpener final : public UrlOpener {
public:
    // Keeps only the address of the server, so the server has to outlive the opener.
    explicit BrowserOpener(FakeZoteroServer &server) : m_server(&server) {}
    bool canOpen(const QUrl &) override { return allowed; }
    bool open(const QUrl &url) override
    {
        // The approval happens inside the call, so shownCode is already set when open returns and
        // the prompt that follows can hand it back.
        opened.push_back(url);
        shownCode = m_server->approve(url);
        return true;
    }

    bool allowed = true;
    std::vector<QUrl> opened;
    std::optional<QString> shownCode;

private:
    FakeZoteroServer *m_server;
};

class ScriptedPrompt final : public CodePrompt {
public:
    // Answers without suspending, by calling whatever function the test put in answer. That
    // function must be set, since calling an empty std::function throws.
    QCoro::Task<std::optional<QString>> askForCode(CodeQuestion question) override
    {
        ++asked;
        questions.push_back(question);
        co_return answer();
    }
    // Nothing returned means the user closed the prompt, while an empty text is a submitted code.
    // The tests tell the two apart: the first ends quietly, the second ends in verifier_invalid.
    std::function<std::optional<QString>()> answer;
    int asked = 0;
    std::vector<CodeQuestion> questions;
};

// One sign-in with everything it talks to.
struct SignInHarness {
    SignInHarness()
    {
        // Reads shownCode when the prompt is asked, not now, because the code exists only after
        // the browser page was approved. The lambda holds this, so the harness must stay at the
        // address it was built at.
        prompt.answer = [this] { return opener.shownCode; };
    }

    // Built on first use so a test can change the settings first.
    ZoteroSignIn &signIn()
    {
        // Later calls return the same object, so a second sign-in in one test runs on the state
        // the first one left.
        if (!m_signIn) {
            m_signIn = std::make_unique<ZoteroSignIn>(env.http, env.client.gate(), env.settings, env.preferences,
                                                      env.notifications, env.sleeper, clock, opener, prompt,
                                                      [this](QString apiKey, QString userId) -> QCoro::Task<> {
                                                          // Records each hand-over of credentials instead of
                                                          // acting on it, so a test can check both the values
                                                          // and that it happened once. The co_return below is
                                                          // what makes this lambda a coroutine.
                                                          handedOver.push_back({apiKey, userId});
                                                          co_return;
                                                      });
        }
        return *m_signIn;
    }

    SignInStep step()
    {
        SignInStep hooks;
        // Looks at the flag on every call, which lets a test take the step off the screen halfway
        // through a sign-in.
        hooks.isShown = [this] { return shown; };
        // Keeps the whole history rather than the last value, so that a missing or doubled change
        // shows up: a finished run on a visible step gives {true, false}.
        hooks.setBusy = [this](bool busy) { busyChanges.push_back(busy); };
        hooks.onSuccess = [this] { ++successes; };
        return hooks;
    }

    // Returns nothing because this sign-in reports its failures as notifications, read through
    // messages(). The pasted-key path below returns its message to the caller instead, and nullopt
    // means it worked.
    void authenticate() { test::run(signIn().authenticateWithZotero(step())); }
    std::optional<QString> connect(const QString &key) { return test::run(signIn().connectWithApiKey(key, step())); }

    QStringList messages()
    {
        QStringList all;
        for (const auto &n : env.shown())
            all.append(n.message);
        return all;
    }

    // Counts over everything the fake has recorded since the harness was built. Zero therefore
    // proves that a stage was not reached at all.
    int requestsTo(const QString &path) const
    {
        int count = 0;
        for (const auto &request : env.server.http().requests())
            count += request.path == path ? 1 : 0;
        return count;
    }

    // Declared first because opener takes a reference to its server. The sign-in object also
    // refers to the members declared here, so it comes last and is destroyed before them.
    ZoteroClientEnv env;
    test::ManualClock clock;
    BrowserOpener opener{env.server};
    ScriptedPrompt prompt;
    std::vector<std::pair<QString, QString>> handedOver;
    bool shown = true;
    std::vector<bool> busyChanges;
    int successes = 0;
    // Shared with the fake server when a test injects a hold. A request held by it gets no answer
    // until the test opens the gate.
    std::shared_ptr<test::FakeGate> held = std::make_shared<test::FakeGate>();

private:
    std::unique_ptr<ZoteroSignIn> m_signIn;
};

class ZoteroSignInTest : public ::testing::Test {
protected:
    SignInHarness h;
};

} // namespace

TEST(OAuthSignerTest, MatchesThePublishedPhotosExample)
{
    // Only the oauth_ parameters are listed. The file and size values stand in the address below
    // and have to be picked up from its query, since OAuth 1.0 signs those as well.
    const OAuthParameters parameters{
        {"oauth_consumer_key", "dpx95u4j0o4d8s18"}, {"oauth_token", "nnpp935s01sl7vtp"},
        {"oauth_signature_method", "HMAC-SHA1"},    {"oauth_timestamp", "1191242096"},
        {"oauth_nonce", "kllo9940pd9333jh"},        {"oauth_version", "1.0"},
    };
    const QUrl url("http://photos.example.net/photos?file=vacation.jpg&size=original");
    // The signing key is made from the consumer secret and the token secret together. Leaving out
    // either secret, or the query, gives another signature.
    EXPECT_EQ(signOAuthRequest("GET", url, parameters, "kd94hf93k423kf44",
                               OAuthCredentials{"nnpp935s01sl7vtp", "pfsferu6ol9j7j98"}),
              "tR3+Ty81lMeYAr/Fid0kMTYa/WM=");
}

TEST(OAuthSignerTest, HeaderListsParametersInSendingOrderWithTheSignatureLast)
{
    test::ManualClock clock;
    // Moves the clock off the full second so that the nonce and the timestamp can be told apart:
    // 1700000000123 milliseconds against 1700000000 seconds.
    clock.advance(123ms);
    OAuthSigner signer(kConsumer, clock);

    // Without token credentials the header has no oauth_token at all, rather than an empty one.
    // The extra parameter follows the fixed ones, and the "=" that ends the Base64 signature is
    // sent as %3D.
    EXPECT_EQ(signer.buildOAuthHeader("POST", QUrl("https://www.zotero.org/oauth/request"), std::nullopt,
                                      {{"oauth_callback", "oob"}}),
              "OAuth oauth_nonce=\"1700000000123\", oauth_signature_method=\"HMAC-SHA1\", "
              "oauth_timestamp=\"1700000000\", oauth_consumer_key=\"0123456789abcdef0123\", "
              "oauth_version=\"1.0\", oauth_callback=\"oob\", oauth_signature=\"wAqyOhrnCd1etepxeqqltklrZmM%3D\"");

    // Spaces and "+" are percent-encoded, in the header and in the signed text.
    const QString access =
        signer.buildOAuthHeader("POST", QUrl("https://www.zotero.org/oauth/access"),
                                OAuthCredentials{"req token+1", "sec/ret"}, {{"oauth_verifier", "a b+c"}});
    // With credentials the token goes between the version and the extra parameters. A space
    // becomes %20, not "+", and a real "+" becomes %2B. The signature can be a literal because the
    // clock has not moved, so nonce and timestamp are known.
    EXPECT_TRUE(access.contains("oauth_version=\"1.0\", oauth_token=\"req%20token%2B1\", oauth_verifier=\"a%20b%2Bc\", "
                                "oauth_signature=\"Q4GqxCBsI1KdUIRXxyWHF73AAN8%3D\""))
        << access.toStdString();

    // Within one millisecond the nonce repeats; the timestamp is in seconds.
    EXPECT_EQ(signer.buildOAuthHeader("POST", QUrl("https://a.example/x"), std::nullopt, {}),
              signer.buildOAuthHeader("POST", QUrl("https://a.example/x"), std::nullopt, {}));
    // 123 ms plus 999 ms is 1122 ms, which crosses into the next second: the nonce ends in 1122
    // and the timestamp goes up by one.
    clock.advance(999ms);
    EXPECT_TRUE(signer.buildOAuthHeader("POST", QUrl("https://a.example/x"), std::nullopt, {})
                    .contains("oauth_nonce=\"1700000001122\", oauth_signature_method=\"HMAC-SHA1\", "
                              "oauth_timestamp=\"1700000001\""));
}

TEST(OAuthSignerTest, ReadsFormEncodedAnswers)
{
    // Values are percent-decoded and "+" becomes a space. A name without "=" counts as present
    // with an empty value, the empty piece between two "&" gives no entry, and the order of the
    // answer is kept.
    EXPECT_EQ(parseFormEncoded("oauth_token=a%2Fb&oauth_token_secret=c+d&userID=12&flag&&x="),
              (OAuthParameters{
                  {"oauth_token", "a/b"}, {"oauth_token_secret", "c d"}, {"userID", "12"}, {"flag", ""}, {"x", ""}}));
    // With a repeated name the first value wins.
    EXPECT_EQ(formValue(parseFormEncoded("a=1&a=2"), "a"), "1");
    // A missing name gives nullopt, which keeps it apart from a name that was sent with an empty
    // value.
    EXPECT_EQ(formValue(parseFormEncoded("a=1"), "b"), std::nullopt);
}

TEST_F(ZoteroSignInTest, SignsInAgainstZotero)
{
    h.authenticate();

    EXPECT_TRUE(h.messages().isEmpty());
    EXPECT_EQ(h.env.server.rejectedSignatures(), 0);
    // An ASSERT, because the next check reads the first element.
    ASSERT_EQ(h.opener.opened.size(), 1u);
    EXPECT_EQ(h.opener.opened[0].toString(), h.env.server.baseUrl().toString() +
                                                 "/oauth/authorize?oauth_token=" + h.env.server.lastRequestToken() +
                                                 "&library_access=1&notes_access=1&all_groups=read");
    const QString key = QString::fromLatin1(FakeZoteroServer::kApiKey);
    const QString user = QString::fromLatin1(FakeZoteroServer::kUserId);
    // The key and the user ID are each stored under two names, and both names have to agree.
    EXPECT_EQ(h.env.preference("api"), key);
    EXPECT_EQ(h.env.preference("userId"), user);
    EXPECT_EQ(h.env.preference("zotero_api_key"), key);
    EXPECT_EQ(h.env.preference("zotero_user_id"), user);
    // The request token and its secret are still in the preferences after the sign-in has
    // finished.
    EXPECT_EQ(h.env.preference("oauth_token"), h.env.server.lastRequestToken());
    // The slash and the plus have to arrive as they are. Storing the form-encoded text, or
    // decoding it twice, would change them.
    EXPECT_EQ(h.env.preference("oauth_token_secret"), "reqsecret/1+x");
    EXPECT_EQ(h.handedOver, (std::vector<std::pair<QString, QString>>{{key, user}}));
    // A successful sign-in asks for one pause of half a second. The pasted-key sign-in below is
    // held to the same wait.
    EXPECT_EQ(h.env.sleeper.waits, (std::vector<std::chrono::milliseconds>{500ms}));
    EXPECT_EQ(h.successes, 1);
    EXPECT_EQ(h.busyChanges, (std::vector<bool>{true, false}));
    // The prompt is given the page the browser was opened on.
    ASSERT_EQ(h.prompt.questions.size(), 1u);
    EXPECT_EQ(h.prompt.questions[0].authorizationPage, h.opener.opened[0]);
    EXPECT_FALSE(h.prompt.questions[0].browserFailed);

    // The first request is the one for the request token. Its OAuth parameters travel in the
    // header, so the body stays empty.
    const auto request = h.env.server.http().requests().front();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/oauth/request");
    EXPECT_TRUE(request.body.isEmpty());

    // A second sign-in asks for a new request token and stores it over the first.
    const QString first = h.env.server.lastRequestToken();
    // Runs on the same harness, so the success count goes on from one to two. The first token had
    // to be read before this call, because the fake replaces it.
    h.authenticate();
    EXPECT_NE(h.env.server.lastRequestToken(), first);
    EXPECT_EQ(h.env.preference("oauth_token"), h.env.server.lastRequestToken());
    EXPECT_EQ(h.successes, 2);
}

TEST_F(ZoteroSignInTest, FailuresAreShownWithTheirPrefixAndStoreNoCredentials)
{
    struct Case {
        const char *name;
        // Changes one thing in a harness of its own before the sign-in is built. Settings and
        // server faults therefore apply from the first request on.
        std::function<void(SignInHarness &)> script;
        QString message;
    };
    // The prefix tells how far the sign-in got. Failures up to the request token begin with "An
    // error occurred", and those after the code was entered begin with "Failed to authenticate".
    // Where Zotero refuses, the text of its answer becomes the message.
    const std::vector<Case> cases{
        {"not configured", [](SignInHarness &s) { s.env.settings.oauthConsumerSecret.clear(); },
         "An error occurred: Bad state: Zotero sign-in is not configured"},
        {"wrong consumer secret",
         [](SignInHarness &s) { s.env.settings.oauthConsumerSecret = QStringLiteral("0000000000aaaaaaaaaa"); },
         "An error occurred: Bad state: oauth_problem=signature_invalid"},
        {"request refused",
         [](SignInHarness &s) {
             s.env.server.injectFault(FakeZoteroServer::pathIs("/oauth/request"), FakeResponse::text(500, "oops"));
         },
         "An error occurred: Bad state: oops"},
        {"callback not confirmed", [](SignInHarness &s) { s.env.server.setCallbackConfirmed("false"); },
         "An error occurred: Bad state: oauth_callback_confirmed must be true"},
        {"empty code", [](SignInHarness &s) { s.prompt.answer = [] { return QString(); }; },
         "Failed to authenticate: Bad state: oauth_problem=verifier_invalid"},
        {"no user id", [](SignInHarness &s) { s.env.server.setOmitUserId(true); },
         "Failed to authenticate: Exception: Zotero did not return a user ID"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh harness for each case, since stored preferences, messages and busy changes would
        // otherwise carry over into the next one.
        SignInHarness s;
        c.script(s);
        s.authenticate();
        EXPECT_EQ(s.messages(), QStringList{c.message});
        // Only the API key is looked up. The last two cases fail after a request token was
        // obtained, so this test makes no claim about the oauth_token preferences.
        EXPECT_EQ(s.env.preference("api"), std::nullopt);
        EXPECT_EQ(s.env.preference("zotero_api_key"), std::nullopt);
        EXPECT_TRUE(s.handedOver.empty());
        EXPECT_EQ(s.successes, 0);
        // Busy is switched off after a failure too, even when nothing was sent because the sign-in
        // is not configured.
        EXPECT_EQ(s.busyChanges, (std::vector<bool>{true, false}));
    }
}

TEST_F(ZoteroSignInTest, RejectsATamperedSignature)
{
    // Right consumer key, wrong secret: only a server that recomputes the
    // signature notices.
    h.env.settings.oauthConsumerSecret = QStringLiteral("0000000000aaaaaaaaaa");
    h.authenticate();
    // One refusal means that the sign-in stopped at the first call and did not try again. The page
    // is not opened, because there is no token to put in its address.
    EXPECT_EQ(h.env.server.rejectedSignatures(), 1);
    EXPECT_TRUE(h.opener.opened.empty());
}

TEST_F(ZoteroSignInTest, CompletingWithoutARequestTokenFails)
{
    // Starts directly at the second half on a new harness, where no earlier step has obtained a
    // request token.
    test::run(h.signIn().completeZoteroLogin(QStringLiteral("code"), h.step()));
    EXPECT_EQ(h.messages(), QStringList{"Failed to authenticate: Exception: No request token found"});
    // The missing token is noticed before anything is sent.
    EXPECT_EQ(h.requestsTo("/oauth/access"), 0);
}

TEST_F(ZoteroSignInTest, StopsQuietlyWhenThereIsNothingToDo)
{
    struct Case {
        const char *name;
        std::function<void(SignInHarness &)> script;
        int prompts;
    };
    // Both cases end the same way at the prompt. With no browser the page is not approved,
    // shownCode stays empty and the default answer returns nullopt, just as a closed prompt does.
    const std::vector<Case> cases{
        // The address is still shown for the user to open by hand.
        {"no browser", [](SignInHarness &s) { s.opener.allowed = false; }, 1},
        {"prompt closed", [](SignInHarness &s) { s.prompt.answer = [] { return std::optional<QString>(); }; }, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SignInHarness s;
        c.script(s);
        s.authenticate();
        EXPECT_TRUE(s.messages().isEmpty());
        EXPECT_EQ(s.prompt.asked, c.prompts);
        // Without a code the request token is not exchanged.
        EXPECT_EQ(s.requestsTo("/oauth/access"), 0);
        // The prompt has to know whether the browser opened: browserFailed is true in the first
        // case and false in the second.
        for (const CodeQuestion &question : s.prompt.questions)
            EXPECT_EQ(question.browserFailed, !s.opener.allowed);
        EXPECT_EQ(s.busyChanges, (std::vector<bool>{true, false}));
    }
}

TEST_F(ZoteroSignInTest, ALeftStepIsNotTouched)
{
    // The prompt is the point where the sign-in waits for the user, so the flag changes after busy
    // was set and before the result comes in.
    h.prompt.answer = [this]() -> std::optional<QString> {
        h.shown = false; // the user navigated away while the browser was open
        return h.opener.shownCode;
    };
    h.authenticate();
    EXPECT_EQ(h.successes, 0);
    // There is no closing false, because a step that is gone must not be called again, not even to
    // end its busy state.
    EXPECT_EQ(h.busyChanges, (std::vector<bool>{true}));
    EXPECT_TRUE(h.messages().isEmpty());
    // The sign-in itself still completed.
    EXPECT_EQ(h.env.preference("api"), QString::fromLatin1(FakeZoteroServer::kApiKey));
    EXPECT_EQ(h.handedOver.size(), 1u);

    // The same rule for a failure: the missing user ID would normally give a message, but with the
    // step hidden from the start nothing is shown.
    SignInHarness failing;
    failing.shown = false;
    failing.env.server.setOmitUserId(true);
    failing.authenticate();
    EXPECT_TRUE(failing.messages().isEmpty());
}

TEST_F(ZoteroSignInTest, APastedKeySignsInAsTheOAuthSignInDoes)
{
    const QString key = QString::fromLatin1(FakeZoteroServer::kApiKey);
    const QString user = QString::fromLatin1(FakeZoteroServer::kUserId);
    // Copied with the white space around it.
    EXPECT_EQ(h.connect(QStringLiteral("  ") + key + QStringLiteral("\n")), std::nullopt);

    // The same four preferences as after the OAuth sign-in, holding the key without the white
    // space that was pasted with it.
    EXPECT_EQ(h.env.preference("api"), key);
    EXPECT_EQ(h.env.preference("userId"), user);
    EXPECT_EQ(h.env.preference("zotero_api_key"), key);
    EXPECT_EQ(h.env.preference("zotero_user_id"), user);
    EXPECT_EQ(h.handedOver, (std::vector<std::pair<QString, QString>>{{key, user}}));
    EXPECT_EQ(h.env.sleeper.waits, (std::vector<std::chrono::milliseconds>{500ms}));
    EXPECT_EQ(h.successes, 1);
    EXPECT_EQ(h.busyChanges, (std::vector<bool>{true, false}));
    EXPECT_TRUE(h.messages().isEmpty());
    // No OAuth call, and the key only in its header.
    ASSERT_EQ(h.env.server.http().requests().size(), 1u);
    const test::RecordedRequest request = h.env.server.http().requests().front();
    EXPECT_EQ(request.method, "GET");
    // Compares the whole target, so a key added as a query parameter would fail here.
    EXPECT_EQ(request.target, "/keys/current");
    EXPECT_EQ(request.header("Zotero-API-Key"), key.toUtf8());
    EXPECT_EQ(request.header("Zotero-API-Version"), QByteArray("3"));
    EXPECT_EQ(request.header("Authorization"), std::nullopt);
}

TEST_F(ZoteroSignInTest, APastedKeyThatDoesNotWorkSaysWhyAndStoresNothing)
{
    struct Case {
        const char *name;
        QString key;
        std::function<void(SignInHarness &)> script;
        QString message;
        // Expected number of key checks. Zero means that the text is turned down before anything
        // is sent, and -1 means that the number is not checked.
        int requests;
    };
    // The "not a key" case puts a line break and a header line behind this valid key. Such a text
    // has to be turned down before it reaches a request header, hence its zero requests.
    const QString key = QString::fromLatin1(FakeZoteroServer::kApiKey);
    const auto keyPath = FakeZoteroServer::pathIs("/keys/current");
    const std::vector<Case> cases{
        {"empty", QStringLiteral("   "), [](SignInHarness &) {}, ZoteroSignIn::kEmptyKeyMessage, 0},
        {"not a key", key + QStringLiteral("\r\nX-Other: 1"), [](SignInHarness &) {},
         ZoteroSignIn::kMalformedKeyMessage, 0},
        {"refused", QStringLiteral("WrongKey0123456789abcdef"), [](SignInHarness &) {},
         ZoteroSignIn::kRefusedKeyMessage, 1},
        {"no library access", key, [](SignInHarness &s) { s.env.server.setKeyLibraryAccess(false); },
         ZoteroSignIn::kNoLibraryAccessMessage, 1},
        {"no answer", key,
         [](SignInHarness &s) {
             // The held request gets no answer, so this timeout is what ends the check. It is set
             // on the sign-in object itself, which is built here on first use.
             s.signIn().setKeyCheckTimeout(200ms);
             s.env.server.injectHold(FakeZoteroServer::pathIs("/keys/current"), s.held);
         },
         ZoteroSignIn::kNoAnswerMessage, 1},
        {"nobody there", key,
         // Every try dropped (the HTTP stack tries a dropped GET once more itself).
         [keyPath](SignInHarness &s) { s.env.server.injectFault(keyPath, FakeResponse::dropped(), -1); },
         ZoteroSignIn::kUnreachableMessage, -1},
        // The gate waits out a busy answer and tries twice more.
        {"busy", key,
         [keyPath](SignInHarness &s) { s.env.server.injectFault(keyPath, FakeResponse::text(429, "slow down"), 3); },
         ZoteroSignIn::kBusyMessage, 3},
        {"no user id", key,
         [keyPath](SignInHarness &s) {
             // The answer does carry a userID, but one that is not a number. It is treated like a
             // missing ID and not stored.
             s.env.server.injectFault(keyPath, FakeResponse::json(200, {{"key", "k"}, {"userID", "me"}}));
         },
         QStringLiteral("Failed to authenticate: Exception: Zotero did not return a user ID"), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SignInHarness s;
        c.script(s);
        EXPECT_EQ(s.connect(c.key), c.message);
        // Lets go of the request that the "no answer" case left waiting in the fake, before the
        // harness is torn down. In the other cases nothing waits at this gate.
        s.held->open();
        // Skipped for dropped connections, where the HTTP stack sends requests again on its own.
        if (c.requests >= 0) {
            EXPECT_EQ(s.requestsTo("/keys/current"), c.requests);
        }
        EXPECT_EQ(s.env.preference("api"), std::nullopt);
        EXPECT_EQ(s.env.preference("userId"), std::nullopt);
        EXPECT_TRUE(s.handedOver.empty());
        // A key turned down before any request leaves the busy state alone. In every other case,
        // the unchecked -1 included, busy goes on and off once.
        EXPECT_EQ(s.successes, 0);
        // The step is left as it was: shown again, not busy.
        EXPECT_EQ(s.busyChanges, c.requests != 0 ? (std::vector<bool>{true, false}) : std::vector<bool>{});
        // The message was already returned to the caller, so a notification would tell the user
        // twice.
        EXPECT_TRUE(s.messages().isEmpty());
    }
}

TEST_F(ZoteroSignInTest, APastedKeyIsCheckedAfterABusyAnswer)
{
    h.env.server.injectFault(FakeZoteroServer::pathIs("/keys/current"),
                             FakeResponse::text(429, "slow down").withHeader("Retry-After", "2"));
    EXPECT_EQ(h.connect(QString::fromLatin1(FakeZoteroServer::kApiKey)), std::nullopt);
    EXPECT_EQ(h.requestsTo("/keys/current"), 2);
    // The first wait is the two seconds from Retry-After, before the second request. The other is
    // the pause that every successful sign-in makes.
    EXPECT_EQ(h.env.sleeper.waits, (std::vector<std::chrono::milliseconds>{2000ms, 500ms}));
    EXPECT_EQ(h.successes, 1);
}
