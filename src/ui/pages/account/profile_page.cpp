/*
 * Holds the state of the personal-centre page in ProfilePageModel and draws it in ProfilePage.
 * Typing flows one way: each text field's textChanged stores the text in the model without any
 * signal. When the model empties inputs itself, inputsChanged makes pullInputs copy them back into
 * the fields. Each action is a coroutine that raises its own busy flag and emits changed, which
 * makes refresh redraw every label, chip, form and button handler from the model. Results and
 * failures come back as the toast signal, which the page shows as a top toast. The model also
 * relays the auth controller's changed signal.
 */
#include "ui/pages/account/profile_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>
#include <string>

#include "api/error_texts.h"
#include "auth/auth_api.h"
#include "auth/auth_controller.h"
#include "theme/mac_palette.h"
#include "ui/pages/page_kit.h"
#include "util/text.h"
#include "widgets/mac_button.h"
#include "widgets/mac_icons.h"
#include "widgets/mac_text_field.h"
#include "widgets/status_chip.h"
#include "widgets/top_toast.h"
#include "widgets/text_convert.h"

namespace tavrino {
namespace {

using page_kit::divider;

// Turns input text into the std::string the API calls take; no trimming here, so spaces pass
// through unless the caller trims.
std::string str(const QString& s) { return s.toStdString(); }

// The round avatar with a person glyph; the account's picture is not loaded.
class AvatarBadge : public QWidget {
public:
    // A fixed square, so the ellipse drawn in it is a circle.
    explicit AvatarBadge(int size, QWidget* parent) : QWidget(parent) { setFixedSize(size, size); }

protected:
    void paintEvent(QPaintEvent*) override {
        const MacPalette& m = MacColors::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Qt::NoPen);
        p.setBrush(m.controlFill);
        // Pulled in by half a pixel so the antialiased edge is not clipped at the widget's border.
        const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.drawEllipse(circle);
        // 24% of the width off each side: for the 52-pixel badge that is about 12.5 pixels,
        // leaving the glyph a box about 26 pixels wide inside the 51-pixel circle.
        const double inset = width() * 0.24;
        paintGlyph(p, MacGlyph::person, circle.adjusted(inset, inset, -inset, -inset), m.secondaryLabel);
    }
};

}  // namespace

// ---- ProfilePageModel ----

ProfilePageModel::ProfilePageModel(ProfileDeps deps, QObject* parent)
    : QObject(parent),
      d_(deps),
      authApi_(std::make_unique<AuthApi>(deps.api)),
      profileApi_(std::make_unique<UserProfileApi>(deps.api)) {
    // A user fetched or dropped by the controller redraws the page through the same changed signal
    // as the model's own flags.
    connect(&d_.auth, &AuthController::changed, this, &ProfilePageModel::changed);
}

ProfilePageModel::~ProfilePageModel() = default;

// Only stores the text: the field that called this already shows it, so no signal is needed.
void ProfilePageModel::setInput(Input which, const QString& text) { inputs_[static_cast<int>(which)] = text; }

// Empties each listed input, then emits inputsChanged once, so the page copies all the emptied
// values into their fields in one pass.
void ProfilePageModel::clearInputs(std::initializer_list<Input> which) {
    for (Input i : which) inputs_[static_cast<int>(i)].clear();
    emit inputsChanged();
}

// The user is not copied: each call reads it from the controller, so it is empty whenever the
// controller holds none.
const std::optional<UserInfo>& ProfilePageModel::user() const { return d_.auth.user(); }

// False while no user is held, so the old-code field stays hidden and bindPhone sends no old code
// until a user has loaded.
bool ProfilePageModel::asksOldPhoneCode() const { return user() && user()->phoneBind; }

// A nickname of only spaces trims to empty and shows the dash, as a missing user does.
QString ProfilePageModel::nicknameText(const std::optional<UserInfo>& user) {
    const std::string name = user ? trim(user->nickname) : std::string();
    return name.empty() ? QStringLiteral("—") : qs(name);
}

