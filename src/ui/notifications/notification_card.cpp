// SPDX-License-Identifier: MIT
#include "notification_card.h"

#include <ui/controls/control_style.h>
#include <ui/controls/icon_button.h>
#include <ui/controls/pill_label.h>
#include <ui/theme/focus_visibility.h>
#include <ui/theme/folvia_style.h>

#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>

namespace folvia::ui {

namespace {

using storage::NotificationType;

// Draws one notification at a time and reports close clicks and whether the card is held. bind
// compares the new notification with what is shown, updates the child widgets and ends in
// relayout, which places them by hand and works out the height that cardHeight returns. Pointer
// and focus events set m_hovered and m_focused, which updateHeld merges into m_held, signalling
// only a change. Because cards are reused, bind also has to carry over or clear that held state.
constexpr int kIconSize = 16;
constexpr int kGap = 8;
constexpr int kCloseGap = 4;
constexpr int kCodeGap = 4;

// The icon font draws glyphs by name; these name the type icons by meaning.
QString typeGlyph(NotificationType type)
{
    // Without a default label a compiler can warn when a new type has no glyph; the return after
    // the switch covers values outside the enum.
    switch (type) {
    case NotificationType::error:
        return QStringLiteral("error_outline");
    case NotificationType::warning:
        return QStringLiteral("warning_amber");
    case NotificationType::info:
        return QStringLiteral("info_outline");
    case NotificationType::success:
        return QStringLiteral("check_circle");
    }
    return QStringLiteral("info_outline");
}

void setTextColour(QWidget *w, const QColor &colour)
{
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, colour);
    p.setColor(QPalette::Text, colour);
    w->setPalette(p);
}

// The look shared by the count and error-code pills: small dimmed white text
// on a faint white fill.
void styleBadge(PillLabel *pill)
{
    pill->setFont(controlFont(11));
    pill->setTextColor(withOpacity(Qt::white, 0.7));
    pill->setFillColor(withOpacity(Qt::white, 0.1));
    pill->setPadding(6, 2);
}

} // namespace

NotificationCard::NotificationCard(QWidget *parent)
    : QWidget(parent), m_icon(new QLabel(this)), m_messageArea(new QScrollArea(this)), m_message(new QLabel),
      m_count(new PillLabel(12, this)), m_close(new IconButton(QStringLiteral("close"), kIconSize, this)),
      m_errorCode(new PillLabel(4, this))
{
    setObjectName(QStringLiteral("notificationCard"));
    // The ordinary pointer over the whole card.
    setCursor(Qt::ArrowCursor);

    m_icon->setFont(controlIconFont(kIconSize));
    m_icon->setAlignment(Qt::AlignCenter);
    m_icon->setTextFormat(Qt::PlainText);

    m_message->setObjectName(QStringLiteral("notificationMessage"));
    // Plain text, so markup in a message is shown as written and not interpreted.
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_message->setFont(controlFont(13));
    m_message->setAutoFillBackground(false);
    setTextColour(m_message, Qt::white);
    prepareTransparentScrollArea(m_messageArea);
    setTransparentContent(m_messageArea, m_message);
    m_messageArea->setObjectName(QStringLiteral("notificationMessageArea"));
    m_messageArea->setAccessibleName(QStringLiteral("Notification message"));
    // Focus goes to the message area or the close button, not to the card itself, so the card
    // watches the events of both.
    m_messageArea->installEventFilter(this);

    m_count->setObjectName(QStringLiteral("notificationCount"));
    styleBadge(m_count);

    m_close->setObjectName(QStringLiteral("notificationClose"));
    m_close->setColor(withOpacity(Qt::white, 0.6));
    m_close->installEventFilter(this);
    connect(m_close, &QAbstractButton::clicked, this, [this] {
        if (m_notification)
            emit closeRequested(m_notification);
    });

    m_errorCode->setObjectName(QStringLiteral("notificationErrorCode"));
    styleBadge(m_errorCode);
}

void NotificationCard::bind(storage::NotificationPtr notification)
{
    const bool another = notification != m_notification;
    m_notification = std::move(notification);
    // The flags are cleared directly, not through updateHeld, since no notification is left to
    // name in a signal.
    if (!m_notification) {
        // Put aside, hidden: neither under the pointer nor focused.
        m_hovered = m_focused = m_held = false;
        return;
    }
    // A pointer already resting on the card causes no new enter event, so the notification that
    // moves in has to be reported as held here.
    if (another && m_held)
        emit heldChanged(m_notification, true);
    const auto &style = storage::notificationStyle(m_notification->type());
    const QColor colour = QColor::fromRgba(style.colour);
    // A new card's m_typeColour is an invalid colour, so its first bind takes this branch. The
    // repaint is for the border, which paintEvent draws in this colour.
    if (colour != m_typeColour) {
        m_typeColour = colour;
        setTextColour(m_icon, colour);
        update();
    }
    const QString glyph = typeGlyph(m_notification->type());
    if (m_icon->text() != glyph)
        m_icon->setText(glyph);
    // An unchanged text keeps its scroll position, so a repeat that only raises the count does not
    // throw the reader back to the top.
    if (m_message->text() != m_notification->message()) {
        m_message->setText(m_notification->message());
        m_messageArea->verticalScrollBar()->setValue(0);
    }
    const int count = m_notification->count();
    m_count->setVisible(count > 1);
    if (count > 1)
        m_count->setText(QString::number(count));
    const auto &code = m_notification->errorCode();
    m_errorCode->setVisible(code.has_value());
    if (code)
        m_errorCode->setText(QStringLiteral("Error: ") + *code);
    relayout();
}

