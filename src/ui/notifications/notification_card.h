// SPDX-License-Identifier: MIT
#pragma once

#include <storage/notification_manager.h>

#include <QWidget>

class QLabel;
class QScrollArea;

namespace folvia::ui {

class IconButton;
class PillLabel;

// One notification drawn as a dark card: type icon, message (scrolling past
// 60 px), repeat count, close cross and, when present, the error code. Cards
// are reused for other notifications, so binding only touches what changed.
// A message taller than its box is a Tab stop of its own that scrolls by
// Up, Down, Page Up and Page Down; while the pointer is over the card or
// the focus is in it, the card is held (it does not expire).
class NotificationCard : public QWidget {
    Q_OBJECT
public:
    explicit NotificationCard(QWidget *parent = nullptr);

    void bind(storage::NotificationPtr notification);
    const storage::NotificationPtr &notification() const { return m_notification; }

    // What the card shows, for tests and layout.
    QString messageText() const;
    bool showsCount() const;
    QString countText() const;
    bool showsErrorCode() const;
    QString errorCodeText() const;
    QScrollArea *messageArea() const { return m_messageArea; }
    IconButton *closeButton() const { return m_close; }

    int cardHeight() const { return m_height; }

    static constexpr int kWidth = 500;
    static constexpr int kPadding = 12;
    static constexpr int kMessageMaxHeight = 60;

signals:
    void closeRequested(const storage::NotificationPtr &notification);
    void heldChanged(const storage::NotificationPtr &notification, bool held);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void relayout();
    void updateHeld();

    storage::NotificationPtr m_notification;
    QColor m_typeColour;
    QLabel *m_icon;
    QScrollArea *m_messageArea;
    QLabel *m_message;
    PillLabel *m_count;
    IconButton *m_close;
    PillLabel *m_errorCode;
    int m_height = 0;
    bool m_hovered = false;
    bool m_focused = false;
    bool m_held = false;
};

} // namespace folvia::ui