// Value and bound state are worked out apart: an empty phone with phoneBind set shows the
// placeholder text yet counts as bound.
ProfileContactRow ProfilePageModel::phoneRow(const std::optional<UserInfo>& user) {
    if (!user) return {QStringLiteral("未绑定"), false};
    return {user->phone.empty() ? QStringLiteral("未绑定") : qs(user->phone), user->phoneBind || !user->phone.empty()};
}

// The same rule as phoneRow, with the e-mail address and emailBind.
ProfileContactRow ProfilePageModel::emailRow(const std::optional<UserInfo>& user) {
    if (!user) return {QStringLiteral("未绑定"), false};
    return {user->email.empty() ? QStringLiteral("未绑定") : qs(user->email), user->emailBind || !user->email.empty()};
}

// Only the flag flips; the typed number and codes survive closing and reopening the form.
void ProfilePageModel::togglePhoneForm() {
    phoneFormOpen_ = !phoneFormOpen_;
    emit changed();
}

void ProfilePageModel::toggleEmailForm() {
    emailFormOpen_ = !emailFormOpen_;
    emit changed();
}

void ProfilePageModel::togglePasswordForm() {
    passwordFormOpen_ = !passwordFormOpen_;
    // Passwords typed into a closed form should not linger.
    if (!passwordFormOpen_) clearInputs({Input::oldPassword, Input::newPassword, Input::confirmPassword});
    // Emitted after clearInputs has sent inputsChanged, so the fields are already empty when
    // refresh hides the form.
    emit changed();
}

// Every action below checks that the model (the page) still exists after each await: an answer
// that arrives after the page was closed is dropped without a word. Tasks are named before they
// are awaited (g++ 12 destroys temporaries inside a co_await expression twice).

QCoro::Task<void> ProfilePageModel::reload() {
    // QPointer becomes null once the model is destroyed, which happens with its parent page.
    QPointer<ProfilePageModel> self(this);
    // Kept and handled after the try block, so a single check of self covers both outcomes before
    // anything is emitted.
    std::exception_ptr error;
    try {
        auto refresh = d_.auth.refreshUser();
        co_await std::move(refresh);
    } catch (...) {
        error = std::current_exception();
    }
    if (!self) co_return;
    // Counted on success and on failure alike, but only while the model lives.
    ++reloadsEnded_;
    // A failure only shows a toast; no busy flag belongs to reload, so nothing on the page stays
    // disabled.
    if (error) emit toast(qs(friendlyNetworkRequired(error, "加载个人资料")));
}

QCoro::Task<void> ProfilePageModel::sendCode(bool sms) {
    QPointer<ProfilePageModel> self(this);
    // A repeated press while this channel is sending returns at once; SMS and e-mail have separate
    // flags, so one never blocks the other.
    if (sms ? sendingSms_ : sendingEmailCode_) co_return;
    const std::string target = trim(str(input(sms ? Input::phone : Input::email)));
    if (target.empty()) {
        emit toast(sms ? QStringLiteral("请输入手机号") : QStringLiteral("请输入邮箱"));
        co_return;
    }
    (sms ? sendingSms_ : sendingEmailCode_) = true;
    // refresh sees the flag, shows the sending label and removes the button's press handler.
    emit changed();
    std::exception_ptr error;
    try {
        auto send = sms ? authApi_->sendSms(target) : authApi_->sendEmail(target);
        co_await std::move(send);
    } catch (...) {
        error = std::current_exception();
    }
    // If the page closed, the flag is left as it is: the model that owns it is gone.
    if (!self) co_return;
    if (error) {
        emit toast(qs(friendlyNetworkRequired(error, sms ? "发送短信" : "发送邮件")));
    } else {
        // Only a successful send marks the controller online.
        d_.auth.markOnline();
        emit toast(QStringLiteral("验证码已发送"));
    }
    (sms ? sendingSms_ : sendingEmailCode_) = false;
    emit changed();
}

