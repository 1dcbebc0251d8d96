// SPDX-License-Identifier: MIT
#pragma once

#include <QStackedWidget>
#include <QString>

namespace folvia::ui {

// The root's navigator: a stack of pages, the top one shown, each tagged with
// its route name. Pages that leave the stack are deleted after the current
// event, so a page may replace itself from its own handlers.
class PageStack : public QStackedWidget {
    Q_OBJECT
public:
    explicit PageStack(QWidget *parent = nullptr);

    // Puts page on top and shows it.
    void push(QWidget *page, const QString &route);
    // The new page takes the place of the top page (or becomes the only one).
    void replaceTop(QWidget *page, const QString &route);
    // Every page leaves; page is the only one.
    void replaceAll(QWidget *page, const QString &route);

    QWidget *top() const;
    // The route of a page on the stack, or an empty text.
    static QString routeOf(const QWidget *page);
    QString topRoute() const { return routeOf(top()); }
    QStringList routes() const;

signals:
    // After every change of the top page.
    void topChanged(QWidget *page, const QString &route);

private:
    void discard(QWidget *page);
};

} // namespace folvia::ui
