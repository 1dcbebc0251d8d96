// SPDX-License-Identifier: MIT
#pragma once

namespace folvia::platform {
class DeploymentSettings;
class HttpClient;
class KeyValueStore;
} // namespace folvia::platform

namespace folvia::storage {
class ErrorLog;
class IndexDatabase;
class NotificationManager;
class PreferencesStore;
class VectorStore;
class WorkspaceLock;
class WorkspacePaths;
} // namespace folvia::storage

namespace folvia::zotero {
class UrlOpener;
class ZoteroLibraryState;
class ZoteroSignIn;
} // namespace folvia::zotero

namespace folvia::ai {
class AIService;
class AiColumnRunner;
class AiRunBackend;
class ColumnStore;
class PromptsProvider;
class TableCells;
class WritingCompletion;
} // namespace folvia::ai

namespace folvia::ui {

class SidebarState;
class StartChecks;
class ThemeState;
class WriterWindowToggle;

// The process-wide services and states provided at the root of the
// interface. main creates every member, in dependency order, before the
// first window and keeps them alive until the event loop has ended; screens
// receive the context by reference and never own what it holds.
struct AppContext {
    platform::DeploymentSettings &deployment;
    platform::KeyValueStore &keyValues;
    platform::HttpClient &http;
    storage::WorkspacePaths &paths;
    // Held on the workspace folder in use; a change of folder takes the new one's.
    storage::WorkspaceLock &workspaceLock;
    storage::PreferencesStore &preferences;
    storage::IndexDatabase &index;
    storage::VectorStore &vectors;
    storage::ErrorLog &errorLog;
    storage::NotificationManager &notifications;
    zotero::ZoteroLibraryState &library;
    zotero::ZoteroSignIn &signIn;
    ai::AIService &ai;
    ai::PromptsProvider &prompts;
    ThemeState &theme;
    // The start checks that screens repeat (the no-internet retry, the main
    // window's online check, the upgrade check).
    StartChecks &startChecks;
    // The custom columns of every collection, the cells being filled, the
    // AI-column runs and what they and the cell runs ask of the AI service.
    ai::ColumnStore &columns;
    ai::TableCells &tableCells;
    ai::AiColumnRunner &columnRunner;
    ai::AiRunBackend &runBackend;
    // The writer window's continuations, with the chunks it keeps in memory.
    ai::WritingCompletion &writingCompletion;
    // The library sidebar's width, open state and folder colours, and whether
    // the writer window is shown.
    SidebarState &sidebar;
    WriterWindowToggle &writerToggle;
    // Hands web and mail addresses to the desktop.
    zotero::UrlOpener &urlOpener;
};

} // namespace folvia::ui
