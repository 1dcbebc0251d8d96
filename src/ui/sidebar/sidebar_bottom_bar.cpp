// SPDX-License-Identifier: MIT
#include <ui/sidebar/sidebar_bottom_bar.h>

#include <ui/sidebar/sidebar_icons.h>
#include <ui/theme/color_keys.h>
#include <ui/theme/focus_visibility.h>
#include <ui/theme/folvia_style.h>
#include <ui/theme/fonts.h>
#include <ui/theme/palette.h>

#include <QAbstractButton>
#include <QPainter>

namespace folvia::ui {

namespace {
// Paints the sidebar's foot and lays two child buttons over it. The bar's painting and the placing
// of the buttons both take their rectangles from the same width-based functions, so what is drawn
// and what takes clicks agree after a resize. A click on either button is passed on as the bar's
// own signal. While the pointer is over the bar, the Settings entry is drawn fainter and the
// toggle icon keeps its full colour.
constexpr int kPadding = 14;
constexpr int kIconSize = 16;
constexpr int kLabelGap = 8;
constexpr int kToggleWidth = 32;

// A button over a place the bar paints: it draws only the focus mark, around
// what the bar drew there.
class BarButton final : public QAbstractButton {
public:
    BarButton(const QString &name, QMargins markInset, QWidget *parent)
        : QAbstractButton(parent), m_markInset(markInset)
    {
        setAccessibleName(name);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The bar has already painted the icon and label, since Qt paints a parent before its
        // children, so there is nothing to draw without the mark.
        if (!showsFocusMark(this))
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        FolviaStyle::drawFocusMark(&painter, QRectF(rect().marginsRemoved(m_markInset)), 6);
    }

private:
    QMargins m_markInset;
};
} // namespace

SidebarBottomBar::SidebarBottomBar(QWidget *parent)
    : QWidget(parent), m_settings(new BarButton(QStringLiteral("Settings"), QMargins(6, 6, 2, 6), this)),
      m_toggle(new BarButton(QStringLiteral("Toggle Sidebar"), QMargins(2, 8, 2, 8), this))
{
    setObjectName(QStringLiteral("sidebarBottomBar"));
    setFixedHeight(kHeight);
    // The buttons set no cursor of their own and inherit this one.
    setCursor(Qt::PointingHandCursor);
    m_settings->setObjectName(QStringLiteral("sidebarSettingsButton"));
    m_toggle->setObjectName(QStringLiteral("sidebarToggleButton"));
    connect(m_settings, &QAbstractButton::clicked, this, &SidebarBottomBar::settingsClicked);
    connect(m_toggle, &QAbstractButton::clicked, this, &SidebarBottomBar::toggleClicked);
}

QRect SidebarBottomBar::toggleRect() const
{
    // At a width of 280 the left edge is 280 - 14 - 32 + 8 = 242, which leaves 6 pixels free at
    // the right end.
    return QRect(width() - kPadding - kToggleWidth + 8, 0, kToggleWidth, height());
}

QRect SidebarBottomBar::settingsRect() const
{
    // Takes everything left of the toggle. Below a width of 38 the toggle's left edge is negative,
    // and the clamp keeps this width at 0.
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
    // Text starts at 14 + 16 + 8 = 38; at a bar width of 280 it has 241 - 38 = 203 pixels before
    // it is elided.
    const QRect label(kPadding + kIconSize + kLabelGap, 0,
                      std::max(0, settings.right() - (kPadding + kIconSize + kLabelGap)), height());
    painter.drawText(label, Qt::AlignVCenter | Qt::AlignLeft,
                     painter.fontMetrics().elidedText(QStringLiteral("Settings"), Qt::ElideRight, label.width()));

    const QRect toggle = toggleRect();
    paintSidebarToggleIcon(
        painter, QRectF(toggle.center().x() - kIconSize / 2.0, (height() - kIconSize) / 2.0, kIconSize, kIconSize),
        text);
}

void SidebarBottomBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_settings->setGeometry(settingsRect());
    m_toggle->setGeometry(toggleRect());
}

void SidebarBottomBar::enterEvent(QEnterEvent *event)
{
    // Moving on to a child button does not send the bar a leave event, so the flag holds across
    // both buttons.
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
