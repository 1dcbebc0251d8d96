// SPDX-License-Identifier: MIT
#include "notification_overlay.h"

#include "notification_card.h"

#include <ui/overlay/overlay_host.h>

#include <QHash>
#include <QMetaObject>

namespace folvia::ui {

// Keeps a column of notification cards in step with the manager's list. A change signal goes to
// scheduleRefresh, which queues one refreshNow; that matches the cards in use to the listed
// notifications, gets further ones from takeCard, parks the leftovers in m_spare and ends in
// placeColumn. A change of the host's geometry goes straight to placeColumn, since the list itself
// is unaffected. The raw m_manager is set to null when the manager is destroyed, so code that runs
// later tests it first.
NotificationOverlay::NotificationOverlay(storage::NotificationManager &manager, QWidget *window)
    : QWidget(nullptr), m_manager(&manager), m_host(OverlayHost::of(window))
{
    setObjectName(QStringLiteral("notificationOverlay"));
    setAttribute(Qt::WA_NoSystemBackground);
    if (m_host) {
        m_host->addLayer(this, OverlayLayer::Notifications);
        connect(m_host, &OverlayHost::geometryChanged, this, &NotificationOverlay::placeColumn);
    }
    connect(m_manager, &storage::NotificationManager::changed, this, &NotificationOverlay::scheduleRefresh);
    connect(m_manager, &QObject::destroyed, this, [this] {
        m_manager = nullptr;
        hide();
    });
    refreshNow();
}

NotificationOverlay *NotificationOverlay::install(QWidget *window, storage::NotificationManager &manager)
{
    if (!window)
        return nullptr;
    if (auto *existing = of(window))
        return existing;
    return new NotificationOverlay(manager, window->window());
}

NotificationOverlay *NotificationOverlay::of(QWidget *anyWidgetInWindow)
{
    if (!anyWidgetInWindow)
        return nullptr;
    OverlayHost *host = OverlayHost::find(anyWidgetInWindow);
    return host ? host->findChild<NotificationOverlay *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void NotificationOverlay::scheduleRefresh()
{
    // A burst of changes within one turn costs one relayout.
    if (m_refreshPending)
        return;
    // refreshNow clears this flag before it reads the list, so a change that arrives while it is
    // at work queues another refresh instead of being lost.
    m_refreshPending = true;
    QMetaObject::invokeMethod(this, &NotificationOverlay::refreshNow, Qt::QueuedConnection);
}

// Cards freed by the running refresh go first, then parked ones, and a new card is made only when
// both lists are empty. The signals are connected just at creation, so a reused card doesn't call
// its handlers twice.
NotificationCard *NotificationOverlay::takeCard(QList<NotificationCard *> &spare)
{
    if (!spare.isEmpty())
        return spare.takeLast();
    if (!m_spare.isEmpty())
        return m_spare.takeLast();
    auto *card = new NotificationCard(this);
    connect(card, &NotificationCard::closeRequested, this, [this, card](const storage::NotificationPtr &n) {
        // Gone at once, not at the next relayout.
        card->hide();
        if (m_manager)
            m_manager->remove(n);
    });
    connect(card, &NotificationCard::heldChanged, this, [this](const storage::NotificationPtr &n, bool held) {
        if (!m_manager)
            return;
        if (held)
            m_manager->pauseRemoval(n);
        else
            m_manager->scheduleRemoval(n);
    });
    return card;
}

void NotificationOverlay::refreshNow()
{
    m_refreshPending = false;
    const QList<storage::NotificationPtr> list =
        m_manager ? m_manager->notifications() : QList<storage::NotificationPtr>();

    // Cards keep their notification while it is listed, so a card under a
    // resting pointer stays the same widget and gets no new Enter.
    QHash<const storage::AppNotification *, NotificationCard *> current;
    for (NotificationCard *card : std::as_const(m_cards))
        current.insert(card->notification().get(), card);
    QList<NotificationCard *> kept;
    kept.reserve(list.size());
    // With cards for A, B, C and a list of B, C, D, kept becomes B's card, C's card and null,
    // because take() gives null for a missing key. A's card stays in current, and the loop below
    // binds it to D.
    for (const auto &n : list)
        kept.append(current.take(n.get()));
    QList<NotificationCard *> freed = current.values();

    for (qsizetype i = 0; i < list.size(); ++i) {
        NotificationCard *card = kept[i] ? kept[i] : takeCard(freed);
        card->bind(list[i]);
        kept[i] = card;
    }
    for (NotificationCard *card : std::as_const(freed)) {
        card->hide();
        card->bind(nullptr);
        m_spare.append(card);
    }
    m_cards = kept;
    placeColumn();
}

void NotificationOverlay::placeColumn()
{
    if (m_cards.isEmpty() || !m_host) {
        hide();
        return;
    }
    // The spacing goes above each card, the first included: two cards 60 high give 8 + 60 + 8 + 60
    // = 136.
    int y = 0;
    for (NotificationCard *card : std::as_const(m_cards)) {
        y += kCardSpacing;
        card->setGeometry(0, y, NotificationCard::kWidth, card->cardHeight());
        y += card->cardHeight();
        card->show();
    }
    const QSize column(NotificationCard::kWidth, y);
    // From the part of the window on screen, so the cards stay in sight.
    const QRect area = m_host->visibleRect();
    // QRect::right() and bottom() name the last pixel inside, hence the + 1 before the margin is
    // taken off.
    setGeometry(area.right() + 1 - kEdgeMargin - column.width(), area.bottom() + 1 - kEdgeMargin - column.height(),
                column.width(), column.height());
    show();
}

} // namespace folvia::ui
