// SPDX-License-Identifier: MIT
#pragma once

#include <QPushButton>

#include <ui/theme/control_face.h>

namespace folvia::ui {

// One entry of the settings dialog's sidebar: the tab's icon and label in a
// rounded box that is filled while the tab is selected. A stock push button
// the program's style draws; the dialog chooses the selected tab, a click
// does not toggle it.
class SettingsTabButton : public QPushButton, public StyledControl {
    Q_OBJECT
public:
    SettingsTabButton(QString iconName, QString label, QWidget *parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return isChecked(); }
    QSize sizeHint() const override;
    ControlFace controlFace() const override;

protected:
    void nextCheckState() override {}

private:
    QString m_iconName;
};

} // namespace folvia::ui
