/*
 * Implements the mandatory binding screen. BindRequiredModel runs the send-code and bind requests
 * for each contact as coroutines, keeps per-contact busy flags and a countdown driven by a
 * single-shot timer, and emits changed() after every state step. BindRequiredPage builds one form
 * part per contact, forwards presses and Enter to the model, and redraws every part from the model
 * in refresh() whenever changed() fires. BindStatusChip paints a filled tick or a warning ring
 * beside each contact's label. Messages reach the user through the model's toast signal, and a
 * successful binding empties that contact's code input through codeConsumed.
 */
#include "ui/pages/account/bind_contact_page.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <exception>
#include <string>

#include "api/error_texts.h"
#include "auth/auth_api.h"
#include "auth/auth_controller.h"
#include "theme/mac_palette.h"
#include "theme/text_scale.h"
#include "theme/window_host.h"
#include "ui/pages/page_kit.h"
#include "util/text.h"
#include "widgets/mac_button.h"
#include "widgets/mac_text_field.h"
#include "widgets/top_toast.h"
#include "widgets/text_convert.h"

namespace tavrino {
namespace {

}  // namespace

// ---- BindRequiredModel ----

BindRequiredModel::BindRequiredModel(ApiClient& api, AuthController& auth, QObject* parent)
    : QObject(parent),
      auth_(auth),
      authApi_(std::make_unique<AuthApi>(api)),
      profileApi_(std::make_unique<UserProfileApi>(api)) {
    // Each contact gets its own single-shot timer; onTick restarts it while the countdown is above
    // zero, so the countdown stops by itself without an explicit stop call.
    for (BindContact c : {BindContact::phone, BindContact::email}) {
        QTimer& t = state(c).tick;
        t.setSingleShot(true);
        t.setInterval(kDefaultTick);
        connect(&t, &QTimer::timeout, this, [this, c] { onTick(c); });
    }
    // Forwarding the controller's changes makes the page re-read offline and bound state, for
    // example after refreshUser brings back the newly bound contact.
    connect(&auth_, &AuthController::changed, this, &BindRequiredModel::changed);
}

BindRequiredModel::~BindRequiredModel() = default;

bool BindRequiredModel::offline() const { return auth_.offline(); }

bool BindRequiredModel::bound(BindContact c) const {
    const auto& u = auth_.user();
    // With no signed-in user both contacts count as unbound, so both forms show.
    if (!u) return false;
    return c == BindContact::phone ? u->hasPhoneBound() : u->hasEmailBound();
}

QString BindRequiredModel::address(BindContact c) const {
    const auto& u = auth_.user();
    if (!u) return {};
    return qs(c == BindContact::phone ? u->phone : u->email);
}

bool BindRequiredModel::canSendCode(BindContact c) const {
    const ContactState& s = state(c);
    // All three must hold: with the countdown at 37 or a code request still in flight, the send
    // button stays disabled.
    return !offline() && s.countdown == 0 && !s.sending;
}

// Only being offline or an unfinished binding blocks a bind; a running code countdown or an empty
// code does not.
bool BindRequiredModel::canBind(BindContact c) const { return !offline() && !state(c).binding; }

// Names the failed action for friendlyNetworkRequired: sending true for the code request, false
// for the binding itself.
QString BindRequiredModel::feature(BindContact c, bool sending) {
    if (c == BindContact::phone) return sending ? QStringLiteral("发送短信") : QStringLiteral("绑定手机");
    return sending ? QStringLiteral("发送邮件") : QStringLiteral("绑定邮箱");
}

void BindRequiredModel::setTickInterval(std::chrono::milliseconds interval) {
    for (BindContact c : {BindContact::phone, BindContact::email}) state(c).tick.setInterval(interval);
}

void BindRequiredModel::onTick(BindContact c) {
    ContactState& s = state(c);
    // Guards a stray timeout after the countdown has already reached zero.
    if (s.countdown <= 0) return;
    --s.countdown;
    emit changed();
    // From 60, sixty ticks bring the countdown to 0; the last tick emits changed but does not
    // restart, so canSendCode turns true again.
    if (s.countdown > 0) s.tick.start();
}

QCoro::Task<void> BindRequiredModel::sendCode(BindContact c, QString address) {
    // The button is disabled in these states; Enter or a second click must not slip past it.
    if (!canSendCode(c)) co_return;
    // Trimming first means an address of only spaces gets the prompt toast and never sets the
    // sending flag.
    const std::string to = trim(address.toStdString());
    if (to.empty()) {
        emit toast(c == BindContact::phone ? QStringLiteral("请输入手机号") : QStringLiteral("请输入邮箱"));
        co_return;
    }
    // The model may be destroyed while the request is awaited; self turns null then and every
    // later step is skipped.
    QPointer<BindRequiredModel> self(this);
    // Setting the flag and emitting before the await shows the loading state and makes canSendCode
    // false for any repeated press.
    state(c).sending = true;
    emit changed();
    // The failure is only stored here and handled after the self check, so a destroyed model is
    // never touched.
    std::exception_ptr failure;
    try {
        if (c == BindContact::phone) {
            auto request = authApi_->sendSms(to);
            co_await std::move(request);
        } else {
            auto request = authApi_->sendEmail(to);
            co_await std::move(request);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    ContactState& s = state(c);
    if (failure) {
        // A failed request starts no countdown, so another code can be asked for as soon as
        // sending clears.
        emit toast(qs(friendlyNetworkRequired(failure, feature(c, true).toStdString())));
    } else {
        // The countdown starts at 60 with the first tick one interval away; refresh shows "60s",
        // then "59s" and so on.
        s.countdown = kCodeCooldownSeconds;
        s.tick.start();
        emit toast(QStringLiteral("验证码已发送"));
    }
    // Sending is cleared on both paths, so the button recovers after failure as well as success.
    s.sending = false;
    emit changed();
}

QCoro::Task<void> BindRequiredModel::bind(BindContact c, QString address, QString code) {
    if (!canBind(c)) co_return;
    QPointer<BindRequiredModel> self(this);
    state(c).binding = true;
    emit changed();
    std::exception_ptr failure;
    try {
        if (c == BindContact::phone) {
            auto request = profileApi_->bindPhone(address.toStdString(), code.toStdString());
            co_await std::move(request);
        } else {
            auto request = profileApi_->bindEmail(address.toStdString(), code.toStdString());
            co_await std::move(request);
        }
        // A page closed meanwhile (the user logged out) has nothing left to refresh.
        if (!self) co_return;
        // A failure of this refetch lands in the same catch, so it is reported with the binding
        // wording and the code input is kept.
        auto refresh = auth_.refreshUser();
        co_await std::move(refresh);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) {
        emit toast(qs(friendlyNetworkRequired(failure, feature(c, false).toStdString())));
    } else {
        // The signal goes out before the success toast; the page empties that code input.
        emit codeConsumed(c);
        emit toast(c == BindContact::phone ? QStringLiteral("手机绑定成功") : QStringLiteral("邮箱绑定成功"));
    }
    state(c).binding = false;
    emit changed();
}

// The page does not navigate itself after logout.
void BindRequiredModel::logout() { auth_.logout(); }

// ---- BindStatusChip ----

BindStatusChip::BindStatusChip(const QString& label, QWidget* parent) : QWidget(parent), label_(label) {
    // A fixed policy keeps the chip at its sizeHint width instead of stretching across the card.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text());
}

void BindStatusChip::setBound(bool bound) {
    // The text length changes with the state, so geometry is updated as well as the painting; an
    // unchanged state skips both.
    if (bound_ == bound) return;
    bound_ = bound;
    setAccessibleName(text());
    updateGeometry();
    update();
}

QString BindStatusChip::text() const {
    return label_ + (bound_ ? QStringLiteral("已绑定") : QStringLiteral("未绑定（必填）"));
}

QFont BindStatusChip::textFont() const {
    QFont f = font();
    f.setPixelSize(textPx(14));
    f.setWeight(QFont::DemiBold);
    return f;
}

QSize BindStatusChip::sizeHint() const {
    const QFontMetrics fm(textFont());
    // 18 covers the 16-pixel icon at x 1, 8 is the gap before the text at x 26, and 2 is slack; a
    // 20-pixel font height gives a height of 24, while smaller fonts keep the 22 minimum.
    return {18 + 8 + fm.horizontalAdvance(text()) + 2, std::max(22, fm.height() + 4)};
}

void BindStatusChip::paintEvent(QPaintEvent*) {
    const MacPalette& m = MacColors::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    // The icon is centred vertically: at height 22 its top is 3.
    const QRectF icon(1, (height() - 16) / 2.0, 16, 16);
    if (bound_) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(kBoundGreen));
        p.drawEllipse(icon);
        QPen tick(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(tick);
        p.setBrush(Qt::NoBrush);
        const QPointF o = icon.topLeft();
        // The tick points are offsets inside the 16-pixel icon box.
        const QPointF points[] = {o + QPointF(4.5, 8.3), o + QPointF(7.0, 10.8), o + QPointF(11.6, 5.6)};
        p.drawPolyline(points, 3);
    } else {
        p.setPen(QPen(m.danger, 1.5));
        p.setBrush(Qt::NoBrush);
        // Insetting by half the 1.5 pen width keeps the stroked ring inside the 16-pixel box.
        p.drawEllipse(icon.adjusted(0.75, 0.75, -0.75, -0.75));
        p.setPen(QPen(m.danger, 1.8, Qt::SolidLine, Qt::RoundCap));
        const qreal cx = icon.center().x();
        p.drawLine(QPointF(cx, icon.top() + 4.2), QPointF(cx, icon.top() + 9.0));
        p.drawPoint(QPointF(cx, icon.top() + 11.8));
    }
    p.setPen(m.primaryLabel);
    p.setFont(textFont());
    // The text starts at x 26, the same icon-plus-gap width sizeHint reserves.
    p.drawText(QRect(26, 0, width() - 26, height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text());
}

// ---- BindRequiredPage ----

BindRequiredPage::BindRequiredPage(BindRequiredDeps deps, QWidget* parent) : QWidget(parent), d_(deps) {
    setProperty("macRole", QStringLiteral("page"));
    model_ = new BindRequiredModel(d_.api, d_.auth, this);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    auto* scroll = page_kit::transparentScroll(this);
    auto* inner = new QWidget(scroll);
    auto* outer = new QVBoxLayout(inner);
    outer->setContentsMargins(24, 16, 24, 16);
    // Stretch 2 above and 3 below places the card a little above the vertical centre when the page
    // is taller than it.
    outer->addStretch(2);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* card = new QFrame(inner);
    card->setProperty("card", true);
    card->setMaximumWidth(480);
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Factors 1, 100, 1 give the card nearly all spare width up to its 480 maximum; beyond that
    // the side stretches centre it.
    row->addWidget(card, 100);
    row->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(3);
    scroll->setWidget(inner);
    root->addWidget(scroll, 1);

    // The window's title strip, laid over the top edge: a double click maximises or restores
    // the window.
    strip_ = new QWidget(this);
    // The strip is outside any layout; resizeEvent gives it the page width.
    strip_->setFixedHeight(28);
    strip_->installEventFilter(this);
    // Raising keeps it above the scroll area so double-clicks on the top edge reach the event
    // filter.
    strip_->raise();

    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(32, 24, 32, 24);
    col->setSpacing(10);
    auto* title = new QLabel(QString::fromUtf8(kTitle), card);
    title->setProperty("macRole", QStringLiteral("title"));
    title->setAlignment(Qt::AlignCenter);
    col->addWidget(title);
    auto* rule = new QLabel(QString::fromUtf8(kRule), card);
    rule->setProperty("macRole", QStringLiteral("secondary"));
    rule->setAlignment(Qt::AlignCenter);
    rule->setWordWrap(true);
    col->addWidget(rule);
    offline_ = new QLabel(QString::fromUtf8(kOfflineLine), card);
    offline_->setProperty("macRole", QStringLiteral("danger"));
    offline_->setAlignment(Qt::AlignCenter);
    offline_->setWordWrap(true);
    col->addWidget(offline_);

    // buildPart fills parts_, which the tab order and the prefill below read, so both parts must
    // be built first.
    col->addWidget(buildPart(BindContact::phone, card));
    auto* divider = new QFrame(card);
    divider->setProperty("macRole", QStringLiteral("divider"));
    col->addSpacing(2);
    col->addWidget(divider);
    col->addSpacing(2);
    col->addWidget(buildPart(BindContact::email, card));
    col->addSpacing(6);

    logout_ = new MacButton(QStringLiteral("退出登录"), MacButtonStyle::secondary, card);
    logout_->setExpand(true);
    logout_->setOnPressed([this] { model_->logout(); });
    col->addWidget(logout_);

    // Tab follows the visual order: phone, its code, its buttons, then the e-mail part, then out.
    const Part& ph = parts_[0];
    const Part& em = parts_[1];
    QWidget* order[] = {ph.address->lineEdit(), ph.code->lineEdit(), ph.sendCode, ph.confirm,
                        em.address->lineEdit(), em.code->lineEdit(), em.sendCode, em.confirm, logout_};
    // Chaining each pair in turn sets the whole Tab sequence from the first widget to the last.
    for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

    // The inputs start with what the account already knows.
    for (BindContact c : {BindContact::phone, BindContact::email}) {
        const QString known = model_->address(c);
        // Indexing by the enum relies on phone and email being 0 and 1, the positions in parts_.
        if (!known.isEmpty()) parts_[static_cast<size_t>(c)].address->setText(known);
    }

    connect(model_, &BindRequiredModel::changed, this, &BindRequiredPage::refresh);
    connect(model_, &BindRequiredModel::toast, this, [this](const QString& message) { showTopToast(this, message); });
    connect(model_, &BindRequiredModel::codeConsumed, this,
            [this](BindContact c) { parts_[static_cast<size_t>(c)].code->lineEdit()->clear(); });
    // One refresh after connecting draws the initial state before any change arrives.
    refresh();
}

QWidget* BindRequiredPage::buildPart(BindContact c, QWidget* card) {
    const bool phone = c == BindContact::phone;
    Part& part = parts_[static_cast<size_t>(c)];
    auto* box = new QWidget(card);
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);

    part.chip = new BindStatusChip(phone ? QStringLiteral("手机") : QStringLiteral("邮箱"), box);
    col->addWidget(part.chip);
    part.boundLine = new QLabel(box);
    part.boundLine->setProperty("macRole", QStringLiteral("secondary"));
    part.boundLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    col->addWidget(part.boundLine);

    part.form = new QWidget(box);
    auto* form = new QVBoxLayout(part.form);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(8);
    part.address = phone ? new MacTextField(QStringLiteral("手机号"), QStringLiteral("11 位手机号"), false, part.form)
                         : new MacTextField(QStringLiteral("邮箱"), QStringLiteral("例如 name@example.com"), false, part.form);
    form->addWidget(part.address);

    // The code field carries the caption; its button sits level with the field itself.
    auto* codeRow = new QHBoxLayout;
    codeRow->setSpacing(10);
    part.code = new MacTextField(phone ? QStringLiteral("短信验证码") : QStringLiteral("邮箱验证码"),
                                 QStringLiteral("验证码"), false, part.form);
    codeRow->addWidget(part.code, 1);
    part.sendCode = new MacButton(QStringLiteral("获取验证码"), MacButtonStyle::secondary, part.form);
    part.sendCode->setButtonHeight(44);
    part.sendCode->setMinimumWidth(112);
    codeRow->addWidget(part.sendCode, 0, Qt::AlignBottom);
    form->addLayout(codeRow);

    part.confirm = new MacButton(phone ? QStringLiteral("确认绑定手机") : QStringLiteral("确认绑定邮箱"),
                                 MacButtonStyle::primary, part.form);
    part.confirm->setExpand(true);
    form->addSpacing(4);
    form->addWidget(part.confirm);
    col->addWidget(part.form);

    // The address is read at press time; the returned task is not awaited, since the model reports
    // back through its signals.
    part.sendCode->setOnPressed([this, c] { model_->sendCode(c, parts_[static_cast<size_t>(c)].address->text()); });
    part.confirm->setOnPressed([this, c] {
        const Part& p = parts_[static_cast<size_t>(c)];
        model_->bind(c, p.address->text(), p.code->text());
    });

    // Enter in the address moves on to the code; Enter in the code confirms the binding.
    connect(part.address, &MacTextField::submitted, this, [this, c] {
        parts_[static_cast<size_t>(c)].code->setFocus(Qt::TabFocusReason);
    });
    connect(part.code, &MacTextField::submitted, this, [this, c] {
        // Enter confirms only when a binding is possible now; offline or while binding it does
        // nothing.
        if (model_->canBind(c)) parts_[static_cast<size_t>(c)].confirm->click();
    });
    return box;
}

void BindRequiredPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Rerun on every resize so the strip always spans the full width of the top edge.
    strip_->setGeometry(0, 0, width(), strip_->height());
}

bool BindRequiredPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == strip_ && event->type() == QEvent::MouseButtonDblClick) {
        WindowChrome::toggleZoom(d_.windowHost);
        // Returning true consumes the double-click so it goes no further.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void BindRequiredPage::refresh() {
    const bool offline = model_->offline();
    offline_->setVisible(offline);
    for (BindContact c : {BindContact::phone, BindContact::email}) {
        Part& part = parts_[static_cast<size_t>(c)];
        const bool bound = model_->bound(c);
        part.chip->setBound(bound);
        part.boundLine->setVisible(bound);
        // The text is set even while hidden, so it is current the moment the contact becomes
        // bound.
        part.boundLine->setText(QStringLiteral("已绑定：") + model_->address(c));
        // A bound contact loses its form; once both are bound nothing is left to fill in here.
        part.form->setVisible(!bound);

        // Offline, the inputs are disabled along with the buttons, whose enabled state comes from
        // the can-rules below.
        part.address->setFieldEnabled(!offline);
        part.code->setFieldEnabled(!offline);

        const int left = model_->countdown(c);
        // A countdown of 37 shows "37s"; at 0 the label returns to the request text.
        part.sendCode->setLabel(left > 0 ? QStringLiteral("%1s").arg(left) : QStringLiteral("获取验证码"));
        // The actions stay set (a button must not lose its action while running it); the
        // model's rules decide whether a press is possible now.
        part.sendCode->setLoading(model_->sendingCode(c));
        part.sendCode->setEnabled(model_->canSendCode(c));
        part.confirm->setLoading(model_->binding(c));
        part.confirm->setEnabled(model_->canBind(c));
    }
}

}  // namespace tavrino
