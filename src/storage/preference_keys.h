// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <string_view>

namespace folvia::storage {

// The type tag stored beside every preference value. Readers select by key
// and tag together, so a row written under another tag reads as absent.
enum class PreferenceTag { String, StringList, Boolean, Double, Int };

constexpr std::string_view tagName(PreferenceTag tag)
{
    switch (tag) {
    case PreferenceTag::String:
        return "string";
    case PreferenceTag::StringList:
        return "string_list";
    case PreferenceTag::Boolean:
        return "boolean";
    case PreferenceTag::Double:
        return "double";
    case PreferenceTag::Int:
        return "int";
    }
    return "string";
}

inline QString tagText(PreferenceTag tag)
{
    const std::string_view name = tagName(tag);
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

// One preference: its name (or, for a prefix, the fixed start of a family of
// names), its tag, and whether its value is a credential kept protected at rest.
struct PreferenceKey {
    std::string_view name;
    PreferenceTag tag = PreferenceTag::String;
    bool prefix = false;
    bool credential = false;

    QString key() const { return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())); }
    // The full name of a prefix key: the prefix followed by the variable end.
    QString with(const QString &suffix) const { return key() + suffix; }
    // Whether the full name is this key, or for a prefix one of its family.
    bool matches(QStringView full) const
    {
        const QString own = key();
        return prefix ? full.size() > own.size() && full.startsWith(own) : full == own;
    }
};

