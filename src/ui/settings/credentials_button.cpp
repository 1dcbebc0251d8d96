// SPDX-License-Identifier: MIT
#include "credentials_button.h"

#include <ui/controls/control_style.h>

#include <ai/chat_model_catalogue.h>

namespace folvia::ui {

namespace {

// Keeps a push button's text, icon and face in step with one flag, whether its provider is
// configured. setConfigured() changes the flag and the text, then asks for a new layout and a
// repaint; controlFace() describes the result to the style that paints it, and sizeHint() reserves
// room for the same icon.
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
    : QPushButton(parent), m_provider(std::move(provider))
{
    setAutoDefault(true);
    setFont(controlFont(12, 500));
    setCursor(Qt::PointingHandCursor);
    setText(labelFor(m_provider, m_configured));
    setFixedHeight(kHeight);
}

void CredentialsButton::setConfigured(bool configured)
{
    // Setting the same state again costs no new layout or repaint.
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
    // A text 50 pixels wide asks for 2 * 10 + 14 + 5 + 50 = 89 pixels by 28.
    return QSize(2 * kPadding + kIconSize + kGap + fontMetrics().horizontalAdvance(text()), kHeight);
}

ControlFace CredentialsButton::controlFace() const
{
    ControlFace face;
    face.look = ControlLook::credentialsButton;
    face.glyph = iconName();
    face.glyphSize = kIconSize;
    face.selected = m_configured;
    return face;
}

} // namespace folvia::ui
