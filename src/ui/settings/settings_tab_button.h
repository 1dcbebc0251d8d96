// SPDX-License-Identifier: MIT
#pragma once

#include <QAbstractButton>

namespace folvia::ui {

// One entry of the settings dialog's sidebar: the tab's icon and label in a
// rounded box that is filled while the tab is selected.
class SettingsTabButton : public QAbstractButton {
    Q_OBJECT
public:
    SettingsTabButton(QString iconName, QString label, QWidget *parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_iconName;
    bool m_selected = false;
};

} // namespace folvia::ui
