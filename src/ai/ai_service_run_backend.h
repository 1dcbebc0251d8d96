// SPDX-License-Identifier: MIT
#pragma once

#include "ai_column_run.h"

namespace folvia::ai {

class AIService;

// The AI service as the AI-column runs and cell actions use it. The service
// must outlive it.
class AIServiceRunBackend final : public AiRunBackend {
public:
    explicit AIServiceRunBackend(AIService &service);

    int storedBatchSize() const override;
    int batchSize() const override;
    void setBatchSize(int size) override;
    QCoro::Task<> initialize() override;
    QCoro::Task<> prepareSimilarity() override;
    QCoro::Task<QString> generateItemResponse(ItemAnswerRequest request) override;
    QCoro::Task<ItemAnswer> answerItem(ItemAnswerRequest request) override;

private:
    AIService *m_service;
};

} // namespace folvia::ai
