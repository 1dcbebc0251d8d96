// SPDX-License-Identifier: MIT
#include <ui/theme/palette.h>
#include <ui/theme/platform_appearance.h>
#include <ui/theme/theme_state.h>

#include <platform/async.h>
#include <platform/credential_protector.h>
#include <platform/key_value_store.h>
#include <storage/preferences_store.h>
#include <storage/workspace_paths.h>

#include <support/test_support.h>

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

using namespace folvia;
using namespace folvia::ui;

namespace {

// Checks how the current theme mode chooses the palette, how a change reaches the key-value store
// before it is announced, and how a mode kept in the preferences database is loaded without
// undoing a choice made meanwhile. The fixture holds one in-memory store that counts its writes; a
// helper builds a state on it and installs that state process-wide. The loading tests seed a
// database row first, so the row is the source and the key-value store receives the applied mode.
// A write that can be held open lets a test act in the middle of a load.
class RecordingKeyValueStore final : public platform::KeyValueStore {
public:
    std::optional<QString> getString(const QString &) const override { return std::nullopt; }
    std::optional<qint64> getInt(const QString &key) const override
    {
        const auto found = ints.find(key);
        return found == ints.end() ? std::nullopt : std::optional<qint64>(found->second);
    }
    std::optional<bool> getBool(const QString &) const override { return std::nullopt; }
    void setString(const QString &, const QString &) override { ++writes; }
    void setInt(const QString &key, qint64 value) override
    {
        ints[key] = value;
        ++writes;
    }
    void setBool(const QString &, bool) override { ++writes; }
    void remove(const QString &key) override
    {
        // Counts as a write even when the key was absent, so a count of zero also rules out
        // needless removals.
        ints.erase(key);
        ++writes;
    }
    // The next write off the interface thread reaches the disk only once
    // `slowWrite` is completed.
    QCoro::Task<> setIntOffThread(QString key, qint64 value) override
    {
        // The value is in the map before the coroutine can suspend: a held write is already
        // visible to getInt, and only its completion is late.
        setInt(key, value);
        // Taking the completer out before waiting holds back one write only. A second write made
        // during the wait finds the slot empty and finishes at once, which the last test relies
        // on.
        if (std::optional<platform::Completer<>> slow = std::exchange(slowWrite, std::nullopt))
            co_await slow->wait();
    }

    std::map<QString, qint64> ints;
    int writes = 0;
    std::optional<platform::Completer<>> slowWrite;
};

// The tests own the process-wide theme state and appearance; each leaves
// both as it found them (none and the platform's own).
class ThemeStateTest : public ::testing::Test {
protected:
    // Runs after a failed assertion too, so an appearance override cannot leak into the next test.
    void TearDown() override
    {
        setCurrentThemeState(nullptr);
        setPlatformAppearanceOverride(std::nullopt);
    }

    // Only the raw pointer is installed as current, so the caller must keep the returned owner for
    // as long as it looks up colours. Dropping it destroys the state and leaves an empty palette.
    std::unique_ptr<ThemeState> makeCurrent(ThemeMode mode)
    {
        auto state = ThemeState::create(store, themeModeIndex(mode));
        setCurrentThemeState(state.get());
        return state;
    }

    RecordingKeyValueStore store;
};

// A missing key gives 0, which has zero alpha. The expected colours here are all opaque, so a
// missing key cannot pass for one of them.
QRgb currentArgb(QStringView key)
{
    const auto colour = currentPalette().lookup(key);
    return colour ? colour->rgba() : 0;
}

} // namespace

TEST(ThemeModeTest, IndexAndTextForms)
{
    EXPECT_EQ(themeModeFromIndex(0), ThemeMode::system);
    EXPECT_EQ(themeModeFromIndex(1), ThemeMode::light);
    EXPECT_EQ(themeModeFromIndex(2), ThemeMode::dark);
    for (int bad : {-1, 3, 7})
        EXPECT_THROW(themeModeFromIndex(bad), std::out_of_range) << bad;
    EXPECT_EQ(themeModeText(ThemeMode::system), QStringLiteral("ThemeMode.system"));
    EXPECT_EQ(themeModeText(ThemeMode::light), QStringLiteral("ThemeMode.light"));
    EXPECT_EQ(themeModeText(ThemeMode::dark), QStringLiteral("ThemeMode.dark"));
}

TEST_F(ThemeStateTest, CreateTakesTheStoredNumber)
{
    // Creation takes the number as it is and writes nothing back, so the write count checked below
    // stays at zero.
    EXPECT_EQ(ThemeState::create(store, 2)->themeMode(), ThemeMode::dark);
    EXPECT_THROW(ThemeState::create(store, 3), std::out_of_range);
    EXPECT_EQ(store.writes, 0);
}

