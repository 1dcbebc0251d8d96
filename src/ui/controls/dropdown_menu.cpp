// SPDX-License-Identifier: MIT
#include "dropdown_menu.h"

#include "control_style.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace folvia::ui {

namespace {

// One option: its text, and for the current value the accent colour and a
// check mark. A pressed row dims.
class DropdownRow final : public QWidget {
public:
    DropdownRow(QString text, bool selected, std::function<void(const QString &)> onChosen)
        : m_text(std::move(text)), m_selected(selected), m_onChosen(std::move(onChosen))
    {
        setFixedHeight(DropdownMenu::kRowHeight);
        setFont(controlFont(13));
    }
    // The row the keyboard is on.
    void setCurrent(bool current)
    {
        // setCurrentRow calls this on each row at every move, so just the rows whose state changes
        // repaint.
        if (m_current == current)
            return;
        m_current = current;
        update();
    }
    void choose()
    {
        if (m_onChosen)
            m_onChosen(m_text);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        if (m_current)
            painter.fillRect(rect(), withOpacity(paletteColor(u"text"), 0.08));
        // Set after the highlight is filled, so a press dims the text and the check mark but not
        // the keyboard highlight.
        if (m_pressed)
            painter.setOpacity(0.4);
        const QColor colour =
            m_selected ? QColor::fromRgba(DropdownMenu::kSelectedBlue) : withOpacity(paletteColor(u"text"), 0.8);
        QRect area = rect().adjusted(16, 12, -16, -12);
        if (m_selected) {
            painter.setFont(controlIconFont(16));
            painter.setPen(colour);
            // QRect's right() is the last pixel inside, hence 15 for a 16 px box. In a row 200
            // wide the area spans 16 to 183, the check 168 to 183, and the text then ends at 160.
            const QRect check(area.right() - 15, area.center().y() - 8, 16, 16);
            painter.drawText(check, Qt::AlignCenter, QStringLiteral("check"));
            area.setRight(check.left() - 8);
        }
        painter.setFont(font());
        painter.setPen(colour);
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(font()).elidedText(m_text, Qt::ElideRight, area.width()));
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        m_pressed = true;
        update();
        event->accept();
    }
    // Dragging off the row before letting go cancels the choice. The callback comes last, since it
    // may lead to the menu and this row being deleted.
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        const bool inside = rect().contains(event->position().toPoint());
        m_pressed = false;
        update();
        if (inside && m_onChosen)
            m_onChosen(m_text);
    }

private:
    QString m_text;
    bool m_selected;
    bool m_pressed = false;
    bool m_current = false;
    std::function<void(const QString &)> m_onChosen;
};

} // namespace

DropdownMenu::DropdownMenu(const QStringList &options, const QString &value,
                           std::function<void(const QString &)> onChosen, QWidget *parent)
    : GlassPanel(parent), m_list(new QScrollArea)
{
    setObjectName(QStringLiteral("dropdownMenu"));
    setShowBorder(true);
    auto *rows = new QWidget;
    rows->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(rows);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto chosen = [this, onChosen = std::move(onChosen)](const QString &text) {
        // Guarded: the callback may close or delete the menu's owner.
        QPointer<DropdownMenu> self(this);
        if (onChosen)
            onChosen(text);
        if (self)
            close();
    };
    for (const QString &option : options) {
        auto *row = new DropdownRow(option, option == value, chosen);
        // Rows are appended after this test, so the size is the index of the row being added. With
        // duplicates the first match gets the keyboard: A, B, B with value B starts on row 1,
        // though both B rows are drawn as selected.
        if (option == value && m_current < 0)
            m_current = static_cast<int>(m_rows.size());
        m_rows.append(row);
        column->addWidget(row);
    }
    setFocusPolicy(Qt::StrongFocus);
    // A value that is not among the options leaves -1, which becomes row 0 here; with no options
    // it stays -1.
    setCurrentRow(std::max(0, m_current));
    // Takes up spare height, so the fixed-height rows stay together at the top.
    column->addStretch(1);
    prepareTransparentScrollArea(m_list);
    setTransparentContent(m_list, rows);
    setChild(m_list);
    // Watches the whole application, because a press outside the menu is not delivered to the menu
    // itself.
    qApp->installEventFilter(this);
}

DropdownMenu::~DropdownMenu()
{
    // Covers a menu deleted without close(); after close() the filter is already gone and this
    // does nothing.
    qApp->removeEventFilter(this);
}

QWidget *DropdownMenu::row(int index) const
{
    return index >= 0 && index < m_rows.size() ? m_rows[index] : nullptr;
}

void DropdownMenu::setCurrentRow(int index)
{
    if (m_rows.isEmpty())
        return;
    // Clamping stops the arrows at the ends instead of wrapping: with three rows, Down on row 2
    // asks for 3 and stays on 2, and Up on row 0 asks for -1 and stays on 0.
    m_current = std::clamp(index, 0, static_cast<int>(m_rows.size()) - 1);
    for (int i = 0; i < m_rows.size(); ++i)
        static_cast<DropdownRow *>(m_rows[i])->setCurrent(i == m_current);
    m_list->ensureWidgetVisible(m_rows[m_current], 0, 0);
}

void DropdownMenu::popUp(QWidget *opener)
{
    m_opener = opener;
    show();
    raise();
    setFocus(Qt::PopupFocusReason);
}

void DropdownMenu::close()
{
    // The callback or a slot of closed() may call close() again; the flag lets the hand-over of
    // focus and the signal happen once.
    if (m_closing)
        return;
    m_closing = true;
    qApp->removeEventFilter(this);
    QWidget *focused = window()->focusWidget();
    // Read before hide(), which makes Qt move the focus off a hidden widget. Focus that has
    // already gone elsewhere is left there.
    const bool hadFocus = focused == this || isAncestorOf(focused);
    hide();
    if (hadFocus && m_opener && m_opener->isVisible())
        m_opener->setFocus(Qt::PopupFocusReason);
    emit closed();
    // Deferred, because the call often comes from a row's or the menu's own event handler, which
    // is still on the stack.
    deleteLater();
}

void DropdownMenu::keyPressEvent(QKeyEvent *event)
{
    // Keys stay in the open menu.
    event->accept();
    switch (event->key()) {
    case Qt::Key_Escape:
        close();
        break;
    case Qt::Key_Down:
        setCurrentRow(m_current + 1);
        break;
    case Qt::Key_Up:
        setCurrentRow(m_current - 1);
        break;
    case Qt::Key_Home:
        setCurrentRow(0);
        break;
    case Qt::Key_End:
        setCurrentRow(static_cast<int>(m_rows.size()) - 1);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // An empty menu keeps m_current at -1, so there is nothing to choose.
        if (m_current >= 0 && m_current < m_rows.size())
            static_cast<DropdownRow *>(m_rows[m_current])->choose();
        break;
    default:
        break;
    }
}

bool DropdownMenu::eventFilter(QObject *watched, QEvent *event)
{
    // Qt sends a press to the native window object first and then to the widget under it; only the
    // widget's event counts here.
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType() && !m_closing) {
        const auto *press = static_cast<QMouseEvent *>(event);
        // Global coordinates make the test independent of which widget was pressed. For a menu at
        // (100, 200), a press at (90, 210) maps to (-10, 10), which is outside.
        const QPoint local = mapFromGlobal(press->globalPosition().toPoint());
        if (!rect().contains(local))
            close();
    }
    // Never consumed: the press goes on to whatever it landed on.
    return false;
}

} // namespace folvia::ui