// Both entry points share sendCode; the flag argument picks the field, the API call, the busy flag
// and the texts.
QCoro::Task<void> ProfilePageModel::sendSms() { return sendCode(true); }
QCoro::Task<void> ProfilePageModel::sendEmailCode() { return sendCode(false); }

QCoro::Task<void> ProfilePageModel::bindPhone() {
    QPointer<ProfilePageModel> self(this);
    // Enter in any phone field and the bind button both reach this, so a second submit while
    // binding is dropped.
    if (bindingPhone_) co_return;
    // The page checks nothing itself: the service rejects what it does not accept.
    const std::string phone = str(input(Input::phone));
    // Copied before the first await, so typing during the request does not change what is sent.
    const std::string code = str(input(Input::smsCode));
    std::optional<std::string> oldCode;
    // The old code is sent only when the service marks the phone as bound; otherwise oldCode stays
    // empty even if the hidden field holds text.
    if (asksOldPhoneCode()) oldCode = str(input(Input::oldSmsCode));
    bindingPhone_ = true;
    emit changed();
    std::exception_ptr error;
    try {
        auto bind = profileApi_->bindPhone(phone, code, oldCode);
        co_await std::move(bind);
        // Checked between the two awaits, so a page closed during binding starts no user refresh.
        if (!self) co_return;
        // Refetched so the row shows the new number. If this refresh throws, the bind call has
        // already returned, yet the failure toast is shown and the form stays open.
        auto refresh = d_.auth.refreshUser();
        co_await std::move(refresh);
    } catch (...) {
        error = std::current_exception();
    }
    if (!self) co_return;
    if (error) {
        emit toast(qs(friendlyNetworkRequired(error, "绑定手机")));
    } else {
        // The number is kept and only the codes are emptied; inputsChanged then empties their
        // fields.
        clearInputs({Input::smsCode, Input::oldSmsCode});
        // Set directly rather than through togglePhoneForm, because a toggle would reopen a form
        // that is already closed.
        phoneFormOpen_ = false;
        emit toast(QStringLiteral("手机绑定成功"));
    }
    // One changed signal redraws the closed form, the button's loading state and the busy flag
    // together.
    bindingPhone_ = false;
    emit changed();
}

QCoro::Task<void> ProfilePageModel::bindEmail() {
    QPointer<ProfilePageModel> self(this);
    // The same guard as bindPhone, for the button and Enter in either e-mail field.
    if (bindingEmail_) co_return;
    const std::string email = str(input(Input::email));
    const std::string code = str(input(Input::emailCode));
    bindingEmail_ = true;
    emit changed();
    std::exception_ptr error;
    try {
        // No old-code step for e-mail: the address and code alone are sent, untrimmed.
        auto bind = profileApi_->bindEmail(email, code);
        co_await std::move(bind);
        if (!self) co_return;
        auto refresh = d_.auth.refreshUser();
        co_await std::move(refresh);
    } catch (...) {
        error = std::current_exception();
    }
    if (!self) co_return;
    if (error) {
        emit toast(qs(friendlyNetworkRequired(error, "绑定邮箱")));
    } else {
        // The address stays in its field; only the code is emptied.
        clearInputs({Input::emailCode});
        emailFormOpen_ = false;
        emit toast(QStringLiteral("邮箱绑定成功"));
    }
    bindingEmail_ = false;
    emit changed();
}

