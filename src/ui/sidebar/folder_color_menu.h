// SPDX-License-Identifier: MIT
#pragma once

#include <ui/overlay/panel_layer.h>

#include <QColor>

#include <optional>

namespace folvia::ui {

class FolderColorPanel;

// The sidebar's folder colour menu: a layer over the whole window with the
// 42-colour panel at a point. A click on a swatch reports its colour; a click
// anywhere else closes the layer without a change and goes no further.
class FolderColorMenu : public PanelLayer {
    Q_OBJECT
public:
    // Opens the menu in the window of anchor, the panel's top-left corner at
    // windowPos (the panel is not moved to fit the window).
    static FolderColorMenu *open(QWidget *anchor, QPoint windowPos, std::optional<QRgb> current);

    FolderColorPanel *panel() const { return m_colors; }

signals:
    void colorChosen(QRgb color);

private:
    FolderColorMenu(QWidget *host, FolderColorPanel *colors, QPoint position);

    FolderColorPanel *m_colors;
};

} // namespace folvia::ui
