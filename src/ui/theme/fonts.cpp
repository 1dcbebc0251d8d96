// SPDX-License-Identifier: MIT
#include <ui/theme/fonts.h>

#include <platform/debug_log.h>

#include <QFontDatabase>
#include <QString>

// The resources live in this static library; without an explicit
// initialisation the linker would drop them from the program.
static void initThemeResources()
{
    // The macro declares a function in the global namespace, so it has to be expanded outside
    // folvia::ui or the generated symbol would not be found.
    Q_INIT_RESOURCE(theme);
}

namespace folvia::ui {

namespace {

constexpr const char *kFontFiles[] = {
    ":/folvia/fonts/RobotoFlex-Regular.ttf",    ":/folvia/fonts/RobotoFlex-Medium.ttf",
    ":/folvia/fonts/RobotoFlex-SemiBold.ttf",   ":/folvia/fonts/RobotoFlex-Bold.ttf",
    ":/folvia/fonts/MaterialIcons-Regular.ttf",
};

bool registerFonts()
{
    initThemeResources();
    bool allLoaded = true;
    // A file that fails is logged and remembered, but the loop goes on, so one bad font does not
    // cost the program the others.
    for (const char *file : kFontFiles) {
        const QString path = QString::fromLatin1(file);
        if (QFontDatabase::addApplicationFont(path) < 0) {
            platform::debugLog(QStringLiteral("Could not load the bundled font ") + path);
            allLoaded = false;
        }
    }
    return allLoaded;
}

// CSS weights to Qt's: 400 Normal, 500 Medium, 600 DemiBold, 700 Bold.
QFont::Weight qtWeight(int weight)
{
    // The tests run from heavy to light and values in between round down: 650 becomes DemiBold,
    // 350 becomes Light.
    if (weight >= 700)
        return QFont::Bold;
    if (weight >= 600)
        return QFont::DemiBold;
    if (weight >= 500)
        return QFont::Medium;
    if (weight >= 400)
        return QFont::Normal;
    return QFont::Light;
}

} // namespace

bool loadBundledFonts()
{
    // The static runs the registration once, even with several threads calling, and keeps its
    // result: a failed load is not tried again.
    static const bool loaded = registerFonts();
    return loaded;
}

QFont appFont(int pixelSize, int weight)
{
    // The families must be registered before a font naming them is used. The result is ignored
    // here, so after a failed load Qt substitutes another family.
    loadBundledFonts();
    QFont font(QString::fromLatin1(kRobotoFlexFamily));
    font.setPixelSize(pixelSize);
    font.setWeight(qtWeight(weight));
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

QFont iconFont(int pixelSize)
{
    loadBundledFonts();
    QFont font(QString::fromLatin1(kMaterialIconsFamily));
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Normal);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

} // namespace folvia::ui
