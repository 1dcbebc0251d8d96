// SPDX-License-Identifier: MIT
#include "backdrop_blur.h"

#include <QCache>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace folvia::ui {

namespace {

// One box pass along a line of pixels; the strides step between neighbours.
void boxPass(const quint32 *src, int srcStride, quint32 *dst, int dstStride, int length, int radius)
{
    if (length <= 0)
        return;
    const int window = 2 * radius + 1;
    quint32 sum[4] = {0, 0, 0, 0};
    auto add = [&](quint32 px, int sign) {
        for (int c = 0; c < 4; ++c)
            sum[c] = static_cast<quint32>(static_cast<int>(sum[c]) + sign * static_cast<int>((px >> (8 * c)) & 0xFF));
    };
    auto at = [&](int i) { return src[std::clamp(i, 0, length - 1) * srcStride]; };
    for (int i = -radius; i <= radius; ++i)
        add(at(i), 1);
    for (int i = 0; i < length; ++i) {
        quint32 out = 0;
        for (int c = 0; c < 4; ++c)
            out |= ((sum[c] / static_cast<quint32>(window)) & 0xFF) << (8 * c);
        dst[i * dstStride] = out;
        add(at(i + radius + 1), 1);
        add(at(i - radius), -1);
    }
}

// Box sizes whose three passes approximate a Gaussian of sigma.
std::array<int, 3> boxRadii(qreal sigma)
{
    const qreal ideal = std::sqrt(12.0 * sigma * sigma / 3.0 + 1.0);
    int lower = static_cast<int>(std::floor(ideal));
    if (lower % 2 == 0)
        --lower;
    const int upper = lower + 2;
    const qreal m =
        std::round((12.0 * sigma * sigma - 3.0 * lower * lower - 12.0 * lower - 9.0) / (-4.0 * lower - 4.0));
    std::array<int, 3> radii{};
    for (int i = 0; i < 3; ++i)
        radii[static_cast<std::size_t>(i)] = ((i < m ? lower : upper) - 1) / 2;
    return radii;
}

} // namespace

QImage gaussianBlurred(QImage image, qreal sigma)
{
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.isNull() || sigma <= 0)
        return image;
    const int w = image.width();
    const int h = image.height();
    std::vector<quint32> buffer(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    auto *pixels = reinterpret_cast<quint32 *>(image.bits());
    const int stride = static_cast<int>(image.bytesPerLine() / 4);
    for (const int radius : boxRadii(sigma)) {
        if (radius <= 0)
            continue;
        for (int y = 0; y < h; ++y)
            boxPass(pixels + y * stride, 1, buffer.data() + y * w, 1, w, radius);
        for (int x = 0; x < w; ++x)
            boxPass(buffer.data() + x, w, pixels + x, stride, h, radius);
    }
    return image;
}

