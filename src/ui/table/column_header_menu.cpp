// SPDX-License-Identifier: MIT
#include <ui/table/column_header_menu.h>

#include <ui/controls/glass_panel.h>
#include <ui/overlay/overlay_host.h>
#include <ui/theme/color_keys.h>
#include <ui/theme/fonts.h>
#include <ui/theme/palette.h>

#include <QFrame>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace folvia::ui {

// Builds the popup of a column header and turns a click on one of its entries into an action
// string. Opening creates the layer on the overlay host of the anchor, fills the panel from the
// spec and only then shows it in the popup layer. Each entry carries its action in its object
// name, which is also how an entry is looked up later. The entries leave their drawing to the
// style and only describe the face they want.
ColumnHeaderMenu *ColumnHeaderMenu::open(QWidget *anchor, QPoint windowPos, const ColumnMenuSpec &spec)
{
    auto *menu = new ColumnHeaderMenu(OverlayHost::of(anchor), windowPos, spec);
    menu->openIn(anchor, OverlayLayer::Popup);
    return menu;
}

ColumnHeaderMenu::ColumnHeaderMenu(QWidget *host, QPoint position, const ColumnMenuSpec &spec) : PanelLayer(host)
{
    setObjectName(QStringLiteral("columnHeaderMenu"));
    GlassPanel *card = panel();
    card->setObjectName(QStringLiteral("columnMenuPanel"));
    card->setPadding(QMargins(8, 8, 8, 8));
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto addEntry = [&](const QString &action, const QString &glyph, const QString &text, bool checked, bool enabled) {
        auto *entry = new ColumnMenuEntry(glyph, text, checked, content);
        entry->setObjectName(QStringLiteral("columnMenu_") + action);
        entry->setEnabled(enabled);
        // The action is captured by value, because the click comes long after the references
        // passed to this lambda have ended.
        connect(entry, &QAbstractButton::clicked, this, [this, action] {
            close();
            emit actionChosen(action);
        });
        column->addWidget(entry);
    };
    using Checked = ColumnMenuSpec::Checked;
    addEntry(QStringLiteral("sort_asc"), QStringLiteral("arrow_upward"), QStringLiteral("Sort Ascending"),
             spec.checked == Checked::ascending, true);
    addEntry(QStringLiteral("sort_desc"), QStringLiteral("arrow_downward"), QStringLiteral("Sort Descending"),
             spec.checked == Checked::descending, true);
    // Without the right to edit, the two entries of a custom column still appear but are disabled.
    if (spec.customEntries) {
        auto *divider = new QFrame(content);
        divider->setObjectName(QStringLiteral("columnMenuDivider"));
        divider->setFixedHeight(1);
        // A frame with no shape set draws nothing, so the line is the widget's background, filled
        // with the Window colour set below.
        divider->setAutoFillBackground(true);
        QPalette palette = divider->palette();
        palette.setColor(QPalette::Window,
                         currentPalette().color(color_key::mainBorder, QColor::fromRgba(kThemeColorFallback)));
        divider->setPalette(palette);
        column->addWidget(divider);
        addEntry(QStringLiteral("edit"), QStringLiteral("edit"), QStringLiteral("Edit Column"), false,
                 spec.columnsEditable);
        addEntry(QStringLiteral("delete"), QStringLiteral("delete"), QStringLiteral("Delete Column"), false,
                 spec.columnsEditable);
    }
    card->setChild(content);
    card->setFixedWidth(kWidth);
    card->adjustSize();
    // The position is in window coordinates and the card is placed in the host's. With a host 30
    // below the window's top, (100, 50) becomes (100, 20).
    card->move(host->mapFrom(host->window(), position));
}

QAbstractButton *ColumnHeaderMenu::entry(const QString &action) const
{
    return findChild<QAbstractButton *>(QStringLiteral("columnMenu_") + action);
}

ColumnMenuEntry::ColumnMenuEntry(QString glyph, const QString &text, bool checked, QWidget *parent)
    : QPushButton(text, parent), m_glyph(std::move(glyph)), m_checked(checked)
{
    setCursor(Qt::PointingHandCursor);
    // Outside a QDialog a push button answers Space but not Return; auto-default makes Return
    // press the focused entry too.
    setAutoDefault(true);
    setFixedHeight(36);
}

ControlFace ColumnMenuEntry::controlFace() const
{
    ControlFace face;
    face.look = ControlLook::menuEntry;
    face.glyph = m_glyph;
    face.selected = m_checked;
    return face;
}

} // namespace folvia::ui
