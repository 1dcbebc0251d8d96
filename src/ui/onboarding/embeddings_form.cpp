// SPDX-License-Identifier: MIT
#include "embeddings_form.h"

#include <ui/state/app_context.h>

#include <ai/ai_engine_hooks_impl.h>
#include <ai/ai_service.h>
#include <ai/embedding_model_catalogue.h>
#include <ai/model_selection.h>
#include <ai/similarity_service.h>
#include <storage/notification_manager.h>
#include <storage/preference_keys.h>
#include <storage/preferences_store.h>
#include <storage/vector_store.h>
#include <zotero/zotero_library_state.h>

#include <platform/async.h>
#include <platform/debug_log.h>
#include <platform/http_errors.h>

namespace folvia::ui {

namespace prefs = storage::prefs;

namespace {

// The provider's own key preference; none for a provider without one.
std::optional<QString> providerKeyName(const QString &provider)
{
    if (provider == QLatin1String("OpenAI"))
        return prefs::kOpenaiApiKey.key();
    if (provider == QLatin1String("Google"))
        return prefs::kGoogleApiKey.key();
    if (provider == QLatin1String("Voyage"))
        return prefs::kVoyageApiKey.key();
    return std::nullopt;
}

// Writes one value after another, so if a write throws, those before it stay stored. Strings are
// taken by value because they must last through all the waits.
QCoro::Task<> storeSettings(storage::PreferencesStore &preferences, QString provider, QString model, QString key)
{
    QString providerName = prefs::kEmbeddingProvider.key();
    co_await preferences.setString(std::move(providerName), provider);
    QString modelName = prefs::kEmbeddingModel.key();
    co_await preferences.setString(std::move(modelName), model);
    QString keyName = prefs::kEmbeddingApiKey.key();
    co_await preferences.setString(std::move(keyName), key);
    // The key is stored a second time under the provider's own name. chooseProvider reads that
    // copy, so switching away and back in the settings brings the key back.
    if (const auto own = providerKeyName(provider))
        co_await preferences.setString(*own, key);
}

QCoro::Task<std::optional<QString>> storedModel(storage::PreferencesStore &preferences)
{
    QString modelName = prefs::kEmbeddingModel.key();
    auto reading = preferences.getString(std::move(modelName));
    co_return co_await std::move(reading);
}

// Starts the run without waiting for it, so a save doesn't last as long as the indexing; an error
// there is not part of the save's result.
void restartIndexing(zotero::ZoteroLibraryState &library)
{
    platform::spawn(library.aiEngine().processCollectionVectors(library), &library,
                    QStringLiteral("Error processing vectors: "));
}

// A failure of the vector deletion, told apart from the key test and the
// writes: the settings panel ends silently on it.
struct VectorClearFailure {
    std::exception_ptr cause;
};

// After a passing test: the vectors of the old model go first (with the
// indexing stopped so none of its vectors lands afterwards), then the
// settings are stored, then the indexing runs again with the new model.
QCoro::Task<> applySettings(EmbeddingsServices services, QString provider, QString model, QString key,
                            bool clearVectors)
{
    if (clearVectors) {
        std::exception_ptr failure;
        try {
            auto stopping = ai::stopVectorRuns(services.library);
            co_await std::move(stopping);
            auto clearing = services.vectors.clearAllVectors();
            co_await std::move(clearing);
        } catch (...) {
            failure = std::current_exception();
        }
        // The indexing was stopped above, so it is started again even though the deletion failed.
        // The throw comes before any setting is written, which leaves the old provider, model and
        // key in place.
        if (failure) {
            restartIndexing(services.library);
            throw VectorClearFailure{failure};
        }
    }
    // The exception is held back rather than passed straight on, so that the indexing restarts
    // whether or not the writes succeeded. The restart must follow the writes, or the run could
    // begin with the old model.
    std::exception_ptr failure;
    try {
        auto storing = storeSettings(services.preferences, provider, model, key);
        co_await std::move(storing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (clearVectors)
        restartIndexing(services.library);
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace

EmbeddingsServices EmbeddingsServices::fromContext(AppContext &context, std::function<void(const QUrl &)> openUrl)
{
    // The function below captures this raw pointer, so the returned services, and copies of them,
    // may test keys only while the context's AI service lives.
    ai::SimilarityService *similarity = &context.ai.similarityService();
    return EmbeddingsServices{
        context.preferences,
        context.vectors,
        context.notifications,
        context.library,
        [similarity](QString apiKey, QString model, QString provider, platform::CancellationToken cancellation) {
            return similarity->testEmbeddingApiKey(std::move(apiKey), std::move(model), std::move(provider),
                                                   std::move(cancellation));
        },
        std::move(openUrl),
    };
}

QUrl embeddingKeyPage(const QString &provider)
{
    if (provider == QLatin1String("OpenAI"))
        return QUrl(QStringLiteral("https://platform.openai.com/api-keys"));
    if (provider == QLatin1String("Google"))
        return QUrl(QStringLiteral("https://console.cloud.google.com/apis/credentials"));
    if (provider == QLatin1String("Voyage"))
        return QUrl(QStringLiteral("https://dashboard.voyageai.com/api-keys"));
    // An empty QUrl is not valid, and openKeyPage relies on that to do nothing for a provider
    // without a page.
    return QUrl();
}

// Rethrows the stored exception to pick the text by its type. The pointer must not be null, as
// std::rethrow_exception requires; finishSave calls this only when there is a failure.
QString embeddingKeyErrorMessage(const std::exception_ptr &failure, EmbeddingsFormMode mode)
{
    try {
        std::rethrow_exception(failure);
    } catch (const platform::HttpStatusError &error) {
        switch (error.status()) {
        case 401:
            return QStringLiteral(
                "Invalid API key. Please ensure your key is enabled for \"embeddings\" and try again.");
        case 429:
            return mode == EmbeddingsFormMode::Wizard
                       ? QStringLiteral(
                             "Insufficient account balance or rate limit exceeded. Please check your OpenAI account.")
                       : QStringLiteral(
                             "Insufficient account balance or rate limit exceeded. Please check your account.");
        case 403:
            return QStringLiteral("Permission denied. Please ensure embeddings access is enabled for your API key.");
        default:
            return QStringLiteral("Error validating API key: ") + QString::number(error.status());
        }
    } catch (const platform::HttpTransportError &error) {
        // A service that never answers is told apart from one that is not
        // reachable: the user can try again rather than look for a fault.
        if (error.kind() == platform::TransportErrorKind::Timeout)
            return EmbeddingsForm::kNoAnswerMessage;
        return QStringLiteral("Error validating API key: Unknown error");
    } catch (...) {
        return QStringLiteral("Network error. Please check your internet connection.");
    }
}

EmbeddingsForm::EmbeddingsForm(EmbeddingsServices services, EmbeddingsFormMode mode, std::function<bool()> isShown,
                               QObject *parent)
    : QObject(parent), m_services(std::move(services)), m_mode(mode), m_isShown(std::move(isShown))
{
}

QStringList EmbeddingsForm::models() const
{
    return ai::EmbeddingModelCatalogue::modelsOf(m_provider);
}

QStringList EmbeddingsForm::providers()
{
    return ai::EmbeddingModelCatalogue::providers();
}

// Emits changed() only for a real difference, as setLoading does, so repeating a value causes no
// needless update of the form's view.
void EmbeddingsForm::setError(std::optional<QString> error)
{
    if (m_error == error)
        return;
    m_error = std::move(error);
    emit changed();
}

void EmbeddingsForm::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    emit changed();
}

// In wizard mode provider and model are taken together or not at all, and the key field is left
// alone. In settings mode each stored value is taken by itself, and a missing one leaves what the
// form already has. In both, nothing is applied if the form was deleted or is no longer shown
// after the wait.
QCoro::Task<> EmbeddingsForm::load()
{
    QPointer<EmbeddingsForm> self(this);
    storage::PreferencesStore &preferences = m_services.preferences;
    if (m_mode == EmbeddingsFormMode::Wizard) {
        auto reading = ai::loadEmbeddingSelection(preferences);
        const auto selection = co_await std::move(reading);
        if (!self || !selection || !self->shown())
            co_return;
        self->m_provider = selection->provider;
        self->m_model = selection->model;
        emit self->changed();
        co_return;
    }
    auto reading = ai::loadEmbeddingSettings(preferences);
    const ai::EmbeddingSettings settings = co_await std::move(reading);
    if (!self || !self->shown())
        co_return;
    if (settings.providerKey)
        self->m_key = *settings.providerKey;
    if (settings.provider)
        self->m_provider = *settings.provider;
    if (settings.model)
        self->m_model = *settings.model;
    emit self->changed();
}

void EmbeddingsForm::editKey(const QString &text)
{
    m_key = text;
    // Cleared directly instead of through setError, so that one keystroke emits changed() once and
    // not twice.
    m_error.reset();
    emit changed();
}

// In settings mode the key field is replaced by the key stored for the new provider, or emptied if
// there is none. In wizard mode nothing is read, there is no wait, and the typed key stays.
// Provider, model and error change together after the wait, so listeners don't see a mixed state.
QCoro::Task<> EmbeddingsForm::chooseProvider(QString provider)
{
    QPointer<EmbeddingsForm> self(this);
    std::optional<QString> key;
    if (m_mode == EmbeddingsFormMode::Settings) {
        if (const auto name = providerKeyName(provider)) {
            auto reading = m_services.preferences.getString(*name);
            key = co_await std::move(reading);
        }
        if (!self || !self->shown())
            co_return;
        self->m_key = key.value_or(QString());
    }
    self->m_provider = provider;
    const QStringList offered = ai::EmbeddingModelCatalogue::modelsOf(provider);
    // The first model offered becomes the choice; a provider with an empty list leaves the
    // previous model standing.
    if (!offered.isEmpty())
        self->m_model = offered.first();
    self->m_error.reset();
    emit self->changed();
}

void EmbeddingsForm::chooseModel(const QString &model)
{
    m_model = model;
    emit changed();
}

void EmbeddingsForm::openKeyPage() const
{
    const QUrl page = embeddingKeyPage(m_provider);
    if (page.isValid() && m_services.openUrl)
        m_services.openUrl(page);
}

// The trimmed text is what gets tested and stored, so " abc " is used as "abc" while the field
// keeps its spaces. A key of spaces alone counts as empty, sets the error and ends the save before
// any waiting.
std::optional<QString> EmbeddingsForm::keyToTest()
{
    const QString key = m_key.trimmed();
    if (key.isEmpty()) {
        setError(kEmptyKeyMessage);
        return std::nullopt;
    }
    return key;
}

// Each attempt gets a fresh cancellation source, since one that was cancelled earlier would end
// the new test too. Callers must therefore fetch the token from m_testing after this call. The
// number returned marks the attempt for the later isCurrent checks.
quint64 EmbeddingsForm::beginTest()
{
    m_testing = platform::CancellationSource();
    setLoading(true);
    return ++m_attempt;
}

void EmbeddingsForm::cancelKeyTest()
{
    if (!m_loading)
        return;
    // The attempt is over for the form now; its late end changes nothing.
    ++m_attempt;
    // The number has already moved on at this point: with attempt 3 running, m_attempt is now 4,
    // while the waiting save still carries 3 to finishSave. Code that runs in response to the
    // cancel or to changed() thus finds the old attempt already ended.
    m_testing.cancel();
    setLoading(false);
}

// The failure is logged even when the form is hidden or the attempt is outdated; only the form's
// own state is protected by the check. The error is set before loading ends, so a listener that
// sees loading stop finds the message in place.
void EmbeddingsForm::finishSave(quint64 attempt, const std::exception_ptr &failure, bool silent)
{
    if (failure)
        platform::debugLog(QStringLiteral("Error saving embedding settings: "), failure);
    if (!shown() || !isCurrent(attempt))
        return;
    if (failure && !silent)
        setError(embeddingKeyErrorMessage(failure, m_mode));
    setLoading(false);
}

// Tests the key, then stores the settings, and clears the vectors in between if the model differs.
// No confirmation is asked, unlike in saveEmbeddingSettings. A failed test throws past all the
// writes, so the stored settings stay as they were.
QCoro::Task<bool> EmbeddingsForm::saveEmbeddingsSetup()
{
    // One test at a time; the form offers Cancel for the one that runs.
    if (!shown() || m_loading)
        co_return false;
    const std::optional<QString> key = keyToTest();
    if (!key)
        co_return false;
    QPointer<EmbeddingsForm> self(this);
    // The form may go with its screen during the waits; what the writes
    // need is copied now.
    const EmbeddingsServices services = m_services;
    const QString provider = m_provider;
    const QString model = m_model;
    const quint64 attempt = beginTest();
    const platform::CancellationToken cancellation = m_testing.token();
    bool stored = false;
    std::exception_ptr failure;
    try {
        auto testing = services.testKey(*key, model, provider, cancellation);
        co_await std::move(testing);
        // A test the user left stores nothing, even when it passed late.
        if (cancellation.isCancelled())
            co_return false;
        auto reading = storedModel(services.preferences);
        // Read before applySettings overwrites it. With "a" stored and "b" chosen the vectors are
        // cleared; with nothing stored, an empty name or "a" again they are kept.
        const std::optional<QString> before = co_await std::move(reading);
        // The wizard also runs for a workspace that has vectors already (after
        // the credentials were cleared, or with an earlier workspace chosen).
        const bool clearVectors = before && !before->isEmpty() && *before != model;
        // applySettings is given no cancellation token, so a Cancel from here on frees the form
        // but the writes still run to their end.
        auto applying = applySettings(services, provider, model, *key, clearVectors);
        co_await std::move(applying);
        stored = true;
        if (self && self->shown())
            services.notifications.show(QStringLiteral("API key validated successfully!"),
                                        storage::NotificationType::success);
    } catch (const VectorClearFailure &clear) {
        // The wrapper is taken off so that finishSave shows a message for the underlying cause;
        // this path isn't silent as it is in the settings.
        failure = clear.cause;
    } catch (...) {
        failure = std::current_exception();
    }
    if (self)
        self->finishSave(attempt, failure, false);
    // True only if the form still shows this very attempt. After a Cancel or a closed screen the
    // caller gets false although the settings may have been stored.
    co_return stored &&self && self->shown() && self->isCurrent(attempt);
}

// Asks about a model change first, and only then tests the key and stores. Provider, model and key
// are copied before the question, so what was confirmed is what gets tested and written, even if
// the form is edited during the waits.
QCoro::Task<bool> EmbeddingsForm::saveEmbeddingSettings(ConfirmModelChange confirm)
{
    if (!shown() || m_loading)
        co_return false;
    const std::optional<QString> key = keyToTest();
    if (!key)
        co_return false;
    QPointer<EmbeddingsForm> self(this);
    const EmbeddingsServices services = m_services;
    const QString provider = m_provider;
    const QString model = m_model;

    auto reading = storedModel(services.preferences);
    const std::optional<QString> stored = co_await std::move(reading);
    // Also decides further down whether the vectors are cleared. A first setup, with no model or
    // an empty one stored, counts as no change and asks nothing.
    const bool changing = stored && !stored->isEmpty() && *stored != model;
    if (changing) {
        bool confirmed = false;
        // Without a confirm function the answer stays no, so a model change is refused rather than
        // made unasked.
        if (confirm) {
            auto asking = confirm();
            confirmed = co_await std::move(asking);
        }
        if (!confirmed) {
            if (self && self->shown()) {
                // A refusal puts the form back on the stored model and looks for the provider that
                // lists it, taking the first match. If no provider lists it, the chosen provider
                // stays. The key field is not touched.
                self->m_model = *stored;
                for (const QString &candidate : ai::EmbeddingModelCatalogue::providers()) {
                    if (ai::EmbeddingModelCatalogue::modelsOf(candidate).contains(*stored)) {
                        self->m_provider = candidate;
                        break;
                    }
                }
                emit self->changed();
            }
            co_return false;
        }
    }
    // Both ways to this point have waited at least once, and beginTest needs a living form. Past
    // it the coroutine works on its own copies and tests self before each use.
    if (!self || !self->shown())
        co_return false;

    const quint64 attempt = self->beginTest();
    const platform::CancellationToken cancellation = self->m_testing.token();
    bool saved = false;
    std::exception_ptr failure;
    bool silent = false;
    try {
        auto testing = services.testKey(*key, model, provider, cancellation);
        co_await std::move(testing);
        // The token is a local copy, so it can be asked even after the form is gone. A cancelled
        // attempt returns without finishSave, because cancelKeyTest has already ended the loading
        // state.
        if (cancellation.isCancelled())
            co_return false;
        auto applying = applySettings(services, provider, model, *key, changing);
        co_await std::move(applying);
        saved = true;
        if (self && self->shown())
            services.notifications.show(QStringLiteral("Text embedding settings saved successfully!"),
                                        storage::NotificationType::success);
    } catch (const VectorClearFailure &clear) {
        // The old vectors could not be deleted: nothing is stored and the
        // next save asks again.
        failure = clear.cause;
        silent = true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (self)
        self->finishSave(attempt, failure, silent);
    // Tells whether the settings were stored, regardless of whether the form is still shown;
    // saveEmbeddingsSetup is stricter here.
    co_return saved;
}

} // namespace folvia::ui
