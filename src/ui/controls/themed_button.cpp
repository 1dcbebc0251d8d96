// SPDX-License-Identifier: MIT
#include "themed_button.h"

#include "control_style.h"

#include <ui/theme/palette.h>

namespace folvia::ui {

namespace {

constexpr int kPadLeft = 8;
constexpr int kPadTop = 1;
constexpr int kPadRight = 8;
constexpr int kPadBottom = 4;
constexpr int kTextFlags = Qt::AlignCenter | Qt::TextWordWrap;

} // namespace

ThemedButton::ThemedButton(const QString &label, QWidget *parent) : QPushButton(label, parent)
{
    m_face.look = ControlLook::pushButton;
    m_face.ink = QColor(Qt::white);
    setFont(controlFont(13, 500));
    // The ordinary arrow, also inside a parent that shows another pointer.
    setCursor(Qt::ArrowCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
    // Return presses a focused button as Space does, in any container.
    setAutoDefault(true);
    // Labels that callers lay on the button are written in their window
    // text colour (which they set), not in the button text colour they
    // would inherit from a push button.
    setBackgroundRole(QPalette::Window);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_onPressed)
            m_onPressed();
    });
}

void ThemedButton::setOnPressed(std::function<void()> onPressed)
{
    m_onPressed = std::move(onPressed);
    setEnabled(static_cast<bool>(m_onPressed));
}

void ThemedButton::setColor(std::optional<QColor> color)
{
    if (color)
        m_face.fill = ThemedColor(*color);
    else
        m_face.fill.reset();
    update();
}

void ThemedButton::setColorKey(QString key, QColor fallback)
{
    m_face.fill = ThemedColor::fromKey(std::move(key), fallback);
    update();
}

std::optional<QColor> ThemedButton::color() const
{
    if (!m_face.fill)
        return std::nullopt;
    return m_face.fill->resolve();
}

void ThemedButton::setDisabledColor(std::optional<QColor> color)
{
    m_face.disabledFill = color;
    update();
}

void ThemedButton::setPressedColor(std::optional<QColor> color)
{
    m_face.pressedLayer = color;
    update();
}

void ThemedButton::setSecondary(bool secondary)
{
    m_face.neutralBorder = secondary;
    update();
}

void ThemedButton::setLabelColor(QColor color)
{
    m_face.ink.setFixed(color);
    update();
}

void ThemedButton::setLabelColorKey(QString key, QColor fallback)
{
    m_face.ink.setKey(std::move(key), fallback);
    update();
}

QColor ThemedButton::labelColor() const
{
    return m_face.ink.resolve();
}

QSize ThemedButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    const QRect bounds = metrics.boundingRect(QRect(0, 0, 10000, 10000), kTextFlags, text());
    return QSize(std::max(kMinimumWidth, bounds.width() + kPadLeft + kPadRight),
                 std::max(kMinimumHeight, bounds.height() + kPadTop + kPadBottom));
}

QSize ThemedButton::minimumSizeHint() const
{
    return QSize(kMinimumWidth, kMinimumHeight);
}

int ThemedButton::heightForWidth(int width) const
{
    const QFontMetrics metrics(font());
    const int inner = std::max(1, width - kPadLeft - kPadRight);
    const QRect bounds = metrics.boundingRect(QRect(0, 0, inner, 10000), kTextFlags, text());
    return std::max(kMinimumHeight, bounds.height() + kPadTop + kPadBottom);
}

ThemedButton *primaryButton(const QString &label, std::function<void()> onPressed, QWidget *parent)
{
    auto *button = new ThemedButton(label, parent);
    button->setOnPressed(std::move(onPressed));
    return button;
}

ThemedButton *secondaryButton(const QString &label, std::function<void()> onPressed, QWidget *parent)
{
    auto *button = secondaryButton(label, parent);
    button->setOnPressed(std::move(onPressed));
    return button;
}

ThemedButton *dangerButton(const QString &label, std::function<void()> onPressed, QWidget *parent)
{
    auto *button = dangerButton(label, parent);
    button->setOnPressed(std::move(onPressed));
    return button;
}

ThemedButton *primaryButton(const QString &label, QWidget *parent)
{
    return new ThemedButton(label, parent);
}

ThemedButton *secondaryButton(const QString &label, QWidget *parent)
{
    auto *button = new ThemedButton(label, parent);
    // Disabled, the fill is the same colour at half strength (the rule for a
    // button without its own disabled colour).
    button->setColorKey(QStringLiteral("secondaryButtonBackground"), QColor(kThemeColorFallback));
    button->setSecondary(true);
    button->setLabelColorKey(QStringLiteral("text"), QColor(kThemeColorFallback));
    return button;
}

ThemedButton *dangerButton(const QString &label, QWidget *parent)
{
    auto *button = new ThemedButton(label, parent);
    const QColor red = QColor::fromRgba(kDangerRed);
    button->setColor(red);
    button->setDisabledColor(withOpacity(red, 0.5));
    // White on the red, whatever the caller's label colour was before.
    button->setLabelColor(Qt::white);
    return button;
}

} // namespace folvia::ui
