// SPDX-License-Identifier: MIT
#include "ai_service.h"

#include "chat_client_claude.h"
#include "chat_client_gemini.h"
#include "chat_client_groq.h"
#include "chat_client_local.h"
#include "chat_request.h"
#include "model_selection.h"

#include <platform/async.h>
#include <platform/debug_log.h>
#include <platform/errors.h>
#include <storage/preference_keys.h>
#include <storage/workspace_paths.h>

#include <QMetaObject>

#include <exception>
#include <limits>

namespace folvia::ai {

using platform::AppError;
using storage::NotificationType;

AIService::AIService(platform::HttpClient &http, const platform::DeploymentSettings &settings,
                     storage::PreferencesStore &preferences, platform::KeyValueStore &keyValues,
                     storage::NotificationManager &notifications, SimilarityService &similarity, Options options,
                     QObject *parent)
    : QObject(parent), m_http(&http), m_preferences(&preferences), m_keyValues(&keyValues),
      m_notifications(&notifications), m_similarity(&similarity), m_queryVectors(similarity)
{
    const auto total = options.cloudChatTotalTimeout;
    m_chatClients.emplace(QString::fromUtf16(kOpenAI),
                          std::make_unique<ChatClientOpenAI>(http, settings.openAiBase, preferences, notifications,
                                                             options.openAiReceiveTimeout, total));
    m_chatClients.emplace(
        QString::fromUtf16(kClaude),
        std::make_unique<ChatClientClaude>(http, settings.anthropicBase, preferences, notifications, total));
    m_chatClients.emplace(
        QString::fromUtf16(kGemini),
        std::make_unique<ChatClientGemini>(http, settings.geminiBase, preferences, notifications, total));
    m_chatClients.emplace(QString::fromUtf16(kGroq),
                          std::make_unique<ChatClientGroq>(http, settings.groqBase, preferences, notifications, total));
    m_chatClients.emplace(QString::fromUtf16(kLocal), std::make_unique<ChatClientLocal>(http, preferences));
}

AIService::~AIService() = default;

AIService::AIService(platform::HttpClient &http, const platform::DeploymentSettings &settings,
                     storage::PreferencesStore &preferences, platform::KeyValueStore &keyValues,
                     storage::NotificationManager &notifications, SimilarityService &similarity, QObject *parent)
    : AIService(http, settings, preferences, keyValues, notifications, similarity, Options{}, parent)
{
}

void AIService::startInitialize()
{
    platform::spawn(initialize(), this, QStringLiteral("Errors initializing AIService: "));
}

QCoro::Task<> AIService::initialize()
{
    if (m_initialized)
        co_return;
    try {
        const QString key = storage::prefs::kOpenaiApiKey.key();
        const std::optional<QString> openAiKey = co_await m_preferences->getString(key);
        if (!openAiKey) {
            platform::debugLog(QStringLiteral("AIService: No OpenAI API key found"));
        } else {
            co_await m_similarity->initialize();
            platform::debugLog(QStringLiteral("AIService: Successfully initialized SimilarityService"));
        }
        m_initialized = true;
    } catch (...) {
        platform::debugLog(QStringLiteral("Error in AIService initialization: "), std::current_exception());
        throw;
    }
}

QCoro::Task<QString> AIService::getDefaultModel()
{
    const QString key = storage::prefs::kDefaultModel.key();
    const std::optional<QString> stored = co_await m_preferences->getString(key);
    QString model = stored.value_or(QStringLiteral("gpt-4o"));
    co_return model;
}

QCoro::Task<QString> AIService::getSystemInstructions()
{
    QString instructions = co_await readSystemInstructions(*m_preferences);
    co_return instructions;
}

int AIService::storedBatchSize() const
{
    const QString key = QString::fromLatin1(storage::kAiBatchSizeKey);
    const std::optional<QString> stored = m_keyValues->getString(key);
    if (!stored)
        return kDefaultBatchSize;
    bool ok = false;
    const qint64 size = stored->trimmed().toLongLong(&ok);
    if (!ok || size < std::numeric_limits<int>::min() || size > std::numeric_limits<int>::max())
        throw AppError(QStringLiteral("The stored batch size is not an integer: ") + *stored);
    return static_cast<int>(size);
}

void AIService::setBatchSize(int size)
{
    if (size > 0)
        m_batchSize = size;
}

QCoro::Task<QString> AIService::sendPrompt(QString model, QString prompt, QString provider,
                                           platform::CancellationToken cancellation)
{
    try {
        const std::optional<QString> apiKey = co_await getProviderApiKey(*m_preferences, provider);
        if (!apiKey) {
            m_notifications->show(QStringLiteral("API key not found for ") + provider, NotificationType::error,
                                  kSetupFailureDuration);
            throw AppError(QStringLiteral("API key not found"));
        }
        const auto client = m_chatClients.find(provider);
        if (client == m_chatClients.end()) {
            const QString message = QStringLiteral("Unsupported provider: ") + provider;
            m_notifications->show(message, NotificationType::error, kSetupFailureDuration);
            throw AppError(message);
        }
        auto answering = client->second->call(ChatCall{*apiKey, model, prompt, std::move(cancellation)});
        QString answer = co_await std::move(answering);
        co_return answer;
    } catch (...) {
        platform::debugLog(QStringLiteral("AI Response Error: "), std::current_exception());
        throw;
    }
}

QCoro::Task<Embedding> AIService::embedQueryCached(QString query, platform::CancellationToken cancellation)
{
    return m_queryVectors.embedQueryCached(std::move(query), std::move(cancellation));
}

void AIService::announceSelectedModels(QStringList models)
{
    // Listeners hear of it after the current event, as from a stream.
    QMetaObject::invokeMethod(
        this, [this, models = std::move(models)] { emit selectedModelsAnnounced(models); }, Qt::QueuedConnection);
}

} // namespace folvia::ai
