// SPDX-License-Identifier: MIT
#include "update_chip.h"

#include <ui/controls/control_style.h>
#include <ui/controls/plain_tooltip.h>
#include <ui/controls/spinner.h>

#include <QFontMetrics>

namespace folvia::ui {
namespace {

// Turns an update status into the label, tooltip, icon and progress ring of a push button.
// setStatus stores the status and its texts; the size, glyph and face are then worked out from
// those two on request, so each change ends by asking for a new layout and a repaint. The ring is
// a real child widget laid over the icon's place, while the rest is only described to the style
// through a ControlFace.
constexpr int kPadX = 12;
constexpr int kHeight = 32;
constexpr int kIconSide = 18;
constexpr int kGap = 8;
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

UpdateChip::UpdateChip(QWidget *parent) : QPushButton(parent), m_spinner(new Spinner(this))
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAutoDefault(true);
    setFont(labelFont());
    m_spinner->setDiameter(kSpinnerSide);
    m_spinner->setStrokeWidth(2);
    m_spinner->setColor(Qt::white);
    m_spinner->hide();
}

void UpdateChip::setStatus(update::UpdateStatus status, const QString &latestVersion, bool installs)
{
    m_status = status;
    m_texts = update::updateChipTexts(status, latestVersion, installs);
    // The label as it is: a '&' is no shortcut.
    setText(QString(m_texts.label).replace(QLatin1Char('&'), QLatin1String("&&")));
    setAccessibleName(m_texts.label);
    setAccessibleDescription(m_texts.tooltip);
    setToolTip(plainToolTip(m_texts.tooltip));
    m_spinner->setVisible(status == update::UpdateStatus::downloading);
    updateGeometry();
    update();
}

QSize UpdateChip::sizeHint() const
{
    // Measured on the plain label, not on text(), where "A&B" is held as "A&&B" and would come out
    // too wide.
    const int labelWidth = QFontMetrics(labelFont()).horizontalAdvance(m_texts.label);
    // The fixed parts add up to 12 + 18 + 8 + 12 = 50 beside the label, and the height is 32 + 2 =
    // 34.
    return QSize(kPadX + kIconSide + kGap + labelWidth + kPadX, kHeight + kShadow);
}

void UpdateChip::resizeEvent(QResizeEvent *event)
{
    QPushButton::resizeEvent(event);
    // Centred on the face without the shadow: top is (32 - 15) / 2 = 8 and left is 12 + (18 - 15)
    // / 2 = 13, both rounded down.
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
    // A null glyph makes controlFace() leave the icon out; while downloading, the ring stands
    // there instead.
    default:
        return QChar();
    }
}

ControlFace UpdateChip::controlFace() const
{
    ControlFace face;
    face.look = ControlLook::updateChip;
    face.fill = ThemedColor(QColor::fromRgba(kChipColour));
    const QChar glyph = iconGlyph();
    if (!glyph.isNull())
        face.glyph = QString(glyph);
    face.busy = m_status == update::UpdateStatus::downloading;
    return face;
}

} // namespace folvia::ui
