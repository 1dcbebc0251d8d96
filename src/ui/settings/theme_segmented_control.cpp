// SPDX-License-Identifier: MIT
#include "theme_segmented_control.h"

#include <ui/controls/control_style.h>

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace folvia::ui {

namespace {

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

ThemeSegmentedControl::ThemeSegmentedControl(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("themeSegmentedControl"));
    setFixedSize(sizeHint());
    setCursor(Qt::PointingHandCursor);
    m_slide.setDuration(animationsFrozen() ? 0 : 200);
    m_slide.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_thumb = value.toReal();
        update();
    });
}

QSize ThemeSegmentedControl::sizeHint() const
{
    return QSize(kSegmentWidth * int(kSegments.size()) + 2 * kInset, kHeight);
}

int ThemeSegmentedControl::indexOf(ThemeMode mode)
{
    for (std::size_t i = 0; i < kSegments.size(); ++i) {
        if (kSegments[i].mode == mode)
            return int(i);
    }
    return 0;
}

QRect ThemeSegmentedControl::segmentRect(ThemeMode mode) const
{
    return QRect(kInset + indexOf(mode) * kSegmentWidth, kInset, kSegmentWidth, kHeight - 2 * kInset);
}

void ThemeSegmentedControl::setMode(ThemeMode mode)
{
    if (m_mode == mode)
        return;
    m_mode = mode;
    const qreal target = indexOf(mode);
    if (!isVisible() || m_slide.duration() == 0) {
        m_slide.stop();
        m_thumb = target;
        update();
        return;
    }
    m_slide.stop();
    m_slide.setStartValue(m_thumb);
    m_slide.setEndValue(target);
    m_slide.start();
}

void ThemeSegmentedControl::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    for (const Segment &segment : kSegments) {
        if (segmentRect(segment.mode).contains(event->position().toPoint())) {
            emit modePicked(segment.mode);
            return;
        }
    }
}

void ThemeSegmentedControl::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath track;
    track.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kHeight / 2.0, kHeight / 2.0);
    painter.fillPath(track, paletteColor(u"themeButtonBackground"));
    painter.setPen(QPen(paletteColor(u"themeButtonBorder"), 1));
    painter.drawPath(track);

    const QRectF thumb(kInset + m_thumb * kSegmentWidth, kInset, kSegmentWidth, kHeight - 2 * kInset);
    QPainterPath thumbPath;
    thumbPath.addRoundedRect(thumb, thumb.height() / 2, thumb.height() / 2);
    painter.fillPath(thumbPath, paletteColor(u"settingsDialogSelectedTab"));

    for (const Segment &segment : kSegments) {
        const QRect box = segmentRect(segment.mode);
        const QColor colour = segment.mode == m_mode ? QColor(Qt::white) : paletteColor(u"themeButtonText");
        painter.setPen(colour);
        const QString label = QString::fromLatin1(segment.label);
        const QFont labelFont = controlFont(13, 500);
        const int labelWidth = QFontMetrics(labelFont).horizontalAdvance(label);
        const int iconSize = 16;
        const int left = box.left() + (box.width() - iconSize - 6 - labelWidth) / 2;
        painter.setFont(controlIconFont(iconSize));
        painter.drawText(QRect(left, box.top(), iconSize, box.height()), Qt::AlignCenter,
                         QString::fromLatin1(segment.icon));
        painter.setFont(labelFont);
        painter.drawText(QRect(left + iconSize + 6, box.top(), labelWidth + 2, box.height()),
                         Qt::AlignVCenter | Qt::AlignLeft, label);
    }
}

} // namespace folvia::ui