QCoro::Task<void> ProfilePageModel::resetPassword() {
    QPointer<ProfilePageModel> self(this);
    if (changingPassword_) co_return;
    // Sent as typed, never trimmed; empty or unequal inputs are the service's to refuse.
    const std::string newPassword = str(input(Input::newPassword));
    const std::string oldPassword = str(input(Input::oldPassword));
    const std::string confirm = str(input(Input::confirmPassword));
    changingPassword_ = true;
    emit changed();
    std::exception_ptr error;
    try {
        // Arguments go new, old, confirm, not the order in which they were read.
        auto update = d_.auth.updatePassword(newPassword, oldPassword, confirm);
        co_await std::move(update);
    } catch (...) {
        error = std::current_exception();
    }
    if (!self) co_return;
    if (error) {
        emit toast(qs(friendlyNetworkRequired(error, "修改密码")));
    } else {
        // Emptied only on success; after a failure the typed passwords remain so they can be
        // corrected.
        clearInputs({Input::oldPassword, Input::newPassword, Input::confirmPassword});
        passwordFormOpen_ = false;
        // As in sendCode, the controller is marked online only after a success.
        d_.auth.markOnline();
        emit toast(QStringLiteral("密码已修改"));
    }
    changingPassword_ = false;
    emit changed();
}

void ProfilePageModel::logout() {
    // The account only: the start-up gate leaves the shell, the ledger files stay on disk.
    d_.auth.logout();
}

// ---- ProfilePage ----

