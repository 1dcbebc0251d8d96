// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

class QAbstractButton;

namespace folvia::ui {

// The foot of the sidebar: the "Settings" entry across the width and the
// button that collapses or expands the sidebar at the right end. The bar
// paints both; each is a button over its place, which takes the focus, the
// keys and the clicks, and shows the focus mark.
class SidebarBottomBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 44;

    explicit SidebarBottomBar(QWidget *parent = nullptr);

    bool isHovered() const { return m_hovered; }
    QRect settingsRect() const;
    QRect toggleRect() const;
    QAbstractButton *settingsButton() const { return m_settings; }
    QAbstractButton *toggleButton() const { return m_toggle; }

signals:
    void settingsClicked();
    void toggleClicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool m_hovered = false;
    QAbstractButton *m_settings;
    QAbstractButton *m_toggle;
};

} // namespace folvia::ui
