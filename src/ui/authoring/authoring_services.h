// SPDX-License-Identifier: MIT
#pragma once

#include <ui/state/items_page_link.h>

namespace folvia::ai {
class AIService;
class AiColumnRunner;
class AiRunBackend;
class ColumnSet;
class ColumnStore;
class PromptsProvider;
class TableCells;
} // namespace folvia::ai

namespace folvia::storage {
class IndexDatabase;
class NotificationManager;
} // namespace folvia::storage

namespace folvia::zotero {
class ZoteroLibraryState;
}

namespace folvia::ui {

// The AI service's default model, for when the service cannot be asked.
inline constexpr auto kDefaultChatModel = u"gpt-4o";

// The services the authoring screens use.
struct AuthoringServices {
    ai::AIService &ai;
    ai::AiRunBackend &backend;
    ai::PromptsProvider &prompts;
    ai::ColumnStore &columns;
    ai::TableCells &cells;
    ai::AiColumnRunner &runner;
    zotero::ZoteroLibraryState &library;
    storage::IndexDatabase &index;
    storage::NotificationManager &notifications;
};

} // namespace folvia::ui
