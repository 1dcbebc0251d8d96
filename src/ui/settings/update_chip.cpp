// SPDX-License-Identifier: MIT
#include "update_chip.h"

#include <ui/controls/control_style.h>
#include <ui/controls/plain_tooltip.h>
#include <ui/controls/spinner.h>

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace folvia::ui {
namespace {

constexpr int kPadX = 12;
constexpr int kHeight = 32;
constexpr int kIconSide = 18;
constexpr int kGap = 8;
constexpr qreal kRadius = 16.0;
constexpr int kShadow = 2; // the raised look: a soft shadow below

// Glyphs of the bundled icon font.
constexpr char16_t kUpdateGlyph = 0xE923;  // update
constexpr char16_t kDoneGlyph = 0xE86C;    // check_circle
constexpr char16_t kWarningGlyph = 0xE002; // warning

QFont labelFont()
{
    return controlFont(13, 500);
}

} // namespace

UpdateChip::UpdateChip(QWidget *parent) : QAbstractButton(parent), m_spinner(new Spinner(this))
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    m_spinner->setDiameter(kSpinnerSide);
    m_spinner->setStrokeWidth(2);
    m_spinner->setColor(Qt::white);
    m_spinner->hide();
}

void UpdateChip::setStatus(update::UpdateStatus status, const QString &latestVersion)
{
    m_status = status;
    m_texts = update::updateChipTexts(status, latestVersion);
    setText(m_texts.label);
    setAccessibleName(m_texts.label);
    setToolTip(plainToolTip(m_texts.tooltip));
    m_spinner->setVisible(status == update::UpdateStatus::downloading);
    updateGeometry();
    update();
}

QSize UpdateChip::sizeHint() const
{
    const int labelWidth = QFontMetrics(labelFont()).horizontalAdvance(m_texts.label);
    return QSize(kPadX + kIconSide + kGap + labelWidth + kPadX, kHeight + kShadow);
}

void UpdateChip::resizeEvent(QResizeEvent *event)
{
    QAbstractButton::resizeEvent(event);
    const int top = (kHeight - kSpinnerSide) / 2;
    m_spinner->setGeometry(kPadX + (kIconSide - kSpinnerSide) / 2, top, kSpinnerSide, kSpinnerSide);
}

QChar UpdateChip::iconGlyph() const
{
    switch (m_status) {
    case update::UpdateStatus::available:
        return QChar(kUpdateGlyph);
    case update::UpdateStatus::readyToInstall:
        return QChar(kDoneGlyph);
    case update::UpdateStatus::error:
        return QChar(kWarningGlyph);
    default:
        return QChar();
    }
}

void UpdateChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF body(0.5, 0.5, width() - 1.0, kHeight - 1.0);

    QPainterPath shadow;
    shadow.addRoundedRect(body.translated(0, kShadow), kRadius, kRadius);
    painter.fillPath(shadow, withOpacity(paletteColor(u"shadowColor", Qt::black), 0.35));

    QPainterPath shape;
    shape.addRoundedRect(body, kRadius, kRadius);
    QColor fill = QColor::fromRgba(kChipColour);
    if (isDown())
        fill = fill.darker(115);
    else if (underMouse())
        fill = fill.lighter(108);
    painter.fillPath(shape, fill);

    painter.setPen(Qt::white);
    const QChar glyph = iconGlyph();
    if (!glyph.isNull()) {
        painter.setFont(controlIconFont(kIconSide));
        painter.drawText(QRectF(kPadX, 0, kIconSide, kHeight), Qt::AlignCenter, QString(glyph));
    }
    painter.setFont(labelFont());
    painter.drawText(QRectF(kPadX + kIconSide + kGap, 0, width() - kPadX * 2 - kIconSide - kGap, kHeight),
                     Qt::AlignLeft | Qt::AlignVCenter, m_texts.label);
    if (hasFocus()) {
        painter.setPen(QPen(withOpacity(Qt::white, 0.8), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(body.adjusted(2, 2, -2, -2), kRadius - 2, kRadius - 2);
    }
}

} // namespace folvia::ui
