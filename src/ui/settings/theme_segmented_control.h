// SPDX-License-Identifier: MIT
#pragma once

#include <ui/theme/theme_mode.h>

#include <QAbstractButton>
#include <QVariantAnimation>
#include <QWidget>

#include <array>

namespace folvia::ui {

class ThemeSegment;

// The theme choice of the General tab: three segments (System, Dark, Light)
// with a thumb that slides to the selected one. Each segment is a stock push
// button the program's style draws: Tab reaches it, Space or Return picks it.
class ThemeSegmentedControl : public QWidget {
    Q_OBJECT
    // Where the thumb stands, in segments from the left (0 under "System"):
    // the property the slide animates.
    Q_PROPERTY(qreal thumb READ thumbPosition WRITE setThumbPosition)
public:
    explicit ThemeSegmentedControl(QWidget *parent = nullptr);

    ThemeMode mode() const { return m_mode; }
    // Whether the thumb is still sliding to the mode.
    bool isSliding() const { return m_slide.state() == QAbstractAnimation::Running; }
    // Shows the mode as selected without announcing it.
    void setMode(ThemeMode mode);
    QRect segmentRect(ThemeMode mode) const;
    // Where the sliding thumb is drawn now.
    QRectF thumbRect() const;
    qreal thumbPosition() const { return m_thumb; }
    void setThumbPosition(qreal position);
    QAbstractButton *segment(ThemeMode mode) const;
    QSize sizeHint() const override;

signals:
    // The user picked a segment.
    void modePicked(ThemeMode mode);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    static int indexOf(ThemeMode mode);

    ThemeMode m_mode = ThemeMode::system;
    qreal m_thumb = 0;
    QVariantAnimation m_slide;
    std::array<ThemeSegment *, 3> m_segments{};
};

} // namespace folvia::ui
