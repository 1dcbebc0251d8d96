// SPDX-License-Identifier: MIT
#pragma once

#include "editor_geometry.h"
#include "floating_cell_editor.h"

#include <ui/overlay/overlay_dialog.h>

#include <QPointer>
#include <QWidget>

#include <array>

namespace folvia::ui {

// The full-window layer that hosts the floating cell editor: it dims the
// page, and a press on it outside the editor, or Escape, closes the editor
// without storing anything. The editor places itself; its four corner
// handles are the layer's children, as they reach outside the editor's own
// rectangle.
class CellOverlay : public OverlayDialog {
    Q_OBJECT
public:
    // Opens the layer over anchor's window with a new editor in it.
    static CellOverlay *open(QWidget *anchor, FloatingCellEditorInputs inputs, EditorAiServices services);

    FloatingCellEditor *editor() const { return m_editor; }
    QWidget *handle(ResizeCorner corner) const { return m_handles.at(static_cast<size_t>(corner)); }
    // Hides the layer, reports closed() once and deletes it later.
    void close() { reject(); }

    static constexpr int kHandleSize = 24;

signals:
    void closed();
    // A press outside the editor or Escape closed the layer.
    void dismissed();

protected:
    QWidget *initialFocus() const override;
    void paintEvent(QPaintEvent *event) override;

private:
    CellOverlay(QWidget *host);
    void placeHandles();

    QPointer<FloatingCellEditor> m_editor;
    std::array<QWidget *, 4> m_handles{};
};

} // namespace folvia::ui
