// SPDX-License-Identifier: MIT
#pragma once

#include <QAbstractButton>

namespace folvia::ui {

// A small on/off switch: a rounded track with a round knob, in the accent
// colour while on. Checkable; toggled() reports each change.
class SwitchButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit SwitchButton(QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace folvia::ui