namespace prefs {

using enum PreferenceTag;

// Library synchronisation.
inline constexpr PreferenceKey kLibraryVersion{.name = "libraryVersion", .tag = String};
inline constexpr PreferenceKey kGroupLibraryVersion{.name = "libraryVersion_", .tag = String, .prefix = true};
inline constexpr PreferenceKey kTextFullySynced{.name = "textFullySynced", .tag = Boolean};
inline constexpr PreferenceKey kGroupsFullySynced{.name = "groupsFullySynced_", .tag = Boolean, .prefix = true};
inline constexpr PreferenceKey kZoteroUsername{.name = "zotero_username", .tag = String};

// Zotero credentials.
inline constexpr PreferenceKey kApi{.name = "api", .tag = String, .credential = true};
inline constexpr PreferenceKey kUserId{.name = "userId", .tag = String};
inline constexpr PreferenceKey kZoteroApiKey{.name = "zotero_api_key", .tag = String, .credential = true};
inline constexpr PreferenceKey kZoteroUserId{.name = "zotero_user_id", .tag = String};
inline constexpr PreferenceKey kOauthToken{.name = "oauth_token", .tag = String, .credential = true};
inline constexpr PreferenceKey kOauthTokenSecret{.name = "oauth_token_secret", .tag = String, .credential = true};

// Prompts.
inline constexpr PreferenceKey kCustomPrompts{.name = "custom_prompts", .tag = String};
inline constexpr PreferenceKey kCustomPromptsSaved{.name = "custom_prompts_saved", .tag = Boolean};
// The last stored prompt text that could not be read, kept before anything
// replaces it.
inline constexpr PreferenceKey kCustomPromptsUnreadable{.name = "custom_prompts_unreadable", .tag = String};

// Models and providers. A chat provider's key is stored under the provider
// name in lower case followed by "_api_key" (see providerApiKeyName).
inline constexpr PreferenceKey kSelectedModels{.name = "selected_models", .tag = StringList};
inline constexpr PreferenceKey kLocalModels{.name = "local_models", .tag = StringList};
inline constexpr PreferenceKey kSelectedModel{.name = "selected_model", .tag = String};
inline constexpr PreferenceKey kSelectedProvider{.name = "selected_provider", .tag = String};
inline constexpr PreferenceKey kOpenaiApiKey{.name = "openai_api_key", .tag = String, .credential = true};
inline constexpr PreferenceKey kClaudeApiKey{.name = "claude_api_key", .tag = String, .credential = true};
inline constexpr PreferenceKey kGeminiApiKey{.name = "gemini_api_key", .tag = String, .credential = true};
inline constexpr PreferenceKey kGroqApiKey{.name = "groq_api_key", .tag = String, .credential = true};
// The "Local" provider's slot holds the local server's address, not a secret.
inline constexpr PreferenceKey kLocalApiKey{.name = "local_api_key", .tag = String};
inline constexpr PreferenceKey kDefaultModel{.name = "default_model", .tag = String};
inline constexpr PreferenceKey kAiSystemInstructions{.name = "ai_system_instructions", .tag = String};

// Embeddings.
inline constexpr PreferenceKey kEmbeddingProvider{.name = "embedding-provider", .tag = String};
inline constexpr PreferenceKey kEmbeddingModel{.name = "embedding-model", .tag = String};
inline constexpr PreferenceKey kEmbeddingApiKey{.name = "embedding-api-key", .tag = String, .credential = true};
inline constexpr PreferenceKey kGoogleApiKey{.name = "google_api_key", .tag = String, .credential = true};
inline constexpr PreferenceKey kVoyageApiKey{.name = "voyage_api_key", .tag = String, .credential = true};

// Sidebar.
inline constexpr PreferenceKey kFolderColors{.name = "folder_colors", .tag = StringList};

// Items table and item views.
inline constexpr PreferenceKey kViewMode{.name = "viewMode", .tag = String};
inline constexpr PreferenceKey kExpandedRowHeight{.name = "expandedRowHeight", .tag = Double};
// Followed by the collection key, or "default".
inline constexpr PreferenceKey kSortPrefs{.name = "sort_prefs_", .tag = String, .prefix = true};
inline constexpr PreferenceKey kFloatingEditorX{.name = "floating_editor_x", .tag = Double};
inline constexpr PreferenceKey kFloatingEditorY{.name = "floating_editor_y", .tag = Double};

// Authoring windows.
inline constexpr PreferenceKey kEditorWidth{.name = "editor_width", .tag = Double};
inline constexpr PreferenceKey kEditorHeight{.name = "editor_height", .tag = Double};
inline constexpr PreferenceKey kEditorPositionLeft{.name = "editor_position_left", .tag = Double};
inline constexpr PreferenceKey kEditorPositionTop{.name = "editor_position_top", .tag = Double};
inline constexpr PreferenceKey kEditorEditingMode{.name = "editor_editing_mode", .tag = Boolean};
// The floating editor's text size; read when it opens, written by nothing.
inline constexpr PreferenceKey kEditorTextSize{.name = "editor_text_size", .tag = Double};
inline constexpr PreferenceKey kEditorResponseMode{.name = "editor_response_mode", .tag = String};
inline constexpr PreferenceKey kWriterText{.name = "writer_text_", .tag = String, .prefix = true};

// First run: "Get Started" was pressed once, so the wizard is done.
inline constexpr PreferenceKey kWizardFinished{.name = "wizard_finished", .tag = Boolean};

// Settings.
inline constexpr PreferenceKey kLocalApiUrl{.name = "local_api_url", .tag = String};
// 0 system, 1 light, 2 dark.
inline constexpr PreferenceKey kAppThemeMode{.name = "app_theme_mode", .tag = Int};

// Every key above, once.
inline constexpr std::array kAll{
    kLibraryVersion,
    kGroupLibraryVersion,
    kTextFullySynced,
    kGroupsFullySynced,
    kZoteroUsername,
    kApi,
    kUserId,
    kZoteroApiKey,
    kZoteroUserId,
    kOauthToken,
    kOauthTokenSecret,
    kCustomPrompts,
    kCustomPromptsSaved,
    kSelectedModels,
    kLocalModels,
    kSelectedModel,
    kSelectedProvider,
    kOpenaiApiKey,
    kClaudeApiKey,
    kGeminiApiKey,
    kGroqApiKey,
    kLocalApiKey,
    kDefaultModel,
    kAiSystemInstructions,
    kEmbeddingProvider,
    kEmbeddingModel,
    kEmbeddingApiKey,
    kGoogleApiKey,
    kVoyageApiKey,
    kFolderColors,
    kViewMode,
    kExpandedRowHeight,
    kSortPrefs,
    kFloatingEditorX,
    kFloatingEditorY,
    kEditorWidth,
    kEditorHeight,
    kEditorPositionLeft,
    kEditorPositionTop,
    kEditorEditingMode,
    kEditorTextSize,
    kEditorResponseMode,
    kWriterText,
    kLocalApiUrl,
    kWizardFinished,
    kAppThemeMode,
};

// Written by earlier versions and no longer by any code; the local-cache
// reset still removes them, whatever their tag.
inline constexpr std::string_view kAttachmentsFullySynced = "attachmentsFullySynced";
inline constexpr std::string_view kLibrarySyncCompleted = "library_sync_completed";
inline constexpr std::string_view kLibrarySyncState = "library_sync_state";

} // namespace prefs

// True for the keys whose values are kept protected at rest.
inline bool isCredentialKey(QStringView key)
{
    for (const PreferenceKey &entry : prefs::kAll) {
        if (entry.credential && !entry.prefix &&
            key == QLatin1String(entry.name.data(), static_cast<qsizetype>(entry.name.size())))
            return true;
    }
    return false;
}

// The key slot of a chat provider ("OpenAI" -> "openai_api_key").
inline QString providerApiKeyName(const QString &provider)
{
    return provider.toLower() + QStringLiteral("_api_key");
}

} // namespace folvia::storage
