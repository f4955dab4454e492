#pragma once
// The user's choice of theme (system, light, dark) and text size, kept in the preferences and
// told to the window host. Observable: changed() fires before anything is written, so the window
// follows at once even if a write fails.
#include <QObject>

#include <QCoroTask>

#include <functional>
#include <string_view>

#include "theme/mac_palette.h"

namespace tavrino {

class PreferenceStore;
class WindowHost;

enum class AppThemePreference { system, light, dark };
enum class AppFontScale { small, medium, large, xLarge };

class ThemeController : public QObject {
    Q_OBJECT
public:
    static constexpr std::string_view kPreferenceKey = "app_theme_preference";
    static constexpr std::string_view kFontScaleKey = "app_font_scale";

    // systemBrightness answers what the operating system shows (light when it cannot tell).
    ThemeController(PreferenceStore& prefs, WindowHost* host,
                    AppThemePreference preference = AppThemePreference::system,
                    AppFontScale fontScale = AppFontScale::medium,
                    std::function<Brightness()> systemBrightness = {}, QObject* parent = nullptr);

    QCoro::Task<void> load();
    QCoro::Task<void> setPreference(AppThemePreference preference);
    QCoro::Task<void> setFontScale(AppFontScale scale);
    // Given what the window shows now: dark becomes light, anything else dark.
    QCoro::Task<void> toggleLightDark(Brightness current);

    AppThemePreference preference() const { return preference_; }
    AppFontScale fontScale() const { return fontScale_; }
    bool loaded() const { return loaded_; }
    // The brightness in force: the preference, or the system's for `system`.
    Brightness brightness() const;
    double textScaleFactor() const { return scaleFactor(fontScale_); }

    static double scaleFactor(AppFontScale s);
    static const char* name(AppThemePreference p);
    static const char* name(AppFontScale s);
    static Brightness detectSystemBrightness();

signals:
    void changed();

private:
    QCoro::Task<void> syncNativeChrome();

    PreferenceStore& prefs_;
    WindowHost* host_;
    AppThemePreference preference_;
    AppFontScale fontScale_;
    std::function<Brightness()> systemBrightness_;
    bool loaded_ = false;
};

}  // namespace tavrino
