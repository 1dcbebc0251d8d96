// SPDX-License-Identifier: MIT
#pragma once

#include <QPushButton>
#include <QString>

#include <ui/theme/control_face.h>

namespace folvia::ui {

// A text that opens something when pressed, in a link colour (a palette key,
// read at paint time) and underlined while hovered: a stock push button the
// program's style draws, reached by Tab and pressed by Space or Return.
class LinkButton : public QPushButton, public StyledControl {
    Q_OBJECT
public:
    LinkButton(const QString &text, QString colourKey, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    ControlFace controlFace() const override { return m_face; }

private:
    ControlFace m_face;
};

} // namespace folvia::ui
