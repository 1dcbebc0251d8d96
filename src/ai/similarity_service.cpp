// SPDX-License-Identifier: MIT
#include "similarity_service.h"

#include <platform/debug_log.h>
#include <platform/errors.h>
#include <platform/http_errors.h>
#include <storage/preference_keys.h>

#include <exception>

namespace folvia::ai {

using storage::NotificationType;

namespace {

// The error code of a failed key test: the answer's status, "null" when no
// answer came, "Unknown" when the failure was not the HTTP client's.
QString errorCodeOf(const std::exception_ptr &error)
{
    // Rethrowing lets the catch clauses choose by the exception's real type: an HttpStatusError
    // with status 401 gives "401". The pointer must not be null; initialize() calls this only once
    // it has caught a failure.
    try {
        std::rethrow_exception(error);
    } catch (const platform::HttpStatusError &status) {
        return QString::number(status.status());
    } catch (const platform::HttpTransportError &) {
        return QStringLiteral("null");
    } catch (...) {
        return QStringLiteral("Unknown");
    }
}

} // namespace

// Only the addresses of the preferences and notifications are kept, so both objects must outlive
// the service.
SimilarityService::SimilarityService(platform::HttpClient &http, const platform::DeploymentSettings &settings,
                                     storage::PreferencesStore &preferences,
                                     storage::NotificationManager &notifications,
                                     std::optional<std::chrono::milliseconds> requestTimeout)
    : m_client(http, settings, requestTimeout), m_preferences(&preferences), m_notifications(&notifications)
{
}

QCoro::Task<SimilarityService::Configuration> SimilarityService::readConfiguration()
{
    Configuration configuration;
    const QString providerKey = storage::prefs::kEmbeddingProvider.key();
    const QString apiKeyKey = storage::prefs::kEmbeddingApiKey.key();
    const QString modelKey = storage::prefs::kEmbeddingModel.key();
    // An absent preference counts as the empty text.
    const std::optional<QString> provider = co_await m_preferences->getString(providerKey);
    const std::optional<QString> apiKey = co_await m_preferences->getString(apiKeyKey);
    const std::optional<QString> model = co_await m_preferences->getString(modelKey);
    configuration.provider = provider.value_or(QString());
    configuration.apiKey = apiKey.value_or(QString());
    configuration.model = model.value_or(QString());
    co_return configuration;
}

QCoro::Task<Embeddings> SimilarityService::getEmbeddings(QStringList texts, platform::CancellationToken cancellation)
{
    // A failed key test does not end the call, because ensureReady() then returns normally and the
    // request is still tried. One call can therefore show the test's notifications and the
    // embedding error as well.
    auto readying = ensureReady(cancellation);
    co_await std::move(readying);
    std::exception_ptr failure;
    try {
        // Reading inside the try makes a failed preference read end like a failed request: a
        // notification and no vectors.
        const Configuration configuration = co_await readConfiguration();
        auto embedding =
            m_client.embedTexts(configuration.apiKey, configuration.model, configuration.provider, texts, cancellation);
        Embeddings vectors = co_await std::move(embedding);
        co_return vectors;
    } catch (...) {
        failure = std::current_exception();
    }
    // The token decides, not the type of the exception: any failure counts as a cancellation once
    // the token is cancelled. Vectors that arrived in spite of it have already been returned
    // above.
    if (cancellation.isCancelled()) {
        platform::debugLog(QStringLiteral("Embeddings batch cancelled: "), failure);
        std::rethrow_exception(failure);
    }
    m_notifications->show(QStringLiteral("Error getting text embeddings: ") + platform::printable(failure),
                          NotificationType::error);
    platform::debugLog(QStringLiteral("Error getting embeddings batch: "), failure);
    co_return Embeddings{};
}

QCoro::Task<Embedding> SimilarityService::embedQuery(QString text, platform::CancellationToken cancellation)
{
    // getEmbeddings() makes this check again, which returns at once if the test succeeded here.
    auto readying = ensureReady(cancellation);
    co_await std::move(readying);
    const QStringList texts{text};
    auto embedding = getEmbeddings(texts, cancellation);
    Embeddings vectors = co_await std::move(embedding);
    // getEmbeddings() reports a failure as an empty list, so this check must come before front()
    // is used.
    if (vectors.empty())
        throw platform::StateError(QStringLiteral("No element"));
    co_return std::move(vectors.front());
}

QCoro::Task<> SimilarityService::initialize(platform::CancellationToken cancellation)
{
    // One test at a time: a call while one is in flight takes its outcome,
    // shown once, unless that one was cut short by its own caller's token.
    while (m_testing && !m_initialized) {
        // The state is checked anew after each wait. If B and C wait for A's test and A is
        // cancelled, B may start its own test, and C then finds that one in flight and waits
        // again. A test that failed without being cancelled is not repeated by its waiters.
        auto waiting = m_testing->wait();
        co_await std::move(waiting);
        if (!m_lastTestCancelled || cancellation.isCancelled())
            co_return;
    }
    if (m_initialized)
        co_return;
    // Nothing suspends between the loop's last check and this line, so on the one event loop
    // thread two calls cannot both start a test.
    m_testing.emplace();
    std::exception_ptr failure;
    try {
        const Configuration configuration = co_await readConfiguration();
        auto testing = m_client.testEmbeddingApiKey(configuration.apiKey, configuration.model, configuration.provider,
                                                    cancellation);
        co_await std::move(testing);
        m_initialized = true;
    } catch (...) {
        failure = std::current_exception();
    }
    // Set before the waiters are woken, since they read it to choose between taking this outcome
    // and testing again. A test that succeeded is not counted as cancelled, even if its token was.
    m_lastTestCancelled = failure && cancellation.isCancelled();
    // The completer is moved out and the member cleared before complete() runs, so a woken waiter
    // sees no test in flight and can put its own there.
    platform::Completer<> finished = std::move(*m_testing);
    m_testing.reset();
    if (m_lastTestCancelled)
        platform::debugLog(QStringLiteral("Embedding key test cancelled: "), failure);
    else if (failure)
        m_notifications->show(QStringLiteral("Authentication error: ") + platform::printable(failure),
                              NotificationType::error, storage::NotificationManager::defaultDuration,
                              errorCodeOf(failure));
    // Reached after success, failure and cancellation alike, as the catch above takes every
    // exception; otherwise the waiters would stay suspended.
    finished.complete();
}

QCoro::Task<> SimilarityService::ensureReady(platform::CancellationToken cancellation)
{
    if (m_initialized)
        co_return;
    auto initializing = initialize(cancellation);
    co_await std::move(initializing);
    // initialize() returns normally whether or not the test passed, so the flag is what tells the
    // outcome. Calls that shared one failed test each get here and each add their own
    // notification.
    if (m_initialized || cancellation.isCancelled())
        co_return;
    m_notifications->show(QStringLiteral("OpenAI Error. Make sure you have a working API key."),
                          NotificationType::error);
}

QCoro::Task<Embeddings> SimilarityService::embedTexts(QString apiKey, QString model, QString provider,
                                                      QStringList texts)
{
    // Uses only the values passed in, with no key test or preference read before it, and adds no
    // notification or catch of its own.
    return m_client.embedTexts(std::move(apiKey), std::move(model), std::move(provider), std::move(texts));
}

QCoro::Task<> SimilarityService::testEmbeddingApiKey(QString apiKey, QString model, QString provider,
                                                     platform::CancellationToken cancellation)
{
    // Success here leaves m_initialized alone, so the stored settings still get their own test on
    // the next call that needs them.
    return m_client.testEmbeddingApiKey(std::move(apiKey), std::move(model), std::move(provider),
                                        std::move(cancellation));
}

} // namespace folvia::ai
