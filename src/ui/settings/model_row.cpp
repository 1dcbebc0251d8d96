// SPDX-License-Identifier: MIT
#include "model_row.h"

#include <ui/controls/control_style.h>
#include <ui/controls/plain_tooltip.h>

#include <QMouseEvent>
#include <QPainterPath>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace folvia::ui {

namespace {

// Draws a row with a check box and a model id on top of a styled push button, and sorts its clicks
// into box taps and row taps. A mouse release is noted before the base class emits clicked, and
// tapped() uses that point to choose the signal. The row does not change its own tick: it reports
// the wanted value and waits for setTicked. The active flag governs cursor, focus, hover fill,
// opacity and whether clicks count.
constexpr int kBoxSize = 16;
constexpr int kPadding = 10;
constexpr qreal kInactiveOpacity = 0.5;

} // namespace

ModelRow::ModelRow(QString model, QWidget *parent) : QPushButton(parent), m_model(std::move(model))
{
    setFixedHeight(kHeight);
    setFont(controlFont(13));
    // A new row is inactive, and setActive(false) returns early on it, so the inactive cursor and
    // focus policy have to be set here.
    setCursor(Qt::ArrowCursor);
    setAutoDefault(true);
    // Inactive rows are not a stop for Tab; active ones are.
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(m_model);
    connect(this, &QAbstractButton::clicked, this, &ModelRow::tapped);
}

// Emits nothing, so an owner can push its state into the row without getting a boxTapped back.
void ModelRow::setTicked(bool ticked)
{
    if (m_ticked == ticked)
        return;
    m_ticked = ticked;
    update();
}

void ModelRow::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    setCursor(active ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setFocusPolicy(active ? Qt::StrongFocus : Qt::NoFocus);
    update();
}

// With the height of 34 the box is 16 by 16 at x 10, y 9. Painting, hit testing and the tooltip
// all measure from it.
QRect ModelRow::boxRect() const
{
    return QRect(kPadding, (height() - kBoxSize) / 2, kBoxSize, kBoxSize);
}

QSize ModelRow::sizeHint() const
{
    // Three paddings: before the box, between box and id, and after the id.
    return QSize(kPadding * 3 + kBoxSize + fontMetrics().horizontalAdvance(m_model), kHeight);
}

ControlFace ModelRow::controlFace() const
{
    ControlFace face;
    face.look = ControlLook::row;
    face.fill = ThemedColor::fromKey(QStringLiteral("settingsDialogHoverBackground"), Qt::transparent);
    face.radius = 6;
    // An inactive row never counts as selected, so it gets no hover fill.
    face.selected = m_active && underMouse();
    return face;
}

void ModelRow::paintEvent(QPaintEvent *)
{
    // The style draws the hover fill and the focus mark; the row draws its
    // box and its model id over them.
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    painter.drawControl(QStyle::CE_PushButton, option);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set after the style has drawn, so the fading touches the box and the id alone.
    if (!m_active)
        painter.setOpacity(kInactiveOpacity);
    const QColor accent = paletteColor(u"settingsDialogSelectedTab");
    const QColor text = paletteColor(u"settingsDialogText");
    // The half-pixel inset puts the outline on pixel centres, which keeps it crisp with
    // antialiasing.
    const QRectF box = QRectF(boxRect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath boxPath;
    boxPath.addRoundedRect(box, 3, 3);
    if (m_ticked) {
        painter.fillPath(boxPath, accent);
        QPen tick(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(tick);
        const QPointF points[] = {box.topLeft() + QPointF(3.5, 8), box.topLeft() + QPointF(6.5, 11),
                                  box.topLeft() + QPointF(12, 4.5)};
        painter.drawPolyline(points, 3);
    } else {
        painter.setPen(QPen(withOpacity(text, 0.6), 1.5));
        painter.drawPath(boxPath);
    }
    painter.setPen(text);
    // In a row 300 wide, right() is 25, so the text starts at 35 and has 255 pixels, leaving 10
    // free at the end. updateToolTip repeats this sum and must stay in step.
    const QRect textRect(boxRect().right() + kPadding, 0, width() - boxRect().right() - 2 * kPadding, height());
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                     fontMetrics().elidedText(m_model, Qt::ElideRight, textRect.width()));
}

bool ModelRow::hitButton(const QPoint &pos) const
{
    return m_active && QPushButton::hitButton(pos);
}

void ModelRow::mouseReleaseEvent(QMouseEvent *event)
{
    // The base class emits clicked during its own release handling, so the point must be set
    // before that call and cleared after it. A click from the keyboard then finds no point.
    m_release = event->position().toPoint();
    QPushButton::mouseReleaseEvent(event);
    m_release.reset();
}

// The box is widened by 4 pixels on each side, to x 6 to 29 and y 5 to 28, so a near miss still
// counts as the box. A release at x 30 is a row tap.
void ModelRow::tapped()
{
    if (!m_active)
        return;
    // A click beside the box is a tap on the row; Space or Return ticks the box.
    if (m_release && !boxRect().adjusted(-4, -4, 4, 4).contains(*m_release))
        emit rowTapped();
    else
        emit boxTapped(!m_ticked);
}

// The id is fixed, so the row's width decides whether it is cut short.
void ModelRow::resizeEvent(QResizeEvent *event)
{
    QPushButton::resizeEvent(event);
    updateToolTip();
}

void ModelRow::updateToolTip()
{
    // Only an id cut short needs the tooltip; ids come from the server.
    const int room = width() - boxRect().right() - 2 * kPadding;
    setToolTip(fontMetrics().horizontalAdvance(m_model) > room ? plainToolTip(m_model) : QString());
}

} // namespace folvia::ui