TEST_F(ThemeStateTest, PaletteFollowsModeAndPlatformAppearance)
{
    auto state = makeCurrent(ThemeMode::system);

    setPlatformAppearanceOverride(true);
    EXPECT_TRUE(currentPalette().isDark());
    EXPECT_EQ(currentArgb(u"background"), 0xFF181818u);

    // Read again at the next lookup: nothing is cached.
    setPlatformAppearanceOverride(false);
    EXPECT_EQ(currentArgb(u"background"), 0xFFFFFFFFu);

    // From here the mode is fixed, and the dark platform appearance set next must no longer count.
    test::run(state->setThemeMode(ThemeMode::light));
    setPlatformAppearanceOverride(true);
    EXPECT_FALSE(currentPalette().isDark());
    // Keys name roles, not fixed colours: in the light palette "white" is opaque black and "black"
    // is opaque white.
    EXPECT_EQ(currentArgb(u"white"), 0xFF000000u);
    EXPECT_EQ(currentArgb(u"black"), 0xFFFFFFFFu);

    test::run(state->setThemeMode(ThemeMode::dark));
    setPlatformAppearanceOverride(false);
    EXPECT_TRUE(currentPalette().isDark());
}

TEST_F(ThemeStateTest, ThemeColorFallsBackToGrey)
{
    auto state = makeCurrent(ThemeMode::dark);
    // This key gives the fallback grey in both modes. The sidebar key below gives it only in dark
    // mode, so a key can have a colour in one palette and none in the other.
    EXPECT_EQ(themeColor(u"errorForeground").rgba(), 0xFF9E9E9Eu);
    EXPECT_EQ(themeColor(u"settingsDialogSidebarBackground").rgba(), 0xFF9E9E9Eu);
    EXPECT_EQ(themeColor(u"primary").rgba(), 0xFF007AFFu);

    test::run(state->setThemeMode(ThemeMode::light));
    EXPECT_EQ(themeColor(u"errorForeground").rgba(), 0xFF9E9E9Eu);
    EXPECT_EQ(themeColor(u"settingsDialogSidebarBackground").rgba(), 0xFFEEEEEEu);
}

TEST_F(ThemeStateTest, NoCurrentStateMeansAnEmptyPalette)
{
    EXPECT_TRUE(currentPalette().isEmpty());
    EXPECT_EQ(themeColor(u"background").rgba(), 0xFF9E9E9Eu);
    test::run(setAppThemeMode(ThemeMode::dark)); // nothing to apply to
    EXPECT_EQ(store.writes, 0);

    {
        auto state = makeCurrent(ThemeMode::dark);
        EXPECT_FALSE(currentPalette().isEmpty());
    }
    // A destroyed state is no longer current.
    EXPECT_EQ(currentThemeState(), nullptr);
    EXPECT_TRUE(currentPalette().isEmpty());
}

TEST_F(ThemeStateTest, ChangeIsWrittenBeforeItIsAnnounced)
{
    auto state = makeCurrent(ThemeMode::system);
    // Starts empty and is filled inside the signal handler. Had the signal come before the write,
    // the lookup would have found no entry and the comparison with 2, the index of dark, would
    // fail.
    std::optional<qint64> storedWhenAnnounced;
    QObject::connect(state.get(), &ThemeState::changed,
                     [&] { storedWhenAnnounced = store.getInt(QStringLiteral("app_theme_mode")); });
    QSignalSpy spy(state.get(), &ThemeState::changed);

    test::run(setAppThemeMode(ThemeMode::dark));

    EXPECT_EQ(state->themeMode(), ThemeMode::dark);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(storedWhenAnnounced, 2);
    EXPECT_EQ(store.writes, 1);
}

TEST_F(ThemeStateTest, SameModeDoesNothingAtAll)
{
    // makeCurrent stores nothing, so zero writes at the end shows that both setters returned
    // before touching the store.
    auto state = makeCurrent(ThemeMode::light);
    QSignalSpy spy(state.get(), &ThemeState::changed);

    test::run(state->setThemeMode(ThemeMode::light));
    test::run(setAppThemeMode(ThemeMode::light));

    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(store.writes, 0);
}

namespace {

class PlainProtector final : public platform::CredentialProtector {
public:
    QString protect(const QString &plain) override { return plain; }
    std::optional<QString> unprotect(const QString &stored) override { return stored; }
    bool isProtected(const QString &) const override { return false; }
};

// A real preferences database in a temporary workspace.
class LoadThemeModeTest : public ThemeStateTest {
protected:
    LoadThemeModeTest()
        : paths(store, platform::StandardFolders::under(folder.path())), preferences(paths, protector, sleeper)
    {
    }

    // Writes the text unchecked under the type "int", which lets tests store numbers outside the
    // mode range and text that is no number at all.
    void storeRow(const QString &value)
    {
        test::run(preferences.withDatabase([value](storage::PreferencesTransaction &t) {
            t.putRow(QStringLiteral("app_theme_mode"), value, QStringLiteral("int"));
        }));
    }

