// SPDX-License-Identifier: MIT
#include <ui/table/toolbar_button.h>

#include <ui/table/table_style.h>

#include <ui/controls/plain_tooltip.h>

#include <ui/theme/color_keys.h>
#include <ui/theme/focus_visibility.h>
#include <ui/theme/folvia_style.h>
#include <ui/theme/fonts.h>
#include <ui/theme/palette.h>

#include <QGraphicsDropShadowEffect>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>

namespace folvia::ui {

namespace {
// Equal to compactWidth(), which makes the compact button a square.
constexpr int kHeight = 40;
constexpr int kIcon = 18;
// The space left and right of the content with a label; a compact button centres its icon instead.
constexpr int kPadding = 14;
// How far ADD COLUMN rises while hovered, and its glow.
constexpr qreal kRise = 2.0;
constexpr qreal kGlowBlur = 18.0;
constexpr qreal kGlowOpacity = 0.55;

QColor mix(const QColor &from, const QColor &to, qreal t)
{
    const auto channel = [t](float a, float b) { return a + (b - a) * static_cast<float>(t); };
    return QColor::fromRgbF(channel(from.redF(), to.redF()), channel(from.greenF(), to.greenF()),
                            channel(from.blueF(), to.blueF()), channel(from.alphaF(), to.alphaF()));
}

void setUp(QVariantAnimation &animation)
{
    animation.setDuration(table_style::kToolbarHoverMs);
    animation.setEasingCurve(table_style::toolbarEasing());
}

// Runs the animation from where its value stands to `end`.
void animateTo(QVariantAnimation &animation, qreal current, qreal end)
{
    // start() does nothing on a running animation, so it has to be stopped for its clock to begin
    // again. A reversed animation therefore takes the full duration even over a short distance,
    // such as from 0.4 back to 0.
    animation.stop();
    animation.setStartValue(current);
    animation.setEndValue(end);
    animation.start();
}
} // namespace

// The three animations have no target object. Each one reports its value to a lambda that stores
// it as a progress and asks for a repaint, and paintEvent draws purely from the stored values.
// Hover, active and icon swap can thus overlap without disturbing each other.
ToolbarButton::ToolbarButton(QString glyph, const QString &label, QColor accent, QWidget *parent)
    : QAbstractButton(parent), m_glyph(std::move(glyph)), m_accent(accent)
{
    setText(label);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(kHeight);
    // The fixed policy makes the row give the button exactly its sizeHint, so going compact really
    // frees the width.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    for (QVariantAnimation *animation : {&m_hoverAnimation, &m_activeAnimation, &m_iconAnimation})
        setUp(*animation);
    connect(&m_hoverAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        // Stored before applyGlow, which reads it.
        m_hoverProgress = value.toReal();
        applyGlow();
        update();
    });
    connect(&m_activeAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_activeProgress = value.toReal();
        update();
    });
    connect(&m_iconAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_iconSwap = value.toReal();
        update();
    });
}

bool ToolbarButton::isAnimating() const
{
    return m_hoverAnimation.state() == QAbstractAnimation::Running ||
           m_activeAnimation.state() == QAbstractAnimation::Running ||
           m_iconAnimation.state() == QAbstractAnimation::Running;
}

// Repeated calls with the same value return early; otherwise each of them would restart the icon
// swap. A filled button never swaps its icon, so its m_iconSwap stays at 1.
void ToolbarButton::setHovered(bool hovered)
{
    if (hovered == m_hovered)
        return;
    m_hovered = hovered;
    animateTo(m_hoverAnimation, m_hoverProgress, hovered ? 1.0 : 0.0);
    if (!m_filled) {
        // The swap starts over for every change of the flag.
        m_iconSwap = 0;
        // Starts at 0 whichever way the flag changed, unlike the hover progress, which carries on
        // from where it stands.
        animateTo(m_iconAnimation, 0.0, 1.0);
    }
    update();
}

// Scales the whole glow with the hover progress: at 0.5 the opacity is 0.275, the blur 9 and the
// offset 2. The effect is created on the first step above 0 and dropped when the progress is back
// at 0.
void ToolbarButton::applyGlow()
{
    if (!m_filled)
        return;
    if (m_hoverProgress <= 0.0) {
        // No effect while at rest: it would redraw the button off-screen.
        if (m_glow) {
            // The widget owns its effect and deletes it here, so m_glow must be cleared too or it
            // would dangle.
            setGraphicsEffect(nullptr);
            m_glow = nullptr;
        }
        return;
    }
    if (!m_glow) {
        m_glow = new QGraphicsDropShadowEffect(this);
        setGraphicsEffect(m_glow);
    }
    QColor glow = QColor::fromRgba(table_style::kAddColumnTop);
    glow.setAlphaF(static_cast<float>(kGlowOpacity * m_hoverProgress));
    m_glow->setColor(glow);
    m_glow->setBlurRadius(kGlowBlur * m_hoverProgress);
    m_glow->setOffset(0, 4.0 * m_hoverProgress);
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

// Has a progress separate from hovering, so the accent frame stays while SYNC is active even when
// the pointer leaves.
void ToolbarButton::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    animateTo(m_activeAnimation, m_activeProgress, active ? 1.0 : 0.0);
    update();
}

void ToolbarButton::setIconAngle(qreal degrees)
{
    m_angle = degrees;
    update();
}

