// SPDX-License-Identifier: MIT
#include "model_selection_panel.h"

#include "credentials_button.h"
#include "model_row.h"
#include "settings_scroll_column.h"

#include <ui/controls/confirm_dialog.h>
#include <ui/controls/control_style.h>
#include <ui/controls/labeled_text_field.h>
#include <ui/controls/link_button.h>
#include <ui/state/app_context.h>
#include <ui/theme/theme_look.h>

#include <ai/ai_service.h>
#include <ai/api_key_format.h>
#include <ai/chat_model_catalogue.h>
#include <ai/local_models.h>
#include <ai/model_selection.h>
#include <ai/prompts_provider.h>
#include <storage/preference_keys.h>
#include <storage/preferences_store.h>

#include <platform/async.h>
#include <platform/debug_log.h>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QUrl>
#include <QVBoxLayout>

#include <memory>

namespace folvia::ui {

namespace prefs = storage::prefs;

namespace {

// Shows a block of model rows for each provider and keeps the user's ticks, the stored selection
// and the custom prompts in line. The ticks live in m_selected, an ordered list that m_index makes
// searchable by id; the rows merely mirror it. Changes go into that state first, then refresh()
// passes them to the widgets, and ticks are then saved. Credentials are entered in a dialog, and a
// new local server address also replaces the local block's rows. The coroutines check a QPointer
// after waiting, because the panel may close meanwhile.
const QString kLocal = QString::fromUtf16(ai::kLocalProvider);

bool isLocal(const QString &provider)
{
    return provider == kLocal;
}

void colourLabel(QLabel *label, const QString &key)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, paletteColor(key));
    label->setPalette(palette);
}

} // namespace

// Builds all blocks first and starts load() last, so the stored selection finds its rows in place.
ModelSelectionPanel::ModelSelectionPanel(AppContext &context, QWidget *parent) : QWidget(parent), m_context(context)
{
    setObjectName(QStringLiteral("modelSelectionPanel"));
    const SettingsScrollColumn body = makeSettingsScrollColumn(this, 18);
    QVBoxLayout *layout = body.layout;
    const QStringList providers = ai::ChatModelCatalogue::providers();
    m_blocks.reserve(static_cast<std::size_t>(providers.size()));
    for (const QString &provider : providers)
        buildBlock(provider, layout);
    layout->addStretch(1);
    // Gives buttons and rows a defined state until load() has read the stored one.
    refresh();
    applyColours();
    followTheme(this, [this] { applyColours(); });
    platform::spawn(load(), this, QStringLiteral("Error loading model selection: "));
}

ModelSelectionPanel::~ModelSelectionPanel() = default;

void ModelSelectionPanel::buildBlock(const QString &provider, QVBoxLayout *into)
{
    Block block;
    block.provider = provider;
    auto *box = new QWidget;
    box->setAttribute(Qt::WA_TranslucentBackground);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 4);
    block.name = new QLabel(provider);
    block.name->setTextFormat(Qt::PlainText);
    block.name->setFont(controlFont(15, 600));
    header->addWidget(block.name);
    header->addStretch(1);
    block.button = new CredentialsButton(provider);
    block.button->setObjectName(QStringLiteral("credentials_") + provider);
    // The provider is captured by value, because the reference passed in does not outlive the
    // constructor's loop.
    connect(block.button, &CredentialsButton::clicked, this, [this, provider] {
        platform::spawn(editProviderCredentials(provider), this, QStringLiteral("Error editing credentials: "));
    });
    header->addWidget(block.button);
    column->addLayout(header);
    block.rows = new QVBoxLayout;
    block.rows->setContentsMargins(0, 0, 0, 0);
    block.rows->setSpacing(0);
    column->addLayout(block.rows);
    into->addWidget(box);
    m_blocks.push_back(std::move(block));
    // The local block was moved from, so the rows must go into the one now held by m_blocks.
    Block &added = m_blocks.back();
    // The local provider's models are not in the catalogue; they come from the user's server, and
    // the block starts with what m_localModels holds.
    setRows(added, isLocal(provider) ? m_localModels : ai::ChatModelCatalogue::modelsOf(provider));
}