    // Members are built in this order: the paths need the folder, and the preferences need the
    // paths, the protector and the sleeper. Moving one below its user would hand over an unbuilt
    // object.
    test::TempFolder folder;
    test::RecordingSleeper sleeper;
    PlainProtector protector;
    storage::WorkspacePaths paths;
    storage::PreferencesStore preferences;
};

} // namespace

TEST_F(LoadThemeModeTest, AppliesTheStoredMode)
{
    auto state = makeCurrent(ThemeMode::system);
    QSignalSpy spy(state.get(), &ThemeState::changed);
    storeRow(QStringLiteral("2"));

    test::run(loadThemeMode(preferences, *state, [] { return true; }));

    EXPECT_EQ(state->themeMode(), ThemeMode::dark);
    EXPECT_EQ(spy.count(), 1); // the second application changes nothing
    // Loading also copies the mode into the key-value store, where dark is 2.
    EXPECT_EQ(store.getInt(QStringLiteral("app_theme_mode")), 2);
}

TEST_F(LoadThemeModeTest, AbsentRowMeansSystem)
{
    // Starts from dark so that ending at system proves the default was applied, not that the load
    // was skipped.
    auto state = makeCurrent(ThemeMode::dark);
    test::run(loadThemeMode(preferences, *state, [] { return true; }));
    EXPECT_EQ(state->themeMode(), ThemeMode::system);
}

TEST_F(LoadThemeModeTest, OutOfRangeOrClosedWindowLeavesTheModeUnchanged)
{
    auto state = makeCurrent(ThemeMode::light);
    QSignalSpy spy(state.get(), &ThemeState::changed);

    storeRow(QStringLiteral("7"));
    // 7 names no mode. The load swallows this and returns normally, unlike the unreadable text in
    // the next test, which throws.
    test::run(loadThemeMode(preferences, *state, [] { return true; }));
    EXPECT_EQ(state->themeMode(), ThemeMode::light);

    storeRow(QStringLiteral("2"));
    // The row is valid this time, so only the callback's false can keep the mode from changing.
    test::run(loadThemeMode(preferences, *state, [] { return false; }));
    EXPECT_EQ(state->themeMode(), ThemeMode::light);

    EXPECT_EQ(spy.count(), 0);
    // Rows go to the database and not through this store, so seeding them does not raise the
    // count.
    EXPECT_EQ(store.writes, 0);
}

TEST_F(LoadThemeModeTest, UnreadableRowFailsToTheCaller)
{
    auto state = makeCurrent(ThemeMode::light);
    storeRow(QStringLiteral("dark"));
    EXPECT_ANY_THROW(test::run(loadThemeMode(preferences, *state, [] { return true; })));
    EXPECT_EQ(state->themeMode(), ThemeMode::light);
}

// The user picks a theme while the main window still reads the stored one:
// the late read does not put the stored mode back.
TEST_F(LoadThemeModeTest, AModeChosenWhileTheStoredOneIsReadIsKept)
{
    // Dark differs from the mode shown and light equals it. Picking light changes and writes
    // nothing, yet it must still count as a choice; otherwise the stored 0 would switch the theme
    // to system.
    for (const ThemeMode picked : {ThemeMode::dark, ThemeMode::light}) {
        SCOPED_TRACE(int(picked));
        auto state = makeCurrent(ThemeMode::light);
        storeRow(QStringLiteral("0"));
        // QCoro tasks start when called, so the load is already under way when the pick is made
        // and is only finished by the later run.
        QCoro::Task<> loading = loadThemeMode(preferences, *state, [] { return true; });
        // The pick may be the mode shown already.
        test::run(state->setThemeMode(picked));
        test::run(std::move(loading));
        EXPECT_EQ(state->themeMode(), picked);
    }
}

// The user picks a theme while the stored one is still being written to the
// platform store: the end of that write does not put the stored mode back.
TEST_F(LoadThemeModeTest, AModeChosenWhileTheStoredOneIsWrittenIsKept)
{
    auto state = makeCurrent(ThemeMode::light);
    storeRow(QStringLiteral("2"));
    platform::Completer<> written;
    // The store's copy and the local completer share one completion, so complete() below releases
    // the held write.
    store.slowWrite = written;
    QCoro::Task<> loading = loadThemeMode(preferences, *state, [] { return true; });
    // Waits until the load has applied dark. Its write is still held then, which is the moment the
    // pick has to fall into.
    ASSERT_TRUE(test::waitUntil([&] { return state->themeMode() == ThemeMode::dark; }));

    test::run(state->setThemeMode(ThemeMode::light));
    written.complete();
    test::run(std::move(loading));
    EXPECT_EQ(state->themeMode(), ThemeMode::light);
    // The load put 2 in the map first and the pick then put 1 there, so the store must agree with
    // the mode on screen.
    EXPECT_EQ(store.getInt(QStringLiteral("app_theme_mode")), 1);
}
