/*
 * Builds the declaration page's three dialogs. The progress dialog pairs a spinner with a text and
 * refuses every close until finish() raises its flag. The person form takes its role (legal person
 * or partner) from the chips, fills four refusal-wrapped fields, and runs a check over the role
 * and the trimmed values before it may close. The SMS-number dialog shows the caller's last
 * status, then bootstrap() fetches the number, allocating one when none is bound, and starts a
 * one-second-style count-down timer and a status poll. Each reply replaces status_ and is handed
 * to onStatus. done() marks the dialog closed and stops both timers, and every continuation checks
 * both the QPointer and closed_ before touching state.
 */
#include "ui/pages/tax/declare_dialogs.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "api/api_exception.h"
#include "api/declare_api.h"
#include "ui/pages/page_kit.h"
#include "widgets/chip_button.h"
#include "widgets/dialog_fit.h"
#include "widgets/loading_indicator.h"
#include "widgets/mac_button.h"
#include "widgets/mac_text_field.h"
#include "widgets/top_toast.h"
#include "widgets/text_convert.h"

namespace tavrino {
namespace {

// Role keys kept in role_ and compared with the caller's initialRole; any other string reads as
// partner wherever role_ == kPartner is tested, and as legal in relabel's chip choice.
const QString kLegal = QStringLiteral("legal");
const QString kPartner = QStringLiteral("partner");

}  // namespace

// ---- DeclareProgressDialog ----

DeclareProgressDialog::DeclareProgressDialog(const QString& text, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("申报"));
    // Without the close button the window can only be ended through finish(), together with the
    // empty reject() override and closeEvent below.
    setWindowFlag(Qt::WindowCloseButtonHint, false);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(24, 20, 28, 20);
    layout->setSpacing(14);
    layout->addWidget(new LoadingIndicator(this, 22));
    text_ = page_kit::textLabel(text, 14, QFont::Normal, {}, this);
    layout->addWidget(text_);
}

QString DeclareProgressDialog::text() const { return text_->text(); }

void DeclareProgressDialog::finish() {
    // The flag must be set before done(): done() can close the window, and closeEvent lets the
    // close through only while finishing_ is true. done() is called directly because reject() is
    // overridden to do nothing, which keeps Escape from ending the run.
    finishing_ = true;
    QDialog::done(QDialog::Accepted);
}

void DeclareProgressDialog::closeEvent(QCloseEvent* event) {
    // Any close that is not started by finish(), such as the title bar or a platform shortcut, is
    // ignored, so the dialog stays up until the page ends the run.
    if (finishing_) QDialog::closeEvent(event);
    else event->ignore();
}

// ---- PersonDialog ----

