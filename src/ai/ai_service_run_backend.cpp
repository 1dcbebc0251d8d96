// SPDX-License-Identifier: MIT
#include "ai_service_run_backend.h"

#include "ai_service.h"

namespace folvia::ai {

AIServiceRunBackend::AIServiceRunBackend(AIService &service) : m_service(&service)
{
}

int AIServiceRunBackend::storedBatchSize() const
{
    return m_service->storedBatchSize();
}

int AIServiceRunBackend::batchSize() const
{
    return m_service->batchSize();
}

void AIServiceRunBackend::setBatchSize(int size)
{
    m_service->setBatchSize(size);
}

QCoro::Task<> AIServiceRunBackend::initialize()
{
    auto starting = m_service->initialize();
    co_await std::move(starting);
}

QCoro::Task<> AIServiceRunBackend::prepareSimilarity()
{
    auto &similarity = m_service->similarityService();
    if (similarity.isInitialized())
        co_return;
    auto starting = similarity.initialize();
    co_await std::move(starting);
}

QCoro::Task<QString> AIServiceRunBackend::generateItemResponse(ItemAnswerRequest request)
{
    auto answering = m_service->generateItemResponse(std::move(request));
    const QString answer = co_await std::move(answering);
    co_return answer;
}

QCoro::Task<ItemAnswer> AIServiceRunBackend::answerItem(ItemAnswerRequest request)
{
    auto answering = m_service->answerItem(std::move(request));
    ItemAnswer answer = co_await std::move(answering);
    co_return answer;
}

} // namespace folvia::ai
