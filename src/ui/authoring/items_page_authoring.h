// SPDX-License-Identifier: MIT
#pragma once

#include "cell_run.h"
#include "authoring_services.h"
#include "prompt_palette_state.h"

#include <QObject>
#include <QPoint>
#include <QPointer>

#include <memory>
#include <optional>

namespace folvia::ui {

class AddAiColumnPanel;
class CellOverlay;
class PromptPalette;

// The authoring screens of one items page: the column editor, the AI-column
// panel and the prompt palette of a cell. Lives as a child of the page, so
// what it opens and starts is tied to the page; the runs it starts go on
// when another collection is shown and write into their own collection.
class ItemsPageAuthoring : public QObject {
    Q_OBJECT
public:
    // Loads the saved prompts (the panel and the palette offer them); a
    // failure shows "Failed to load prompts: ".
    ItemsPageAuthoring(AuthoringServices services, PageLinkRef link);

    // The column editor for the column shown as displayName, or a new one.
    void showColumnEditor(const QString &displayName, bool isNew);
    // ADD COLUMN: shows or hides the AI-column panel.
    void setAiPanelOpen(bool open);
    // A secondary press on a custom cell (or its magic button) at a window
    // point: opens the cell's palette, replacing another one unless a cell is
    // being filled.
    void openPromptPalette(const QString &itemKey, const QString &columnName, QPoint windowPos);

    // A primary press on a custom cell: opens the floating editor with the
    // cell's text just below the cell (or where the user last put it),
    // replacing an editor that is open.
    void openFloatingCellEditor(const QString &itemKey, const QString &columnName, const QString &text);
    // The layer of the open floating editor, or null.
    CellOverlay *cellEditor() const;

    AddAiColumnPanel *aiPanel() const;
    PromptPalette *palette() const;
    // The cell whose palette is open.
    const std::optional<std::pair<QString, QString>> &paletteCell() const { return m_paletteCell; }
    CellPromptActions &cellActions() { return m_actions; }

private:
    QCoro::Task<> loadPromptsWithNotice();
    void paletteClosed(const PromptPalette *palette);
    QCoro::Task<> showFloatingCellEditor(QString itemKey, QString columnName, QString text);

    AuthoringServices m_services;
    PageLinkRef m_link;
    CellPromptActions m_actions;
    QPointer<AddAiColumnPanel> m_panel;
    QPointer<PromptPalette> m_palette;
    QPointer<CellOverlay> m_editorOverlay;
    std::shared_ptr<PaletteLaunch> m_launch;
    std::optional<std::pair<QString, QString>> m_paletteCell;
};

} // namespace folvia::ui