PersonDialog::PersonDialog(bool partnership, QString initialRole, std::optional<DeclarePartnerItem> editing,
                           LegalPersonFields legalDefaults, QWidget* parent)
    : FormDialog(parent), legalDefaults_(std::move(legalDefaults)) {
    // Editing always means a partner. A new entry in a partnership takes "legal" only when
    // initialRole is exactly "legal" and partner otherwise, so an empty initialRole gives partner.
    // A company that is not a partnership always gets legal.
    const bool edit = editing.has_value();
    if (edit) role_ = kPartner;
    else if (partnership) role_ = initialRole == kLegal ? kLegal : kPartner;
    else role_ = kLegal;
    setWindowTitle(edit ? QStringLiteral("编辑股东") : partnership ? QStringLiteral("添加法人/股东") : QStringLiteral("添加法人"));
    setFixedWidth(420);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 18, 0, 16);
    outer->setSpacing(12);
    // The title stays above the form: a refusal that makes the form scroll moves only the fields.
    auto* title = page_kit::dialogTitle(windowTitle(), this);
    title->setContentsMargins(20, 0, 20, 0);
    outer->addWidget(title);
    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(20, 0, 20, 6);
    layout->setSpacing(12);
    auto* note = page_kit::textLabel(QStringLiteral("信息保存在本机，下次打开自动带出；申报时再同步服务端。"), 12,
                                     QFont::Normal, QStringLiteral("secondary"), body);
    note->setWordWrap(true);
    layout->addWidget(note);
    // Only a new entry in a partnership can switch roles. When editing, or for a single legal
    // person, the chips are never made and stay null.
    if (partnership && !edit) {
        auto* chips = new QHBoxLayout;
        chips->setSpacing(8);
        legalChip_ = new ChipButton(QStringLiteral("法人"), ChipLook::outlined, body);
        partnerChip_ = new ChipButton(QStringLiteral("股东"), ChipLook::outlined, body);
        connect(legalChip_, &QAbstractButton::clicked, this, [this] { setRole(kLegal); });
        connect(partnerChip_, &QAbstractButton::clicked, this, [this] { setRole(kPartner); });
        chips->addWidget(legalChip_);
        chips->addWidget(partnerChip_);
        chips->addStretch();
        layout->addLayout(chips);
    }
    name_ = new MacTextField(QString(), QString(), false, body);
    id_ = new MacTextField(QStringLiteral("证件号码"), QStringLiteral("居民身份证"), false, body);
    phone_ = new MacTextField(QStringLiteral("联系电话"), QString(), false, body);
    date_ = new MacTextField(QString(), QStringLiteral("YYYY-MM-DD"), false, body);
    const std::pair<MacTextField*, PersonFormField> checked[] = {
        {name_, PersonFormField::name}, {id_, PersonFormField::idNo}, {phone_, PersonFormField::mobile},
        {date_, PersonFormField::hireDate}};
    // Each field is wrapped by refusals() under its PersonFormField value, which is the key
    // refusalOf() later reads, so a refusal shows under the field it names.
    for (const auto& [f, which] : checked) layout->addWidget(refusals().add(static_cast<size_t>(which), f, body));
    // The whole form where the screen allows, at every text size; beyond that it scrolls, on the
    // dialog's own surface in either theme (nothing behind the dialog shows through where the form
    // moves), and a refusal scrolls into view.
    auto* scroll = new DialogBody(body, this);
    page_kit::setStyleProperty(scroll, "macRole", QStringLiteral("surface"));
    outer->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(20, 0, 20, 0);
    buttons->addStretch();
    cancel_ = new MacButton(QStringLiteral("取消"), MacButtonStyle::secondary, this);
    cancel_->setButtonHeight(36);
    cancel_->setOnPressed([this] { reject(); });
    save_ = new MacButton(QStringLiteral("保存到本地"), MacButtonStyle::primary, this);
    save_->setButtonHeight(36);
    save_->setOnPressed([this] { accept(); });
    buttons->addWidget(cancel_);
    buttons->addWidget(save_);
    outer->addLayout(buttons);
    // Sizes the dialog to its texts after every widget exists, so the labels and buttons are
    // measured at the current text size.
    fitToText(this);

    // An edited partner is shown as stored. A new legal person starts from the page's saved
    // defaults, and a new partner starts blank. relabel then sets the labels and chip selection
    // for role_.
    if (edit) fill({qs(editing->name), qs(editing->sfz), qs(editing->phone), qs(editing->join_date)});
    else if (role_ == kLegal) fill(legalDefaults_);
    relabel();
    // The default check picks the dialog's partner or legal rule set by the role at check time.
    // The page replaces it through setPersonCheck when it has a whole-list check.
    setPersonCheck([](const QString& role, const LegalPersonFields& f) {
        return checkPersonForm(f, role == kPartner ? PersonFormKind::dialogPartner : PersonFormKind::dialogLegal);
    });
}

void PersonDialog::setPersonCheck(PersonCheck check) {
    // The check reads role_ and fields() when it runs, not when it is set, so a chip switch after
    // setPersonCheck is honoured and the values checked are exactly those fields() returns.
    setCheck([this, check = std::move(check)] { return check(role_, fields()); });
}

