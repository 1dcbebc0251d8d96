// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

namespace folvia::ui {

// The foot of the sidebar: the "Settings" entry across the width and the
// button that collapses or expands the sidebar at the right end.
class SidebarBottomBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 44;

    explicit SidebarBottomBar(QWidget *parent = nullptr);

    bool isHovered() const { return m_hovered; }
    QRect settingsRect() const;
    QRect toggleRect() const;

signals:
    void settingsClicked();
    void toggleClicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool m_hovered = false;
};

} // namespace folvia::ui