// The toolbar calls this for each button on every fit. The early return keeps an unchanged button
// from invalidating the row's layout again.
void ToolbarButton::setCompact(bool compact)
{
    if (compact == m_compact)
        return;
    m_compact = compact;
    setToolTip(compact ? plainToolTip(text()) : QString());
    updateGeometry();
    update();
}

// Must not depend on m_compact: the toolbar uses it to decide whether the label can come back. A
// label 60 wide gives 28 + 18 + 6 + 60 = 112. The font has to match the one paintEvent uses.
int ToolbarButton::labelledWidth() const
{
    const QFontMetrics metrics(appFont(table_style::kToolbarTextSize, 600));
    return kPadding * 2 + kIcon + 6 + metrics.horizontalAdvance(text());
}

QSize ToolbarButton::sizeHint() const
{
    return QSize(m_compact ? compactWidth() : labelledWidth(), kHeight);
}

void ToolbarButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Palette &palette = currentPalette();
    // The inset of half a pixel puts the centre of the 1 px frame line on pixel centres, so the
    // straight edges are sharp.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QRectF shape = frame;
    QColor label = palette.color(color_key::text, QColor::fromRgba(kThemeColorFallback));
    QColor icon = m_accent;
    qreal lift = 0;
    if (m_filled) {
        // The body sits kRise low at rest and rises to the top while hovered.
        lift = isEnabled() ? kRise * m_hoverProgress : 0.0;
        // The body is 2 shorter than the frame, so it can move inside the button without needing
        // more height. A disabled button keeps it at the low position.
        const QRectF body = frame.adjusted(0, 0, 0, -kRise).translated(0, kRise - lift);
        shape = body;
        QLinearGradient gradient(body.topLeft(), body.bottomRight());
        gradient.setColorAt(0.0, QColor::fromRgba(table_style::kAddColumnTop));
        gradient.setColorAt(0.5, QColor::fromRgba(table_style::kAddColumnMiddle));
        gradient.setColorAt(1.0, QColor::fromRgba(table_style::kAddColumnBottom));
        painter.setPen(Qt::NoPen);
        painter.setBrush(gradient);
        painter.drawRoundedRect(body, 8, 8);
        // From here lift is measured from the middle of the button: -1 at rest, which draws the
        // icon 1 lower, and +1 when fully hovered.
        label = icon = QColor::fromRgba(table_style::kWhite);
        // Icon and label follow the body's centre.
        lift -= kRise / 2.0;
    } else {
        const QColor rest = palette.color(color_key::borderColor, QColor::fromRgba(kThemeColorFallback));
        // The stronger of the two states wins, so hovering an active button doesn't change its
        // frame.
        const qreal towardsAccent = isEnabled() ? std::max(m_hoverProgress, m_activeProgress) : 0.0;
        painter.setPen(QPen(mix(rest, m_accent, towardsAccent), 1));
        painter.setBrush(palette.color(color_key::buttonBackground, QColor(0, 0, 0, 0)));
        painter.drawRoundedRect(frame, 8, 8);
    }
    if (!isEnabled()) {
        label.setAlphaF(0.4f);
        icon.setAlphaF(0.4f);
    }
    // 11 in a compact button 40 wide, 14 otherwise.
    const qreal iconLeft = m_compact ? (width() - kIcon) / 2.0 : kPadding;
    const QRectF iconBox(iconLeft, (height() - kIcon) / 2.0 - lift, kIcon, kIcon);
    // During a swap the outgoing icon shrinks while the incoming one grows;
    // both are the same glyph, so the icon seems to pulse.
    const qreal swap = m_iconSwap;
    // At rest the swap stands at 1, which leaves one icon at full size. At 0.3 the two are drawn
    // at 0.7 and 0.3.
    const qreal scales[] = {1.0 - swap, swap};
    painter.setPen(icon);
    painter.setFont(iconFont(kIcon));
    for (qreal scale : scales) {
        // Skips an icon too small to see, including the scale of 0, which would collapse the
        // transform.
        if (scale <= 0.01)
            continue;
        painter.save();
        // Moves the origin to the icon's centre, so that the turn and the scaling happen around
        // it.
        painter.translate(iconBox.center());
        painter.rotate(m_angle);
        painter.scale(scale, scale);
        painter.drawText(QRectF(-kIcon / 2.0, -kIcon / 2.0, kIcon, kIcon), Qt::AlignCenter, m_glyph);
        painter.restore();
    }
    if (!m_compact) {
        painter.setPen(label);
        painter.setFont(appFont(table_style::kToolbarTextSize, 600));
        // The 4 extra pixels reach into the right padding as slack for the text: a button 112 wide
        // gives a label of 60 a box of 64. The box is as high as the button and shifted by lift,
        // so the label stays level with the icon.
        painter.drawText(QRectF(iconBox.right() + 6, -lift, width() - iconBox.right() - 6 - kPadding + 4, height()),
                         Qt::AlignLeft | Qt::AlignVCenter, text());
    }
    // Takes back the half-pixel inset, and follows the body of a filled button as it rises.
    if (showsFocusMark(this))
        FolviaStyle::drawFocusMark(&painter, shape.adjusted(-0.5, -0.5, 0.5, 0.5), 8);
}

void ToolbarButton::enterEvent(QEnterEvent *event)
{
    setHovered(true);
    QAbstractButton::enterEvent(event);
}

void ToolbarButton::leaveEvent(QEvent *event)
{
    setHovered(false);
    QAbstractButton::leaveEvent(event);
}

} // namespace folvia::ui
