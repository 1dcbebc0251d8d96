// SPDX-License-Identifier: MIT
#pragma once

#include <QCheckBox>

#include <ui/theme/control_face.h>

namespace folvia::ui {

// A small on/off switch: a rounded track with a round knob, in the accent
// colour while on. A stock check box the program's style draws as the
// switch: Space toggles it, a screen reader reads its state. toggled()
// reports each change.
class SwitchButton : public QCheckBox, public StyledControl {
    Q_OBJECT
public:
    explicit SwitchButton(QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    ControlFace controlFace() const override;

protected:
    bool hitButton(const QPoint &pos) const override;
};

} // namespace folvia::ui
