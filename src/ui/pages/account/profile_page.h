#pragma once
// The personal centre: who is signed in, binding or rebinding the phone, binding the e-mail,
// changing the password and signing out. Signing out only changes the account; the books on
// this machine stay where they are.
//
// ProfilePageModel holds the inputs, the open forms and one busy flag per action, so that
// different actions may overlap; ProfilePage draws it. Every outcome is told in a top toast, and
// an answer that arrives after the page was closed is dropped.
#include <QObject>
#include <QWidget>

#include <QCoroTask>

#include <array>
#include <memory>
#include <optional>

#include "auth/user_info.h"

class QLabel;
class QScrollArea;

namespace tavrino {

class ApiClient;
class AuthApi;
class AuthController;
class MacButton;
class MacTextField;
class StatusChip;
class UserProfileApi;

struct ProfileDeps {
    ApiClient& api;
    AuthController& auth;
};

// What a contact row shows: the number or address ("未绑定" when empty) and whether it counts
// as bound (the service's flag, or a value present).
struct ProfileContactRow {
    QString value;
    bool bound = false;
    bool operator==(const ProfileContactRow&) const = default;
};

class ProfilePageModel : public QObject {
    Q_OBJECT
public:
    enum class Input { phone, smsCode, oldSmsCode, email, emailCode, oldPassword, newPassword, confirmPassword };
    static constexpr int kInputCount = 8;

    explicit ProfilePageModel(ProfileDeps deps, QObject* parent = nullptr);
    ~ProfilePageModel() override;

    const QString& input(Input which) const { return inputs_[static_cast<int>(which)]; }
    // The user typing: no notification.
    void setInput(Input which, const QString& text);

    bool bindingPhone() const { return bindingPhone_; }
    bool bindingEmail() const { return bindingEmail_; }
    bool sendingSms() const { return sendingSms_; }
    bool sendingEmailCode() const { return sendingEmailCode_; }
    bool changingPassword() const { return changingPassword_; }
    bool phoneFormOpen() const { return phoneFormOpen_; }
    bool emailFormOpen() const { return emailFormOpen_; }
    bool passwordFormOpen() const { return passwordFormOpen_; }
    // A rebind needs the code sent to the old number: asked for when the service marks the phone
    // as bound.
    bool asksOldPhoneCode() const;

    const std::optional<UserInfo>& user() const;
    static QString nicknameText(const std::optional<UserInfo>& user);
    static ProfileContactRow phoneRow(const std::optional<UserInfo>& user);
    static ProfileContactRow emailRow(const std::optional<UserInfo>& user);

    // The contact forms keep their inputs when closed; closing the password form empties it.
    void togglePhoneForm();
    void toggleEmailForm();
    void togglePasswordForm();

    // Refetches the user (the page runs it once after its first frame).
    QCoro::Task<void> reload();
    QCoro::Task<void> sendSms();
    QCoro::Task<void> bindPhone();
    QCoro::Task<void> sendEmailCode();
    QCoro::Task<void> bindEmail();
    QCoro::Task<void> resetPassword();
    void logout();

    int reloadsEnded() const { return reloadsEnded_; }

signals:
    // Flags, forms or the user changed.
    void changed();
    // The model emptied some inputs.
    void inputsChanged();
    void toast(const QString& message);

private:
    QCoro::Task<void> sendCode(bool sms);
    void clearInputs(std::initializer_list<Input> which);

    ProfileDeps d_;
    std::unique_ptr<AuthApi> authApi_;
    std::unique_ptr<UserProfileApi> profileApi_;
    std::array<QString, kInputCount> inputs_;
    bool bindingPhone_ = false;
    bool bindingEmail_ = false;
    bool sendingSms_ = false;
    bool sendingEmailCode_ = false;
    bool changingPassword_ = false;
    bool phoneFormOpen_ = false;
    bool emailFormOpen_ = false;
    bool passwordFormOpen_ = false;
    int reloadsEnded_ = 0;
};

class ProfilePage : public QWidget {
    Q_OBJECT
public:
    explicit ProfilePage(ProfileDeps deps, QWidget* parent = nullptr);

    ProfilePageModel* model() const { return model_; }

    QLabel* nicknameLabel() const { return nickname_; }
    QLabel* phoneValueLabel() const { return phoneValue_; }
    StatusChip* phoneTag() const { return phoneTag_; }
    MacButton* phoneToggle() const { return phoneToggle_; }
    QWidget* phoneForm() const { return phoneForm_; }
    MacTextField* field(ProfilePageModel::Input which) const { return fields_[static_cast<int>(which)]; }
    MacButton* sendSmsButton() const { return sendSms_; }
    MacButton* bindPhoneButton() const { return bindPhone_; }
    QLabel* emailValueLabel() const { return emailValue_; }
    StatusChip* emailTag() const { return emailTag_; }
    MacButton* emailToggle() const { return emailToggle_; }
    QWidget* emailForm() const { return emailForm_; }
    MacButton* sendEmailButton() const { return sendEmail_; }
    MacButton* bindEmailButton() const { return bindEmail_; }
    MacButton* passwordToggle() const { return passwordToggle_; }
    QWidget* passwordForm() const { return passwordForm_; }
    MacButton* changePasswordButton() const { return changePassword_; }
    MacButton* logoutButton() const { return logout_; }

protected:

private:
    void refresh();
    void pullInputs();
    MacTextField* addField(ProfilePageModel::Input which, const QString& label, const QString& hint, bool obscure,
                           QWidget* parent);
    QWidget* bindRow(const QString& label, QLabel*& value, StatusChip*& tag, MacButton*& toggle);

    ProfilePageModel* model_;
    QScrollArea* scroll_ = nullptr;
    std::array<MacTextField*, ProfilePageModel::kInputCount> fields_{};
    QLabel* nickname_ = nullptr;
    QLabel* phoneValue_ = nullptr;
    StatusChip* phoneTag_ = nullptr;
    MacButton* phoneToggle_ = nullptr;
    QWidget* phoneForm_ = nullptr;
    MacButton* sendSms_ = nullptr;
    MacButton* bindPhone_ = nullptr;
    QLabel* emailValue_ = nullptr;
    StatusChip* emailTag_ = nullptr;
    MacButton* emailToggle_ = nullptr;
    QWidget* emailForm_ = nullptr;
    MacButton* sendEmail_ = nullptr;
    MacButton* bindEmail_ = nullptr;
    MacButton* passwordToggle_ = nullptr;
    QWidget* passwordForm_ = nullptr;
    MacButton* changePassword_ = nullptr;
    MacButton* logout_ = nullptr;
};

}  // namespace tavrino
