// SPDX-License-Identifier: MIT
#include "settings_tab_button.h"

#include <ui/controls/control_style.h>

#include <QPainter>
#include <QPainterPath>

namespace folvia::ui {

namespace {

constexpr int kHeight = 40;
constexpr int kIconSize = 18;
constexpr qreal kRadius = 8;
const QColor kIdleIcon(142, 142, 147);

} // namespace

SettingsTabButton::SettingsTabButton(QString iconName, QString label, QWidget *parent)
    : QAbstractButton(parent), m_iconName(std::move(iconName))
{
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(kHeight);
}

void SettingsTabButton::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

QSize SettingsTabButton::sizeHint() const
{
    return QSize(160, kHeight);
}

void SettingsTabButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown())
        painter.setOpacity(0.4);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (m_selected) {
        QPainterPath path;
        path.addRoundedRect(box, kRadius, kRadius);
        painter.fillPath(path, paletteColor(u"settingsDialogSelectedTab"));
    }
    const QColor iconColour = m_selected ? QColor(Qt::white) : kIdleIcon;
    const QColor labelColour = m_selected ? QColor(Qt::white) : paletteColor(u"settingsDialogText");

    const int left = 12;
    const QRect iconRect(left, (height() - kIconSize) / 2, kIconSize, kIconSize);
    painter.setFont(controlIconFont(kIconSize));
    painter.setPen(iconColour);
    painter.drawText(iconRect, Qt::AlignCenter, m_iconName);

    const QRect labelRect(iconRect.right() + 12, 0, width() - iconRect.right() - 20, height());
    painter.setFont(controlFont(14, m_selected ? 600 : 500));
    painter.setPen(labelColour);
    painter.drawText(labelRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                     painter.fontMetrics().elidedText(text(), Qt::ElideRight, labelRect.width()));
}

} // namespace folvia::ui
