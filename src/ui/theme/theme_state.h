// SPDX-License-Identifier: MIT
#pragma once

#include <ui/theme/theme_mode.h>

#include <QObject>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace folvia::platform {
class KeyValueStore;
}

namespace folvia::storage {
class PreferencesStore;
}

namespace folvia::ui {

// The key-value-store entry every mode change writes (nothing reads it; the
// preferences row of the same name is what start-up reads).
inline constexpr auto kThemeModeSettingKey = "app_theme_mode";

// The one theme choice of the process. Screens listen to changed() and
// rebuild with the other palette.
class ThemeState : public QObject {
    Q_OBJECT
public:
    // Throws std::out_of_range when modeIndex is not 0, 1 or 2.
    static std::unique_ptr<ThemeState> create(platform::KeyValueStore &store, int modeIndex);
    ~ThemeState() override;

    ThemeMode themeMode() const { return m_mode; }

    // A different mode is set, written to the key-value store and then
    // announced; the same mode does nothing but count as a choice.
    QCoro::Task<> setThemeMode(ThemeMode mode);
    // How many times a mode was set, the same one included.
    quint64 choices() const { return m_choices; }

signals:
    void changed();

private:
    ThemeState(platform::KeyValueStore &store, ThemeMode mode);

    platform::KeyValueStore *m_store;
    ThemeMode m_mode;
    quint64 m_choices = 0;
};

// The process-wide current state that currentPalette() reads. A state that is
// destroyed while current stops being current.
void setCurrentThemeState(ThemeState *state);
ThemeState *currentThemeState();

// Applies the mode to the current state; nothing happens while none is set.
QCoro::Task<> setAppThemeMode(ThemeMode mode);

// The main window's theme load: the stored mode (absent counts as system),
// applied only while stillShown() holds. A stored number outside 0..2 leaves
// the mode unchanged; a read failure propagates to the caller.
QCoro::Task<> loadThemeMode(storage::PreferencesStore &preferences, ThemeState &state,
                            std::function<bool()> stillShown);

} // namespace folvia::ui
