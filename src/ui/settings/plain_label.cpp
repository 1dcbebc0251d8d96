// SPDX-License-Identifier: MIT
#include "plain_label.h"

#include <ui/controls/control_style.h>

#include <QLabel>

namespace folvia::ui {

// Builds the settings labels and recolours them through their palette, leaving font and layout as
// they were set.
QLabel *makePlainLabel(const QString &text, const QFont &font, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setFont(font);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

void setLabelColour(QLabel *label, const QColor &colour)
{
    // A copy is changed and set back, so the other colour roles keep their values.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

void colourKeyedLabels(const QList<QLabel *> &labels)
{
    for (QLabel *label : labels) {
        // A label without the property yields an empty string and keeps its colour.
        const QString key = label->property("paletteKey").toString();
        if (!key.isEmpty())
            setLabelColour(label, paletteColor(key));
    }
}

} // namespace folvia::ui
