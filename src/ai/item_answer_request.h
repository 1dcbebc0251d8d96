// SPDX-License-Identifier: MIT
#pragma once

#include "custom_column.h"

#include <platform/cancellation.h>

#include <QString>

namespace folvia::ai {

// One item to answer: what the AI service's item answer needs.
struct ItemAnswerRequest {
    // Which of the item's sources go to the model.
    SourceFlags sources;
    QString itemKey;
    QString model;
    QString prompt;
    QString provider;
    // "" for the personal library.
    QString groupId;
    // The prompt carries its own context and is sent as it is.
    bool contextInPrompt = false;
    // Cancelling it aborts the answer's requests in flight.
    platform::CancellationToken cancellation;
};

// The answer about one item. noContent: none of the chosen sources had any
// text, and text is the fixed no-content answer (the user has been told).
struct ItemAnswer {
    QString text;
    bool noContent = false;
};

} // namespace folvia::ai
