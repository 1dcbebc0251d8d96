// SPDX-License-Identifier: MIT
#include "theme_segmented_control.h"

#include <ui/controls/control_style.h>
#include <ui/theme/control_face.h>

#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

namespace folvia::ui {

namespace {

// Draws a row of theme choices with a sliding thumb under the selected one. A click only emits
// modePicked; the selection moves when setMode is called, which checks the matching segment and
// takes the thumb to its index, at once or by animation. Each step of the slide repaints the
// control, which paints track and thumb, and its child segments, which paint above them and are
// told where the thumb lies.
constexpr int kSegmentWidth = 110;
constexpr int kHeight = 40;
constexpr int kInset = 4;

struct Segment {
    ThemeMode mode;
    const char *icon;
    const char *label;
};

// Left to right, as the tab shows them.
constexpr std::array<Segment, 3> kSegments = {{
    {ThemeMode::system, "brightness_auto", "System"},
    {ThemeMode::dark, "dark_mode", "Dark"},
    {ThemeMode::light, "light_mode", "Light"},
}};

} // namespace

// One segment: icon and label, white while selected; the control draws the
// thumb beneath it.
class ThemeSegment final : public QPushButton, public StyledControl {
public:
    ThemeSegment(const Segment &segment, QWidget *parent)
        : QPushButton(QString::fromLatin1(segment.label), parent), m_glyph(QString::fromLatin1(segment.icon))
    {
        setCheckable(true);
        setAutoDefault(true);
        setFocusPolicy(Qt::StrongFocus);
        setFont(controlFont(13, 500));
        setObjectName(QStringLiteral("themeSegment_") + QString::fromLatin1(segment.label));
    }
    // Built from the current state on each call. The thumb is shifted from the control's
    // coordinates into the segment's: with the thumb at index 0 (x = 4) and this segment at x =
    // 114, it spans -110 to 0 and covers none of the label.
    ControlFace controlFace() const override
    {
        ControlFace face;
        face.look = ControlLook::segment;
        face.glyph = m_glyph;
        face.glyphSize = 16;
        face.selected = isChecked();
        face.radius = height() / 2.0;
        face.ink = ThemedColor::fromKey(QStringLiteral("themeButtonText"), QColor::fromRgba(kThemeColorFallback));
        // The label is white where the thumb lies under it, also while it slides.
        if (auto *control = qobject_cast<const ThemeSegmentedControl *>(parentWidget()))
            face.thumb = control->thumbRect().translated(-pos());
        return face;
    }

protected:
    // The control shows the mode the theme has, not the last click.
    void nextCheckState() override {}

private:
    QString m_glyph;
};

ThemeSegmentedControl::ThemeSegmentedControl(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("themeSegmentedControl"));
    // Three segments of 110 and an inset of 4 at both ends give 338 by 40.
    setFixedSize(sizeHint());
    setCursor(Qt::PointingHandCursor);
    for (std::size_t i = 0; i < kSegments.size(); ++i) {
        auto *button = new ThemeSegment(kSegments[i], this);
        button->setGeometry(segmentRect(kSegments[i].mode));
        button->setChecked(kSegments[i].mode == m_mode);
        connect(button, &QAbstractButton::clicked, this, [this, mode = kSegments[i].mode] { emit modePicked(mode); });
        m_segments[i] = button;
    }
    m_slide.setDuration(animationsFrozen() ? 0 : 200);
    m_slide.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_slide, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { setThumbPosition(value.toReal()); });
}

QSize ThemeSegmentedControl::sizeHint() const
{
    return QSize(kSegmentWidth * int(kSegments.size()) + 2 * kInset, kHeight);
}

int ThemeSegmentedControl::indexOf(ThemeMode mode)
{
    // A mode that is not in the table counts as the first segment.
    for (std::size_t i = 0; i < kSegments.size(); ++i) {
        if (kSegments[i].mode == mode)
            return int(i);
    }
    return 0;
}

QRect ThemeSegmentedControl::segmentRect(ThemeMode mode) const
{
    // For the light mode, index 2, x is 4 + 2 * 110 = 224; the segment ends at 334, which leaves
    // the inset of 4 on the right.
    return QRect(kInset + indexOf(mode) * kSegmentWidth, kInset, kSegmentWidth, kHeight - 2 * kInset);
}

void ThemeSegmentedControl::setThumbPosition(qreal position)
{
    m_thumb = position;
    update();
    // Each label's ink follows the part of it the thumb covers.
    for (ThemeSegment *segment : m_segments)
        segment->update();
}

QRectF ThemeSegmentedControl::thumbRect() const
{
    // The position is counted in segments and may be fractional: 0.5 puts the thumb at x = 59,
    // halfway between the first two.
    return QRectF(kInset + m_thumb * kSegmentWidth, kInset, kSegmentWidth, kHeight - 2 * kInset);
}

QAbstractButton *ThemeSegmentedControl::segment(ThemeMode mode) const
{
    return m_segments[static_cast<std::size_t>(indexOf(mode))];
}

void ThemeSegmentedControl::setMode(ThemeMode mode)
{
    // Setting the current mode again leaves a running slide undisturbed.
    if (m_mode == mode)
        return;
    m_mode = mode;
    for (std::size_t i = 0; i < kSegments.size(); ++i)
        m_segments[i]->setChecked(kSegments[i].mode == mode);
    const qreal target = indexOf(mode);
    // A hidden control, or one with a zero duration, jumps to the target, so no slide is left to
    // play.
    if (!isVisible() || m_slide.duration() == 0) {
        m_slide.stop();
        setThumbPosition(target);
        return;
    }
    m_slide.stop();
    // Starting from the present position avoids a jump when a slide is interrupted: stopped at 1.3
    // on its way to 2, the thumb moves on from 1.3.
    m_slide.setStartValue(m_thumb);
    m_slide.setEndValue(target);
    m_slide.start();
}

void ThemeSegmentedControl::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath track;
    // The half-pixel inset keeps the one-pixel border wholly inside the widget.
    track.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kHeight / 2.0, kHeight / 2.0);
    painter.fillPath(track, paletteColor(u"themeButtonBackground"));
    painter.setPen(QPen(paletteColor(u"themeButtonBorder"), 1));
    painter.drawPath(track);

    const QRectF thumb = thumbRect();
    QPainterPath thumbPath;
    thumbPath.addRoundedRect(thumb, thumb.height() / 2, thumb.height() / 2);
    painter.fillPath(thumbPath, paletteColor(u"settingsDialogSelectedTab"));
}

} // namespace folvia::ui