// Replaces all rows of a block. New rows start inactive and unticked, so a refresh() has to follow
// before they show the real state.
void ModelSelectionPanel::setRows(Block &block, const QStringList &models)
{
    for (ModelRow *row : block.modelRows) {
        // The same id can have a row in another block. The entry is dropped only if it points to
        // the row being deleted, so the lookup neither dangles nor loses the other row.
        if (m_rows.value(row->model()) == row)
            m_rows.remove(row->model());
        delete row;
    }
    block.modelRows.clear();
    block.modelRows.reserve(models.size());
    for (const QString &model : models) {
        auto *row = new ModelRow(model);
        connect(row, &ModelRow::boxTapped, this, [this, model](bool ticked) { changed(model, ticked); });
        // A tap beside the box carries no value, so the new one is worked out from the state at
        // the time of the tap, not when the row was made.
        connect(row, &ModelRow::rowTapped, this, [this, model] { changed(model, !isTicked(model)); });
        block.rows->addWidget(row);
        block.modelRows.push_back(row);
        // An id that is also a catalogue id keeps the catalogue's row.
        if (!m_rows.contains(model))
            m_rows.insert(model, row);
    }
}

// The pointer refers into m_blocks. It stays good because blocks are added only while the
// constructor runs. An unknown provider gives null.
ModelSelectionPanel::Block *ModelSelectionPanel::blockOf(const QString &provider)
{
    for (Block &block : m_blocks) {
        if (block.provider == provider)
            return &block;
    }
    return nullptr;
}

QCoro::Task<> ModelSelectionPanel::load()
{
    QPointer<ModelSelectionPanel> self = this;
    auto loading = ai::loadModelSelection(m_context.preferences);
    const ai::ModelSelection selection = co_await std::move(loading);
    if (!self)
        co_return;
    applyModelSelection(selection);
}

// Copies the stored selection into the panel's state without saving anything. The order matters:
// provider states and local rows come first, since the ticks are worked out from both.
void ModelSelectionPanel::applyModelSelection(const ai::ModelSelection &selection)
{
    for (const ai::ProviderConfiguration &entry : selection.providers)
        m_configured.insert(entry.provider, entry.configured);
    // An empty stored list leaves the local block as it is.
    if (!selection.localModels.isEmpty()) {
        m_localModels = selection.localModels;
        if (Block *local = blockOf(kLocal))
            setRows(*local, m_localModels);
    }
    const QSet<QString> stored(selection.selectedModels.begin(), selection.selectedModels.end());
    for (const Block &block : m_blocks) {
        const bool configured = isConfigured(block.provider);
        // Each row's model gets an entry, ticked or not, in the order of the blocks. A stored tick
        // counts only while its provider is configured. A stored id without a row gets no entry.
        for (const ModelRow *row : block.modelRows)
            setValue(row->model(), configured && stored.contains(row->model()));
    }
    // Set before loaded() is emitted, so listeners already find the panel in its loaded state.
    m_loaded = true;
    refresh();
    emit loaded();
}

// A model without an entry counts as not ticked.
bool ModelSelectionPanel::isTicked(const QString &model) const
{
    const auto at = m_index.constFind(model);
    return at != m_index.constEnd() && m_selected.at(*at).second;
}

// Keeps the order of m_selected, which matters: saveSelectedModels uses the first ticked model as
// the replacement for prompts.
QStringList ModelSelectionPanel::tickedModels() const
{
    QStringList ticked;
    for (const auto &[model, on] : m_selected) {
        if (on)
            ticked.push_back(model);
    }
    return ticked;
}

QStringList ModelSelectionPanel::modelsOf(const QString &provider) const
{
    for (const Block &block : m_blocks) {
        if (block.provider != provider)
            continue;
        QStringList models;
        for (const ModelRow *row : block.modelRows)
            models.push_back(row->model());
        return models;
    }
    return {};
}

// Null when no row shows the model; setTicked relies on that.
ModelRow *ModelSelectionPanel::row(const QString &model) const
{
    return m_rows.value(model);
}

CredentialsButton *ModelSelectionPanel::credentialsButton(const QString &provider) const
{
    for (const Block &block : m_blocks) {
        if (block.provider == provider)
            return block.button;
    }
    return nullptr;
}

