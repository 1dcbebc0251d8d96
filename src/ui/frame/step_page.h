// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

namespace folvia::ui {

// A page of the first-run wizard. It emits completed() once the user has
// finished its step; the gate then shows the next step in its place (after
// the last step, the main window in place of every page). A step that leads
// to one opened on top of it emits opened() with that page instead.
class StepPage : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

signals:
    void completed();
    // The root takes the page and puts it on top under the route.
    void opened(folvia::ui::StepPage *page, const QString &route);
};

} // namespace folvia::ui
