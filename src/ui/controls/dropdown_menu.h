// SPDX-License-Identifier: MIT
#pragma once

#include "glass_panel.h"

#include <QPointer>
#include <QStringList>

#include <functional>

class QScrollArea;

namespace folvia::ui {

// The open menu of a DropdownSelect: a bordered glass panel in the window's
// popup layer with one 44 px row per option. Any press outside it closes it
// and is left to reach its target. It takes the keyboard while open: Up and
// Down move between the rows (starting on the current value), Return picks
// one, Escape closes; the focus then goes back to the control that opened it.
class DropdownMenu : public GlassPanel {
    Q_OBJECT
public:
    DropdownMenu(const QStringList &options, const QString &value, std::function<void(const QString &)> onChosen,
                 QWidget *parent = nullptr);
    ~DropdownMenu() override;

    QScrollArea *list() const { return m_list; }
    QWidget *row(int index) const;
    // The row the keyboard is on.
    int currentRow() const { return m_current; }
    void setCurrentRow(int index);
    // Shows the menu and takes the focus from opener, which gets it back.
    void popUp(QWidget *opener);
    void close();

    static constexpr int kRowHeight = 44;
    static constexpr int kMaxHeight = 300;
    static constexpr QRgb kSelectedBlue = 0xFF007AFF; // (0, 122, 255)

signals:
    void closed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QScrollArea *m_list;
    QList<QWidget *> m_rows;
    QPointer<QWidget> m_opener;
    int m_current = -1;
    bool m_closing = false;
};

} // namespace folvia::ui
