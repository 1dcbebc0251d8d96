// SPDX-License-Identifier: MIT
#pragma once

#include "prompt_palette_state.h"

#include <ui/overlay/panel_layer.h>

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QPropertyAnimation;

namespace folvia::ai {
class AIService;
class PromptsProvider;
} // namespace folvia::ai

namespace folvia::ui {

class ScrollListBox;

// What the palette runs its rows and builds its list with.
struct PromptPaletteServices {
    CellPromptActions &actions;
    ai::PromptsProvider &prompts;
    ai::AIService &ai;
    // What a run of a row is tied to: the runs outlive the palette.
    QPointer<QObject> runOwner;
};

// One drawn row of the palette: an icon for the column row and a typed row,
// the subtitle on at most two lines, and below it the model and the row's
// sources. A click runs the row once.
class PromptPaletteRow : public QWidget {
    Q_OBJECT
public:
    PromptPaletteRow(PromptPaletteEntry entry, QWidget *parent = nullptr);

    const PromptPaletteEntry &entry() const { return m_entry; }
    void setHighlighted(bool highlighted);
    bool isHighlighted() const { return m_highlighted; }
    bool wasTapped() const { return m_tapped; }

signals:
    void tapped();
    void hovered(bool entering);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    PromptPaletteEntry m_entry;
    bool m_highlighted = false;
    bool m_tapped = false;
};

// The prompt palette of one cell: over the whole window a light dimming
// that takes presses, and at the given window position a floating panel with
// the filter field, the list of what can be run for the cell and a footer
// that explains the keys. The palette never runs two things; what it runs
// goes on after it has closed. It closes through the state's onClose.
class PromptPalette : public PanelLayer {
    Q_OBJECT
public:
    static constexpr int kWidth = 400;
    static constexpr int kHeight = 350;

    PromptPalette(std::shared_ptr<PromptPaletteState> state, PromptPaletteServices services, QPoint position,
                  QWidget *parent = nullptr);
    ~PromptPalette() override;

    // Shows the palette over the window of anchor, focuses the filter field
    // and starts loading its rows.
    void open(QWidget *anchor);

    const PromptPaletteState &state() const { return *m_state; }
    QLineEdit *filterField() const { return m_filter; }
    ScrollListBox *list() const { return m_list; }
    QLabel *emptyText() const { return m_empty; }
    int rowCount() const;
    PromptPaletteRow *row(int index) const;
    // The rows have been loaded (or their load has failed).
    bool isLoaded() const { return m_loaded; }

signals:
    void entriesChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Like a press outside the panel: closes unless a run is starting.
    void escapePressed() override;
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QCoro::Task<> loadEntries();
    QCoro::Task<> showTypedRow(QString typed);
    void onFilterChanged(const QString &text);
    void showEntries();
    void refreshHighlight();
    void scrollSelectionIntoView();
    void runEntry(int index);

    std::shared_ptr<PromptPaletteState> m_state;
    PromptPaletteServices m_services;
    QLineEdit *m_filter;
    ScrollListBox *m_list;
    QLabel *m_empty;
    QPointer<QPropertyAnimation> m_scroll;
    // Draws the filter field's frame for its focus.
    std::function<void()> m_filterOutline;
    bool m_loaded = false;
};

} // namespace folvia::ui