ProfilePage::ProfilePage(ProfileDeps deps, QWidget* parent) : QWidget(parent) {
    using Input = ProfilePageModel::Input;
    setProperty("macRole", QStringLiteral("page"));
    // Created before any widget, because every handler below captures model_. The model is the
    // page's child, so it dies with the page, and that is what nulls the actions' QPointer guards.
    model_ = new ProfilePageModel(deps, this);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The content widget is set into this scroll area, so a window shorter than the card scrolls
    // the page.
    auto* scroll = scroll_ = page_kit::transparentScroll(this);
    outer->addWidget(scroll);

    auto* content = new QWidget(scroll);
    auto* page = new QVBoxLayout(content);
    page->setContentsMargins(20, 20, 20, 20);
    scroll->setWidget(content);

    // The one section: a card with a bold title, a hint line and its content column.
    auto* card = new QFrame(content);
    card->setProperty("card", true);
    card->setMaximumWidth(720);
    // Maximum vertically keeps the card at its content height; the stretch added to the page below
    // takes the space left over.
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(24, 20, 24, 24);
    column->setSpacing(14);
    // Centred, as wide as the page allows up to the card's width.
    auto* centre = new QHBoxLayout;
    centre->addStretch(1);
    // Stretch factors 1:100:1. In a wide window the card stops at 720 and the two side stretches
    // share the rest equally; in a narrow one almost all the width goes to the card.
    centre->addWidget(card, 100);
    centre->addStretch(1);
    page->addLayout(centre);
    page->addStretch();

    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(page_kit::textLabel(QStringLiteral("基本资料"), 16, QFont::DemiBold, QString(), card));
    auto* hint = page_kit::textLabel(
        QStringLiteral("头像与昵称仅作展示；手机与邮箱需同时绑定。退出登录不影响本机保存的账套数据。"), 12,
        QFont::Normal, QStringLiteral("hint"), card);
    hint->setWordWrap(true);
    titles->addWidget(hint);
    column->addLayout(titles);

    // 1. Header: avatar and nickname.
    auto* header = new QHBoxLayout;
    header->setSpacing(14);
    header->addWidget(new AvatarBadge(52, card));
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    names->addStretch();
    names->addWidget(page_kit::textLabel(QStringLiteral("昵称"), 12, QFont::Normal, QStringLiteral("secondary"), card));
    // Left empty here; refresh fills it from the model.
    nickname_ = page_kit::textLabel(QString(), 16, QFont::DemiBold, QString(), card);
    names->addWidget(nickname_);
    names->addStretch();
    header->addLayout(names, 1);
    column->addLayout(header);
    column->addWidget(divider(card));

    // 3. Account binding.
    auto* bindTitles = new QVBoxLayout;
    bindTitles->setSpacing(4);
    bindTitles->addWidget(page_kit::textLabel(QStringLiteral("账号绑定"), 14, QFont::DemiBold, QString(), card));
    bindTitles->addWidget(page_kit::textLabel(QStringLiteral("手机 / 邮箱用于登录与找回；微信绑定状态在桌面端展示。"),
                                              12, QFont::Normal, QStringLiteral("secondary"), card));
    column->addLayout(bindTitles);

    // 4-5. Phone row and form.
    column->addWidget(bindRow(QStringLiteral("手机"), phoneValue_, phoneTag_, phoneToggle_));
    // Captures the model, not the page; the model lives as long as the page that owns this button.
    phoneToggle_->setOnPressed([m = model_] { m->togglePhoneForm(); });
    phoneForm_ = new QWidget(card);
    {
        auto* form = new QVBoxLayout(phoneForm_);
        form->setContentsMargins(0, 0, 0, 0);
        form->setSpacing(12);
        form->addWidget(addField(Input::phone, QStringLiteral("手机号"), QStringLiteral("11 位手机号"), false, phoneForm_));
        auto* codeRow = new QHBoxLayout;
        codeRow->setSpacing(10);
        codeRow->addWidget(addField(Input::smsCode, QStringLiteral("短信验证码"), QString(), false, phoneForm_), 1);
        // Its press handler is set in refresh, which swaps it as the sending flag changes.
        sendSms_ = new MacButton(QStringLiteral("获取验证码"), MacButtonStyle::secondary, phoneForm_);
        sendSms_->setButtonHeight(44);
        codeRow->addWidget(sendSms_, 0, Qt::AlignBottom);
        form->addLayout(codeRow);
        // Always built; refresh shows it only while asksOldPhoneCode holds.
        form->addWidget(addField(Input::oldSmsCode, QStringLiteral("原手机验证码（换绑必填）"), QString(), false, phoneForm_));
        // Like the other bind and submit buttons, its handler is installed by refresh.
        bindPhone_ = new MacButton(QStringLiteral("确认绑定手机"), MacButtonStyle::primary, phoneForm_);
        form->addWidget(bindPhone_, 0, Qt::AlignLeft);
        form->addWidget(divider(phoneForm_));
    }
    column->addWidget(phoneForm_);

    // 6-7. E-mail row and form.
    column->addWidget(bindRow(QStringLiteral("邮箱"), emailValue_, emailTag_, emailToggle_));
    emailToggle_->setOnPressed([m = model_] { m->toggleEmailForm(); });
    emailForm_ = new QWidget(card);
    {
        auto* form = new QVBoxLayout(emailForm_);
        form->setContentsMargins(0, 0, 0, 0);
        form->setSpacing(12);
        form->addWidget(addField(Input::email, QStringLiteral("邮箱"), QStringLiteral("例如 name@example.com"), false,
                                 emailForm_));
        auto* codeRow = new QHBoxLayout;
        codeRow->setSpacing(10);
        codeRow->addWidget(addField(Input::emailCode, QStringLiteral("邮箱验证码"), QString(), false, emailForm_), 1);
        sendEmail_ = new MacButton(QStringLiteral("获取验证码"), MacButtonStyle::secondary, emailForm_);
        sendEmail_->setButtonHeight(44);
        codeRow->addWidget(sendEmail_, 0, Qt::AlignBottom);
        form->addLayout(codeRow);
        bindEmail_ = new MacButton(QStringLiteral("确认绑定邮箱"), MacButtonStyle::primary, emailForm_);
        form->addWidget(bindEmail_, 0, Qt::AlignLeft);
    }
    column->addWidget(emailForm_);

    // 8-9. Password.
    column->addWidget(divider(card));
    {
        auto* row = new QHBoxLayout;
        row->addWidget(page_kit::textLabel(QStringLiteral("修改密码"), 14, QFont::Medium, QString(), card));
        row->addStretch();
        // The initial label; refresh sets it again from the form's open state.
        passwordToggle_ = new MacButton(QStringLiteral("展开"), MacButtonStyle::plain, card);
        passwordToggle_->setOnPressed([m = model_] { m->togglePasswordForm(); });
        row->addWidget(passwordToggle_);
        column->addLayout(row);
    }
    passwordForm_ = new QWidget(card);
    {
        auto* form = new QVBoxLayout(passwordForm_);
        form->setContentsMargins(0, 0, 0, 0);
        form->setSpacing(12);
        form->addWidget(addField(Input::oldPassword, QStringLiteral("原密码"), QString(), true, passwordForm_));
        form->addWidget(addField(Input::newPassword, QStringLiteral("新密码"), QString(), true, passwordForm_));
        form->addWidget(addField(Input::confirmPassword, QStringLiteral("确认新密码"), QString(), true, passwordForm_));
        changePassword_ = new MacButton(QStringLiteral("确认修改"), MacButtonStyle::primary, passwordForm_);
        changePassword_->setExpand(true);
        form->addWidget(changePassword_);
    }
    column->addWidget(passwordForm_);

    // 10. Sign out.
    column->addWidget(divider(card));
    logout_ = new MacButton(QStringLiteral("退出登录"), MacButtonStyle::primary, card);
    logout_->setExpand(true);
    // Signing out needs no flag or toast here; the controller's changed signal, relayed by the
    // model, redraws the page.
    logout_->setOnPressed([m = model_] { m->logout(); });
    column->addWidget(logout_);

    // Enter in a form submits that form.
    for (Input i : {Input::phone, Input::smsCode, Input::oldSmsCode})
        connect(field(i), &MacTextField::submitted, model_, [m = model_] { m->bindPhone(); });
    for (Input i : {Input::email, Input::emailCode})
        connect(field(i), &MacTextField::submitted, model_, [m = model_] { m->bindEmail(); });
    for (Input i : {Input::oldPassword, Input::newPassword, Input::confirmPassword})
        connect(field(i), &MacTextField::submitted, model_, [m = model_] { m->resetPassword(); });

    // Wired before the first refresh, so the page is drawn once now and again on every change.
    connect(model_, &ProfilePageModel::changed, this, &ProfilePage::refresh);
    connect(model_, &ProfilePageModel::inputsChanged, this, &ProfilePage::pullInputs);
    connect(model_, &ProfilePageModel::toast, this, [this](const QString& message) { showTopToast(this, message); });
    // Drawn at once with whatever user the controller already holds, before any fetch ends.
    refresh();

    // The user is fetched afresh once the page has been drawn.
    QTimer::singleShot(0, model_, [m = model_] { m->reload(); });
}

