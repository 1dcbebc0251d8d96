// SPDX-License-Identifier: MIT
#include <ui/theme/control_face.h>

#include <QVariant>
#include <QWidget>

namespace folvia::ui {

namespace {

// Stores a look and an error flag as dynamic properties on stock widgets, and reads them back for
// the style. The setters request a repaint, since the style sees a change only when it next
// paints.
constexpr char kLookProperty[] = "folviaLook";
constexpr char kErrorProperty[] = "folviaFieldError";

} // namespace

void setControlLook(QWidget *widget, ControlLook look)
{
    widget->setProperty(kLookProperty, static_cast<int>(look));
    widget->update();
}

void setFieldError(QWidget *widget, bool error)
{
    if (hasFieldError(widget) == error)
        return;
    widget->setProperty(kErrorProperty, error);
    widget->update();
}

bool hasFieldError(const QWidget *widget)
{
    return widget && widget->property(kErrorProperty).toBool();
}

ControlFace controlFaceOf(const QWidget *widget)
{
    if (!widget)
        return {};
    // A control's own face wins; a look property set on such a widget is not read.
    if (const auto *styled = dynamic_cast<const StyledControl *>(widget))
        return styled->controlFace();
    ControlFace face;
    const QVariant look = widget->property(kLookProperty);
    if (look.isValid())
        face.look = static_cast<ControlLook>(look.toInt());
    return face;
}

} // namespace folvia::ui
