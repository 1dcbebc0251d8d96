// SPDX-License-Identifier: MIT
#pragma once

#include <ui/overlay/overlay_host.h>

#include <QWidget>

namespace folvia::ui {

class GlassPanel;

// A layer over the whole window holding one floating panel: menus and
// editors that a press outside their panel closes. Paints the panel's
// shadow (and, when dimmed, a dimming colour under it); close() hides the
// layer, reports closed() once and deletes it later.
class PanelLayer : public QWidget {
    Q_OBJECT
public:
    // Puts the layer into the host of anchor's window at that level and shows it.
    void openIn(QWidget *anchor, OverlayLayer layer);
    GlassPanel *panel() const { return m_panel; }
    void close();

signals:
    void closed();

protected:
    // dimKey: the palette key of a dimming colour, empty for none.
    PanelLayer(QWidget *host, QString dimKey = QString());
    // A layer around a panel of its own kind, which it takes as its child.
    PanelLayer(QWidget *host, GlassPanel *panel, QString dimKey = QString());
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void fitHost();

    GlassPanel *m_panel;
    QString m_dimKey;
    bool m_closing = false;
};

} // namespace folvia::ui
