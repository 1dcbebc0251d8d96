// SPDX-License-Identifier: MIT
#pragma once

#include <platform/cancellation.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <optional>

namespace folvia::storage {
class NotificationManager;
class PreferencesStore;
class VectorStore;
} // namespace folvia::storage

namespace folvia::zotero {
class ZoteroLibraryState;
}

namespace folvia::ui {

struct AppContext;

// Which screen the form serves: the first-run step or the settings panel.
// They differ in how they open, in what a provider choice does to the key
// field, in one error text and in what a changed model asks first.
enum class EmbeddingsFormMode { Wizard, Settings };

// What the embeddings form works with.
struct EmbeddingsServices {
    storage::PreferencesStore &preferences;
    storage::VectorStore &vectors;
    storage::NotificationManager &notifications;
    // Its vector indexing is stopped while the vectors of another model are
    // cleared, and started again afterwards.
    zotero::ZoteroLibraryState &library;
    // One embedding request with exactly these values; completes only when it
    // succeeded. Cancelling the token aborts it.
    std::function<QCoro::Task<>(QString apiKey, QString model, QString provider,
                                platform::CancellationToken cancellation)>
        testKey;
    // Opens a vendor's key page in the browser.
    std::function<void(const QUrl &)> openUrl;

    static EmbeddingsServices fromContext(AppContext &context, std::function<void(const QUrl &)> openUrl);
};

// The vendor page where a user creates an API key for the provider; empty
// for a provider without one.
QUrl embeddingKeyPage(const QString &provider);

// The text under the key field for a failed key test (or a failed save
// after it).
QString embeddingKeyErrorMessage(const std::exception_ptr &failure, EmbeddingsFormMode mode);

// The state and actions shared by the first-run embeddings step and the
// settings' embeddings panel: the provider and model choice, the key, the
// key test and what is stored after it. Screens show it and call its
// actions; it emits changed() after every change of its fields. The key
// field's text lives here too, so the screens stay thin.
//
// A key is tested before anything is stored. Only after a passing test, and
// only when the stored model differs from the chosen one, the vector
// indexing is stopped (waiting for its last write), every stored vector is
// deleted, the settings are stored and the indexing started again: vectors
// of two models never mix, and a failed test changes nothing.
class EmbeddingsForm : public QObject {
    Q_OBJECT
public:
    // The default choice when nothing is stored.
    static inline const QString kDefaultProvider = QStringLiteral("OpenAI");
    static inline const QString kDefaultModel = QStringLiteral("text-embedding-3-small");

    // isShown tells whether the screen that holds the form still shows it.
    EmbeddingsForm(EmbeddingsServices services, EmbeddingsFormMode mode, std::function<bool()> isShown,
                   QObject *parent = nullptr);

    EmbeddingsFormMode mode() const { return m_mode; }
    const QString &selectedProvider() const { return m_provider; }
    const QString &selectedModel() const { return m_model; }
    // The models of the selected provider, in catalogue order.
    QStringList models() const;
    static QStringList providers();
    const QString &keyText() const { return m_key; }
    const std::optional<QString> &errorMessage() const { return m_error; }
    bool isLoading() const { return m_loading; }

    // Reads what is stored: in the wizard the provider and model when both
    // are stored; in the settings also the provider's own key.
    QCoro::Task<> load();

    // The user typed: the key text changes and the error goes.
    void editKey(const QString &text);
    // The first model of the provider becomes the choice and the error goes;
    // in the settings the key field then shows that provider's stored key.
    QCoro::Task<> chooseProvider(QString provider);
    void chooseModel(const QString &model);
    // Opens the selected provider's key page.
    void openKeyPage() const;

    // The wizard's "Continue": tests the key and stores the settings; true
    // when they were stored (the wizard then goes on).
    QCoro::Task<bool> saveEmbeddingsSetup();
    // Leaves the key test that runs: its request is aborted, the form is
    // usable at once, and nothing of that attempt is stored or shown.
    void cancelKeyTest();

    // The settings' "Save Settings": asks first when the model changes
    // (confirm gives true; the form then reverts on anything else).
    using ConfirmModelChange = std::function<QCoro::Task<bool>()>;
    QCoro::Task<bool> saveEmbeddingSettings(ConfirmModelChange confirm);

    static inline const QString kEmptyKeyMessage = QStringLiteral("Please enter a valid API key.");
    static inline const QString kNoAnswerMessage =
        QStringLiteral("The embedding service did not answer in time. Please try again.");

signals:
    void changed();

private:
    bool shown() const { return m_isShown && m_isShown(); }
    void setError(std::optional<QString> error);
    void setLoading(bool loading);
    // The trimmed key, or none after showing that it is empty.
    std::optional<QString> keyToTest();
    // The end of a save: the failure logged and, unless silent, shown;
    // nothing is touched when the attempt was cancelled or followed by another.
    void finishSave(quint64 attempt, const std::exception_ptr &failure, bool silent);
    // A new attempt with its own cancellation; the loading state is set.
    quint64 beginTest();
    bool isCurrent(quint64 attempt) const { return attempt == m_attempt; }
    // Tests the key, then stores everything (clearing the vectors first when
    // clearVectors); failures reach the caller.
    QCoro::Task<> testAndStore(QString key, bool clearVectors);
    QCoro::Task<> clearVectorsOfOldModel();

    EmbeddingsServices m_services;
    EmbeddingsFormMode m_mode;
    std::function<bool()> m_isShown;
    QString m_provider = kDefaultProvider;
    QString m_model = kDefaultModel;
    QString m_key;
    std::optional<QString> m_error;
    bool m_loading = false;
    quint64 m_attempt = 0;
    platform::CancellationSource m_testing;
};

} // namespace folvia::ui
