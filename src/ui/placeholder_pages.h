#pragma once
// The pages the start-up gate shows until the account and shell pages of their own arrive: a
// sign-in form (e-mail and password, or phone and SMS code); a user lacking a contact gets the
// binding page (BindRequiredPage), the signed-in user the shell (WorkspacePage).
#include <QWidget>

#include "ui/app_services.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace tavrino {

class SimpleLoginPage : public QWidget {
    Q_OBJECT
public:
    explicit SimpleLoginPage(AppServices& services, QWidget* parent = nullptr);

    QLineEdit* accountField() const { return account_; }
    QLineEdit* secretField() const { return secret_; }
    QPushButton* submitButton() const { return submit_; }
    QLabel* errorLabel() const { return error_; }
    void submit();

private:
    void setSmsMode(bool sms);
    void sendCode();

    AppServices& s_;
    QLineEdit* account_;
    QLineEdit* secret_;
    QPushButton* submit_;
    QPushButton* sendCode_;
    QPushButton* modeSwitch_;
    QLabel* secretCaption_;
    QLabel* error_;
    bool smsMode_ = false;
    bool busy_ = false;
};


// The gate's pages until the real ones replace them.
GatePages placeholderGatePages();

}  // namespace tavrino