MacTextField* ProfilePage::addField(ProfilePageModel::Input which, const QString& caption, const QString& hint,
                                    bool obscure, QWidget* parent) {
    auto* f = new MacTextField(caption, hint, obscure, parent);
    // Each Input gets exactly one field. The constructor passes all eight, and pullInputs and
    // field() index this array, so an Input left out would be a null there.
    fields_[static_cast<int>(which)] = f;
    // textChanged also fires on setText, so a value written by pullInputs comes back through
    // setInput, which only stores the same text again.
    connect(f->lineEdit(), &QLineEdit::textChanged, model_,
            [m = model_, which](const QString& text) { m->setInput(which, text); });
    return f;
}

// The out-parameters are the page's member pointers, so the caller receives the row's widgets for
// refresh to fill.
QWidget* ProfilePage::bindRow(const QString& caption, QLabel*& value, StatusChip*& tag, MacButton*& toggle) {
    // Created without a parent; adding it to the card's column reparents it.
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto* name = page_kit::textLabel(caption, 13, QFont::Normal, QStringLiteral("secondary"), row);
    // A fixed caption width makes the phone and e-mail values start in the same column.
    name->setFixedWidth(56);
    layout->addWidget(name);
    value = page_kit::textLabel(QString(), 14, QFont::Normal, QString(), row);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(value);
    // Text and tone are empty here; refresh sets both from the contact row.
    tag = new StatusChip(QString(), StatusChipTone::neutral, false, row);
    layout->addWidget(tag);
    layout->addStretch();
    toggle = new MacButton(QString(), MacButtonStyle::plain, row);
    layout->addWidget(toggle);
    return row;
}

