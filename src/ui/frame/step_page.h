// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

namespace folvia::ui {

// A page of the first-run wizard. It emits completed() once the user has
// finished its step; the gate then shows the next step in its place.
class StepPage : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

signals:
    void completed();
};

} // namespace folvia::ui
