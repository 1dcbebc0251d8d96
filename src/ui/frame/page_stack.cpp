// SPDX-License-Identifier: MIT
#include "page_stack.h"

#include <QVariant>

namespace folvia::ui {

namespace {
// Keeps the pages in index order with the top one last, and stores each route on its page as a
// dynamic property. Both replace methods push the new page before they discard old ones, so the
// stack is not empty in between.
constexpr auto kRouteProperty = "folviaRoute";
}

PageStack::PageStack(QWidget *parent) : QStackedWidget(parent)
{
}

void PageStack::push(QWidget *page, const QString &route)
{
    page->setProperty(kRouteProperty, route);
    addWidget(page);
    setCurrentWidget(page);
    emit topChanged(page, route);
}

void PageStack::replaceTop(QWidget *page, const QString &route)
{
    QWidget *old = top();
    push(page, route);
    if (old)
        discard(old);
}

void PageStack::replaceAll(QWidget *page, const QString &route)
{
    // Collected before the push, so the new page is not among those discarded.
    QList<QWidget *> old;
    for (int i = 0; i < count(); ++i)
        old.append(widget(i));
    push(page, route);
    for (QWidget *w : old)
        discard(w);
}

QWidget *PageStack::top() const
{
    return count() == 0 ? nullptr : widget(count() - 1);
}

QString PageStack::routeOf(const QWidget *page)
{
    return page ? page->property(kRouteProperty).toString() : QString();
}

QStringList PageStack::routes() const
{
    QStringList names;
    for (int i = 0; i < count(); ++i)
        names.append(routeOf(widget(i)));
    return names;
}

void PageStack::discard(QWidget *page)
{
    // removeWidget() leaves the stack as the page's parent and does not delete it.
    removeWidget(page);
    page->hide();
    page->deleteLater();
}

} // namespace folvia::ui
