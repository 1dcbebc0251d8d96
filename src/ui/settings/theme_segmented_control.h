// SPDX-License-Identifier: MIT
#pragma once

#include <ui/theme/theme_mode.h>

#include <QVariantAnimation>
#include <QWidget>

#include <array>

namespace folvia::ui {

// The theme choice of the General tab: three segments (System, Dark, Light)
// with a thumb that slides to the selected one.
class ThemeSegmentedControl : public QWidget {
    Q_OBJECT
public:
    explicit ThemeSegmentedControl(QWidget *parent = nullptr);

    ThemeMode mode() const { return m_mode; }
    // Whether the thumb is still sliding to the mode.
    bool isSliding() const { return m_slide.state() == QAbstractAnimation::Running; }
    // Shows the mode as selected without announcing it.
    void setMode(ThemeMode mode);
    QRect segmentRect(ThemeMode mode) const;
    QSize sizeHint() const override;

signals:
    // The user picked a segment.
    void modePicked(ThemeMode mode);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    static int indexOf(ThemeMode mode);

    ThemeMode m_mode = ThemeMode::system;
    qreal m_thumb = 0;
    QVariantAnimation m_slide;
};

} // namespace folvia::ui
