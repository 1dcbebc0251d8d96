// SPDX-License-Identifier: MIT
#pragma once

#include <ai/custom_column.h>

#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <array>
#include <functional>

class QAbstractButton;
class QGraphicsOpacityEffect;
class QPlainTextEdit;

namespace folvia::ai {
class AIService;
}
namespace folvia::storage {
class IndexDatabase;
}
namespace folvia::zotero {
class ZoteroLibraryState;
}

namespace folvia::ui {

class IconButton;
class ModelSelector;
class Spinner;

// What the editor's AI panel works with.
struct EditorAiServices {
    ai::AIService &ai;
    storage::IndexDatabase &index;
    zotero::ZoteroLibraryState &library;
};

// What the panel asks of its floating editor.
struct EditorAiHost {
    // The editor's text as it stands.
    std::function<QString()> currentText;
    // An answer became the editor's new text (already in its history).
    std::function<void(const QString &text)> applyText;
    // The panel wants to close (a finished run, or Tab in its field); the
    // editor hides it and gives its text field the focus.
    std::function<void()> closePanel;
    // The Input chip went on or off.
    std::function<void(bool on)> inputChanged;
};

// The kinds of source text the panel can send, in chip order.
enum class EditorSource { abstract = 0, notes = 1, highlights = 2, pdf = 3 };

// The floating editor's AI panel: an instruction, the model, which of the
// item's sources go along (or the editor's own text, "Input"), and whether
// the answer is appended under a "## Q: " heading or replaces the text. The
// panel's choices last as long as the editor; the model and the mode are
// remembered in the preferences.
class EditorAiPanel : public QWidget {
    Q_OBJECT
public:
    EditorAiPanel(EditorAiServices services, QString itemKey, EditorAiHost host, QWidget *parent = nullptr);

    // Started by the editor when it opens; none is awaited by it.
    QCoro::Task<> loadEditorItemSources();
    QCoro::Task<> loadModelChoice();
    QCoro::Task<> restoreEditorResponseMode();

    // One run for the instruction; answers are applied in the order they
    // arrive, and several runs may be in flight.
    QCoro::Task<> runEditorAi(QString instruction);
    // What an answer makes of the text (see the append and replace rules).
    QString composeResult(const QString &current, const QString &instruction, const QString &answer) const;

    void toggleSource(EditorSource kind, bool value);
    void toggleInput(bool value);
    void chooseModel(const QString &model);
    void setAppendMode(bool append);

    bool isIncluded(EditorSource kind) const { return m_include[static_cast<size_t>(kind)]; }
    bool isAvailable(EditorSource kind) const { return m_available[static_cast<size_t>(kind)]; }
    bool useInput() const { return m_useInput; }
    bool appendMode() const { return m_appendMode; }
    bool isAiLoading() const { return m_loading; }
    const QString &selectedModel() const { return m_model; }
    const QString &selectedProvider() const { return m_provider; }
    ai::SourceFlags sourceFlags() const;

    QPlainTextEdit *instructionField() const { return m_instruction; }
    QAbstractButton *sendButton() const { return m_send; }
    QAbstractButton *chip(int index) const { return m_chips.at(static_cast<size_t>(index)); }
    QAbstractButton *modeSegment(bool append) const { return append ? m_appendSegment : m_replaceSegment; }
    ModelSelector *modelSelector() const { return m_selector; }

    // Gives the instruction field the keyboard focus.
    void focusInstruction();

signals:
    // The availability, the chips, the model, the mode or the run state changed.
    void changed();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void submit();
    void spawnRun(const QString &instruction);
    void refresh();
    void fitInstruction();

    EditorAiServices m_services;
    QString m_itemKey;
    EditorAiHost m_host;
    std::array<bool, 4> m_include{};
    std::array<bool, 4> m_available{};
    bool m_useInput = false;
    QMap<QString, bool> m_stashed;
    QString m_model = QStringLiteral("gpt-4o");
    QString m_provider = QStringLiteral("OpenAI");
    bool m_loading = false;
    bool m_appendMode = false;
    // The user chose a mode before the stored one was read: theirs stands.
    bool m_modeChosen = false;

    QWidget *m_instructionBox;
    QPlainTextEdit *m_instruction;
    QAbstractButton *m_send;
    IconButton *m_sendIcon;
    Spinner *m_spinner;
    QGraphicsOpacityEffect *m_sendFade;
    ModelSelector *m_selector;
    std::array<QAbstractButton *, 5> m_chips{};
    QAbstractButton *m_appendSegment;
    QAbstractButton *m_replaceSegment;
};

} // namespace folvia::ui
