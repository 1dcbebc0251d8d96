// SPDX-License-Identifier: MIT
#include "themed_button.h"

#include "control_style.h"

#include <ui/theme/palette.h>

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace folvia::ui {

namespace {

constexpr int kPadLeft = 8;
constexpr int kPadTop = 1;
constexpr int kPadRight = 8;
constexpr int kPadBottom = 4;
constexpr int kTextFlags = Qt::AlignCenter | Qt::TextWordWrap;

} // namespace

ThemedButton::ThemedButton(const QString &label, QWidget *parent) : QAbstractButton(parent)
{
    setText(label);
    setFont(controlFont(13, 500));
    // The ordinary arrow, also inside a parent that shows another pointer.
    setCursor(Qt::ArrowCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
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
        m_color = ThemedColor(*color);
    else
        m_color.reset();
    update();
}

void ThemedButton::setColorKey(QString key, QColor fallback)
{
    m_color.emplace();
    m_color->setKey(std::move(key), fallback);
    update();
}

std::optional<QColor> ThemedButton::color() const
{
    if (!m_color)
        return std::nullopt;
    return m_color->resolve();
}

void ThemedButton::setDisabledColor(std::optional<QColor> color)
{
    m_disabledColor = color;
    update();
}

void ThemedButton::setPressedColor(std::optional<QColor> color)
{
    m_pressedColor = color;
    update();
}

void ThemedButton::setSecondary(bool secondary)
{
    m_secondary = secondary;
    update();
}

void ThemedButton::setLabelColor(QColor color)
{
    m_labelColor.setFixed(color);
    update();
}

void ThemedButton::setLabelColorKey(QString key, QColor fallback)
{
    m_labelColor.setKey(std::move(key), fallback);
    update();
}

QColor ThemedButton::labelColor() const
{
    return m_labelColor.resolve();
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

QRect ThemedButton::labelRect() const
{
    return rect().adjusted(kPadLeft, kPadTop, -kPadRight, -kPadBottom);
}

void ThemedButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool enabled = isEnabled();
    const qreal k = enabled ? 1.0 : 0.5;

    // Room for the hairline shadow below the shape.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -1.0);
    QPainterPath shape;
    shape.addRoundedRect(box, kRadius, kRadius);

    const QColor shadow = withOpacity(Qt::black, 0.4 * k);
    if (enabled) {
        painter.fillPath(shape.translated(0, 0.3), shadow);
    } else {
        painter.setPen(QPen(shadow, 0.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(shape);
    }

    const std::optional<QColor> colour = color();
    QLinearGradient fill(box.topLeft(), box.bottomLeft());
    if (!colour) {
        fill.setColorAt(0, withOpacity(QColor::fromRgba(kPrimaryGradientTop), k));
        fill.setColorAt(1, withOpacity(QColor::fromRgba(kPrimaryGradientBottom), k));
    } else if (enabled) {
        fill.setColorAt(0, *colour);
        fill.setColorAt(1, withOpacity(*colour, 0.9));
    } else {
        const QColor base = m_disabledColor ? *m_disabledColor : withOpacity(*colour, 0.5);
        fill.setColorAt(0, base);
        fill.setColorAt(1, withOpacity(base, 0.9));
    }
    painter.fillPath(shape, fill);

    if (enabled && isDown())
        painter.fillPath(shape, m_pressedColor ? *m_pressedColor : withOpacity(Qt::black, 0.06));

    if (m_secondary) {
        painter.setPen(QPen(withOpacity(Qt::black, 0.1), 0.5));
    } else {
        QLinearGradient border(box.topLeft(), box.bottomLeft());
        border.setColorAt(0, withOpacity(QColor::fromRgba(kButtonBorderBlue), 0.21 * k));
        border.setColorAt(1, withOpacity(QColor::fromRgba(kButtonBorderBlue), 0.1 * k));
        painter.setPen(QPen(QBrush(border), 0.5));
    }
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);

    painter.setClipRect(labelRect());
    painter.setPen(labelColor());
    painter.setFont(font());
    painter.drawText(labelRect(), kTextFlags, text());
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
    return button;
}

} // namespace folvia::ui
