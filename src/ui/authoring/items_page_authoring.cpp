// SPDX-License-Identifier: MIT
#include "items_page_authoring.h"

#include "ai_column_panel.h"
#include "cell_overlay.h"
#include "column_editor_dialog.h"
#include "prompt_palette.h"

#include <ai/ai_service.h>
#include <ai/prompts_provider.h>

#include <storage/preference_keys.h>
#include <storage/notification_manager.h>

#include <platform/async.h>
#include <platform/debug_log.h>
#include <platform/errors.h>

#include <QElapsedTimer>

#include <exception>

namespace folvia::ui {

using platform::debugLog;

namespace {

// How far the palette moves back when it would run off the window.
constexpr int kPaletteShift = 350;

// onSave below is a plain lambda that hands back a task, so the case without a page needs a ready
// one. Were the lambda itself a coroutine, its captures would stay in the closure, which may be
// gone when the coroutine resumes.
QCoro::Task<bool> notStored()
{
    co_return false;
}

// The pointer is taken by value so that the coroutine frame holds its own copy. A null one, from a
// layer not yet open or already deleted, makes this a no-op.
QCoro::Task<> closeLayer(QPointer<CellOverlay> overlay)
{
    if (overlay)
        overlay->close();
    co_return;
}

} // namespace

// The QObject base is initialised before m_link takes over the link, so link.page() still reads it
// before the move.
ItemsPageAuthoring::ItemsPageAuthoring(AuthoringServices services, PageLinkRef link)
    : QObject(link.page()), m_services(services), m_link(std::move(link)),
      m_actions(services.cells, services.backend, services.index)
{
    platform::spawn(loadPromptsWithNotice(), this, QStringLiteral("Error loading prompts: "));
}

CellOverlay *ItemsPageAuthoring::cellEditor() const
{
    return m_editorOverlay;
}

void ItemsPageAuthoring::openFloatingCellEditor(const QString &itemKey, const QString &columnName, const QString &text)
{
    platform::spawn(showFloatingCellEditor(itemKey, columnName, text), this,
                    QStringLiteral("Error opening the cell editor: "));
}

// The arguments are values, unlike those of openFloatingCellEditor, because the coroutine outlives
// the caller's references across its two waits. It marks the cell, reads its box, waits for the
// stored position, and then swaps the open editor for the new one.
QCoro::Task<> ItemsPageAuthoring::showFloatingCellEditor(QString itemKey, QString columnName, QString text)
{
    // This object or the page may be deleted during either wait, so members are used again only
    // after self has been checked.
    QPointer<ItemsPageAuthoring> self(this);
    const std::pair<QString, QString> cell{itemKey, columnName};
    if (m_link)
        m_link->setEditorCell(cell);
    QPointer<QWidget> page = m_link.page();
    // Taken before the waits, so the box and titles are those of the moment of the press. Without
    // a page or a drawn cell there is nowhere to place the editor.
    const std::optional<EditorCellContext> context = m_link ? m_link->editorCell(itemKey, columnName) : std::nullopt;
    if (!page || !context)
        co_return;
    // The layer covers the whole window: its coordinates are the window's.
    const QPoint cellTopLeft = page->mapTo(page->window(), context->cellBox.topLeft());
    storage::PreferencesStore &preferences = m_services.ai.preferences();
    auto readingX = preferences.getDouble(storage::prefs::kFloatingEditorX.key());
    const std::optional<double> x = co_await std::move(readingX);
    if (!self)
        co_return;
    auto readingY = preferences.getDouble(storage::prefs::kFloatingEditorY.key());
    const std::optional<double> y = co_await std::move(readingY);
    if (!self || !page)
        co_return;
    if (m_editorOverlay)
        m_editorOverlay->close();

    // The callbacks capture a copy of the link instead of this, and test it on each call, so they
    // stay usable when this object is gone.
    const PageLinkRef link = m_link;
    FloatingCellEditorInputs inputs;
    inputs.initialText = text;
    inputs.itemKey = itemKey;
    inputs.itemTitle = context->itemTitle;
    inputs.authorYear = context->authorYear;
    inputs.columnDisplayName = context->columnDisplayName;
    // Each axis falls back on its own. For a cell at (300, 200) in the window and 40 high, nothing
    // stored gives (300, 240), and a stored x of 500 alone gives (500, 240).
    inputs.startPosition =
        QPointF(x.value_or(cellTopLeft.x()), y.value_or(cellTopLeft.y() + context->cellBox.height()));
    inputs.onSave = [link, itemKey, columnName](QString edited) -> QCoro::Task<bool> {
        if (link)
            return link->storeCellEdit(itemKey, columnName, std::move(edited));
        return notStored();
    };
    // The callbacks are moved into open() before the overlay exists, so they share this holder,
    // which is filled right after. Until then it is null and their close does nothing.
    auto layer = std::make_shared<QPointer<CellOverlay>>();
    inputs.onClose = [layer] { return closeLayer(*layer); };
    inputs.onOpenStateChanged = [link, layer](bool open) {
        if (open)
            return;
        if (link)
            link->setEditorCell(std::nullopt);
        if (*layer)
            (*layer)->close();
    };
    EditorAiServices services{m_services.ai, m_services.index, m_services.library};
    CellOverlay *overlay = CellOverlay::open(page, std::move(inputs), services);
    *layer = overlay;
    m_editorOverlay = overlay;
    QPointer<CellOverlay> shown(overlay);
    // An overlay that was replaced may report its closing after m_editorOverlay already points to
    // its successor; the comparison keeps the successor in place.
    connect(overlay, &CellOverlay::closed, this, [this, shown] {
        if (m_editorOverlay == shown)
            m_editorOverlay.clear();
    });
    connect(overlay, &CellOverlay::dismissed, this, [link] {
        if (link)
            link->setEditorCell(std::nullopt);
    });
}

// The pointer is only compared, never dereferenced. A palette that is no longer the current one is
// ignored, and the emptied cell turns a repeated call into a no-op, so a newer palette keeps its
// mark.
void ItemsPageAuthoring::paletteClosed(const PromptPalette *palette)
{
    if (palette != m_palette || !m_paletteCell)
        return;
    m_paletteCell.reset();
    if (m_link)
        m_link->setPaletteCell(std::nullopt);
}

AddAiColumnPanel *ItemsPageAuthoring::aiPanel() const
{
    return m_panel;
}

PromptPalette *ItemsPageAuthoring::palette() const
{
    return m_palette;
}

QCoro::Task<> ItemsPageAuthoring::loadPromptsWithNotice()
{
    QPointer<ItemsPageAuthoring> self(this);
    try {
        if (!m_services.prompts.isLoaded()) {
            auto loading = m_services.prompts.loadPrompts();
            co_await std::move(loading);
        }
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        debugLog(QStringLiteral("Error loading prompts: "), error);
        // m_services is a member, so the notice needs a living object; the log line above is
        // written either way.
        if (self)
            m_services.notifications.show(QStringLiteral("Failed to load prompts: ") + platform::printable(error),
                                          storage::NotificationType::error);
    }
}

void ItemsPageAuthoring::showColumnEditor(const QString &displayName, bool isNew)
{
    // The ui:: is needed, since the bare name would find this method and not the free function.
    platform::spawn(ui::showColumnEditor(m_services, m_link, displayName, isNew), m_link.page(),
                    QStringLiteral("Failed to show column editor: "));
}

void ItemsPageAuthoring::setAiPanelOpen(bool open)
{
    if (!open) {
        // m_panel is a QPointer and becomes null by itself on deletion, so closing twice is
        // harmless and the next opening builds a new panel.
        if (m_panel)
            delete m_panel;
        return;
    }
    if (m_panel || !m_link)
        return;
    // Both callbacks go through this guarded pointer, because the panel is given the page and not
    // this object and could still call when this object is gone.
    QPointer<ItemsPageAuthoring> self(this);
    m_panel = new AddAiColumnPanel(
        m_services, m_link,
        [self] {
            if (self)
                self->showColumnEditor(QString(), true);
        },
        [self] {
            if (!self)
                return;
            // The panel deletes itself; from now on it is gone for the page.
            self->m_panel.clear();
            if (self->m_link)
                self->m_link->aiPanelClosed();
        },
        m_link.page());
}

// Works in three steps: deal with a palette that is already open, choose a position inside the
// window, then build the launch, the state and the palette and open it.
void ItemsPageAuthoring::openPromptPalette(const QString &itemKey, const QString &columnName, QPoint windowPos)
{
    debugLog(QStringLiteral("Starting context menu show"));
    QElapsedTimer timer;
    timer.start();
    QWidget *page = m_link.page();
    if (!page)
        return;
    const std::pair<QString, QString> cell{itemKey, columnName};
    const bool busy = m_link->cellsBeingFilled();
    if (!busy && m_palette) {
        // Compared before the close, because closing can lead to paletteClosed, which empties
        // m_paletteCell. A second press on the same cell thus just closes its palette, while a
        // press on another cell goes on to open a new one.
        const bool same = m_paletteCell == cell;
        // No run is in progress, so the launch's close action takes it away.
        if (m_launch)
            m_launch->close();
        if (same)
            return;
    }

    QWidget *window = page->window();
    // The axes are handled separately. In a window 1000 wide, a press at x = 700 moves to 350
    // because 1050 is past the edge; at x = 650 the sum is exactly 1000 and x stays.
    int x = windowPos.x();
    int y = windowPos.y();
    if (x + kPaletteShift > window->width())
        x -= kPaletteShift;
    if (y + kPaletteShift > window->height())
        y -= kPaletteShift;

    // m_launch and the submit callback share ownership of the launch, onClose holds it weakly, and
    // removeLayer reaches the palette through a QPointer, so the launch does not own the palette.
    auto launch = std::make_shared<PaletteLaunch>();
    auto state = std::make_shared<PromptPaletteState>();
    state->itemKey = itemKey;
    state->columnName = columnName;
    ai::ColumnSet *set = m_link->editableColumnSet();
    state->column = set ? set->find(columnName) : nullptr;
    // Read now and captured by submit, so a run keeps the collection it was launched for even when
    // another one is shown by the time it starts.
    const std::optional<QString> collectionKey = m_link->collectionKey();
    AuthoringServices services = m_services;
    PageLinkRef link = m_link;
    state->submit = [launch, services, link, collectionKey](CellSubmitRequest request) {
        return runColumnAiForCell(launch, services, link, collectionKey, std::move(request));
    };
    state->onClose = [weak = std::weak_ptr<PaletteLaunch>(launch)] {
        if (auto open = weak.lock())
            open->close();
    };

    auto *palette = new PromptPalette(state, PromptPaletteServices{m_actions, m_services.prompts, m_services.ai, page},
                                      QPoint(x, y));
    QPointer<PromptPalette> shown(palette);
    launch->removeLayer = [shown] {
        if (shown)
            shown->close();
    };
    // However the palette goes (its launch's close, a key, a press outside),
    // its cell lets go here, and only while it is the palette of the page.
    connect(palette, &PanelLayer::closed, this, [this, palette] { paletteClosed(palette); });
    // The cell, palette and launch are recorded before open(), so that a close arriving from then
    // on matches m_palette in paletteClosed and releases the mark.
    m_paletteCell = cell;
    m_link->setPaletteCell(cell);
    m_palette = palette;
    m_launch = launch;
    palette->open(page);
    debugLog(QStringLiteral("Context menu shown in ") + QString::number(timer.elapsed()) + QStringLiteral("ms"));
}

} // namespace folvia::ui
