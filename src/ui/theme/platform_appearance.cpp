// SPDX-License-Identifier: MIT
#include <ui/theme/platform_appearance.h>

#include <QGuiApplication>
#include <QPalette>

#ifdef Q_OS_WIN
#include <QAbstractNativeEventFilter>
#include <QSettings>
#include <qt_windows.h>
#endif

namespace folvia::ui {

// Qt 6.4 has no QStyleHints::colorScheme, so the appearance is worked out
// here. On Windows it is the per-user "apps use light theme" registry value,
// read again after every ImmersiveColorSet setting change. Elsewhere it is
// the lightness of the window colour of the palette the platform theme gave
// the application; that palette is remembered before our own application
// palette replaces it, because QGuiApplication::palette() reports ours from
// then on (Qt offers no public way to ask the platform theme again, so a
// change of the desktop's appearance while running is seen at the next start).
namespace {

std::optional<bool> g_override;
std::optional<bool> g_rememberedDark;

bool windowColourIsDark(const QPalette &palette)
{
    return palette.color(QPalette::Active, QPalette::Window).lightnessF() < 0.5;
}

#ifdef Q_OS_WIN
std::optional<bool> g_registryDark;

class AppearanceChangeFilter final : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "windows_generic_MSG")
            return false;
        const MSG *msg = static_cast<const MSG *>(message);
        if (msg->message == WM_SETTINGCHANGE && msg->lParam != 0) {
            const auto *area = reinterpret_cast<const wchar_t *>(msg->lParam);
            if (QString::fromWCharArray(area) == QLatin1String("ImmersiveColorSet"))
                g_registryDark.reset();
        }
        return false;
    }
};

bool registryAppearanceIsDark()
{
    static bool filterInstalled = false;
    if (!filterInstalled && QCoreApplication::instance()) {
        static AppearanceChangeFilter filter;
        QCoreApplication::instance()->installNativeEventFilter(&filter);
        filterInstalled = true;
    }
    if (!g_registryDark) {
        const QSettings personalize(
            QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize"),
            QSettings::NativeFormat);
        // 0 means dark; a missing value means the light default.
        g_registryDark = personalize.value(QStringLiteral("AppsUseLightTheme"), 1).toInt() == 0;
    }
    return *g_registryDark;
}
#endif

} // namespace

bool platformAppearanceIsDark()
{
    if (g_override)
        return *g_override;
#ifdef Q_OS_WIN
    return registryAppearanceIsDark();
#else
    if (g_rememberedDark)
        return *g_rememberedDark;
    if (!qGuiApp)
        return false;
    return windowColourIsDark(QGuiApplication::palette());
#endif
}

void setPlatformAppearanceOverride(std::optional<bool> dark)
{
    g_override = dark;
}

void rememberPlatformPalette()
{
    if (!g_rememberedDark && qGuiApp)
        g_rememberedDark = windowColourIsDark(QGuiApplication::palette());
}

} // namespace folvia::ui