// Changes the state alone; the caller has to refresh and save. A known model keeps its place in
// the order.
void ModelSelectionPanel::setValue(const QString &model, bool ticked)
{
    const auto at = m_index.constFind(model);
    if (at != m_index.constEnd()) {
        m_selected[*at].second = ticked;
        return;
    }
    // The size before the append is the new entry's position: with three entries the fourth gets
    // 3. Swapping these two lines would shift the index by one.
    m_index.insert(model, m_selected.size());
    m_selected.push_back({model, ticked});
}

// Rebuilds list and index together, because removing an entry moves the later ones. With a, b and
// c, removing b takes c from position 2 to 1.
void ModelSelectionPanel::removeModels(const QStringList &models)
{
    if (models.isEmpty())
        return;
    const QSet<QString> gone(models.begin(), models.end());
    QList<QPair<QString, bool>> kept;
    kept.reserve(m_selected.size());
    m_index.clear();
    for (auto &entry : m_selected) {
        if (gone.contains(entry.first))
            continue;
        m_index.insert(entry.first, kept.size());
        kept.push_back(std::move(entry));
    }
    m_selected = std::move(kept);
}

// Holds calls from code to the same rule as clicks: a model that has no row, or whose provider is
// not set up, is left unchanged.
void ModelSelectionPanel::setTicked(const QString &model, bool ticked)
{
    const ModelRow *shown = row(model);
    if (!shown || !shown->isActive())
        return;
    changed(model, ticked);
}

void ModelSelectionPanel::toggle(const QString &model)
{
    setTicked(model, !isTicked(model));
}

// The value must be set first, as both the refresh and the save read it from m_selected.
void ModelSelectionPanel::changed(const QString &model, bool ticked)
{
    setValue(model, ticked);
    refresh();
    platform::spawn(saveSelectedModels(), this, QStringLiteral("Error saving selected models: "));
}

// Pushes the panel's state into buttons and rows. The rows skip values they already have and emit
// nothing, so this can be called after any change without starting a save.
void ModelSelectionPanel::refresh()
{
    for (Block &block : m_blocks) {
        const bool configured = isConfigured(block.provider);
        block.button->setConfigured(configured);
        for (ModelRow *shown : block.modelRows) {
            shown->setActive(configured);
            shown->setTicked(isTicked(shown->model()));
        }
    }
}

// Stores the ticked models, announces them, then moves prompts off models that are no longer
// ticked. The announcement goes out even if the panel has closed.
QCoro::Task<> ModelSelectionPanel::saveSelectedModels()
{
    QPointer<ModelSelectionPanel> self = this;
    // Copied before the wait, so the stored, announced and prompt-checking steps all use the same
    // list even if the user ticks on meanwhile.
    const QStringList ticked = tickedModels();
    ai::AIService *service = &m_context.ai;
    ai::PromptsProvider *prompts = &m_context.prompts;
    const QString key = prefs::kSelectedModels.key();
    auto storing = m_context.preferences.setStringList(key, ticked);
    co_await std::move(storing);
    service->announceSelectedModels(ticked);
    // The whole prompt list is written back below, so it must have been loaded first.
    if (!self || !prompts->isLoaded())
        co_return;
    // With a and b ticked, a prompt on c moves to a and one on b stays. With nothing ticked the
    // fallback is an empty string.
    const QString fallback = ticked.value(0);
    QList<ai::CustomPrompt> moved;
    moved.reserve(prompts->prompts().size());
    for (const ai::CustomPrompt &prompt : prompts->prompts()) {
        if (ticked.contains(prompt.model())) {
            moved.push_back(prompt);
            continue;
        }
        ai::CustomPrompt::Changes change;
        change.model = fallback;
        moved.push_back(prompt.copyWith(change));
    }
    // Stored on every tick, also when no prompt needed another model.
    auto saving = prompts->savePrompts(std::move(moved));
    co_await std::move(saving);
    if (self)
        emit selectionSaved();
}

