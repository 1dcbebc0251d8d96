// SPDX-License-Identifier: MIT
#pragma once

#include <storage/notification_manager.h>

#include <QList>
#include <QPointer>
#include <QWidget>

namespace folvia::ui {

class NotificationCard;
class OverlayHost;

// The column of notification cards in the bottom-right corner of a top-level
// window, above its pages. It follows the manager's list, reusing its few
// cards, and lays them out once per event-loop turn however many changes
// arrived in it.
class NotificationOverlay : public QWidget {
    Q_OBJECT
public:
    // Prefer install(), which keeps one overlay per window.
    NotificationOverlay(storage::NotificationManager &manager, QWidget *window);

    // The window's one overlay: the existing one, or a new one on manager.
    static NotificationOverlay *install(QWidget *window, storage::NotificationManager &manager);
    // The overlay of that widget's window, if one was installed.
    static NotificationOverlay *of(QWidget *anyWidgetInWindow);

    // The cards shown, oldest (top) first.
    QList<NotificationCard *> cards() const { return m_cards; }
    // Applies pending changes now instead of at the end of the turn.
    void refreshNow();

    static constexpr int kEdgeMargin = 16;
    static constexpr int kCardSpacing = 8;

private:
    void scheduleRefresh();
    void placeColumn();
    NotificationCard *takeCard(QList<NotificationCard *> &spare);

    storage::NotificationManager *m_manager;
    QPointer<OverlayHost> m_host;
    QList<NotificationCard *> m_cards;
    QList<NotificationCard *> m_spare;
    bool m_refreshPending = false;
};

} // namespace folvia::ui
