// SPDX-License-Identifier: MIT
#include <ui/overlay/panel_layer.h>

#include <ui/controls/glass_panel.h>
#include <ui/theme/palette.h>

#include <QMouseEvent>
#include <QPainter>

namespace folvia::ui {

PanelLayer::PanelLayer(QWidget *host, QString dimKey) : PanelLayer(host, new GlassPanel, std::move(dimKey))
{
}

PanelLayer::PanelLayer(QWidget *host, GlassPanel *panel, QString dimKey)
    : QWidget(host), m_panel(panel), m_dimKey(std::move(dimKey))
{
    setAttribute(Qt::WA_TranslucentBackground);
    m_panel->setParent(this);
}

void PanelLayer::openIn(QWidget *anchor, OverlayLayer layer)
{
    OverlayHost *host = OverlayHost::of(anchor);
    host->addLayer(this, layer);
    fitHost();
    connect(host, &OverlayHost::geometryChanged, this, &PanelLayer::fitHost);
    show();
    raise();
}

void PanelLayer::fitHost()
{
    if (QWidget *host = parentWidget())
        setGeometry(host->rect());
}

void PanelLayer::close()
{
    if (m_closing)
        return;
    m_closing = true;
    hide();
    emit closed();
    deleteLater();
}

void PanelLayer::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    if (!m_panel->geometry().contains(event->position().toPoint()))
        close();
}

void PanelLayer::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!m_dimKey.isEmpty())
        painter.fillRect(rect(), currentPalette().color(m_dimKey, QColor(0, 0, 0, 0)));
    GlassPanel::paintShadow(painter, QRectF(m_panel->geometry()), m_panel->borderRadius());
}

} // namespace folvia::ui