// An empty result means there is no such page, and the credentials dialog then leaves out its
// link.
QString ModelSelectionPanel::apiKeyPageUrl(const QString &provider)
{
    if (provider == QStringView(ai::AIService::kOpenAI))
        return QStringLiteral("https://platform.openai.com/api-keys");
    if (provider == QStringView(ai::AIService::kClaude))
        return QStringLiteral("https://console.anthropic.com/settings/keys");
    if (provider == QStringView(ai::AIService::kGemini))
        return QStringLiteral("https://aistudio.google.com/app/apikey");
    if (provider == QStringView(ai::AIService::kGroq))
        return QStringLiteral("https://console.groq.com/keys");
    return QString();
}

void ModelSelectionPanel::openExternalUrl(const QString &text)
{
    // Text without a scheme is dropped as well, since its empty scheme matches neither of the two
    // allowed.
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // Only web pages: nothing here names a file or a program.
    if (!url.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return;
    QDesktopServices::openUrl(url);
}

// Asks for the local server's address or a provider's key and stores the answer. The provider is
// taken by value because it is needed after each wait.
QCoro::Task<> ModelSelectionPanel::editProviderCredentials(QString provider)
{
    QPointer<ModelSelectionPanel> self = this;
    // Lives in the coroutine's frame, so the entered text can still be read once the dialog has
    // been answered, whatever became of the field.
    const auto text = std::make_unique<TextController>();
    ConfirmDialogOptions options;
    options.confirmLabel = QStringLiteral("Save");
    options.cancelLabel = QStringLiteral("Cancel");

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    LabeledTextField::Options field;
    QString title;
    QString label;
    if (isLocal(provider)) {
        auto reading = m_context.preferences.getString(prefs::kLocalApiUrl.key());
        const std::optional<QString> stored = co_await std::move(reading);
        if (!self) {
            // No dialog has taken the content yet and it has no parent, so it must be deleted by
            // hand.
            delete content;
            co_return;
        }
        text->setText(stored.value_or(QString()));
        title = QStringLiteral("Local Model Settings");
        label = QStringLiteral("Local Server URL");
        field.hint = kLocalHint;
    } else {
        // A stored key is never shown, not even as dots.
        title = provider + QStringLiteral(" API Key");
        label = QStringLiteral("API Key");
        field.hint = QStringLiteral("Enter API Key");
        field.obscureText = true;
    }
    auto *input = new LabeledTextField(*text, label, field);
    input->setObjectName(QStringLiteral("credentialsField"));
    if (!isLocal(provider)) {
        // A key of the wrong form keeps the dialog open and says what is
        // wrong, so the user never believes it was stored.
        input->setOnChanged([input](const QString &) { input->setErrorText(std::nullopt); });
        // Runs when the user confirms. Returning false keeps the dialog open; no problem clears
        // the error text and lets it close.
        options.onConfirm = [input, provider] {
            const std::optional<QString> problem = ai::apiKeyFormatProblem(provider, input->text());
            input->setErrorText(problem);
            return !problem.has_value();
        };
    }
    column->addWidget(input);
    const QString page = apiKeyPageUrl(provider);
    if (!page.isEmpty()) {
        auto *link = new LinkButton(QStringLiteral("Get API Key"), QStringLiteral("textLink.foreground"));
        link->setObjectName(QStringLiteral("apiKeyPageLink"));
        link->setFont(controlFont(13, 500));
        connect(link, &QPushButton::clicked, link, [page] { openExternalUrl(page); });
        column->addWidget(link, 0, Qt::AlignLeft);
    }

    auto asking = showConfirmDialog(this, title, content, options);
    const ConfirmResult answer = co_await std::move(asking);
    // Cancelling, or a panel closed meanwhile, ends here with nothing stored.
    if (!self || !answer.confirmed())
        co_return;
    const QString entered = text->text();
    if (isLocal(provider)) {
        // Awaited and not spawned, so an error travels up to the message given where this
        // coroutine was started.
        auto saving = saveLocalServerUrl(entered);
        co_await std::move(saving);
        co_return;
    }
    // Keys are taken exactly as typed; the dialog let only a key of the
    // right form through.
    if (!ai::isValidApiKeyFormat(provider, entered))
        co_return;
    // Bound to the application object, so the write does not hang on the panel. The block is
    // switched on below without waiting for it.
    platform::spawn(m_context.preferences.setString(storage::providerApiKeyName(provider), entered),
                    QCoreApplication::instance(), QStringLiteral("Error saving API key: "));
    m_configured.insert(provider, true);
    refresh();
}

// Drops the previous server's models from the selection, checks and stores the new address, then
// asks the server for its models. Each normal way out goes through finish(), which sets the
// provider's state.
QCoro::Task<> ModelSelectionPanel::saveLocalServerUrl(QString text)
{
    QPointer<ModelSelectionPanel> self = this;
    // These pointers are taken before the first wait because the stores and the fetch go on even
    // if the panel closes.
    storage::PreferencesStore *preferences = &m_context.preferences;
    platform::HttpClient *http = &m_context.http;
    const QString address = text.trimmed();
    const QString localKey = prefs::kLocalModels.key();
    const QString selectedKey = prefs::kSelectedModels.key();

    auto readingLocal = preferences->getStringList(localKey);
    const QStringList storedLocal = co_await std::move(readingLocal);
    const QStringList oldLocal = ai::withoutEmptyNames(storedLocal);
    auto readingSelected = preferences->getStringList(selectedKey);
    const QStringList selected = co_await std::move(readingSelected);
    const QSet<QString> old(oldLocal.begin(), oldLocal.end());
    QStringList remaining;
    // If x came from the old server, a stored selection of a, x and y becomes a and y.
    for (const QString &model : selected) {
        if (!old.contains(model))
            remaining.push_back(model);
    }
    auto storingSelected = preferences->setStringList(selectedKey, remaining);
    co_await std::move(storingSelected);
    if (self) {
        // The stored list and the shown list can differ, so both are removed. m_localModels is
        // cleared only afterwards, because it is still needed as the list of what to remove.
        removeModels(oldLocal);
        removeModels(m_localModels);
        m_localModels.clear();
        if (Block *local = blockOf(kLocal))
            setRows(*local, m_localModels);
        refresh();
    }

    // Capturing self by reference is fine because the lambda is called only inside this coroutine,
    // whose frame holds it. It thus sees whether the panel still exists at the time of the call.
    auto finish = [&self](bool found) {
        if (!self)
            return;
        self->m_configured.insert(kLocal, found);
        self->refresh();
        emit self->localServerSaved();
    };
    // An empty address means no local server: the provider is marked as not configured and nothing
    // is fetched.
    if (address.isEmpty()) {
        finish(false);
        co_return;
    }
    // Only a plain web address is stored and asked; anything else would
    // make the chat client send prompts to a file or another scheme.
    if (!ai::localModelsUrl(address)) {
        platform::debugLog(QStringLiteral("Error fetching models: Invalid local server address"));
        finish(false);
        co_return;
    }
    // Stored before the server is asked, so the address is kept even when the server does not
    // answer.
    auto storingUrl = preferences->setString(prefs::kLocalApiUrl.key(), address);
    co_await std::move(storingUrl);
    platform::spawn(preferences->setString(prefs::kLocalApiKey.key(), address), QCoreApplication::instance(),
                    QStringLiteral("Error saving local server address: "));

    bool found = false;
    // A failed fetch is logged and not passed on, so that finish() still runs. An empty answer
    // leaves found false, and the provider counts as not configured.
    try {
        auto fetching = ai::fetchLocalModels(*http, address);
        const QStringList ids = co_await std::move(fetching);
        if (!ids.isEmpty()) {
            found = true;
            auto storingModels = preferences->setStringList(localKey, ids);
            co_await std::move(storingModels);
            if (self) {
                m_localModels = ids;
                // Models from the new server start unticked, so the user chooses which to use.
                for (const QString &id : ids)
                    setValue(id, false);
                if (Block *local = blockOf(kLocal))
                    setRows(*local, m_localModels);
            }
        }
    } catch (...) {
        platform::debugLog(QStringLiteral("Error fetching models: "), std::current_exception());
    }
    // Its refresh() also gives the rows just built their active state and ticks.
    finish(found);
}

// The constructor calls this once and hands it to followTheme for later theme changes.
void ModelSelectionPanel::applyColours()
{
    for (Block &block : m_blocks)
        colourLabel(block.name, QStringLiteral("settingsTitlesText"));
}

} // namespace folvia::ui
