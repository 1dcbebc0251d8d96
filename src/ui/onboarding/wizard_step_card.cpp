// SPDX-License-Identifier: MIT
#include "wizard_step_card.h"

#include <ui/controls/control_style.h>
#include <ui/controls/glass_panel.h>

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace folvia::ui {

// Paints a rounded box with a shadow behind the rows of a wizard step. The widget is larger than
// its visible box: the constructor's margins keep the rows clear of both the shadow room and the
// padding, and paintEvent() insets the box by the shadow room alone, so the two must use the same
// constants.
WizardStepCard::WizardStepCard(bool bordered, QWidget *parent)
    : QWidget(parent), m_bordered(bordered), m_rows(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("wizardStepCard"));
    setAttribute(Qt::WA_TranslucentBackground);
    const int margin = kShadowRoom + kPadding;
    m_rows->setContentsMargins(margin, margin, margin, margin);
    m_rows->setSpacing(8);
}

QHBoxLayout *WizardStepCard::centred(WizardStepCard *card)
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    // The large stretch lets the card take nearly all the width until its maximum stops it; the
    // rest is split evenly. With 900 available and a maximum of 604, each side gets 148.
    row->addWidget(card, 1000);
    row->addStretch(1);
    return row;
}

void WizardStepCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(kShadowRoom, kShadowRoom, -kShadowRoom, -kShadowRoom);
    // The shadow comes first so that the box's fill covers the part beneath it.
    GlassPanel::paintShadow(painter, box, kRadius);
    QPainterPath shape;
    shape.addRoundedRect(box, kRadius, kRadius);
    painter.fillPath(shape, paletteColor(u"input.background"));
    if (m_bordered) {
        painter.setPen(QPen(paletteColor(u"input.border", paletteColor(u"border")), 1.0));
        painter.drawPath(shape);
    }
}

} // namespace folvia::ui
