// SPDX-License-Identifier: MIT
#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>

namespace folvia::ui {

class FolderColorPanel;

// The sidebar's folder colour menu: a layer over the whole window with the
// 42-colour panel at a point. A click on a swatch reports its colour; a click
// anywhere else closes the layer without a change and goes no further.
class FolderColorMenu : public QWidget {
    Q_OBJECT
public:
    // Opens the menu in the window of anchor, the panel's top-left corner at
    // windowPos (the panel is not moved to fit the window).
    static FolderColorMenu *open(QWidget *anchor, QPoint windowPos, std::optional<QRgb> current);

    FolderColorPanel *panel() const { return m_panel; }
    // Removes the layer.
    void close();

signals:
    void colorChosen(QRgb color);
    void closed();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    FolderColorMenu(QWidget *host, QPoint position, std::optional<QRgb> current);
    void fitHost();

    FolderColorPanel *m_panel;
    bool m_closing = false;
};

} // namespace folvia::ui
