/*
 * Tests the theme layer: the fixed light and dark palettes and their blend, how MacColors picks a
 * palette from a widget's tree, and how ThemeController loads, stores and sends preferences. Two
 * fake WindowHosts replace the real one. RecordingHost logs each invoked method, and ThrowingHost
 * fails either before its first suspension or after a short sleep. ThemeControllerTest builds each
 * controller with a fixed system brightness and counts its changed signals. This lets the tests
 * check what reaches the host, the preference store and listeners.
 */
#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QWidget>

#include <QCoroTimer>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/preference_store.h"
#include "theme/app_theme.h"
#include "theme/mac_palette.h"
#include "theme/theme_controller.h"
#include "theme/window_host.h"

namespace tavrino {
namespace {

struct RecordingHost : WindowHost {
    std::vector<std::string> calls;
    // Only the "mode" argument is folded into the entry. For example, setTheme with mode "dark" is
    // logged as "setTheme:dark"; any other arguments are dropped.
    QCoro::Task<void> invoke(const QString& method, const QVariantMap& args) override {
        std::string c = method.toStdString();
        if (args.contains("mode")) c += ":" + args.value("mode").toString().toStdString();
        calls.push_back(c);
        co_return;
    }
};

struct ThrowingHost : WindowHost {
    // True throws while invoke is still running synchronously. False sleeps 1 ms first, so the
    // throw comes after a resumption; this covers both ways a host call can fail.
    bool throwAtOnce;
    explicit ThrowingHost(bool atOnce) : throwAtOnce(atOnce) {}
    QCoro::Task<void> invoke(const QString&, const QVariantMap&) override {
        if (throwAtOnce) throw std::runtime_error("no host");
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        throw std::runtime_error("host error");
    }
};

TEST(MacPaletteTest, ThirteenColoursInOrderForBothBrightnesses) {
    const auto light = MacPalette::light().colors();
    const auto dark = MacPalette::dark().colors();
    const std::vector<unsigned> wantLight{0xFF1D1D1F, 0xFF2C2C2E, 0xFF3A3A3C, 0xFF8E8E93, 0xFFAEAEB2,
                                          0xFFD1D1D6, 0xFFE5E5EA, 0xFFF2F2F7, 0xFFF5F5F7, 0xFFECECEF,
                                          0xFFFFFFFF, 0xFFFFFFFF, 0xFF3A3A3C};
    const std::vector<unsigned> wantDark{0xFFF5F5F7, 0xFFE5E5EA, 0xFFC7C7CC, 0xFF8E8E93, 0xFF636366,
                                         0xFF48484A, 0xFF38383A, 0xFF3A3A3C, 0xFF1C1C1E, 0xFF2C2C2E,
                                         0xFF2C2C2E, 0xFF3A3A3C, 0xFFFF453A};
    // Both wanted tables have 13 entries. The entry's name is streamed into each check, so a
    // failure says which palette entry differs.
    for (size_t i = 0; i < 13; ++i) {
        EXPECT_EQ(light[i].rgba(), wantLight[i]) << MacPalette::kNames[i];
        EXPECT_EQ(dark[i].rgba(), wantDark[i]) << MacPalette::kNames[i];
    }
    // A blend at 0 and at 1 must give back the end palettes exactly, and the halfway blend pins
    // the surface colour to one rounded value.
    EXPECT_EQ(MacPalette::light().lerp(MacPalette::dark(), 0.0), MacPalette::light());
    EXPECT_EQ(MacPalette::light().lerp(MacPalette::dark(), 1.0), MacPalette::dark());
    EXPECT_EQ(MacPalette::light().lerp(MacPalette::dark(), 0.5).surface, QColor(0x96, 0x96, 0x97));
}

TEST(MacColorsTest, ReadsTheThemedTreeAndFallsBackToLight) {
    QWidget window;
    AppTheme::apply(&window, Brightness::dark, 1.0);
    auto* label = new QLabel("x", &window);
    QDialog childDialog(&window);
    // Built without a parent, so it sits outside the themed window even though dark was just
    // applied. It and null must fall back to light rather than follow the last applied theme.
    QDialog loneDialog;  // built outside the themed tree while dark is active
    EXPECT_EQ(MacColors::of(label), MacPalette::dark());
    EXPECT_EQ(MacColors::of(&childDialog), MacPalette::dark());
    EXPECT_EQ(MacColors::of(&loneDialog), MacPalette::light());
    EXPECT_EQ(MacColors::of(nullptr), MacPalette::light());
}

struct ThemeControllerTest : ::testing::Test {
    MemoryPreferenceStore prefs;
    RecordingHost host;
    int notified = 0;
    // The system brightness is captured by value, so the controller's system reading stays fixed
    // for the whole test.
    std::unique_ptr<ThemeController> make(Brightness system = Brightness::light) {
        auto c = std::make_unique<ThemeController>(prefs, &host, AppThemePreference::system,
                                                   AppFontScale::medium, [system] { return system; });
        QObject::connect(c.get(), &ThemeController::changed, [this] { ++notified; });
        return c;
    }
};

TEST_F(ThemeControllerTest, LoadReadsExactNamesOnly) {
    // Only exact lower-case names are accepted. Wrong case or unknown text ends the same as
    // missing keys: system preference and medium scale.
    struct Case { std::optional<std::string> pref, scale; AppThemePreference wantPref; AppFontScale wantScale; };
    const std::vector<Case> cases{
        {"dark", "xLarge", AppThemePreference::dark, AppFontScale::xLarge},
        {"light", "small", AppThemePreference::light, AppFontScale::small},
        {"Dark", "XLarge", AppThemePreference::system, AppFontScale::medium},
        {"LIGHT", "huge", AppThemePreference::system, AppFontScale::medium},
        {std::nullopt, std::nullopt, AppThemePreference::system, AppFontScale::medium},
    };
    for (const auto& c : cases) {
        // Both keys are cleared first, so a case that sets none really reads as missing instead of
        // keeping the previous case's value.
        prefs.remove(ThemeController::kPreferenceKey);
        prefs.remove(ThemeController::kFontScaleKey);
        if (c.pref) prefs.setString(ThemeController::kPreferenceKey, *c.pref);
        if (c.scale) prefs.setString(ThemeController::kFontScaleKey, *c.scale);
        auto t = make();
        // The host log is cleared after construction, so the check covers only what load sends:
        // exactly one setTheme with the resolved name.
        host.calls.clear();
        QCoro::waitFor(t->load());
        EXPECT_EQ(t->preference(), c.wantPref) << c.pref.value_or("<none>");
        EXPECT_EQ(t->fontScale(), c.wantScale) << c.scale.value_or("<none>");
        EXPECT_EQ(host.calls, std::vector<std::string>{std::string("setTheme:") + ThemeController::name(c.wantPref)});
    }
}

TEST_F(ThemeControllerTest, DarkIsSentOnceAndFontScaleSendsNothing) {
    auto t = make();
    QCoro::waitFor(t->setPreference(AppThemePreference::dark));
    QCoro::waitFor(t->setPreference(AppThemePreference::dark));
    QCoro::waitFor(t->setFontScale(AppFontScale::large));
    // The second dark request sends nothing and the font scale sends nothing, so the host sees a
    // single call. Notified is 2: one for dark, one for the scale.
    EXPECT_EQ(host.calls, std::vector<std::string>{"setTheme:dark"});
    EXPECT_EQ(notified, 2);
    EXPECT_EQ(prefs.getString(ThemeController::kPreferenceKey), "dark");
    EXPECT_EQ(prefs.getString(ThemeController::kFontScaleKey), "large");
    // Per this expectation, the large scale gives a text factor of 1.12.
    EXPECT_DOUBLE_EQ(t->textScaleFactor(), 1.12);
    EXPECT_EQ(t->brightness(), Brightness::dark);
}

TEST_F(ThemeControllerTest, ToggleFromSystemLightMakesAnExplicitDark) {
    auto t = make(Brightness::light);
    EXPECT_EQ(t->brightness(), Brightness::light);
    // With the preference at system and the system light, a toggle turns the shown light into an
    // explicit, stored dark. A second toggle goes to light, not back to system.
    QCoro::waitFor(t->toggleLightDark(t->brightness()));
    EXPECT_EQ(t->preference(), AppThemePreference::dark);
    EXPECT_EQ(prefs.getString(ThemeController::kPreferenceKey), "dark");
    QCoro::waitFor(t->toggleLightDark(t->brightness()));
    EXPECT_EQ(t->preference(), AppThemePreference::light);
}

TEST_F(ThemeControllerTest, AFailingHostChangesNothing) {
    // For both failure timings, the host's error must not undo the change: preference and
    // brightness still become dark, and the calls are expected to return normally.
    for (bool atOnce : {true, false}) {
        ThrowingHost bad(atOnce);
        ThemeController t(prefs, &bad, AppThemePreference::system, AppFontScale::medium, [] { return Brightness::light; });
        QCoro::waitFor(t.load());
        QCoro::waitFor(t.setPreference(AppThemePreference::dark));
        EXPECT_EQ(t.preference(), AppThemePreference::dark);
        EXPECT_EQ(t.brightness(), Brightness::dark);
        QCoro::waitFor(WindowChrome::toggleZoom(&bad));
        // Removes the stored dark, so the next round starts from an empty store.
        prefs.remove(ThemeController::kPreferenceKey);
    }
}

}  // namespace
}  // namespace tavrino
