// SPDX-License-Identifier: MIT
#include <ui/sidebar/sidebar_bottom_bar.h>

#include <ui/sidebar/sidebar_icons.h>
#include <ui/theme/color_keys.h>
#include <ui/theme/fonts.h>
#include <ui/theme/palette.h>

#include <QMouseEvent>
#include <QPainter>

namespace folvia::ui {

namespace {
constexpr int kPadding = 14;
constexpr int kIconSize = 16;
constexpr int kLabelGap = 8;
constexpr int kToggleWidth = 32;
} // namespace

SidebarBottomBar::SidebarBottomBar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("sidebarBottomBar"));
    setFixedHeight(kHeight);
    setCursor(Qt::PointingHandCursor);
}

QRect SidebarBottomBar::toggleRect() const
{
    return QRect(width() - kPadding - kToggleWidth + 8, 0, kToggleWidth, height());
}

QRect SidebarBottomBar::settingsRect() const
{
    return QRect(0, 0, std::max(0, toggleRect().left()), height());
}

void SidebarBottomBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), themeColor(color_key::sideBarBackground));
    QColor text = themeColor(color_key::sidebarText);
    QColor entry = text;
    if (m_hovered)
        entry.setAlpha(100);

    const QRect settings = settingsRect();
    const QRectF icon(kPadding, (height() - kIconSize) / 2.0, kIconSize, kIconSize);
    paintSettingsIcon(painter, icon, entry);
    painter.setFont(appFont(14, 400));
    painter.setPen(entry);
    const QRect label(kPadding + kIconSize + kLabelGap, 0,
                      std::max(0, settings.right() - (kPadding + kIconSize + kLabelGap)), height());
    painter.drawText(label, Qt::AlignVCenter | Qt::AlignLeft,
                     painter.fontMetrics().elidedText(QStringLiteral("Settings"), Qt::ElideRight, label.width()));

    const QRect toggle = toggleRect();
    paintSidebarToggleIcon(
        painter, QRectF(toggle.center().x() - kIconSize / 2.0, (height() - kIconSize) / 2.0, kIconSize, kIconSize),
        text);
}

void SidebarBottomBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint pos = event->position().toPoint();
    if (toggleRect().contains(pos))
        emit toggleClicked();
    else if (settingsRect().contains(pos))
        emit settingsClicked();
}

void SidebarBottomBar::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QWidget::enterEvent(event);
}

void SidebarBottomBar::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QWidget::leaveEvent(event);
}

} // namespace folvia::ui