void NotificationCard::relayout()
{
    const int top = kPadding;
    // The cross starts at 500 - 12 - 16 = 472. Without a count the message runs from 36 to 468 and
    // is 432 wide; a count pill 24 wide starts at 444, and the message then ends at 436 and is 400
    // wide.
    const int closeX = kWidth - kPadding - kIconSize;
    m_icon->setGeometry(kPadding, top, kIconSize, kIconSize);
    m_close->setGeometry(closeX, top, kIconSize, kIconSize);

    int messageRight = closeX - kCloseGap;
    int rowHeight = kIconSize;
    // isHidden tells whether the pill itself was hidden. isVisible would also be false while the
    // card as a whole is not shown, and the layout would then leave out the pill.
    if (!m_count->isHidden()) {
        const QSize pill = m_count->sizeHint();
        const int pillX = closeX - kCloseGap - pill.width();
        m_count->setGeometry(pillX, top, pill.width(), pill.height());
        messageRight = pillX - kGap;
        rowHeight = std::max(rowHeight, pill.height());
    }
    const int messageX = kPadding + kIconSize + kGap;
    const int messageWidth = std::max(1, messageRight - messageX);
    const int textHeight = m_message->heightForWidth(messageWidth);
    const int messageHeight = std::min(kMessageMaxHeight, std::max(textHeight, 1));
    m_messageArea->setGeometry(messageX, top, messageWidth, messageHeight);
    // Compares the full text height, not the capped one: text of exactly 60 px fits, while text of
    // 100 px gets a 60 px box and scrolls.
    const bool scrolls = textHeight > kMessageMaxHeight;
    m_messageArea->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    // The keyboard's way to read the rest; a message that fits is no stop.
    m_messageArea->setFocusPolicy(scrolls ? Qt::StrongFocus : Qt::NoFocus);
    m_messageArea->setAccessibleDescription(m_message->text());
    rowHeight = std::max(rowHeight, messageHeight);

    int bottom = top + rowHeight;
    if (!m_errorCode->isHidden()) {
        const QSize pill = m_errorCode->sizeHint();
        m_errorCode->setGeometry(kPadding, bottom + kCodeGap, pill.width(), pill.height());
        bottom += kCodeGap + pill.height();
    }
    // With a 16 px row and no error code this is 12 + 16 + 12 = 40; a code pill 18 high adds 4 +
    // 18 and makes it 62. The value is only stored, and the card does not resize itself here.
    m_height = bottom + kPadding;
}

QString NotificationCard::messageText() const
{
    return m_message->text();
}

bool NotificationCard::showsCount() const
{
    return !m_count->isHidden();
}

QString NotificationCard::countText() const
{
    // A hidden pill keeps the text of an earlier bind, so that text must not be returned.
    return showsCount() ? m_count->text() : QString();
}

bool NotificationCard::showsErrorCode() const
{
    return !m_errorCode->isHidden();
}

QString NotificationCard::errorCodeText() const
{
    return showsErrorCode() ? m_errorCode->text() : QString();
}

void NotificationCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The half-pixel inset centres the 1 px border on whole pixels and keeps it inside the widget.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.fillPath(shape, withOpacity(Qt::black, 0.9));
    painter.setPen(QPen(withOpacity(m_typeColour, 0.3), 1.0));
    painter.drawPath(shape);
    // The mark lies 4 px outside the message area, so the card has to paint it; eventFilter
    // therefore repaints the card when that area gains or loses focus.
    if (showsFocusMark(m_messageArea))
        FolviaStyle::drawFocusMark(&painter, QRectF(m_messageArea->geometry()).adjusted(-4, -4, 4, 4), 4);
}

void NotificationCard::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    m_hovered = true;
    updateHeld();
}

void NotificationCard::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    m_hovered = false;
    updateHeld();
}

bool NotificationCard::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
        // By now the focus widget is the one that takes the focus.
        m_focused = isAncestorOf(QApplication::focusWidget());
        updateHeld();
        if (watched == m_messageArea)
            update();
    }
    // The event is only observed; the watched widget still handles it.
    return QWidget::eventFilter(watched, event);
}

void NotificationCard::updateHeld()
{
    // Either reason is enough: when the pointer leaves while the close button has the focus, the
    // card stays held and nothing is emitted.
    const bool held = m_hovered || m_focused;
    if (held == m_held)
        return;
    m_held = held;
    // Without a notification the change is only remembered in m_held; the next bind then reports
    // it for the notification it brings.
    if (m_notification)
        emit heldChanged(m_notification, held);
}

} // namespace folvia::ui
