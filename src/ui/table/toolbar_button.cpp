// SPDX-License-Identifier: MIT
#include <ui/table/toolbar_button.h>

#include <ui/table/table_style.h>

#include <ui/theme/color_keys.h>
#include <ui/theme/fonts.h>
#include <ui/theme/palette.h>

#include <QLinearGradient>
#include <QPainter>

namespace folvia::ui {

namespace {
constexpr int kHeight = 40;
constexpr int kIcon = 18;
constexpr int kPadding = 14;
} // namespace

ToolbarButton::ToolbarButton(QString glyph, const QString &label, QColor accent, QWidget *parent)
    : QAbstractButton(parent), m_glyph(std::move(glyph)), m_accent(accent)
{
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ToolbarButton::setGlyph(QString glyph)
{
    m_glyph = std::move(glyph);
    update();
}

void ToolbarButton::setFilled(bool filled)
{
    m_filled = filled;
    update();
}

void ToolbarButton::setActive(bool active)
{
    m_active = active;
    update();
}

void ToolbarButton::setIconAngle(qreal degrees)
{
    m_angle = degrees;
    update();
}

QSize ToolbarButton::sizeHint() const
{
    const QFontMetrics metrics(appFont(table_style::kToolbarTextSize, 600));
    return QSize(kPadding * 2 + kIcon + 6 + metrics.horizontalAdvance(text()), kHeight);
}

void ToolbarButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Palette &palette = currentPalette();
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor label = palette.color(color_key::text, QColor::fromRgba(kThemeColorFallback));
    QColor icon = m_accent;
    if (m_filled) {
        QLinearGradient gradient(frame.topLeft(), frame.bottomRight());
        gradient.setColorAt(0.0, QColor::fromRgba(table_style::kAddColumnTop));
        gradient.setColorAt(0.5, QColor::fromRgba(table_style::kAddColumnMiddle));
        gradient.setColorAt(1.0, QColor::fromRgba(table_style::kAddColumnBottom));
        painter.setPen(Qt::NoPen);
        painter.setBrush(gradient);
        painter.drawRoundedRect(m_hovered ? frame.adjusted(0, -1, 0, -1) : frame, 8, 8);
        label = icon = QColor::fromRgba(table_style::kWhite);
    } else {
        QColor border = (m_hovered || m_active) && isEnabled()
                            ? m_accent
                            : palette.color(color_key::borderColor, QColor::fromRgba(kThemeColorFallback));
        painter.setPen(QPen(border, 1));
        painter.setBrush(palette.color(color_key::buttonBackground, QColor(0, 0, 0, 0)));
        painter.drawRoundedRect(frame, 8, 8);
    }
    if (!isEnabled()) {
        label.setAlphaF(0.4f);
        icon.setAlphaF(0.4f);
    }
    const QRectF iconBox(kPadding, (height() - kIcon) / 2.0, kIcon, kIcon);
    painter.save();
    painter.translate(iconBox.center());
    painter.rotate(m_angle);
    painter.setPen(icon);
    painter.setFont(iconFont(kIcon));
    painter.drawText(QRectF(-kIcon / 2.0, -kIcon / 2.0, kIcon, kIcon), Qt::AlignCenter, m_glyph);
    painter.restore();
    painter.setPen(label);
    painter.setFont(appFont(table_style::kToolbarTextSize, 600));
    painter.drawText(QRectF(iconBox.right() + 6, 0, width() - iconBox.right() - 6 - kPadding + 4, height()),
                     Qt::AlignLeft | Qt::AlignVCenter, text());
}

void ToolbarButton::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ToolbarButton::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

} // namespace folvia::ui
