// SPDX-License-Identifier: MIT
#include "ui_test_support.h"

#include <ui/controls/backdrop_blur.h>
#include <ui/controls/glass_panel.h>
#include <ui/overlay/overlay_host.h>

#include <QPainter>
#include <QPainterPath>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace folvia::ui;

namespace {

// Checks the glass panel's blurred backdrop and the painted shadow of a rounded box by measuring
// pixels. A fine black and white board fills the window of the panel tests, and the variance of
// its greys tells a sharp picture from a blurred one: high where the squares stand out, near zero
// where they melt together. The backdrop is read after a direct refresh or once the event loop has
// brought it up to date. The shadow test needs no window: it paints two images and compares them
// pixel by pixel.
class Checkerboard final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        for (int y = 0; y < height(); y += 4) {
            // Both go up in fours, so (0, 0) is white, (4, 0) gives 1 and is black, and (4, 4)
            // gives 2 and is white again.
            for (int x = 0; x < width(); x += 4)
                painter.fillRect(x, y, 4, 4, ((x + y) / 4) % 2 ? Qt::black : Qt::white);
        }
    }
};

// The mean of the squares less the square of the mean. Half the pixels at 0 and half at 255 give
// 32512.5 - 16256.25 = 16256.25; a flat grey gives 0. An empty image gives NaN, which fails a
// check in either direction.
double greyVariance(const QImage &image)
{
    double sum = 0;
    double squares = 0;
    const int n = image.width() * image.height();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const double v = qGray(image.pixel(x, y));
            sum += v;
            squares += v * v;
        }
    }
    const double mean = sum / n;
    return squares / n - mean * mean;
}

// A 400 x 300 window filled with a fine checkerboard.
struct BoardWindow {
    BoardWindow()
    {
        window.resize(400, 300);
        board->setGeometry(window.rect());
        window.show();
    }
    QWidget window;
    // Takes window as its parent, so it must be declared after it; the window also deletes it.
    Checkerboard *board = new Checkerboard(&window);
};

TEST(GlassPanel, BlursWhatLiesBehindItButNotItself)
{
    BoardWindow rig;
    QWidget &window = rig.window;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    auto *panel = new GlassPanel;
    auto *content = new Checkerboard;
    panel->setChild(content);
    OverlayHost::of(&window)->addLayer(panel, OverlayLayer::Popup);
    panel->setGeometry(100, 80, 160, 120);
    panel->show();
    // Pictured directly, so the backdrop can be read without turning the event loop first.
    panel->refreshBackdrop();

    const QImage backdrop = panel->backdrop();
    ASSERT_EQ(backdrop.size(), panel->size());
    // The board starts at the window's corner, so the panel's rectangle picks the same squares
    // here.
    const QImage sharp = rig.board->grab(panel->geometry()).toImage();
    EXPECT_GT(greyVariance(sharp), 10000);
    EXPECT_LT(greyVariance(backdrop), 100);
    EXPECT_EQ(panel->borderRadius(), GlassPanel::kDefaultRadius);
    EXPECT_FALSE(panel->showsBorder());
}

// While the panel follows a drag its backdrop is kept; once settled it is
// pictured afresh, and only the part inside the window is pictured.
TEST(GlassPanel, KeepsItsBackdropWhileLiveAndPicturesOnlyWhatTheWindowShows)
{
    BoardWindow rig;
    QWidget &window = rig.window;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    auto *panel = new GlassPanel;
    OverlayHost::of(&window)->addLayer(panel, OverlayLayer::Popup);
    panel->setGeometry(100, 80, 160, 120);
    panel->show();
    ASSERT_TRUE(folvia::test::waitUntil([panel] { return panel->backdrop().size() == QSize(160, 120); }));

    panel->setLiveGeometry(true);
    // Grows to 260 x 420, turning the event loop at each step so that a waiting refresh would get
    // its chance to change the backdrop.
    for (int step = 1; step <= 5; ++step) {
        panel->resize(160 + 20 * step, 120 + 60 * step);
        folvia::test::processEvents();
    }
    EXPECT_EQ(panel->backdrop().size(), QSize(160, 120));

    // Settled, the panel reaches 180 pixels below the window's bottom edge.
    panel->setLiveGeometry(false);
    // The panel is 420 high from y = 80 in a window 300 high, so 300 - 80 = 220 rows are pictured.
    // Its right edge, at 360, is inside the window, so the width stays whole.
    ASSERT_TRUE(folvia::test::waitUntil([panel] { return panel->backdrop().size() == QSize(260, 220); }));
    EXPECT_LT(greyVariance(panel->backdrop()), 100);
}

} // namespace

TEST(RoundedShadow, ALargeBoxLooksAsIfItsWholeShadowWereBlurred)
{
    // Each size with a margin all round, as a dialog's shadow is drawn.
    const struct {
        QSize box;
        qreal radius;
    } cases[] = {{{640, 420}, 12}, {{1000, 700}, 12}, {{90, 300}, 8}, {{41, 41}, 12}};
    const QColor colour(0, 0, 0, 90);
    for (const auto &c : cases) {
        const qreal blur = 24;
        const qreal spread = 2;
        // Here ceil(24 + 2) + 2 = 28, which makes the canvas for the 640 x 420 box 736 x 516.
        const int margin = static_cast<int>(std::ceil(blur + spread)) + 2;
        const QSize canvas = c.box + QSize(2 * margin + 40, 2 * margin + 40);
        // The box stands at (48, 40). With the offset of 8 and the margin of 28 taken off, the
        // expected shadow picture lands at (20, 20), leaving 20 bare pixels on every side where
        // stray paint would show.
        const QRectF box(QPointF(margin + 20, margin + 12), c.box);
        const QPointF offset(0, 8);

        QImage drawn(canvas, QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::white);
        {
            QPainter painter(&drawn);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            paintRoundedShadow(painter, box, c.radius, colour, offset, blur, spread);
        }

        QImage shape(c.box + QSize(2 * margin, 2 * margin), QImage::Format_ARGB32_Premultiplied);
        shape.fill(Qt::transparent);
        {
            QPainter p(&shape);
            p.setRenderHint(QPainter::Antialiasing);
            QPainterPath path;
            // The spread widens the box on each side and the corner radius by the same amount, so
            // the corners keep their centres.
            path.addRoundedRect(
                QRectF(margin - spread, margin - spread, c.box.width() + 2 * spread, c.box.height() + 2 * spread),
                c.radius + spread, c.radius + spread);
            p.fillPath(path, colour);
        }
        QImage expected(canvas, QImage::Format_ARGB32_Premultiplied);
        expected.fill(Qt::white);
        {
            QPainter painter(&expected);
            painter.drawImage(box.topLeft() + offset - QPointF(margin, margin), blurredAtReducedSize(shape, blur / 2));
        }

        int worst = 0;
        for (int y = 0; y < canvas.height(); ++y) {
            for (int x = 0; x < canvas.width(); ++x) {
                const QColor a = drawn.pixelColor(x, y);
                const QColor b = expected.pixelColor(x, y);
                // Both canvases start opaque white, so a shadow too strong or too weak shows in
                // the colour channels.
                worst = std::max({worst, std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                                  std::abs(a.blue() - b.blue())});
            }
        }
        EXPECT_LE(worst, 3) << c.box.width() << "x" << c.box.height();
    }
}
