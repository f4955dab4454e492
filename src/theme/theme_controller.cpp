/*
 * Keeps the theme preference and font scale in memory, stores them as strings under two preference
 * keys, and tells the window host the theme mode. Each setter first updates its field and emits
 * changed(), then writes, so a failing write still leaves the new choice in force. load reads both
 * keys, turning absent or unknown strings into system and medium, then syncs the host. The
 * brightness in force comes from the preference, or from an injectable system probe when the
 * preference is system.
 */
#include "theme/theme_controller.h"

#include <QGuiApplication>
#include <QPalette>

#include "platform/preference_store.h"
#include "theme/window_host.h"

namespace tavrino {

ThemeController::ThemeController(PreferenceStore& prefs, WindowHost* host, AppThemePreference preference,
                                 AppFontScale fontScale, std::function<Brightness()> systemBrightness,
                                 QObject* parent)
    : QObject(parent),
      prefs_(prefs),
      host_(host),
      preference_(preference),
      fontScale_(fontScale),
      systemBrightness_(systemBrightness ? std::move(systemBrightness) : &ThemeController::detectSystemBrightness) {}

// Factors passed on for the text scale; the trailing return covers values outside the enum.
double ThemeController::scaleFactor(AppFontScale s) {
    switch (s) {
        case AppFontScale::small: return 0.9;
        case AppFontScale::medium: return 1.0;
        case AppFontScale::large: return 1.12;
        case AppFontScale::xLarge: return 1.25;
    }
    return 1.0;
}

// These spellings are both the stored values and the host's mode argument; load parses exactly the
// same strings back.
const char* ThemeController::name(AppThemePreference p) {
    switch (p) {
        case AppThemePreference::light: return "light";
        case AppThemePreference::dark: return "dark";
        case AppThemePreference::system: break;
    }
    return "system";
}

const char* ThemeController::name(AppFontScale s) {
    switch (s) {
        case AppFontScale::small: return "small";
        case AppFontScale::large: return "large";
        case AppFontScale::xLarge: return "xLarge";
        case AppFontScale::medium: break;
    }
    return "medium";
}

Brightness ThemeController::detectSystemBrightness() {
    // Qt 6.4 has no colour-scheme hint: judge by the platform's own window colour.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return Brightness::light;
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    // Lightness runs from 0 to 255; a window colour below the midpoint counts as dark.
    return window.lightness() < 128 ? Brightness::dark : Brightness::light;
}

Brightness ThemeController::brightness() const {
    switch (preference_) {
        case AppThemePreference::light: return Brightness::light;
        case AppThemePreference::dark: return Brightness::dark;
        case AppThemePreference::system: break;
    }
    // The probe is asked on every call, so a system change shows on the next read; nothing here
    // listens for it.
    return systemBrightness_();
}

QCoro::Task<void> ThemeController::load() {
    // A missing key reads as an empty string and falls to the defaults below.
    const auto pref = prefs_.getString(kPreferenceKey).value_or("");
    const auto scale = prefs_.getString(kFontScaleKey).value_or("");
    preference_ = pref == "light" ? AppThemePreference::light
                  : pref == "dark" ? AppThemePreference::dark
                                   : AppThemePreference::system;
    fontScale_ = scale == "small"    ? AppFontScale::small
                 : scale == "large"  ? AppFontScale::large
                 : scale == "xLarge" ? AppFontScale::xLarge
                                     : AppFontScale::medium;
    // loaded_ only ever turns true.
    loaded_ = true;
    emit changed();
    co_await syncNativeChrome();
}

QCoro::Task<void> ThemeController::setPreference(AppThemePreference preference) {
    // Same value: no signal, no write and no host call.
    if (preference == preference_) co_return;
    preference_ = preference;
    emit changed();
    // A failing write is swallowed and the host is still told.
    try {
        prefs_.setString(kPreferenceKey, name(preference));
    } catch (...) {
        // Not reported: the window already shows the choice.
    }
    co_await syncNativeChrome();
}

QCoro::Task<void> ThemeController::setFontScale(AppFontScale scale) {
    // Unlike setPreference, a font scale change never calls the host.
    if (scale == fontScale_) co_return;
    fontScale_ = scale;
    emit changed();
    try {
        prefs_.setString(kFontScaleKey, name(scale));
    } catch (...) {
    }
}

QCoro::Task<void> ThemeController::toggleLightDark(Brightness current) {
    // Derived from what is shown, not from the preference: with preference system on a dark screen
    // this picks light.
    co_await setPreference(current == Brightness::dark ? AppThemePreference::light : AppThemePreference::dark);
}

QCoro::Task<void> ThemeController::syncNativeChrome() {
    // A null host skips; any exception from invoke, whether thrown at once or on resumption, is
    // dropped.
    if (!host_) co_return;
    try {
        QVariantMap args;
        // Sends the preference, not the resolved brightness, so the host still receives system for
        // system.
        args.insert(QStringLiteral("mode"), QString::fromLatin1(name(preference_)));
        const QString method = QStringLiteral("setTheme");
        co_await host_->invoke(method, args);
    } catch (...) {
    }
}

}  // namespace tavrino