QImage blurredAtReducedSize(const QImage &image, qreal sigma)
{
    // Each reduced pixel keeps a sigma of at least 2.5 of its own, so the
    // box passes still approximate the Gaussian.
    const int scale = std::clamp(static_cast<int>(sigma / 2.5), 1, 4);
    if (scale == 1 || image.width() < 4 * scale || image.height() < 4 * scale)
        return gaussianBlurred(image, sigma);
    const QSize reducedSize((image.width() + scale - 1) / scale, (image.height() + scale - 1) / scale);
    QImage reduced = image.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                         .scaled(reducedSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    reduced = gaussianBlurred(std::move(reduced), sigma / scale);
    return reduced.scaled(image.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

namespace {

// Draws w (alone, or with its children) where it lies in the window.
void renderAt(QPainter &painter, QWidget *window, QWidget *w, const QRect &area, bool withChildren)
{
    const QPoint origin = w == window ? QPoint(0, 0) : w->mapTo(window, QPoint(0, 0));
    const QRect overlap = QRect(origin, w->size()) & area;
    if (overlap.isEmpty())
        return;
    QWidget::RenderFlags flags = QWidget::DrawWindowBackground;
    if (withChildren)
        flags |= QWidget::DrawChildren;
    w->render(&painter, overlap.topLeft() - area.topLeft(), QRegion(overlap.translated(-origin)), flags);
}

} // namespace

QImage captureBelow(QWidget *widget, const QRect &area)
{
    QWidget *window = widget ? widget->window() : nullptr;
    if (!window || window == widget || area.isEmpty())
        return {};
    QImage image(area.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(window->palette().color(QPalette::Window));
    QPainter painter(&image);
    // From the window down to the widget: each ancestor's own painting, then
    // its children stacked below the next step of the path.
    QList<QWidget *> path;
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        path.prepend(w);
        if (w == window)
            break;
    }
    for (qsizetype level = 0; level + 1 < path.size(); ++level) {
        QWidget *ancestor = path[level];
        QWidget *next = path[level + 1];
        renderAt(painter, window, ancestor, area, false);
        for (QObject *child : ancestor->children()) {
            if (child == next)
                break;
            auto *w = qobject_cast<QWidget *>(child);
            if (w && !w->isWindow() && w->isVisible())
                renderAt(painter, window, w, area, true);
        }
    }
    return image;
}

namespace {

// The blurred shape of a shadow: the box grown by spread, inside an image
// with room for the blur all round.
QImage blurredShadow(QSize box, int margin, qreal radius, const QColor &colour, qreal sigma, qreal spread)
{
    QImage image(box + QSize(2 * margin, 2 * margin), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        const QRectF shape(margin - spread, margin - spread, box.width() + 2 * spread, box.height() + 2 * spread);
        path.addRoundedRect(shape, radius + spread, radius + spread);
        p.fillPath(path, colour);
    }
    return blurredAtReducedSize(image, sigma);
}

// A shadow's image and, for a stretched one, its edges as strips one pixel
// across and the colour of its middle.
struct ShadowParts {
    QImage image;
    std::array<QImage, 4> edges; // top, bottom, left, right
    QColor middle;
};

} // namespace

void paintRoundedShadow(QPainter &painter, const QRectF &box, qreal radius, const QColor &colour, QPointF offset,
                        qreal blurRadius, qreal spread)
{
    if (colour.alpha() == 0 || box.isEmpty())
        return;
    // A blur radius is about two sigmas.
    const qreal sigma = blurRadius / 2.0;
    const int margin = static_cast<int>(std::ceil(blurRadius + spread)) + 2;
    const QSize size = box.size().toSize();
    const QPoint origin = (box.topLeft() + offset).toPoint() - QPoint(margin, margin);
    // Past its corners a box's shadow is the same along each edge and one
    // colour inside. So a large box takes the shadow of a small one and
    // stretches its middle: a blur of a few thousand pixels at each new
    // size in place of one of the whole box.
    const int corner = static_cast<int>(std::ceil(radius + 3 * sigma)) + 4;
    const int small = 2 * corner + 1;
    const bool stretched = size.width() > small && size.height() > small;
    const QSize made = stretched ? QSize(small, small) : size;
    const int edge = margin + corner;
    const int full = small + 2 * margin;
    const QString key = QStringLiteral("%1x%2/%3/%4/%5/%6")
                            .arg(made.width())
                            .arg(made.height())
                            .arg(radius)
                            .arg(colour.rgba())
                            .arg(blurRadius)
                            .arg(spread);
    static QCache<QString, ShadowParts> cache(64);
    ShadowParts *parts = cache.object(key);
    if (!parts) {
        parts = new ShadowParts;
        parts->image = blurredShadow(made, margin, radius, colour, sigma, spread);
        if (stretched) {
            parts->edges = {parts->image.copy(edge, 0, 1, edge), parts->image.copy(edge, full - edge, 1, edge),
                            parts->image.copy(0, edge, edge, 1), parts->image.copy(full - edge, edge, edge, 1)};
            parts->middle = QColor::fromRgba(qUnpremultiply(parts->image.pixel(edge, edge)));
        }
        cache.insert(key, parts);
    }
    if (!stretched) {
        painter.drawImage(origin, parts->image);
        return;
    }
    // The corners as they are; each edge is its strip repeated along it,
    // which draws what stretching would without scaling an image, and the
    // middle is one colour.
    const QSize whole = size + QSize(2 * margin, 2 * margin);
    const int across = whole.width() - 2 * edge;
    const int down = whole.height() - 2 * edge;
    const int right = origin.x() + whole.width() - edge;
    const int bottom = origin.y() + whole.height() - edge;
    painter.drawImage(origin, parts->image, QRect(0, 0, edge, edge));
    painter.drawImage(QPoint(right, origin.y()), parts->image, QRect(full - edge, 0, edge, edge));
    painter.drawImage(QPoint(origin.x(), bottom), parts->image, QRect(0, full - edge, edge, edge));
    painter.drawImage(QPoint(right, bottom), parts->image, QRect(full - edge, full - edge, edge, edge));
    const std::array<QRect, 4> edgeAreas = {
        QRect(origin.x() + edge, origin.y(), across, edge), QRect(origin.x() + edge, bottom, across, edge),
        QRect(origin.x(), origin.y() + edge, edge, down), QRect(right, origin.y() + edge, edge, down)};
    painter.save();
    // Under a scaled painter a smoothed strip would blend in its far side.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    for (std::size_t i = 0; i < edgeAreas.size(); ++i) {
        painter.setBrushOrigin(edgeAreas[i].topLeft());
        painter.fillRect(edgeAreas[i], QBrush(parts->edges[i]));
    }
    painter.restore();
    painter.fillRect(QRect(origin.x() + edge, origin.y() + edge, across, down), parts->middle);
}

} // namespace folvia::ui
