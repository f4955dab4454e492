#pragma once
// The declaration page's dialogs: the run progress that cannot be closed, the legal-person and
// partner form, and the tax-office SMS number binding with its count-down and status poll.
#include <QDialog>
#include <QPointer>
#include <QTimer>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

#include "api/declare_task.h"
#include "ui/pages/tax/declare_page_model.h"
#include "widgets/form_dialog.h"

class QLabel;
class QStackedWidget;

namespace tavrino {

class ChipButton;
class DeclareApi;
class MacButton;
class MacTextField;

// A spinner and "<label> 执行中…"; neither Escape nor the window's close button ends it.
class DeclareProgressDialog : public QDialog {
    Q_OBJECT
public:
    DeclareProgressDialog(const QString& text, QWidget* parent);
    QString text() const;
    // Closes it for good (the page's call when the run ends).
    void finish();

protected:
    void reject() override {}
    void closeEvent(QCloseEvent* event) override;

private:
    QLabel* text_;
    bool finishing_ = false;
};

// "添加法人" / "添加法人/股东" / "编辑股东": the chips "法人" and "股东" for a partnership (not
// when editing), four fields whose labels follow the role, "取消" and "保存到本地". Closes only
// when the values pass checkPersonForm for the role chosen, and the page's whole check when it
// gives one (the partner list the save would make).
class PersonDialog : public FormDialog {
    Q_OBJECT
public:
    using PersonCheck = std::function<std::optional<PersonFormRefusal>(const QString& role, const LegalPersonFields&)>;

    PersonDialog(bool partnership, QString initialRole, std::optional<DeclarePartnerItem> editing,
                 LegalPersonFields legalDefaults, QWidget* parent);

    // Replaces the form's own check with `check` of the role and the values as saved.
    void setPersonCheck(PersonCheck check);

    QString role() const { return role_; }
    LegalPersonFields fields() const;
    void setRole(const QString& role);
    // The refusal shown under `field`, empty when none shows.
    QString refusalOf(PersonFormField field) const;

    ChipButton* legalChip() const { return legalChip_; }
    ChipButton* partnerChip() const { return partnerChip_; }
    MacTextField* nameField() const { return name_; }
    MacTextField* idField() const { return id_; }
    MacTextField* phoneField() const { return phone_; }
    MacTextField* dateField() const { return date_; }
    MacButton* saveButton() const { return save_; }
    MacButton* cancelButton() const { return cancel_; }

private:
    void fill(const LegalPersonFields& f);
    void relabel();

    QString role_;
    LegalPersonFields legalDefaults_;
    ChipButton* legalChip_ = nullptr;
    ChipButton* partnerChip_ = nullptr;
    MacTextField* name_;
    MacTextField* id_;
    MacTextField* phone_;
    MacTextField* date_;
    MacButton* cancel_;
    MacButton* save_;
};

// "绑定办税小号": fetches the company's number (allocating one when it holds none), sends the
// tax bureau's message at most once per cool-down and polls the number's state. Every status it
// receives goes to onStatus. Closing stops both timers.
class XphoneBindDialog : public QDialog {
    Q_OBJECT
public:
    XphoneBindDialog(std::string taxId, DeclareApi& api, std::optional<DeclareXphoneStatus> initial,
                     std::function<void(const DeclareXphoneStatus&)> onStatus, std::chrono::milliseconds tick,
                     std::chrono::milliseconds poll, QWidget* parent);

    bool loading() const { return loading_; }
    bool sending() const { return sending_; }
    const std::optional<QString>& errorText() const { return error_; }
    const DeclareXphoneStatus& status() const { return status_; }
    int remaining() const { return remaining_; }
    bool polling() const { return poll_.isActive(); }
    // Ticks of the status poll so far, also those without a number to ask about.
    int pollTicks() const { return pollTicks_; }
    bool countingDown() const { return cooldown_.isActive(); }
    MacButton* actionButton() const { return action_; }
    MacButton* closeButton() const { return close_; }
    QString numberText() const;
    QString smsText() const;

    QCoro::Task<void> bootstrap();
    QCoro::Task<void> send();

protected:
    void done(int result) override;

private:
    void armCooldown();
    void startPoll();
    QCoro::Task<void> pollOnce();
    void refresh();

    std::string taxId_;
    DeclareApi& api_;
    std::function<void(const DeclareXphoneStatus&)> onStatus_;
    bool loading_ = true;
    bool sending_ = false;
    bool closed_ = false;
    std::optional<QString> error_;
    DeclareXphoneStatus status_;
    int remaining_ = 0;
    QTimer cooldown_;
    QTimer poll_;
    int pollTicks_ = 0;

    QStackedWidget* stack_;
    QLabel* error_label_;
    QLabel* number_;
    QLabel* sms_;
    MacButton* close_;
    MacButton* action_;
};

}  // namespace tavrino
