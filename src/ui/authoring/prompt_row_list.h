// SPDX-License-Identifier: MIT
#pragma once

#include <ai/custom_prompt.h>

#include <QList>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace folvia::ai {
class AIService;
}

namespace folvia::ui {

class PromptRow;

// The rows of the prompt library, one per prompt, in order, reordered by
// dragging a row's handle. While a row is dragged a line shows where it will
// go; the drop is reported once, as the row's position and the position
// before which it is to stand, counted before the move. The list does not
// scroll by itself.
class PromptRowList : public QWidget {
    Q_OBJECT
public:
    explicit PromptRowList(ai::AIService &ai, QWidget *parent = nullptr);

    // Shows the prompts, reusing the rows it has. Missing rows beyond the
    // first screenful are made a batch per turn of the event loop, so a long
    // library is usable at once.
    void setPrompts(const QList<ai::CustomPrompt> &prompts);
    // Makes every missing row now (tests, benchmarks).
    void finishRows();
    bool hasAllRows() const { return m_rows.size() == m_prompts.size(); }
    qsizetype rowCount() const { return m_rows.size(); }
    // The control the rows follow in the Tab chain: rows are made after the
    // controls laid out below them, so without it Tab would reach those first.
    void setTabAnchor(QWidget *anchor) { m_tabAnchor = anchor; }
    PromptRow *row(qsizetype index) const { return m_rows.at(index); }

    // The position before which a row dropped at y (in this widget) stands.
    qsizetype insertionIndexAt(int y) const;
    bool isDragging() const { return m_dragging; }
    // The drop line, while a drag is under way.
    QWidget *dropIndicator() const { return m_indicator; }

    static constexpr int kRowSpacing = 8;
    // Rows made at once: enough to fill a tall window, then larger batches.
    static constexpr qsizetype kFirstRows = 24;
    static constexpr qsizetype kRowBatch = 64;

signals:
    void titleClicked(qsizetype index);
    void promptChanged(qsizetype index, ai::CustomPrompt prompt);
    void deleteClicked(qsizetype index);
    void reorderRequested(qsizetype oldIndex, qsizetype newIndex);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    PromptRow *rowOfHandle(QObject *handle) const;
    void addRows(qsizetype count);
    void scheduleMoreRows();
    void moveDrag(const QPoint &globalPos);
    void endDrag(const QPoint &globalPos);
    void cancelDrag();

    ai::AIService *m_ai;
    QVBoxLayout *m_layout;
    QList<ai::CustomPrompt> m_prompts;
    QList<PromptRow *> m_rows;
    bool m_moreRowsScheduled = false;
    QPointer<QWidget> m_tabAnchor;
    QWidget *m_indicator;
    std::optional<qsizetype> m_pressedIndex;
    QPoint m_pressPos;
    bool m_dragging = false;
};

} // namespace folvia::ui