// Writes only where a field differs from the model, so the field being typed in already matches
// and keeps its cursor and selection.
void ProfilePage::pullInputs() {
    for (int i = 0; i < ProfilePageModel::kInputCount; ++i) {
        const QString& want = model_->input(static_cast<ProfilePageModel::Input>(i));
        if (fields_[i]->text() != want) fields_[i]->setText(want);
    }
}

// Sets every label, chip, form visibility and button handler from the model each time, so repeated
// changed signals only rewrite the same values.
void ProfilePage::refresh() {
    const ProfilePageModel& m = *model_;
    nickname_->setText(ProfilePageModel::nicknameText(m.user()));

    auto showRow = [](const ProfileContactRow& r, QLabel* value, StatusChip* tag) {
        value->setText(r.value);
        // The placeholder gets the hint role, any real value the default role; this compares the
        // shown text, not the bound flag.
        const QString role = r.value == QStringLiteral("未绑定") ? QStringLiteral("hint") : QString();
        page_kit::setStyleProperty(value, "macRole", role);
        // The chip follows bound, not the text: a bound phone without a number shows the
        // placeholder beside the bound chip.
        tag->setText(r.bound ? QStringLiteral("已绑") : QStringLiteral("未绑"));
        tag->setTone(r.bound ? StatusChipTone::positive : StatusChipTone::warning);
    };
    showRow(ProfilePageModel::phoneRow(m.user()), phoneValue_, phoneTag_);
    showRow(ProfilePageModel::emailRow(m.user()), emailValue_, emailTag_);

    phoneToggle_->setLabel(m.phoneFormOpen() ? QStringLiteral("收起") : QStringLiteral("绑定/换绑"));
    phoneForm_->setVisible(m.phoneFormOpen());
    // Driven by the user rather than the open form: the old-code field appears only once a bound
    // phone is known.
    field(ProfilePageModel::Input::oldSmsCode)->setVisible(m.asksOldPhoneCode());
    sendSms_->setLabel(m.sendingSms() ? QStringLiteral("发送中…") : QStringLiteral("获取验证码"));
    // While sending, an empty function makes presses do nothing; sendCode's own flag check drops
    // repeats as well.
    sendSms_->setOnPressed(m.sendingSms() ? std::function<void()>() : [mm = model_] { mm->sendSms(); });
    bindPhone_->setLoading(m.bindingPhone());
    // Bind buttons keep their handler while busy; setLoading shows the state and bindPhone's flag
    // drops a second call.
    bindPhone_->setOnPressed([mm = model_] { mm->bindPhone(); });

    emailToggle_->setLabel(m.emailFormOpen() ? QStringLiteral("收起") : QStringLiteral("绑定"));
    emailForm_->setVisible(m.emailFormOpen());
    sendEmail_->setLabel(m.sendingEmailCode() ? QStringLiteral("发送中…") : QStringLiteral("获取验证码"));
    sendEmail_->setOnPressed(m.sendingEmailCode() ? std::function<void()>() : [mm = model_] { mm->sendEmailCode(); });
    bindEmail_->setLoading(m.bindingEmail());
    bindEmail_->setOnPressed([mm = model_] { mm->bindEmail(); });

    passwordToggle_->setLabel(m.passwordFormOpen() ? QStringLiteral("收起") : QStringLiteral("展开"));
    passwordForm_->setVisible(m.passwordFormOpen());
    changePassword_->setLoading(m.changingPassword());
    changePassword_->setOnPressed([mm = model_] { mm->resetPassword(); });
    // Ends by syncing the fields, so they match the model after every redraw as well as after
    // inputsChanged.
    pullInputs();
}

}  // namespace tavrino
