// SPDX-License-Identifier: MIT
#pragma once

#include <platform/key_value_store.h>
#include <ui/controls/confirm_dialog.h>
#include <ui/theme/application_theme.h>
#include <ui/theme/fonts.h>
#include <ui/theme/theme_state.h>

#include <support/test_support.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QWidget>

#include <memory>

namespace folvia::test {

// Makes a theme current for one test (light or dark) and restores "none"
// afterwards, so controls paint with real palette colours.
class ScopedTheme {
public:
    explicit ScopedTheme(ui::ThemeMode mode)
        : m_store(std::make_unique<platform::SettingsKeyValueStore>(m_folder.file(QStringLiteral("kv.ini"))))
    {
        ui::loadBundledFonts();
        m_state = ui::ThemeState::create(*m_store, ui::themeModeIndex(mode));
        ui::setCurrentThemeState(m_state.get());
        ui::applyApplicationTheme(*qApp);
    }
    ~ScopedTheme()
    {
        ui::setCurrentThemeState(nullptr);
        ui::applyApplicationTheme(*qApp);
    }
    // Changes the mode at run time, as the Theme control does, and applies it.
    void switchTo(ui::ThemeMode mode)
    {
        run(m_state->setThemeMode(mode));
        ui::applyApplicationTheme(*qApp);
    }
    ScopedTheme(const ScopedTheme &) = delete;
    ScopedTheme &operator=(const ScopedTheme &) = delete;

private:
    TempFolder m_folder;
    std::unique_ptr<platform::SettingsKeyValueStore> m_store;
    std::unique_ptr<ui::ThemeState> m_state;
};

inline const char *themeName(ui::ThemeMode mode)
{
    return mode == ui::ThemeMode::dark ? "dark" : "light";
}

// Where screenshots go: $FOLVIA_SCREENSHOT_DIR when set, else the build
// folder's screenshots folder; empty (no pictures) when neither is known.
inline QString screenshotDir()
{
    const QString dir = qEnvironmentVariable("FOLVIA_SCREENSHOT_DIR");
#ifdef FOLVIA_SCREENSHOT_DEFAULT_DIR
    if (dir.isEmpty())
        return QStringLiteral(FOLVIA_SCREENSHOT_DEFAULT_DIR);
#endif
    return dir;
}

// Writes the widget's picture to screenshotDir()/<name>.png.
inline void saveScreenshot(QWidget *widget, const QString &name)
{
    const QString dir = screenshotDir();
    if (dir.isEmpty() || !widget)
        return;
    QDir().mkpath(dir);
    widget->grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

// The widget drawn alone on a transparent image (no window background).
inline QImage renderAlone(QWidget *widget)
{
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}

// Whether w shows whole in the dialog: inside every scrolling box's visible
// part between them and inside the dialog's panel.
inline bool shownWhole(ui::ConfirmDialog *dialog, QWidget *w)
{
    if (!w->isVisible())
        return false;
    for (QWidget *clip = w->parentWidget(); clip && clip != dialog; clip = clip->parentWidget()) {
        const QRect box(w->mapTo(clip, QPoint(0, 0)), w->size());
        if (!clip->rect().contains(box))
            return false;
    }
    return true;
}

// What a person sees of a window, checked on its picture: every label's and
// button's text fits its box, no control lies outside the window (scrolled
// content aside), and every enabled text that shows in full reads on its
// ground (at least 4.5:1 between its inked strokes and the colour around
// them). The picture is also written for a reviewer when a screenshot
// folder is known (see screenshotDir()).
void expectScreenReads(QWidget *window, const QString &name);

} // namespace folvia::test
