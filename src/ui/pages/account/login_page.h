/*
 * Declares the dependency bundle a LoginPage is built from and the page widget itself. LoginDeps
 * holds references to the configuration, the auth controller, the auth API and the preference
 * store. These must outlive the page, because the page keeps its own copy of the bundle and reads
 * them through it. The page's accessors hand out its child widgets so tests can drive the form the
 * way a person would.
 */
#pragma once
// The screen shown while nobody is signed in: one card for signing in, registering and
// recovering a password, by e-mail or by phone, beside the customer-service card. LoginPageModel
// holds the state; this page draws it and forwards what the user does.
#include <QFrame>
#include <QWidget>

#include <array>
#include <chrono>

#include "ui/pages/account/login_page_model.h"
#include "widgets/chip_button.h"

class QAbstractButton;
class QCheckBox;
class QLabel;
class QScrollArea;

namespace tavrino {

struct AppConfig;
struct AppServices;
class KefuQrCard;
class MacButton;
class MacTextField;
class WindowHost;

struct LoginDeps {
    const AppConfig& config;
    AuthController& auth;
    AuthApi& authApi;
    PreferenceStore& prefs;
    // May stay null; the zoom strip passes it to WindowChrome::toggleZoom as it is.
    WindowHost* windowHost = nullptr;
    // Forwarded to LoginPageModel as the interval of its countdown timer.
    std::chrono::milliseconds countdownTick = std::chrono::seconds(1);

    static LoginDeps from(AppServices& s);
};

class LoginPage : public QWidget {
    Q_OBJECT
public:
    // The card's width cap; updateCardSize also falls back to it when the page has no usable width
    // yet.
    static constexpr int kCardMaxWidth = 440;
    static constexpr int kStripHeight = 36;

    explicit LoginPage(LoginDeps deps, QWidget* parent = nullptr);

    LoginPageModel* model() const { return model_; }

    // The parts a person works with, for tests.
    QFrame* card() const { return card_; }
    QWidget* zoomStrip() const { return strip_; }
    KefuQrCard* kefuCard() const { return kefu_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* subtitleLabel() const { return subtitle_; }
    // Any tab value other than kTabPhone maps to the e-mail chip.
    ChipButton* tabChip(int tab) const { return chips_[tab == LoginPageModel::kTabPhone ? 1 : 0]; }
    MacTextField* emailField() const { return email_; }
    MacTextField* phoneField() const { return phone_; }
    QLabel* codeCaption() const { return codeCaption_; }
    MacTextField* emailCodeField() const { return emailCode_; }
    MacTextField* smsCodeField() const { return smsCode_; }
    MacButton* codeButton() const { return codeButton_; }
    MacTextField* passwordField() const { return password_; }
    MacTextField* confirmField() const { return confirm_; }
    QWidget* rememberRow() const { return rememberRow_; }
    QCheckBox* rememberBox() const { return rememberBox_; }
    QLabel* rememberLabel() const { return rememberLabel_; }
    MacButton* submitButton() const { return submit_; }
    // The footer links now shown, left to right.
    QList<QAbstractButton*> footerLinks() const;
    QLabel* noteLabel() const { return note_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void render();
    void syncTexts();
    void placeOverlays();
    void updateCardSize();

    // Held by value, but its members are references and a pointer, so the copy still refers to the
    // caller's services.
    LoginDeps d_;
    LoginPageModel* model_;
    QWidget* strip_;
    QScrollArea* scroll_ = nullptr;
    QFrame* card_;
    QFrame* kefuFrame_;
    KefuQrCard* kefu_;
    QLabel* title_;
    QLabel* subtitle_;
    // Index 0 is the e-mail chip and index 1 the phone chip, filled by the constructor's loop.
    std::array<ChipButton*, 2> chips_{};
    MacTextField* email_;
    MacTextField* phone_;
    QWidget* codeSection_;
    QLabel* codeCaption_;
    MacTextField* emailCode_;
    MacTextField* smsCode_;
    MacButton* codeButton_;
    MacTextField* password_;
    MacTextField* confirm_;
    QWidget* rememberRow_;
    QCheckBox* rememberBox_;
    QLabel* rememberLabel_;
    MacButton* submit_;
    QWidget* loginFooter_;
    QWidget* backFooter_;
    // The three sign-in footer links in display order: e-mail registration, phone registration,
    // password recovery.
    QList<QAbstractButton*> loginLinks_;
    QAbstractButton* backLink_;
    QLabel* note_;
};

}  // namespace tavrino
