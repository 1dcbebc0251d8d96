// SPDX-License-Identifier: MIT
#include "ui_test_support.h"

#include <ui/controls/glass_panel.h>
#include <ui/overlay/overlay_host.h>

#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

using namespace folvia::ui;

namespace {

class Checkerboard final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        for (int y = 0; y < height(); y += 4) {
            for (int x = 0; x < width(); x += 4)
                painter.fillRect(x, y, 4, 4, ((x + y) / 4) % 2 ? Qt::black : Qt::white);
        }
    }
};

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

TEST(GlassPanel, BlursWhatLiesBehindItButNotItself)
{
    QWidget window;
    window.resize(400, 300);
    auto *board = new Checkerboard(&window);
    board->setGeometry(window.rect());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    auto *panel = new GlassPanel;
    auto *content = new Checkerboard;
    panel->setChild(content);
    OverlayHost::of(&window)->addLayer(panel, OverlayLayer::Popup);
    panel->setGeometry(100, 80, 160, 120);
    panel->show();
    panel->refreshBackdrop();

    const QImage backdrop = panel->backdrop();
    ASSERT_EQ(backdrop.size(), panel->size());
    const QImage sharp = board->grab(panel->geometry()).toImage();
    EXPECT_GT(greyVariance(sharp), 10000);
    EXPECT_LT(greyVariance(backdrop), 100);
    EXPECT_EQ(panel->borderRadius(), GlassPanel::kDefaultRadius);
    EXPECT_FALSE(panel->showsBorder());
}

} // namespace
