// SPDX-License-Identifier: MIT
#pragma once

#include <platform/cancellation.h>

#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QLabel;
class QPlainTextEdit;

namespace folvia::storage {
class PreferencesStore;
}

namespace folvia::ui {

struct AppContext;
class GlassPanel;
class IconButton;

// What the writer window works with.
struct WriterWindowServices {
    storage::PreferencesStore &preferences;
    // The continuations of a text (only the first is shown; an empty list
    // shows nothing). Cancelling the token means the answer is no longer
    // wanted; the task should end soon after.
    std::function<QCoro::Task<QStringList>(QString text, platform::CancellationToken cancellation)> suggest;
    // Runs when the window goes (the suggestion source may free what it holds).
    std::function<void()> onRemoved = {};
    // The text is stored this long after its last change.
    std::chrono::milliseconds saveDelay{500};
    // A text that ends a sentence asks for a continuation once typing has
    // paused this long.
    std::chrono::milliseconds typingPause{600};
};

// The large floating window over the main window in which the user writes
// free text, kept in the preferences under "writer_text_" + its id. When the
// text ends a sentence (". ") and typing pauses, or on the AI button, it asks
// for a continuation and shows the first one in grey after the text; Tab
// takes it. A request whose text has changed is cancelled, and only one
// request is in flight at a time. Closing stores a text not yet stored.
class WriterWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr auto kTextKeyPrefix = u"writer_text_";
    static constexpr int kFontSize = 16;

    // parent is the main window, which the window covers.
    WriterWindow(WriterWindowServices services, std::function<void()> onClose, QString writerId,
                 QWidget *parent = nullptr);
    ~WriterWindow() override;

    QString textKey() const;
    QString text() const;
    bool isLoaded() const { return m_loaded; }
    QString ghostText() const { return m_ghostText; }
    QString suggestion() const { return m_suggestion; }
    bool showsSuggestion() const { return m_showSuggestion; }
    bool modeFlag() const { return m_modeFlag; }
    QPoint position() const { return m_position; }
    bool requestInFlight() const { return m_inFlight != nullptr; }
    int requestsStarted() const { return m_requestsStarted; }

    GlassPanel *panel() const { return m_panel; }
    QPlainTextEdit *editor() const { return m_editor; }
    QPlainTextEdit *ghostField() const { return m_ghost; }
    QAbstractButton *closeButton() const;
    QAbstractButton *modeButton() const;
    QAbstractButton *aiButton() const;
    QAbstractButton *clearButton() const { return m_clear; }

    // Tab: appends the shown suggestion to the text.
    void acceptSuggestion();
    // The AI button: asks for a continuation of the current text now.
    void requestSuggestions();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void build();
    void layoutPanel();
    void onTextChanged();
    void refreshGhost();
    void startRequest();
    void closeWindow();
    void saveWriterText();
    QCoro::Task<> loadWriterText();
    QCoro::Task<> runRequest(QString text, std::shared_ptr<platform::CancellationSource> source);

    WriterWindowServices m_services;
    std::function<void()> m_onClose;
    QString m_writerId;

    GlassPanel *m_panel = nullptr;
    QLabel *m_title = nullptr;
    IconButton *m_close = nullptr;
    QPlainTextEdit *m_ghost = nullptr;
    QPlainTextEdit *m_editor = nullptr;
    IconButton *m_mode = nullptr;
    IconButton *m_ai = nullptr;
    QAbstractButton *m_clear = nullptr;

    QString m_ghostText;
    QString m_suggestion;
    bool m_showSuggestion = false;
    bool m_modeFlag = true;
    bool m_loaded = false;
    QPoint m_position{100, 100};
    std::optional<QPoint> m_dragFrom;

    QTimer m_saveTimer;
    QTimer m_pauseTimer;
    std::shared_ptr<platform::CancellationSource> m_inFlight;
    bool m_requestWaiting = false;
    int m_requestsStarted = 0;
};

// The program's writer window over parent, with the id "": its continuations
// come from the context's writing completion for the selection's library.
QWidget *createWriterWindow(AppContext &context, QWidget *parent, std::function<void()> onClose);

} // namespace folvia::ui
