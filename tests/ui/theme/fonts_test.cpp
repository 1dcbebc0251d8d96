// SPDX-License-Identifier: MIT
#include <ui/theme/fonts.h>

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QRawFont>

#include <gtest/gtest.h>

using namespace folvia::ui;

// Checks that the bundled text and icon fonts register with Qt and that appFont and iconFont
// resolve to real faces of them, not substitutes. Font matching silently falls back to another
// family when a name is unknown, so the tests inspect what was resolved, measured or drawn rather
// than what was requested.
TEST(FontsTest, BundledFamiliesLoad)
{
    EXPECT_TRUE(loadBundledFonts());
    EXPECT_TRUE(loadBundledFonts()); // a second call registers nothing twice

    const QStringList families = QFontDatabase::families();
    EXPECT_TRUE(families.contains(QString::fromLatin1(kRobotoFlexFamily)));
    EXPECT_TRUE(families.contains(QString::fromLatin1(kMaterialIconsFamily)));
}

TEST(FontsTest, EveryWeightResolvesToItsOwnFace)
{
    struct Case {
        int weight;
        QFont::Weight expected;
    };
    for (const Case c :
         {Case{400, QFont::Normal}, Case{500, QFont::Medium}, Case{600, QFont::DemiBold}, Case{700, QFont::Bold}}) {
        SCOPED_TRACE(c.weight);
        const QFont font = appFont(16, c.weight);
        // QFontInfo describes the face that was matched, while QFont would just repeat the
        // request.
        const QFontInfo info(font);
        EXPECT_EQ(info.family(), QString::fromLatin1(kRobotoFlexFamily));
        EXPECT_EQ(info.pixelSize(), 16);
        EXPECT_EQ(info.weight(), c.expected);
        // A real face of that weight, not a synthesised bold.
        const QRawFont raw = QRawFont::fromFont(font);
        EXPECT_EQ(raw.weight(), c.expected);
    }
}

TEST(FontsTest, IconLigatureDrawsOneGlyph)
{
    const QString name = QStringLiteral("wifi_off");
    const QFontMetricsF icons(iconFont(24));
    const QFontMetricsF text(appFont(24));
    EXPECT_EQ(QFontInfo(iconFont(24)).family(), QString::fromLatin1(kMaterialIconsFamily));
    // The name shapes into one square glyph about as wide as the size.
    EXPECT_NEAR(icons.horizontalAdvance(name), 24.0, 0.5);
    // In the text font the same eight characters stay separate, so the width tells the ligature
    // from plain letters.
    EXPECT_GT(text.horizontalAdvance(name), 60.0);

    // Starting transparent makes alpha the measure of ink.
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setFont(iconFont(24));
        painter.setPen(Qt::black);
        painter.drawText(QRectF(0, 0, 32, 32), Qt::AlignCenter, name);
    }
    int inked = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            inked += qAlpha(image.pixel(x, y)) > 128 ? 1 : 0;
    }
    // More than 60 of the 1024 pixels over half opaque rules out a blank glyph.
    EXPECT_GT(inked, 60);
}
