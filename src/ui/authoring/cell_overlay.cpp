// SPDX-License-Identifier: MIT
#include "cell_overlay.h"

#include "drag_grip.h"

#include <ui/controls/glass_panel.h>
#include <ui/overlay/overlay_host.h>
#include <ui/theme/color_keys.h>
#include <ui/theme/palette.h>

#include <platform/debug_log.h>

#include <QPainter>
#include <QPointer>

namespace folvia::ui {

namespace {

// An invisible square on a corner of the editor; dragging it resizes.
class ResizeHandle : public DragGrip {
public:
    ResizeHandle(ResizeCorner corner, QWidget *parent) : DragGrip(parent), m_corner(corner)
    {
        // The top left and bottom right corners lie on the falling diagonal, the other two on the
        // rising one, so opposite corners share a cursor.
        const bool falling = corner == ResizeCorner::topLeft || corner == ResizeCorner::bottomRight;
        setCursor(falling ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor);
        setFixedSize(CellOverlay::kHandleSize, CellOverlay::kHandleSize);
        setAttribute(Qt::WA_NoSystemBackground);
    }
    void setEditor(FloatingCellEditor *editor)
    {
        // The handles are the editor's siblings, not its children, so a drag callback could run
        // after the editor is gone. The guarded pointer then makes it do nothing.
        QPointer<FloatingCellEditor> target(editor);
        onBegin = [target] {
            if (target)
                target->beginDrag();
        };
        onStep = [target, corner = m_corner](QPointF delta) {
            if (target)
                target->dragResizeBy(corner, delta);
        };
        onEnd = [target] {
            if (target)
                target->endDrag();
        };
    }

protected:
    void enterEvent(QEnterEvent *) override
    {
        platform::debugLog(QStringLiteral("Mouse entered resize handle"));
        platform::debugLog(QStringLiteral("Using cursor: system"));
    }

private:
    ResizeCorner m_corner;
};

} // namespace

CellOverlay *CellOverlay::open(QWidget *anchor, FloatingCellEditorInputs inputs, EditorAiServices services)
{
    OverlayHost *host = OverlayHost::of(anchor);
    auto *overlay = new CellOverlay(host);
    // The editor reads the window's size as it is made.
    overlay->setGeometry(host->rect());
    auto *editor = new FloatingCellEditor(std::move(inputs), services, overlay);
    overlay->m_editor = editor;
    overlay->setPanel(editor, GlassPanel::kDefaultRadius);
    // The constructor made the handles before there was an editor, so they are bound to it here
    // and raised above it, as the newer child would otherwise cover their inner quarter.
    for (QWidget *handle : overlay->m_handles) {
        static_cast<ResizeHandle *>(handle)->setEditor(editor);
        handle->raise();
    }
    connect(editor, &FloatingCellEditor::geometryChanged, overlay, &CellOverlay::placeHandles);
    overlay->placeHandles();
    // The static open of this class hides the base's method of the same name, so the call has to
    // name the base.
    overlay->OverlayDialog::open(anchor);
    editor->show();
    return overlay;
}

CellOverlay::CellOverlay(QWidget *host) : OverlayDialog(host)
{
    setObjectName(QStringLiteral("cellOverlay"));
    setAttribute(Qt::WA_TranslucentBackground);
    setPanelPlacedByItself(true);
    for (size_t i = 0; i < m_handles.size(); ++i) {
        // The index is the corner's enum value, and handle() casts a corner back to an index, so
        // the array must stay in the enum's order.
        m_handles[i] = new ResizeHandle(static_cast<ResizeCorner>(i), this);
        m_handles[i]->setObjectName(QStringLiteral("editorResizeHandle%1").arg(i));
    }
    connect(this, &OverlayDialog::finished, this, [this](int result) {
        // A dismissal emits dismissed() and then closed(); other results emit closed() alone.
        if (result == Dismissed)
            emit dismissed();
        emit closed();
    });
}

QWidget *CellOverlay::initialFocus() const
{
    // The editor gives the focus to its text field itself, once it is shown.
    return m_editor;
}

void CellOverlay::placeHandles()
{
    if (!m_editor)
        return;
    // Each handle is centred on its corner. With half at 12, an editor at (100, 50) that is 400
    // wide has its top handles at (88, 38) and (488, 38). The far edges are left plus width, as
    // QRect::right() is one pixel less.
    const QRect box = m_editor->geometry();
    const int half = kHandleSize / 2;
    handle(ResizeCorner::topLeft)->move(box.left() - half, box.top() - half);
    handle(ResizeCorner::topRight)->move(box.left() + box.width() - half, box.top() - half);
    handle(ResizeCorner::bottomLeft)->move(box.left() - half, box.top() + box.height() - half);
    handle(ResizeCorner::bottomRight)->move(box.left() + box.width() - half, box.top() + box.height() - half);
    for (QWidget *h : m_handles)
        h->raise();
    // The shadow is painted by this layer around the editor's rectangle, so it must be drawn again
    // when that moves.
    update();
}

void CellOverlay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), currentPalette().color(color_key::overlayBackground2, QColor(0, 0, 0, 0)));
    painter.fillRect(rect(), currentPalette().color(color_key::overlayTransparent, QColor(0, 0, 0, 0)));
    if (m_editor)
        GlassPanel::paintShadow(painter, QRectF(m_editor->geometry()), GlassPanel::kDefaultRadius);
}

} // namespace folvia::ui
