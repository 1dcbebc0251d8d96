// SPDX-License-Identifier: MIT
#pragma once

#include <ui/controls/control_style.h>

#include <QWidget>

#include <optional>

namespace folvia::ui {

// A rounded box with a thin frame around its children, as the authoring
// dialogs group their fields. Its colours are read when it paints, so it
// follows theme changes.
class FramedBox : public QWidget {
    Q_OBJECT
public:
    explicit FramedBox(QWidget *parent = nullptr);

    void setBorderColor(ThemedColor colour);
    void setBorderWidth(qreal width);
    void setFill(std::optional<ThemedColor> fill);
    void setRadius(qreal radius);
    QColor borderColor() const { return m_border.resolve(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ThemedColor m_border;
    std::optional<ThemedColor> m_fill;
    qreal m_width = 1.0;
    qreal m_radius = 8.0;
};

} // namespace folvia::ui
