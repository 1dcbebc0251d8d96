// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QLabel>

#include <ui/theme/control_face.h>

namespace folvia::ui {

// A short plain text on a rounded background (counts, codes, badges): a
// stock label the program's style gives its rounded fill.
class PillLabel : public QLabel, public StyledControl {
    Q_OBJECT
public:
    explicit PillLabel(qreal radius, QWidget *parent = nullptr);

    void setTextColor(QColor colour);
    void setFillColor(QColor colour);
    // A 1 px border inside the pill's edge; none by default.
    void setBorderColor(QColor colour);
    void setPadding(int horizontal, int vertical);

    QSize minimumSizeHint() const override { return sizeHint(); }
    ControlFace controlFace() const override { return m_face; }

private:
    ControlFace m_face;
};

} // namespace folvia::ui
