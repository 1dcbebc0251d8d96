// SPDX-License-Identifier: MIT
#include "dialog_parts.h"

#include <ui/controls/control_style.h>
#include <ui/theme/theme_look.h>

#include <QPainter>

namespace folvia::ui {

namespace {
// Draws the lines and boxes of the table's dialogs and colours their labels from the theme
// palette. The painted widgets look their colours up on each paint, while a label stores its
// colour in its own QPalette and has to set it again when the theme changes. The fallback here is
// black with alpha 0x33, or 51 of 255, which is 20 percent opaque.
constexpr QRgb kBorderFallback = 0x33000000;
}

DividerLine::DividerLine(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void DividerLine::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), paletteColor(u"borderColor", QColor::fromRgba(kBorderFallback)));
}

OptionBox::OptionBox(QWidget *parent) : QWidget(parent)
{
}

void OptionBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(paletteColor(u"borderColor", QColor::fromRgba(kBorderFallback)), 1));
    painter.setBrush(withOpacity(paletteColor(u"background"), 0.5));
    // A one-pixel pen is centred on its path, so moving the path in by 0.5 makes the left edge
    // cover exactly pixels 0 to 1.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

PaletteLabel::PaletteLabel(const QString &text, QString colorKey, QWidget *parent)
    : QLabel(parent), m_colorKey(std::move(colorKey))
{
    setTextFormat(Qt::PlainText);
    setText(text);
    applyColour();
    followTheme(this, [this] { applyColour(); });
}

void PaletteLabel::applyColour()
{
    QPalette p = palette();
    p.setColor(QPalette::WindowText, paletteColor(m_colorKey));
    setPalette(p);
}

PaletteLabel *plainLabel(const QString &text, int pixelSize, int weight, const QString &colorKey)
{
    auto *label = new PaletteLabel(text, colorKey);
    label->setFont(controlFont(pixelSize, weight));
    return label;
}

PaletteLabel *sectionLabel(const QString &text)
{
    return plainLabel(text, 13, 600, QStringLiteral("text"));
}

} // namespace folvia::ui
