// SPDX-License-Identifier: MIT
#include "model_sources_line.h"

#include <ui/controls/context_sources.h>
#include <ui/theme/fonts.h>

#include <QPainter>

#include <array>
#include <utility>

namespace folvia::ui {

namespace {

// Paints a model name and, after it, an icon for each enabled source, moving x along as it goes.
constexpr int kModelSize = 11;
constexpr int kIconSize = 13;

// Pairs each icon key with a pointer to its flag; the order here is the order on screen.
const std::array<std::pair<QStringView, bool ai::SourceFlags::*>, 4> kLineSources{{
    {u"notes", &ai::SourceFlags::notes},
    {u"highlights", &ai::SourceFlags::highlights},
    {u"abstract", &ai::SourceFlags::abstract},
    {u"pdf", &ai::SourceFlags::pdfContent},
}};

} // namespace

void paintModelAndSources(QPainter &painter, int x, int top, int maxModelWidth, const QString &model,
                          const ai::SourceFlags &sources, const QColor &colour)
{
    const QFont modelFont = appFont(kModelSize);
    const QFontMetrics metrics(modelFont);
    const QString shown = metrics.elidedText(model, Qt::ElideRight, maxModelWidth);
    painter.setFont(modelFont);
    painter.setPen(colour);
    painter.drawText(QRect(x, top, metrics.horizontalAdvance(shown) + 1, metrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, shown);
    // The icons follow the shortened text, not maxModelWidth. With x = 10 and a name 60 wide, the
    // first icon is at 78 and the second at 95; a source that is off leaves no gap.
    x += metrics.horizontalAdvance(shown) + 8;
    painter.setFont(iconFont(kIconSize));
    for (const auto &[key, flag] : kLineSources) {
        if (!(sources.*flag))
            continue;
        painter.drawText(QRect(x, top, kIconSize, metrics.height()), Qt::AlignCenter, contextIcon(key));
        x += kIconSize + 4;
    }
}

} // namespace folvia::ui
