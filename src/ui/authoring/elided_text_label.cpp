// SPDX-License-Identifier: MIT
#include "elided_text_label.h"

#include <ui/controls/control_style.h>

#include <QMouseEvent>
#include <QPainter>

namespace folvia::ui {

namespace {

// Longer texts are cut before measuring: no row is wide enough to show more,
// and measuring 10,000 characters on every resize would be wasted work.
constexpr qsizetype kMeasuredLength = 1000;

} // namespace

ElidedTextLabel::ElidedTextLabel(QWidget *parent) : QWidget(parent)
{
    setFont(controlFont(13, 500));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ElidedTextLabel::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    // Only this shortened copy is measured and drawn; m_text keeps the full text for the
    // comparison above and the length check in shownText().
    m_oneLine = text.left(kMeasuredLength);
    for (QChar &c : m_oneLine) {
        if (c == u'\n' || c == u'\r' || c == u'\t' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    }
    // No widget width is -1, so the next shownText() must elide again.
    m_elidedWidth = -1;
    update();
}

QString ElidedTextLabel::shownText() const
{
    if (m_elidedWidth != width()) {
        m_elided = fontMetrics().elidedText(m_oneLine, Qt::ElideRight, width());
        // If the cut text fits completely, elidedText adds no ellipsis and the missing rest would
        // go unnoticed. One is appended by hand, and the result is elided again in case that extra
        // character no longer fits.
        if (m_text.size() > kMeasuredLength && m_elided == m_oneLine)
            m_elided = fontMetrics().elidedText(m_oneLine + QStringLiteral("\u2026"), Qt::ElideRight, width());
        m_elidedWidth = width();
    }
    return m_elided;
}

void ElidedTextLabel::setColorKey(QString key)
{
    m_colorKey = std::move(key);
    update();
}

QSize ElidedTextLabel::sizeHint() const
{
    // A zero width hint keeps long text from widening the layout; the Expanding policy takes
    // whatever room there is.
    return QSize(0, fontMetrics().height() + 4);
}

QSize ElidedTextLabel::minimumSizeHint() const
{
    return sizeHint();
}

void ElidedTextLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(paletteColor(m_colorKey));
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shownText());
}

void ElidedTextLabel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_elidedWidth = -1;
}

void ElidedTextLabel::mousePressEvent(QMouseEvent *event)
{
    // A press of another button clears the flag, so only a left press can lead to a click.
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void ElidedTextLabel::mouseReleaseEvent(QMouseEvent *event)
{
    // A release outside the label cancels the click. This local hides the signal of the same name,
    // hence the this-> in the emit.
    const bool clicked = m_pressed && rect().contains(event->position().toPoint());
    m_pressed = false;
    if (clicked)
        emit this->clicked();
}

} // namespace folvia::ui
