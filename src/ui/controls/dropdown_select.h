// SPDX-License-Identifier: MIT
#pragma once

#include <QPointer>
#include <QPushButton>
#include <QStringList>

#include <ui/theme/control_face.h>

#include <functional>
#include <optional>

namespace folvia::ui {

class DropdownMenu;
class Spinner;

// A bare value with an expand icon that opens a menu of options below it.
// The menu is an overlay of the window, not part of the control: it lives
// from the click that opens it until an option is chosen or a press lands
// outside it (that press still reaches what lies under the pointer). The face
// is a stock push button the program's style draws: Space and Return open
// the menu, and the value is its accessible name.
class DropdownSelect : public QPushButton, public StyledControl {
    Q_OBJECT
public:
    explicit DropdownSelect(QWidget *parent = nullptr);
    // Closes an open menu first: it must not call into a control that is gone.
    ~DropdownSelect() override;

    void setValue(QString value);
    QString value() const { return m_value; }
    void setOptions(QStringList options);
    QStringList options() const { return m_options; }
    void setOnChanged(std::function<void(const QString &)> onChanged);
    void setMenuWidth(std::optional<int> width);
    // While loading, a spinner stands in for the expand icon; clicks still open.
    void setLoading(bool loading);
    bool isLoading() const { return m_loading; }
    // Run on every click before the menu opens, without waiting for it.
    void setOnOpen(std::function<void()> onOpen);

    bool isHovered() const { return m_hovered; }
    Spinner *spinner() const { return m_spinner; }
    // The menu opened by the last click, while it is shown.
    DropdownMenu *openMenu() const { return m_menu; }

    // What a click does: onOpen, then the menu when there is something to show.
    void activate();

    // The menu's size for these options: the given width, or the widest
    // option at 13 px plus 60, clamped to 0..300; 44 per option up to 300.
    static int menuWidthFor(const QStringList &options, std::optional<int> menuWidth);
    static int menuHeightFor(qsizetype optionCount);
    // Where a menu of that size opens: below the control's bottom-left
    // corner (below), or above its top-left corner (above), inside the
    // window's visible area.
    static QRect menuGeometry(QPoint below, QPoint above, QSize size, QRect area);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    ControlFace controlFace() const override;

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeSpinner();

    QString m_value;
    QStringList m_options;
    std::function<void(const QString &)> m_onChanged;
    std::optional<int> m_menuWidth;
    bool m_loading = false;
    std::function<void()> m_onOpen;
    bool m_hovered = false;
    Spinner *m_spinner;
    QPointer<DropdownMenu> m_menu;
};

} // namespace folvia::ui