void PersonDialog::fill(const LegalPersonFields& f) {
    name_->setText(f.name);
    id_->setText(f.idNo);
    phone_->setText(f.mobile);
    date_->setText(f.hireDate);
}

void PersonDialog::setRole(const QString& role) {
    role_ = role;
    // Switching roles drops shown refusals and replaces the values: legal gets the saved defaults
    // and partner gets empty fields. Anything typed for the other role is discarded.
    refusals().hideAll();
    fill(role == kLegal ? legalDefaults_ : LegalPersonFields{});
    relabel();
}

void PersonDialog::relabel() {
    const bool partner = role_ == kPartner;
    name_->setLabel(partner ? QStringLiteral("股东姓名") : QStringLiteral("法人姓名"));
    date_->setLabel(partner ? QStringLiteral("入伙/任职日期") : QStringLiteral("任职受雇日期"));
    // The chips exist only for a new entry in a partnership; elsewhere these pointers are null and
    // only the labels change.
    if (legalChip_) legalChip_->setSelected(!partner);
    if (partnerChip_) partnerChip_->setSelected(partner);
}

QString PersonDialog::refusalOf(PersonFormField field) const { return refusals().shown(static_cast<size_t>(field)); }

LegalPersonFields PersonDialog::fields() const {
    // Values are trimmed, and the ID number is upper-cased, so a typed trailing "x" is checked and
    // saved as "X".
    return {name_->text().trimmed(), id_->text().trimmed().toUpper(), phone_->text().trimmed(), date_->text().trimmed()};
}

// ---- XphoneBindDialog ----

