// SPDX-License-Identifier: MIT
#include <ui/theme/theme_state.h>

#include <platform/key_value_store.h>
#include <storage/preferences_store.h>

#include <QPointer>

namespace folvia::ui {

namespace {
ThemeState *g_current = nullptr;
} // namespace

std::unique_ptr<ThemeState> ThemeState::create(platform::KeyValueStore &store, int modeIndex)
{
    return std::unique_ptr<ThemeState>(new ThemeState(store, themeModeFromIndex(modeIndex)));
}

ThemeState::ThemeState(platform::KeyValueStore &store, ThemeMode mode) : m_store(&store), m_mode(mode)
{
}

ThemeState::~ThemeState()
{
    if (g_current == this)
        g_current = nullptr;
}

QCoro::Task<> ThemeState::setThemeMode(ThemeMode mode)
{
    ++m_choices;
    if (mode == m_mode)
        co_return;
    m_mode = mode;
    // The listeners hear of the change once the write has reached the disk;
    // the disk is waited on off the interface thread.
    QPointer<ThemeState> self(this);
    auto writing = m_store->setIntOffThread(QString::fromLatin1(kThemeModeSettingKey), themeModeIndex(mode));
    co_await std::move(writing);
    if (self)
        emit changed();
}

void setCurrentThemeState(ThemeState *state)
{
    g_current = state;
}

ThemeState *currentThemeState()
{
    return g_current;
}

QCoro::Task<> setAppThemeMode(ThemeMode mode)
{
    if (ThemeState *state = currentThemeState()) {
        auto applying = state->setThemeMode(mode);
        co_await std::move(applying);
    }
}

QCoro::Task<> loadThemeMode(storage::PreferencesStore &preferences, ThemeState &state, std::function<bool()> stillShown)
{
    // A mode chosen while the stored one is read (the General tab opened at
    // once) is the newer choice: the late read does not put the old one back.
    const quint64 before = state.choices();
    auto reading = preferences.getThemeModeIndex();
    const std::optional<qint64> stored = co_await std::move(reading);
    if (state.choices() != before)
        co_return;
    const qint64 index = stored.value_or(0);
    if (index < 0 || index > 2)
        co_return;
    const ThemeMode mode = themeModeFromIndex(static_cast<int>(index));
    if (stillShown && !stillShown())
        co_return;
    auto setting = state.setThemeMode(mode);
    // The write is waited on off the interface thread; a choice made
    // meanwhile is newer, and the second call does not undo it.
    const quint64 mine = state.choices();
    co_await std::move(setting);
    if (state.choices() != mine)
        co_return;
    auto applying = setAppThemeMode(mode);
    co_await std::move(applying);
}

} // namespace folvia::ui
