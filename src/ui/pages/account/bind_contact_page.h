#pragma once
// The screen the start-up gate shows while the signed-in account lacks a bound phone number or a
// bound e-mail address. Both are mandatory and the step cannot be skipped: the user binds each
// missing contact with a verification code, or logs out. The page never navigates: a successful
// binding refreshes the account, and the gate, watching the same controller, shows the shell once
// both contacts are bound (or the login page after a sign-out).
//
// BindRequiredModel holds the busy flags, the two code countdowns and the actions; the page draws
// it and keeps the four inputs.
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <QCoroTask>

#include <array>
#include <chrono>
#include <memory>

class QLabel;

namespace tavrino {

class ApiClient;
class AuthApi;
class AuthController;
class MacButton;
class MacTextField;
class UserProfileApi;
class WindowHost;

enum class BindContact { phone, email };

struct BindRequiredDeps {
    ApiClient& api;
    AuthController& auth;
    WindowHost* windowHost = nullptr;  // none: the top strip does not zoom
};

class BindRequiredModel : public QObject {
    Q_OBJECT
public:
    static constexpr int kCodeCooldownSeconds = 60;
    static constexpr std::chrono::milliseconds kDefaultTick{1000};

    // Makes its own account facades over api.
    BindRequiredModel(ApiClient& api, AuthController& auth, QObject* parent = nullptr);
    ~BindRequiredModel() override;

    AuthController& auth() const { return auth_; }
    bool offline() const;
    // From the account: the service's flag or a non-blank address.
    bool bound(BindContact c) const;
    // The account's phone number or e-mail address (may be empty).
    QString address(BindContact c) const;

    bool sendingCode(BindContact c) const { return state(c).sending; }
    bool binding(BindContact c) const { return state(c).binding; }
    // Seconds until another code may be requested; 0: now.
    int countdown(BindContact c) const { return state(c).countdown; }
    bool canSendCode(BindContact c) const;
    bool canBind(BindContact c) const;

    // Asks the service to send a code to the trimmed address; on success the countdown starts.
    QCoro::Task<void> sendCode(BindContact c, QString address);
    // Binds the contact with the code as typed (the service trims and judges both), then
    // refetches the account, which lets the gate move on once both contacts are bound.
    QCoro::Task<void> bind(BindContact c, QString address, QString code);
    void logout();

    // One countdown step; tests shorten it.
    void setTickInterval(std::chrono::milliseconds interval);

    static QString feature(BindContact c, bool sending);

signals:
    void changed();
    void toast(const QString& message);
    // A binding succeeded: the page empties that contact's code input.
    void codeConsumed(BindContact c);

private:
    struct ContactState {
        bool sending = false;
        bool binding = false;
        int countdown = 0;
        QTimer tick;
    };
    ContactState& state(BindContact c) { return states_[static_cast<size_t>(c)]; }
    const ContactState& state(BindContact c) const { return states_[static_cast<size_t>(c)]; }
    void onTick(BindContact c);

    AuthController& auth_;
    std::unique_ptr<AuthApi> authApi_;
    std::unique_ptr<UserProfileApi> profileApi_;
    std::array<ContactState, 2> states_;
};

// The bound state of one contact: an icon, then the label followed by "已绑定" or "未绑定（必填）".
class BindStatusChip : public QWidget {
    Q_OBJECT
public:
    static constexpr unsigned int kBoundGreen = 0xFF34C759;

    BindStatusChip(const QString& label, QWidget* parent = nullptr);
    void setBound(bool bound);
    bool bound() const { return bound_; }
    QString text() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont textFont() const;

    QString label_;
    bool bound_ = false;
};

class BindRequiredPage : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kTitle = "完善账号信息";
    static constexpr const char* kRule = "须同时绑定手机号与邮箱后才能使用软件，此步骤无法跳过。";
    static constexpr const char* kOfflineLine = "当前离线，请联网后再完成绑定。";

    explicit BindRequiredPage(BindRequiredDeps deps, QWidget* parent = nullptr);

    BindRequiredModel* model() const { return model_; }

    // One contact's part of the form.
    struct Part {
        BindStatusChip* chip = nullptr;
        QLabel* boundLine = nullptr;  // "已绑定：" and the address
        QWidget* form = nullptr;      // the inputs and buttons, shown while not bound
        MacTextField* address = nullptr;
        MacTextField* code = nullptr;
        MacButton* sendCode = nullptr;
        MacButton* confirm = nullptr;
    };
    const Part& part(BindContact c) const { return parts_[static_cast<size_t>(c)]; }
    QLabel* offlineLabel() const { return offline_; }
    MacButton* logoutButton() const { return logout_; }
    QWidget* zoomStrip() const { return strip_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildPart(BindContact c, QWidget* card);
    void refresh();

    BindRequiredDeps d_;
    BindRequiredModel* model_;
    std::array<Part, 2> parts_;
    QWidget* strip_;
    QLabel* offline_;
    MacButton* logout_;
};

}  // namespace tavrino
