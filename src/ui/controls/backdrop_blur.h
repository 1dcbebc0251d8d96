// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>

class QPainter;
class QWidget;

namespace folvia::ui {

// An approximate Gaussian blur of the given sigma (three box passes per
// direction). The image is converted to premultiplied ARGB32.
QImage gaussianBlurred(QImage image, qreal sigma);

// The same blur for a large image (a backdrop, a dialog's shadow): worked
// out on the image reduced by up to four in each direction and drawn back
// to full size. A blur of that sigma leaves no detail finer than the
// reduction, so the result looks the same at a small part of the cost.
QImage blurredAtReducedSize(const QImage &image, qreal sigma);

// What the window shows below the widget in the given rectangle (window
// coordinates), drawn into an image: the widget's ancestors and whatever is
// stacked under it, never the widget itself or anything above it.
QImage captureBelow(QWidget *widget, const QRect &area);

// A soft rounded-rectangle shadow around box: the shape grown by spread,
// moved by offset and blurred with the blur radius. Cached per size and colour.
void paintRoundedShadow(QPainter &painter, const QRectF &box, qreal radius, const QColor &colour, QPointF offset,
                        qreal blurRadius, qreal spread);

} // namespace folvia::ui
