// SPDX-License-Identifier: MIT
#pragma once

#include "focus_mark_support.h"

#include <ui/overlay/overlay_dialog.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QPointer>
#include <QScrollBar>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include <vector>

namespace folvia::test {

// One control Tab reached: its name for a screen reader and its box in the
// screen's coordinates as laid out, before any scrolling box moved it.
struct FocusStop {
    QPointer<QWidget> widget;
    QString name;
    QRect box;
    // The box of the outermost scrolling box it is in (its own box when it
    // is in none): controls in different boxes compare by these.
    QRect container;
};

// The widget's box in scope's coordinates with every scrolling box between
// them scrolled back to its start, so controls compare by where they are
// laid out, not by what is in view at the moment.
inline QRect laidOutBox(QWidget *w, QWidget *scope)
{
    QPoint at = w->mapTo(scope, QPoint(0, 0));
    for (QWidget *up = w->parentWidget(); up && up != scope; up = up->parentWidget()) {
        if (auto *box = qobject_cast<QAbstractScrollArea *>(up)) {
            if (box->viewport()->isAncestorOf(w))
                at += QPoint(box->horizontalScrollBar()->value(), box->verticalScrollBar()->value());
        }
        if (auto *dialog = qobject_cast<ui::OverlayDialog *>(up))
            at += QPoint(0, dialog->panelScrollBar()->isVisible() ? dialog->panelScrollBar()->value() : 0);
    }
    return QRect(at, w->size());
}

inline QRect containerBox(QWidget *w, QWidget *scope)
{
    QWidget *outer = w;
    for (QWidget *up = w->parentWidget(); up && up != scope; up = up->parentWidget())
        if (qobject_cast<QAbstractScrollArea *>(up))
            outer = up;
    return laidOutBox(outer, scope);
}

// Whether b may follow a in reading order: below it, to its right on the
// same line, or at the top of a column to its right.
inline bool followsInReadingOrder(const QRect &a, const QRect &b)
{
    constexpr int slack = 4;
    const bool sameLine = b.top() < a.bottom() - slack && b.bottom() > a.top() + slack;
    if (sameLine)
        return b.left() >= a.left() - slack;
    if (b.top() >= a.bottom() - slack || b.top() >= a.top() - slack)
        return true;
    return b.left() >= a.right() - slack;
}

// Presses Tab from the control that has the focus in scope (its first
// control when none has) until the focus is back where it began or leaves
// scope; then gives the focus back. The stops in the order they came.
inline std::vector<FocusStop> walkTabChain(QWidget *scope, int limit = 150)
{
    std::vector<FocusStop> stops;
    // Keys reach the active window only.
    QApplication::setActiveWindow(scope->window());
    QPointer<QWidget> before = QApplication::focusWidget();
    QWidget *start = QApplication::focusWidget();
    if (!start || !scope->isAncestorOf(start)) {
        start = nullptr;
        for (QWidget *w = scope->nextInFocusChain(); w && w != scope; w = w->nextInFocusChain()) {
            if (scope->isAncestorOf(w) && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
                start = w;
                break;
            }
        }
        if (!start)
            return stops;
        start->setFocus(Qt::TabFocusReason);
    }
    // A dialog that holds the focus itself (no control took it) gives it to
    // its first control at the first Tab.
    if (QApplication::focusWidget() == scope)
        QTest::keyClick(scope, Qt::Key_Tab);
    for (int i = 0; i < limit; ++i) {
        QWidget *now = QApplication::focusWidget();
        if (!now || (now != scope && !scope->isAncestorOf(now)))
            break;
        bool seen = false;
        for (const FocusStop &stop : stops)
            seen = seen || stop.widget == now;
        if (seen)
            break;
        stops.push_back({now, accessibleName(now), laidOutBox(now, scope), containerBox(now, scope)});
        QTest::keyClick(now, Qt::Key_Tab);
    }
    if (before)
        before->setFocus(Qt::OtherFocusReason);
    return stops;
}

inline QString describeStop(const FocusStop &s)
{
    return QStringLiteral("%1 \"%2\" at %3,%4")
        .arg(s.widget ? QString::fromLatin1(s.widget->metaObject()->className()) : QStringLiteral("gone"),
             s.widget ? s.widget->objectName() : QString())
        .arg(s.box.x())
        .arg(s.box.y());
}

// The stops a screen reader could not name.
inline QStringList unnamedStops(const std::vector<FocusStop> &stops)
{
    QStringList faults;
    for (const FocusStop &stop : stops)
        if (stop.name.trimmed().isEmpty())
            faults.append(QStringLiteral("no accessible name: ") + describeStop(stop));
    return faults;
}

// The steps of a Tab chain that go back against the reading order. The
// chain is a cycle that may start anywhere, so one step back (from the last
// control to the first) is its wrap and is not listed when it is the only one.
inline QStringList readingOrderSteps(const std::vector<FocusStop> &stops)
{
    QStringList back;
    for (size_t i = 0; stops.size() > 1 && i < stops.size(); ++i) {
        const FocusStop &next = stops[(i + 1) % stops.size()];
        const bool together = stops[i].container == next.container;
        if (!followsInReadingOrder(together ? stops[i].box : stops[i].container, together ? next.box : next.container))
            back.append(QStringLiteral("back: ") + describeStop(stops[i]) + QStringLiteral(" -> ") +
                        describeStop(next));
    }
    return back.size() > 1 ? back : QStringList();
}

} // namespace folvia::test
