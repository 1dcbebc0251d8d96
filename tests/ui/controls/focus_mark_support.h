// SPDX-License-Identifier: MIT
#pragma once

#include <ui/theme/color_math.h>
#include <ui/theme/palette.h>

#include <support/test_support.h>

#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>

namespace folvia::test {

inline int colourDistance(const QColor &a, const QColor &b)
{
    const int dr = a.red() - b.red();
    const int dg = a.green() - b.green();
    const int db = a.blue() - b.blue();
    return static_cast<int>(std::sqrt(double(dr * dr + dg * dg + db * db)));
}

// A window with a line edit before the control, so Tab can move onto it.
class FocusStage {
public:
    explicit FocusStage(QWidget *control, QSize size = QSize())
    {
        m_window.setAutoFillBackground(true);
        auto *row = new QHBoxLayout(&m_window);
        row->setContentsMargins(12, 12, 12, 12);
        m_before = new QLineEdit(&m_window);
        m_before->setObjectName(QStringLiteral("focusStageBefore"));
        row->addWidget(m_before);
        control->setParent(&m_window);
        row->addWidget(control);
        if (size.isValid())
            control->setFixedSize(size);
        m_window.show();
        QApplication::setActiveWindow(&m_window);
        m_window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&m_window));
    }

    QWidget *window() { return &m_window; }

    // Tab from the line edit until `target` has focus, as a user does.
    bool tabTo(QWidget *target)
    {
        m_before->setFocus(Qt::MouseFocusReason);
        for (int i = 0; i < 20 && !target->hasFocus(); ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        return target->hasFocus();
    }

private:
    QWidget m_window;
    QLineEdit *m_before;
};

// The two points the focus mark covers at the left edge: on its outer ring
// and on the thin inner ring, at mid-height of `box` (the control's shape
// inside the widget; the whole widget when empty).
struct MarkSample {
    QColor outer;
    QColor inner;
};

inline MarkSample sampleMark(const QImage &grab, QRect box = QRect())
{
    if (!box.isValid())
        box = QRect(QPoint(0, 0), grab.size() / grab.devicePixelRatio());
    const int y = box.top() + box.height() / 2;
    return {grab.pixelColor(box.left() + 1, y), grab.pixelColor(box.left() + 3, y)};
}

// Tab onto `control` shows the mark (its outer ring in "focusBorder", and a
// change at its rings against the control without focus); a click that
// focuses it does not. `box` is the control's shape inside the widget. The
// container (the control, or the widget that holds `target`) is put in a
// window of its own and deleted with it.
inline void expectFocusMarkOnlyFromKeyboard(QWidget *container, const QString &name, QRect box = QRect(),
                                            QWidget *target = nullptr)
{
    FocusStage stage(container);
    QWidget *control = target ? target : container;
    ASSERT_TRUE(stage.tabTo(control)) << name.toStdString();
    const MarkSample keyboard = sampleMark(control->grab().toImage(), box);
    control->clearFocus();
    ASSERT_TRUE(waitUntil([&] { return !control->hasFocus(); }));
    const MarkSample none = sampleMark(control->grab().toImage(), box);
    const QColor focusBorder = ui::currentPalette().color(u"focusBorder", Qt::blue);
    EXPECT_LT(colourDistance(keyboard.outer, focusBorder), 40)
        << name.toStdString() << ": outer ring " << keyboard.outer.name().toStdString();
    EXPECT_GT(std::max(colourDistance(keyboard.outer, none.outer), colourDistance(keyboard.inner, none.inner)), 60)
        << name.toStdString() << ": the mark does not stand out";

    // A click focuses without the mark: the rings look as without focus.
    QTest::mouseClick(control, Qt::LeftButton, {}, control->rect().center());
    if (control->focusPolicy() & Qt::ClickFocus) {
        EXPECT_TRUE(control->hasFocus()) << name.toStdString();
    }
    const MarkSample clicked = sampleMark(control->grab().toImage(), box);
    control->clearFocus();
    ASSERT_TRUE(waitUntil([&] { return !control->hasFocus(); }));
    const MarkSample unfocused = sampleMark(control->grab().toImage(), box);
    EXPECT_LT(colourDistance(clicked.outer, unfocused.outer), 8) << name.toStdString() << ": marked after a click";
    EXPECT_LT(colourDistance(clicked.inner, unfocused.inner), 8) << name.toStdString() << ": marked after a click";
}

// The name a screen reader reads for the widget.
inline QString accessibleName(QWidget *widget)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name) : QString();
}

} // namespace folvia::test
