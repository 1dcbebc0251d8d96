// SPDX-License-Identifier: MIT
#include <ui/sidebar/folder_color_menu.h>

#include <ui/overlay/overlay_host.h>
#include <ui/sidebar/folder_color_panel.h>
#include <ui/sidebar/folder_colors.h>

#include <QMouseEvent>
#include <QPainter>

namespace folvia::ui {

FolderColorMenu *FolderColorMenu::open(QWidget *anchor, QPoint windowPos, std::optional<QRgb> current)
{
    OverlayHost *host = OverlayHost::of(anchor);
    auto *menu = new FolderColorMenu(host, windowPos, current);
    host->addLayer(menu, OverlayLayer::Popup);
    menu->fitHost();
    connect(host, &OverlayHost::geometryChanged, menu, &FolderColorMenu::fitHost);
    menu->show();
    menu->raise();
    return menu;
}

FolderColorMenu::FolderColorMenu(QWidget *host, QPoint position, std::optional<QRgb> current) : QWidget(host)
{
    setObjectName(QStringLiteral("folderColorMenu"));
    setAttribute(Qt::WA_TranslucentBackground);
    m_panel = new FolderColorPanel(kFolderMenuColors, current, this);
    m_panel->adjustSize();
    m_panel->move(host->mapFrom(host->window(), position));
    connect(m_panel, &FolderColorPanel::colorChosen, this, [this](QRgb color) {
        emit colorChosen(color);
        close();
    });
}

void FolderColorMenu::fitHost()
{
    if (QWidget *host = parentWidget())
        setGeometry(host->rect());
}

void FolderColorMenu::close()
{
    if (m_closing)
        return;
    m_closing = true;
    hide();
    emit closed();
    deleteLater();
}

void FolderColorMenu::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    if (!m_panel->geometry().contains(event->position().toPoint()))
        close();
}

void FolderColorMenu::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    GlassPanel::paintShadow(painter, QRectF(m_panel->geometry()), m_panel->borderRadius());
}

} // namespace folvia::ui
