// SPDX-License-Identifier: MIT
#include "dropdown_select.h"

#include "control_style.h"
#include "dropdown_menu.h"
#include "spinner.h"

#include <ui/overlay/overlay_host.h>

#include <QEnterEvent>

#include <algorithm>

namespace folvia::ui {

namespace {

constexpr int kPadX = kDropdownPadX;
constexpr int kPadY = kDropdownPadY;
constexpr int kGap = kDropdownGap;
constexpr int kIconSize = kDropdownIcon;
constexpr int kMaxMenuWidth = 300;
constexpr QRgb kSpinnerGrey = 0xFF777777; // (119, 119, 119)

} // namespace

DropdownSelect::DropdownSelect(QWidget *parent) : QPushButton(parent), m_spinner(new Spinner(this))
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAutoDefault(true);
    connect(this, &QAbstractButton::clicked, this, &DropdownSelect::activate);
    setFont(controlFont(12, 700));
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    m_spinner->setDiameter(kIconSize);
    m_spinner->setStrokeWidth(2);
    m_spinner->hide();
}

void DropdownSelect::setValue(QString value)
{
    m_value = std::move(value);
    // A '&' in a model name is shown as it is, not taken for a shortcut.
    setText(QString(m_value).replace(QLatin1Char('&'), QLatin1String("&&")));
    updateGeometry();
    update();
}

void DropdownSelect::setOptions(QStringList options)
{
    m_options = std::move(options);
}

void DropdownSelect::setOnChanged(std::function<void(const QString &)> onChanged)
{
    m_onChanged = std::move(onChanged);
}

void DropdownSelect::setMenuWidth(std::optional<int> width)
{
    m_menuWidth = width;
}

void DropdownSelect::setLoading(bool loading)
{
    m_loading = loading;
    m_spinner->setVisible(loading);
    placeSpinner();
    update();
}

void DropdownSelect::setOnOpen(std::function<void()> onOpen)
{
    m_onOpen = std::move(onOpen);
}

int DropdownSelect::menuWidthFor(const QStringList &options, std::optional<int> menuWidth)
{
    if (menuWidth)
        return *menuWidth;
    const QFontMetrics metrics(controlFont(13));
    int widest = 0;
    for (const QString &option : options)
        widest = std::max(widest, metrics.horizontalAdvance(option));
    return std::clamp(widest + 60, 0, kMaxMenuWidth);
}

int DropdownSelect::menuHeightFor(qsizetype optionCount)
{
    return static_cast<int>(std::min<qsizetype>(optionCount * DropdownMenu::kRowHeight, DropdownMenu::kMaxHeight));
}

DropdownSelect::~DropdownSelect()
{
    // While this is still whole, so the menu can hand the focus back.
    if (m_menu)
        m_menu->close();
}

void DropdownSelect::activate()
{
    QPointer<DropdownSelect> self(this);
    if (m_onOpen)
        m_onOpen();
    // onOpen may have removed the control.
    if (!self || m_options.isEmpty() || !isVisible() || width() <= 0)
        return;
    OverlayHost *host = OverlayHost::of(this);
    auto *menu = new DropdownMenu(m_options, m_value, [self](const QString &text) {
        if (self && self->m_onChanged)
            self->m_onChanged(text);
    });
    host->addLayer(menu, OverlayLayer::Popup);
    // The host is a sibling of the page, not an ancestor: map through the window.
    const QPoint below = host->mapFrom(window(), mapTo(window(), QPoint(0, height())));
    const QPoint above = host->mapFrom(window(), mapTo(window(), QPoint(0, 0)));
    menu->setGeometry(menuGeometry(below, above,
                                   QSize(menuWidthFor(m_options, m_menuWidth), menuHeightFor(m_options.size())),
                                   host->visibleRect()));
    menu->popUp(this);
    m_menu = menu;
}

QRect DropdownSelect::menuGeometry(QPoint below, QPoint above, QSize size, QRect area)
{
    // Below the control when it fits there, else above it when there is
    // more room there; shorter (its rows scroll) when neither side holds it.
    const int roomBelow = area.bottom() + 1 - below.y();
    const int roomAbove = above.y() - area.top();
    QRect box(below, size);
    if (size.height() > roomBelow && roomAbove > roomBelow) {
        box.setHeight(std::min(size.height(), roomAbove));
        box.moveBottom(above.y() - 1);
    } else {
        box.setHeight(std::max(std::min(size.height(), roomBelow), std::min(size.height(), DropdownMenu::kRowHeight)));
    }
    box.moveLeft(std::clamp(box.left(), area.left(), std::max(area.left(), area.right() + 1 - box.width())));
    return box;
}

ControlFace DropdownSelect::controlFace() const
{
    ControlFace face;
    face.look = ControlLook::dropdown;
    face.busy = m_loading;
    return face;
}

QSize DropdownSelect::sizeHint() const
{
    const QFontMetrics metrics(font());
    // One pixel more than the rounded advance, so a value that fits is not
    // cut by the fractional rest of its width.
    return QSize(kPadX + metrics.horizontalAdvance(m_value) + 1 + kGap + kIconSize + kPadX,
                 kPadY + std::max(metrics.height(), kIconSize) + kPadY);
}

QSize DropdownSelect::minimumSizeHint() const
{
    const QSize hint = sizeHint();
    return QSize(kPadX + kGap + kIconSize + kPadX, hint.height());
}

void DropdownSelect::placeSpinner()
{
    m_spinner->setGeometry(width() - kPadX - kIconSize, (height() - kIconSize) / 2, kIconSize, kIconSize);
    m_spinner->setColor(m_hovered ? withOpacity(Qt::white, 0.7) : withOpacity(QColor::fromRgba(kSpinnerGrey), 0.7));
}

void DropdownSelect::resizeEvent(QResizeEvent *event)
{
    QPushButton::resizeEvent(event);
    placeSpinner();
}

void DropdownSelect::enterEvent(QEnterEvent *event)
{
    QPushButton::enterEvent(event);
    m_hovered = true;
    placeSpinner();
    update();
}

void DropdownSelect::leaveEvent(QEvent *event)
{
    QPushButton::leaveEvent(event);
    m_hovered = false;
    placeSpinner();
    update();
}

} // namespace folvia::ui
