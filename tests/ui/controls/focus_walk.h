// SPDX-License-Identifier: MIT
#pragma once

#include "focus_mark_support.h"

#include <ui/overlay/overlay_dialog.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QImage>
#include <QPointer>
#include <QScrollBar>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

namespace folvia::test {

// One control Tab reached: its name for a screen reader and its box in the
// screen's coordinates as laid out, before any scrolling box moved it.
struct FocusStop {
    QPointer<QWidget> widget;
    QString name;
    QRect box;
    // The scrolling boxes it is in, outermost first, each with its own box
    // laid out the same way: controls in different boxes compare by the
    // boxes, as a reader reads a scrolling list as one piece of the screen.
    std::vector<QPointer<QWidget>> areas;
    std::vector<QRect> areaBoxes;
    // Whether the window looked different around it while it had the focus
    // than once Tab had moved on: the focus was shown.
    bool focusShown = true;
};

// What the window paints around w: its box and a few pixels more, for
// marks drawn just outside a control, within the window.
inline QImage lookAround(QWidget *w)
{
    QWidget *window = w->window();
    const QRect box = QRect(w->mapTo(window, QPoint(0, 0)), w->size()).adjusted(-4, -4, 4, 4);
    return window->grab(box & window->rect()).toImage();
}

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

inline FocusStop focusStop(QWidget *w, QWidget *scope)
{
    FocusStop stop{w, accessibleName(w), laidOutBox(w, scope), {}, {}};
    for (QWidget *up = w->parentWidget(); up && up != scope; up = up->parentWidget()) {
        auto *box = qobject_cast<QAbstractScrollArea *>(up);
        if (box && box->viewport()->isAncestorOf(w)) {
            stop.areas.insert(stop.areas.begin(), box);
            stop.areaBoxes.insert(stop.areaBoxes.begin(), laidOutBox(box, scope));
        }
    }
    return stop;
}

// Two boxes are on one line of the screen when they share at least half
// the height of the shorter one (a label-high link beside a taller button),
// or their middles stand at the same height give or take a few pixels (a
// box not yet grown).
inline bool onOneLine(const QRect &a, const QRect &b)
{
    constexpr int slack = 4;
    const int shared = std::min(a.bottom(), b.bottom()) - std::max(a.top(), b.top()) + 1;
    if (shared > 0 && 2 * shared >= std::min(a.height(), b.height()))
        return true;
    return std::abs(a.center().y() - b.center().y()) <= slack;
}

// Whether b comes after a in reading order: top to bottom, and left to
// right within a line.
inline bool followsInReadingOrder(const QRect &a, const QRect &b)
{
    constexpr int slack = 4;
    if (onOneLine(a, b))
        return b.left() >= a.left() - slack;
    return b.center().y() > a.center().y();
}

// The child of shared that holds w (w itself when it is one).
inline QWidget *branchOf(QWidget *w, QWidget *shared)
{
    while (w && w->parentWidget() && w->parentWidget() != shared)
        w = w->parentWidget();
    return w;
}

// The boxes two stops compare by. Controls in different scrolling boxes
// compare by those boxes (a reader reads a scrolling list as one piece of
// the screen). Controls in two columns side by side (a list of tabs beside
// the page it shows) compare by the columns, read one after the other.
// Others compare by their own boxes.
inline std::pair<QRect, QRect> comparedBoxes(const FocusStop &a, const FocusStop &b, QWidget *scope)
{
    size_t shared = 0;
    while (shared < a.areas.size() && shared < b.areas.size() && a.areas[shared] == b.areas[shared])
        ++shared;
    if (shared < a.areas.size() || shared < b.areas.size())
        return {shared < a.areas.size() ? a.areaBoxes[shared] : a.box,
                shared < b.areas.size() ? b.areaBoxes[shared] : b.box};
    if (!a.widget || !b.widget || a.widget->isAncestorOf(b.widget) || b.widget->isAncestorOf(a.widget))
        return {a.box, b.box};
    QWidget *common = a.widget->parentWidget();
    while (common && common != scope && !common->isAncestorOf(b.widget))
        common = common->parentWidget();
    QWidget *columnA = branchOf(a.widget, common);
    QWidget *columnB = branchOf(b.widget, common);
    const QRect boxA = laidOutBox(columnA, scope);
    const QRect boxB = laidOutBox(columnB, scope);
    const bool sideBySide = boxA.right() < boxB.left() || boxB.right() < boxA.left();
    if (sideBySide && onOneLine(boxA, boxB))
        return {boxA, boxB};
    return {a.box, b.box};
}

// Presses Tab from the control that has the focus in scope (its first
// control when none has) until the focus comes back to a control it met or
// leaves scope; then gives the focus back.
struct TabWalk {
    // The stops in the order they came.
    std::vector<FocusStop> stops;
    // Where the walk met a stop again: the stops from there on are the
    // cycle Tab goes round, those before it the way into it (from a control
    // Tab does not come back to). stops.size() when it left scope.
    size_t cycleStart = 0;
};

inline TabWalk walkTabChain(QWidget *scope, int limit = 150)
{
    TabWalk walk;
    std::vector<FocusStop> &stops = walk.stops;
    walk.cycleStart = 0;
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
            return walk;
        start->setFocus(Qt::TabFocusReason);
    }
    // A dialog that holds the focus itself (no control took it) gives it to
    // its first control at the first Tab.
    if (QApplication::focusWidget() == scope)
        QTest::keyClick(scope, Qt::Key_Tab);
    walk.cycleStart = size_t(-1);
    QImage firstUnfocused;
    for (int i = 0; i < limit && walk.cycleStart == size_t(-1); ++i) {
        QWidget *now = QApplication::focusWidget();
        if (!now || (now != scope && !scope->isAncestorOf(now)))
            break;
        for (size_t k = 0; k < stops.size(); ++k)
            if (stops[k].widget == now)
                walk.cycleStart = k;
        if (walk.cycleStart != size_t(-1)) {
            // The first stop had the focus before any key was pressed, when
            // no mark shows: it is judged now that Tab has come back to it.
            if (walk.cycleStart == 0 && !firstUnfocused.isNull() && !ui::takesTypedText(now))
                stops.front().focusShown = lookAround(now) != firstUnfocused;
            break;
        }
        stops.push_back(focusStop(now, scope));
        const QImage focused = lookAround(now);
        QPointer<QWidget> left = now;
        QTest::keyClick(now, Qt::Key_Tab);
        // Typed text shows the focus by its caret, which blinks: a grab may
        // fall between two flashes, so its look is not judged.
        if (left && left->isVisible() && QApplication::focusWidget() != left && !ui::takesTypedText(left)) {
            const QImage unfocused = lookAround(left);
            if (stops.size() == 1)
                firstUnfocused = unfocused;
            else
                stops.back().focusShown = unfocused != focused;
        }
    }
    if (walk.cycleStart == size_t(-1))
        walk.cycleStart = stops.size();
    if (before)
        before->setFocus(Qt::OtherFocusReason);
    return walk;
}

