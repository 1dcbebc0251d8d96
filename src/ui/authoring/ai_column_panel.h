// SPDX-License-Identifier: MIT
#pragma once

#include "ai_column_templates.h"
#include "authoring_services.h"

#include <ui/theme/control_face.h>

#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace folvia::ui {

// One framed row of the AI-column panel: an optional icon and a title, and
// for a saved prompt its model and the icons of its sources below. Filled
// in the panel's purple while the pointer is over it.
// A stock push button: Tab reaches it, Space or Return runs it, its title is
// its name; the style draws its frame, fill and focus mark.
class AiColumnPanelRow : public QPushButton, public StyledControl {
    Q_OBJECT
public:
    struct Content {
        QString glyph;
        QString title;
        // The second line of a saved prompt: its model and sources.
        std::optional<QString> model;
        ai::SourceFlags sources;
        bool centred = false;
    };

    explicit AiColumnPanelRow(Content content, QWidget *parent = nullptr);

    const Content &content() const { return m_content; }
    void setHovered(bool hovered);
    bool isHovered() const { return m_hovered; }
    QSize sizeHint() const override;
    ControlFace controlFace() const override;

signals:
    void hoverChanged(bool entering);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    Content m_content;
    bool m_hovered = false;
};

// The side panel the items page lays over its right edge while ADD COLUMN is
// on: a dimming over the page that closes it, and a panel of the saved
// prompts, each of which makes an AI column and fills it for every item,
// with a row for a blank column in the column editor and one that leads to
// the prompt library. Follows the page's size and the saved prompts.
// By keyboard it works as a menu: opening moves the focus to its first row
// and closing gives it back; Tab and the arrows go round its rows, Return
// presses the focused one, Escape closes.
class AddAiColumnPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPanelWidth = 300;
    // The rows of hoveredRow besides the prompts' positions.
    static constexpr int kNewColumnRow = -1;
    static constexpr int kCustomizeRow = -2;

    // onOpenColumnEditor opens the column editor for a new column; onClose
    // turns the page's panel flag off (and deletes the panel).
    AddAiColumnPanel(AuthoringServices services, PageLinkRef link, std::function<void()> onOpenColumnEditor,
                     std::function<void()> onClose, QWidget *page);

    const QList<PromptTemplate> &templates() const { return m_templates; }
    std::optional<int> hoveredRow() const { return m_hoveredRow; }
    bool isCreating() const { return m_creating; }
    AiColumnPanelRow *newColumnRow() const { return m_newColumn; }
    AiColumnPanelRow *customizeRow() const { return m_customize; }
    AiColumnPanelRow *templateRow(int index) const;
    QWidget *panel() const { return m_panel; }

    // Makes an AI column from the template, stores the list and fills the
    // column; nothing while a creation is under way. A name that is taken
    // is numbered once the user agrees. The fill goes on after the panel has
    // closed.
    void createAiColumn(const PromptTemplate &prompt);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    // The rows as shown: the new column, the saved prompts, the library.
    QList<QWidget *> rowsInOrder() const;
    QCoro::Task<> runCreation(PromptTemplate prompt);
    void rebuildTemplates();
    void setHoveredRow(std::optional<int> row, bool entering);
    void close();

    AuthoringServices m_services;
    PageLinkRef m_link;
    std::function<void()> m_onOpenColumnEditor;
    std::function<void()> m_onClose;
    QWidget *m_panel;
    AiColumnPanelRow *m_newColumn;
    AiColumnPanelRow *m_customize;
    QVBoxLayout *m_rows;
    QList<PromptTemplate> m_templates;
    std::vector<AiColumnPanelRow *> m_templateRows;
    std::optional<int> m_hoveredRow;
    bool m_creating = false;
    bool m_closing = false;
    QPointer<QWidget> m_returnFocus;
};

} // namespace folvia::ui
