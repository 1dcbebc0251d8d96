// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

#include <optional>

class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

namespace folvia::ui {

class GlassPanel;
class Spinner;

// What every step of the first-run wizard stands in: the whole window,
// dimmed, with a bordered glass panel over it. While the step is busy the
// panel shows only a spinner; otherwise the step's content, centred. The
// content scrolls vertically when the window is too small for it, except
// for a step that lays itself out without scrolling; the empty margin
// around the content gives way first, so a scroll bar shows only when the
// header and the card themselves do not fit.
class WizardStepFrame : public QWidget {
    Q_OBJECT
public:
    enum class Layout { Scrolling, Fixed };

    explicit WizardStepFrame(Layout layout, std::optional<int> maxContentWidth = std::nullopt,
                             QWidget *parent = nullptr);

    // The step's column (header and card); the frame takes ownership.
    void setContent(QWidget *column);
    // A new column with the step's header on top, set as the content; the
    // step adds its card and what follows to the layout it gives.
    QVBoxLayout *startColumn(const QString &icon, const QString &title, const QString &subtitle);
    QWidget *content() const { return m_content; }

    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    // The control that takes the keyboard when the step is shown, and again
    // when it stops being busy, so the step works by keyboard alone.
    void setFirstFocus(QWidget *widget) { m_firstFocus = widget; }

    GlassPanel *panel() const { return m_panel; }
    Spinner *spinner() const { return m_spinner; }
    // None for a step that does not scroll.
    QScrollArea *scrollArea() const { return m_scroll; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Colours everything from the current palette; steps add their own.
    virtual void applyColours();

private:
    // The margin above and below the content: the full one while there is
    // room for it, less when only the content fits, none below that.
    void fitMargins();

    Layout m_layout;
    std::optional<int> m_maxContentWidth;
    GlassPanel *m_panel;
    QStackedLayout *m_pages;
    Spinner *m_spinner;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_holder;
    QWidget *m_content = nullptr;
    bool m_busy = false;
    QWidget *m_firstFocus = nullptr;
};

} // namespace folvia::ui
