// SPDX-License-Identifier: MIT
#include "credentials_button.h"

#include <ui/controls/control_style.h>

#include <ai/chat_model_catalogue.h>

#include <QPainter>
#include <QPainterPath>

namespace folvia::ui {

namespace {

constexpr int kIconSize = 14;
constexpr int kHeight = 28;
constexpr int kPadding = 10;
constexpr int kGap = 5;

QString labelFor(const QString &provider, bool configured)
{
    if (provider == QStringView(ai::kLocalProvider))
        return configured ? QStringLiteral("Edit URL") : QStringLiteral("Add URL");
    return configured ? QStringLiteral("Edit Key") : QStringLiteral("Add API Key");
}

} // namespace

CredentialsButton::CredentialsButton(QString provider, QWidget *parent)
    : QAbstractButton(parent), m_provider(std::move(provider))
{
    setFont(controlFont(12, 500));
    setCursor(Qt::PointingHandCursor);
    setText(labelFor(m_provider, m_configured));
    setFixedHeight(kHeight);
}

void CredentialsButton::setConfigured(bool configured)
{
    if (m_configured == configured)
        return;
    m_configured = configured;
    setText(labelFor(m_provider, m_configured));
    updateGeometry();
    update();
}

QString CredentialsButton::iconName() const
{
    return m_configured ? QStringLiteral("edit") : QStringLiteral("add");
}

QSize CredentialsButton::sizeHint() const
{
    return QSize(2 * kPadding + kIconSize + kGap + fontMetrics().horizontalAdvance(text()), kHeight);
}

void CredentialsButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown())
        painter.setOpacity(0.4);
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(frame, 6, 6);
    const QColor accent = paletteColor(u"settingsDialogSelectedTab");
    QColor ink;
    if (m_configured) {
        // The dark palette has no sidebar colour: the button is then outlined only.
        painter.fillPath(path, paletteColor(u"settingsDialogSidebarBackground", Qt::transparent));
        painter.setPen(QPen(paletteColor(u"settingsDialogBorder"), 1));
        ink = paletteColor(u"settingsDialogText");
    } else {
        painter.fillPath(path, withOpacity(accent, 0.8));
        painter.setPen(QPen(accent, 1));
        ink = Qt::white;
    }
    painter.drawPath(path);
    painter.setPen(ink);
    painter.setFont(controlIconFont(kIconSize));
    const QRect icon(kPadding, (height() - kIconSize) / 2, kIconSize, kIconSize);
    painter.drawText(icon, Qt::AlignCenter, iconName());
    painter.setFont(font());
    painter.drawText(QRect(icon.right() + 1 + kGap, 0, width() - icon.right() - kGap - kPadding, height()),
                     Qt::AlignVCenter | Qt::AlignLeft, text());
}

} // namespace folvia::ui
