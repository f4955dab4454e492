#pragma once
// The state of the login page: one card in three modes (sign-in, registration, password
// recovery), each with an e-mail and a phone tab. The model owns the six inputs, the remember
// flag, the code request and its countdown, runs the checks and the account actions, and says
// what the card shows; LoginPage only draws it.
//
// The page never navigates: a successful sign-in or registration leaves a user in
// AuthController, and the start-up gate, which watches it, replaces the page.
#include <QObject>
#include <QString>
#include <QTimer>

#include <QCoroTask>

#include <chrono>
#include <optional>
#include <string>

namespace tavrino {

class AuthApi;
class AuthController;
class PreferenceStore;

// `register` is a C++ keyword, hence the underscore.
enum class AuthMode { login, recover, register_ };

class LoginPageModel : public QObject {
    Q_OBJECT
public:
    static constexpr int kTabEmail = 0;
    static constexpr int kTabPhone = 1;
    static constexpr int kCountdownSeconds = 60;

    // tick: the countdown step (one second in the product; tests shorten it).
    LoginPageModel(AuthController& auth, AuthApi& authApi, PreferenceStore& prefs,
                   std::chrono::milliseconds tick = std::chrono::seconds(1), QObject* parent = nullptr);

    AuthMode mode() const { return mode_; }
    int tab() const { return tab_; }
    bool phoneTab() const { return tab_ == kTabPhone; }
    bool remember() const { return remember_; }
    bool sending() const { return sending_; }
    int countdown() const { return countdown_; }
    bool countdownRunning() const { return timer_.isActive(); }

    // The six inputs. Setting one does not notify: the field that typed it shows it already.
    const QString& email() const { return email_; }
    const QString& phone() const { return phone_; }
    const QString& password() const { return password_; }
    const QString& confirmPassword() const { return confirm_; }
    const QString& emailCode() const { return emailCode_; }
    const QString& smsCode() const { return smsCode_; }
    void setEmail(const QString& v) { email_ = v; }
    void setPhone(const QString& v) { phone_ = v; }
    void setPassword(const QString& v) { password_ = v; }
    void setConfirmPassword(const QString& v) { confirm_ = v; }
    void setEmailCode(const QString& v) { emailCode_ = v; }
    void setSmsCode(const QString& v) { smsCode_ = v; }
    void setRemember(bool on);

    // Which fields the current mode and tab ask for.
    bool needCode() const;
    bool needPassword() const;
    bool needConfirmPassword() const;
    bool showsRemember() const { return mode_ != AuthMode::recover; }

    // What the card says in the current mode and tab.
    QString subtitle() const;
    QString tabLabel(int tab) const;
    QString codeCaption() const;
    QString passwordLabel() const;
    QString confirmLabel() const;
    QString rememberLabel() const;
    QString submitLabel() const;
    QString note() const;
    QString codeButtonLabel() const;
    bool codeButtonEnabled() const { return countdown_ == 0 && !sending_; }

    void switchTab(int tab);
    void enterMode(AuthMode mode, std::optional<int> tab = std::nullopt);
    // Empties the passwords and both codes and stops the countdown; the e-mail and the phone stay.
    void clearSensitive();
    // Asks the service for a code to the current tab's phone or e-mail.
    QCoro::Task<void> sendCode();
    // One countdown step (the timer's).
    void tick();
    // Checks the inputs of the current mode and tab and runs its account action.
    QCoro::Task<void> submit();

signals:
    void changed();
    void toast(const QString& text);

private:
    void loadRemembered();
    QCoro::Task<void> submitLogin();
    QCoro::Task<void> submitRegister();
    QCoro::Task<void> submitRecover();
    QCoro::Task<void> signInByPhone();
    void fail(const std::exception_ptr& error);

    AuthController& auth_;
    AuthApi& authApi_;
    PreferenceStore& prefs_;
    AuthMode mode_ = AuthMode::login;
    int tab_ = kTabEmail;
    QString email_, phone_, password_, confirm_, emailCode_, smsCode_;
    bool remember_ = false;
    QString keyNotice_;  // the secrets' key was unusable and set aside: remembered passwords are gone
    bool sending_ = false;
    int countdown_ = 0;
    QTimer timer_;
};

}  // namespace tavrino
