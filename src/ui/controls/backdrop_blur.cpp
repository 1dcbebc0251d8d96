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
    const QString key = QStringLiteral("%1x%2/%3/%4/%5/%6")
                            .arg(made.width())
                            .arg(made.height())
                            .arg(radius)
                            .arg(colour.rgba())
                            .arg(blurRadius)
                            .arg(spread);
    static QCache<QString, QImage> cache(64);
    QImage *shadow = cache.object(key);
    if (!shadow) {
        shadow = new QImage(blurredShadow(made, margin, radius, colour, sigma, spread));
        cache.insert(key, shadow);
    }
    if (!stretched) {
        painter.drawImage(origin, *shadow);
        return;
    }
    // The small shadow's image in nine parts: corners as they are, the
    // middle row and column stretched along the edges, the centre pixel
    // over the middle.
    const int edge = margin + corner;
    const int full = small + 2 * margin;
    const QSize whole = size + QSize(2 * margin, 2 * margin);
    const int xs[3] = {0, edge, whole.width() - edge};
    const int ys[3] = {0, edge, whole.height() - edge};
    const int ws[3] = {edge, whole.width() - 2 * edge, edge};
    const int hs[3] = {edge, whole.height() - 2 * edge, edge};
    const int from[3] = {0, edge, full - edge};
    const int span[3] = {edge, 1, edge};
    painter.save();
    // A stretched pixel stays one colour only without smoothing.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            const QRect target(origin.x() + xs[col], origin.y() + ys[row], ws[col], hs[row]);
            painter.drawImage(target, *shadow, QRect(from[col], from[row], span[col], span[row]));
        }
    }
    painter.restore();
}

} // namespace folvia::ui
