// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace folvia::ui {

// A tooltip text that shows `text` exactly as it is. Qt shows a tooltip as
// rich text whenever it looks like markup (Qt::mightBeRichText), and rich
// text loads the images and styles it names: a collection called
// <img src="file:///dev/zero"> would read until memory runs out. The text is
// escaped inside a paragraph that keeps its spaces, so nothing in it is ever
// taken as markup. An empty text stays empty (no tooltip). Qt's own tooltip
// shows it, coloured by the program's style and sized by Qt, so a text
// that wraps shows whole.
QString plainToolTip(const QString &text);

// The text a tooltip shows, as plain text: what plainToolTip was given, or
// any other tooltip with its markup taken out (nothing is parsed or loaded).
QString toolTipPlainText(const QString &toolTip);

} // namespace folvia::ui
