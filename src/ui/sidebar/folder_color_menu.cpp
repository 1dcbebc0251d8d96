// SPDX-License-Identifier: MIT
#include <ui/sidebar/folder_color_menu.h>

#include <ui/overlay/overlay_host.h>
#include <ui/sidebar/folder_color_panel.h>
#include <ui/sidebar/folder_colors.h>

namespace folvia::ui {

// Shows a folder colour panel in a popup layer at a point of the window and closes after one pick.
// open() builds the panel and the layer around it; the constructor sizes and places the panel and
// relays its signal, so callers connect to colorChosen on the returned menu.
FolderColorMenu *FolderColorMenu::open(QWidget *anchor, QPoint windowPos, std::optional<QRgb> current)
{
    auto *menu =
        new FolderColorMenu(OverlayHost::of(anchor), new FolderColorPanel(kFolderMenuColors, current), windowPos);
    menu->openIn(anchor, OverlayLayer::Popup);
    return menu;
}

FolderColorMenu::FolderColorMenu(QWidget *host, FolderColorPanel *colors, QPoint position)
    : PanelLayer(host, colors), m_colors(colors)
{
    setObjectName(QStringLiteral("folderColorMenu"));
    m_colors->adjustSize();
    // The point arrives in window coordinates and is converted to the host's.
    m_colors->move(host->mapFrom(host->window(), position));
    connect(m_colors, &FolderColorPanel::colorChosen, this, [this](QRgb color) {
        // Reported before closing, so directly connected listeners run while the menu is still
        // open.
        emit colorChosen(color);
        close();
    });
}

} // namespace folvia::ui