XphoneBindDialog::XphoneBindDialog(std::string taxId, DeclareApi& api, std::optional<DeclareXphoneStatus> initial,
                                   std::function<void(const DeclareXphoneStatus&)> onStatus,
                                   std::chrono::milliseconds tick, std::chrono::milliseconds poll, QWidget* parent)
    : QDialog(parent), taxId_(std::move(taxId)), api_(api), onStatus_(std::move(onStatus)) {
    setWindowTitle(QStringLiteral("绑定办税小号"));
    setFixedWidth(420);
    // The count-down and poll intervals come from the caller, so both timers run at whatever pace
    // the page's dependencies give.
    cooldown_.setInterval(tick);
    poll_.setInterval(poll);
    // Each tick lowers remaining_ by one until it reaches 1, then stops and sets 0. Starting from
    // 3, the ticks give 2, then 1, then 0 with the timer stopped. A tick after closing only stops
    // the timer. Every tick repaints the button label.
    connect(&cooldown_, &QTimer::timeout, this, [this] {
        if (closed_) {
            cooldown_.stop();
        } else if (remaining_ > 1) {
            --remaining_;
        } else {
            cooldown_.stop();
            remaining_ = 0;
        }
        refresh();
    });
    connect(&poll_, &QTimer::timeout, this, [this] {
        // Ticks are not serialised: each reply that arrives replaces the status.
        ++pollTicks_;
        // Ticks are counted even without a number, but a status request goes out only once a
        // number is known and the dialog is still open.
        if (!closed_ && !status_.xphone.empty()) pollOnce();
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 20, 22, 18);
    layout->setSpacing(12);
    layout->addWidget(page_kit::dialogTitle(windowTitle(), this));
    stack_ = new QStackedWidget(this);
    // The theme paints stacks in the window colour; this one sits on the dialog's surface.
    stack_->setObjectName(QStringLiteral("xphoneStack"));
    // Marks the stack transparent so the theme does not paint it in the window colour.
    stack_->setProperty("macRole", QStringLiteral("transparent"));
    auto* spinnerBox = new QWidget(stack_);
    auto* spinnerLayout = new QVBoxLayout(spinnerBox);
    spinnerLayout->addWidget(new LoadingIndicator(spinnerBox, 28), 0, Qt::AlignCenter);
    error_label_ = page_kit::errorLine(stack_);
    error_label_->setWordWrap(true);
    auto* content = new QWidget(stack_);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(page_kit::textLabel(QStringLiteral("办税小号"), 12, QFont::Normal, QStringLiteral("secondary"), content));
    number_ = page_kit::textLabel(QStringLiteral("—"), 22, QFont::DemiBold, {}, content);
    number_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(number_);
    column->addWidget(page_kit::textLabel(QStringLiteral("短信结果"), 12, QFont::Normal, QStringLiteral("secondary"), content));
    auto* smsBox = new QFrame(content);
    smsBox->setProperty("card", true);
    smsBox->setMinimumHeight(72);
    auto* smsLayout = new QVBoxLayout(smsBox);
    smsLayout->setContentsMargins(12, 10, 12, 10);
    sms_ = page_kit::textLabel(QString(), 13, QFont::Normal, {}, smsBox);
    sms_->setWordWrap(true);
    sms_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    smsLayout->addWidget(sms_);
    column->addWidget(smsBox);
    auto* note = page_kit::textLabel(QStringLiteral("发送后 2 分钟内不可重复发送；短信由税局下发至小号后自动回写。"), 12,
                                     QFont::Normal, QStringLiteral("secondary"), content);
    note->setWordWrap(true);
    column->addWidget(note);
    // The insertion order fixes the pages refresh() selects: 0 spinner, 1 error line, 2 the number
    // and message content.
    stack_->addWidget(spinnerBox);
    stack_->addWidget(error_label_);
    stack_->addWidget(content);
    layout->addWidget(stack_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    close_ = new MacButton(QStringLiteral("关闭"), MacButtonStyle::secondary, this);
    close_->setButtonHeight(36);
    close_->setOnPressed([this] { reject(); });
    action_ = new MacButton(QStringLiteral("发送"), MacButtonStyle::primary, this);
    action_->setButtonHeight(36);
    buttons->addWidget(close_);
    buttons->addWidget(action_);
    layout->addLayout(buttons);

    // A status the page already holds is shown with its cool-down at once. loading_ still starts
    // true, so the spinner covers it until bootstrap() replies.
    if (initial) {
        status_ = *initial;
        remaining_ = static_cast<int>(initial->sendCooldownSec);
    }
    refresh();
    bootstrap();
}

QString XphoneBindDialog::numberText() const { return number_->text(); }
QString XphoneBindDialog::smsText() const { return sms_->text(); }

void XphoneBindDialog::done(int result) {
    closed_ = true;
    cooldown_.stop();
    poll_.stop();
    QDialog::done(result);
}

void XphoneBindDialog::refresh() {
    // The spinner wins over an error, and an error wins over the content.
    stack_->setCurrentIndex(loading_ ? 0 : error_ ? 1 : 2);
    error_label_->setText(error_.value_or(QString()));
    number_->setText(status_.xphone.empty() ? QStringLiteral("—") : qs(status_.xphone));
    sms_->setText(status_.smsContent.empty() ? QStringLiteral("暂无短信，点击发送后等待回写…") : qs(status_.smsContent));
    // While an error shows, the one action button becomes a retry of the whole bootstrap, whatever
    // the cool-down.
    if (error_) {
        action_->setLabel(QStringLiteral("重试"));
        action_->setOnPressed([this] { bootstrap(); });
        return;
    }
    // The label reads "发送中…" while a send is under way, "发送" once the cool-down is over, and
    // otherwise the seconds left, for example "发送（45s）" with remaining_ at 45.
    action_->setLabel(sending_ ? QStringLiteral("发送中…")
                      : remaining_ < 1 ? QStringLiteral("发送")
                                       : QStringLiteral("发送（%1s）").arg(remaining_));
    const bool enabled = !loading_ && !sending_ && remaining_ < 1 && !status_.xphone.empty();
    // The button gets an action only when nothing is loading or sending, the cool-down has ended
    // and a number exists; otherwise an empty function is passed.
    action_->setOnPressed(enabled ? std::function<void()>([this] { send(); }) : std::function<void()>());
}

QCoro::Task<void> XphoneBindDialog::bootstrap() {
    QPointer<XphoneBindDialog> self(this);
    // Clearing the error and raising loading_ switches the stack back to the spinner, which is
    // what a retry from the error page needs.
    loading_ = true;
    error_.reset();
    refresh();
    try {
        auto first = api_.getXphone(taxId_);
        DeclareXphoneStatus result = co_await std::move(first);
        // The dialog may be deleted or closed during either request, so both awaits are followed
        // by the QPointer and closed_ check before any member is touched.
        if (!self || closed_) co_return;
        // A status that shows no bound number triggers an allocation, and the allocation's reply
        // replaces the first result entirely.
        if (!result.showsBoundNumber()) {
            auto allocate = api_.allocateXphone(taxId_);
            result = co_await std::move(allocate);
        }
        if (!self || closed_) co_return;
        status_ = result;
        // The cool-down is taken from the server, so reopening the dialog mid-cool-down resumes
        // the server's remaining seconds rather than starting fresh.
        remaining_ = static_cast<int>(result.sendCooldownSec);
        loading_ = false;
        refresh();
        if (onStatus_) onStatus_(result);
        // Arming restarts the count-down only when seconds remain. startPoll() restarts polling,
        // so a retried bootstrap never leaves two poll cycles.
        armCooldown();
        startPoll();
    } catch (...) {
        if (!self || closed_) co_return;
        loading_ = false;
        // Any exception, of any type, becomes the error page's text through failureText, and the
        // action becomes a retry.
        error_ = page_kit::failureText(std::current_exception());
        refresh();
    }
}

QCoro::Task<void> XphoneBindDialog::send() {
    // The button already withholds its action in these states, but send() is public, so it refuses
    // a second send during a send or a running cool-down.
    if (sending_ || remaining_ >= 1) co_return;
    QPointer<XphoneBindDialog> self(this);
    sending_ = true;
    refresh();
    try {
        auto call = api_.sendXphone(taxId_);
        const DeclareXphoneStatus reply = co_await std::move(call);
        if (!self || closed_) co_return;
        status_ = reply;
        // A reply without a positive cool-down still blocks the next send for 120 seconds, the two
        // minutes the note promises.
        remaining_ = reply.sendCooldownSec > 0 ? static_cast<int>(reply.sendCooldownSec) : 120;
        sending_ = false;
        refresh();
        if (onStatus_) onStatus_(reply);
        armCooldown();
        showTopToast(this, QStringLiteral("已发送，等待税局短信回写到本小号"));
    } catch (...) {
        if (!self || closed_) co_return;
        sending_ = false;
        refresh();
        // A failed send leaves remaining_ as it was, so the user can send again at once and the
        // failure is only reported as a toast.
        showTopToast(this, page_kit::failureText(std::current_exception()));
    }
}

void XphoneBindDialog::armCooldown() {
    // Stopping first restarts the interval from zero, so the first tick after a re-arm comes one
    // full interval later.
    cooldown_.stop();
    if (remaining_ > 0) cooldown_.start();
    refresh();
}

void XphoneBindDialog::startPoll() {
    poll_.stop();
    // stop() before start() resets the interval even when polling is already active.
    poll_.start();
}

QCoro::Task<void> XphoneBindDialog::pollOnce() {
    QPointer<XphoneBindDialog> self(this);
    try {
        auto call = api_.getXphone(taxId_);
        const DeclareXphoneStatus reply = co_await std::move(call);
        if (!self || closed_) co_return;
        status_ = reply;
        // A poll can only lengthen the count-down, never shorten it. With remaining_ at 30, a
        // reply of 90 sets 90 and re-arms, while a reply of 10 leaves 30.
        if (reply.sendCooldownSec > remaining_) {
            remaining_ = static_cast<int>(reply.sendCooldownSec);
            armCooldown();
        }
        refresh();
        if (onStatus_) onStatus_(reply);
    } catch (...) {
        // The next tick asks again.
    }
}

}  // namespace tavrino