inline QString describeStop(const FocusStop &s)
{
    if (!s.widget)
        return QStringLiteral("gone");
    const QString objectName = s.widget->objectName();
    return QStringLiteral("%1 \"%2\" at %3,%4")
        .arg(QString::fromLatin1(s.widget->metaObject()->className()), objectName.isEmpty() ? s.name : objectName)
        .arg(s.box.x())
        .arg(s.box.y());
}

// The stops that showed nothing while they had the focus.
inline QStringList unshownFocusStops(const std::vector<FocusStop> &stops)
{
    QStringList faults;
    for (const FocusStop &stop : stops)
        if (!stop.focusShown)
            faults.append(QStringLiteral("the focus is not shown: ") + describeStop(stop));
    return faults;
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

// The first of stops in scope's focus chain: where Tab goes when the screen
// comes up with nothing of it focused.
inline size_t firstInFocusChain(QWidget *scope, const std::vector<FocusStop> &stops, size_t from)
{
    QWidget *w = scope;
    do {
        for (size_t i = from; i < stops.size(); ++i)
            if (stops[i].widget == w)
                return i;
        w = w->nextInFocusChain();
    } while (w && w != scope);
    return from;
}

// The steps of a Tab walk that go against the reading order: those of the
// way into the cycle as they came, and those of the cycle read from the
// screen's first control round to its last (the step from the last back to
// the first is the wrap every cycle has).
inline QStringList readingOrderFaults(QWidget *scope, const TabWalk &walk)
{
    const std::vector<FocusStop> &stops = walk.stops;
    const size_t cycleStart = std::min(walk.cycleStart, stops.size());
    std::vector<std::pair<const FocusStop *, const FocusStop *>> steps;
    for (size_t i = 0; i + 1 < stops.size() && i < cycleStart; ++i)
        steps.emplace_back(&stops[i], &stops[i + 1]);
    const size_t cycle = stops.size() - cycleStart;
    const size_t first = firstInFocusChain(scope, stops, cycleStart) - cycleStart;
    for (size_t n = 0; n + 1 < cycle; ++n)
        steps.emplace_back(&stops[cycleStart + (first + n) % cycle], &stops[cycleStart + (first + n + 1) % cycle]);
    QStringList back;
    for (const auto &[from, to] : steps) {
        const auto [a, b] = comparedBoxes(*from, *to, scope);
        if (!followsInReadingOrder(a, b))
            back.append(QStringLiteral("Tab goes back against the reading order: ") + describeStop(*from) +
                        QStringLiteral(" -> ") + describeStop(*to));
    }
    return back;
}

} // namespace folvia::test
