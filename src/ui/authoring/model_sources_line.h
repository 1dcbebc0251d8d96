// SPDX-License-Identifier: MIT
#pragma once

#include <ai/custom_column.h>

#include <QColor>
#include <QString>

class QPainter;

namespace folvia::ui {

// The second line of a prompt row in the AI-column panel and the prompt
// palette: the model's name (cut with an ellipsis at maxModelWidth), then one
// icon for each source that is on, in the order notes, highlights, abstract,
// full PDF, all in one colour. Drawn from (x, top); the line is as high as
// the model's font.
void paintModelAndSources(QPainter &painter, int x, int top, int maxModelWidth, const QString &model,
                          const ai::SourceFlags &sources, const QColor &colour);

} // namespace folvia::ui
