// SPDX-License-Identifier: MIT
#include "wizard_step_header.h"

#include "onboarding_style.h"

#include <ui/controls/control_style.h>
#include <ui/theme/fonts.h>

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace folvia::ui {

namespace {

// The round badge behind the step's icon, tinted with the primary colour.
class Badge final : public QWidget {
public:
    explicit Badge(const QString &icon)
    {
        setFixedSize(WizardStepHeader::kBadgeSize, WizardStepHeader::kBadgeSize);
        auto *layout = new QGridLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        // The icon is a child label, so Qt paints it after the badge's own paintEvent and it lies
        // on top of the circle.
        layout->addWidget(iconLabel(icon, 36, QStringLiteral("primary")), 0, 0, Qt::AlignCenter);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(paletteColor(u"primary"), 0.15));
        // The fixed size makes rect() a square, 72 by 72, so the ellipse comes out as a circle.
        painter.drawEllipse(rect());
    }
};

} // namespace

// Both labels are created without a parent; adding them to the column, which is already installed
// on this widget, hands them over to it.
WizardStepHeader::WizardStepHeader(const QString &icon, const QString &title, const QString &subtitle, QWidget *parent)
    : QWidget(parent), m_title(keyedLabel(title, appFont(28, 700), QStringLiteral("text"))),
      m_subtitle(keyedLabel(subtitle, appFont(15), QStringLiteral("secondaryText")))
{
    setObjectName(QStringLiteral("wizardStepHeader"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // Layout spacing would be added to the explicit gaps below; at zero they stay exactly 20 under
    // the badge and 10 under the title.
    column->setSpacing(0);
    column->addWidget(new Badge(icon), 0, Qt::AlignHCenter);
    column->addSpacing(20);
    m_title->setAlignment(Qt::AlignCenter);
    // With wrapping, a long title grows in height instead of forcing the column wider.
    m_title->setWordWrap(true);
    column->addWidget(m_title);
    column->addSpacing(10);
    m_subtitle->setAlignment(Qt::AlignCenter);
    m_subtitle->setWordWrap(true);
    column->addWidget(m_subtitle);
}

} // namespace folvia::ui
