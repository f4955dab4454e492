#include "ui/pages/company/companies_page.h"
#include "theme/text_scale.h"
#include "ui/pages/page_kit.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>
#include <tuple>
#include <functional>
#include <utility>

#include "api/api_exception.h"
#include "api/company_api.h"
#include "local/local_ledger.h"
#include "session/app_session.h"
#include "session/ledger_worker.h"
#include "session/subject_sync_service.h"
#include "theme/app_theme.h"
#include "theme/mac_palette.h"
#include "util/period_util.h"
#include "util/text.h"
#include "widgets/mac_combo_box.h"
#include "widgets/focus_ring.h"
#include "widgets/loading_indicator.h"
#include "widgets/mac_button.h"
#include "widgets/mac_icons.h"
#include "widgets/mac_text_field.h"
#include "widgets/period_pickers.h"
#include "widgets/status_chip.h"
#include "widgets/top_toast.h"
#include "widgets/ui_prompter.h"

namespace tavrino {
namespace {

using page_kit::addCancelSaveRow;
using page_kit::clearLayout;
using page_kit::textLabel;

QString qs(const std::string& s) { return QString::fromStdString(s); }
std::string ss(const QString& s) { return s.toStdString(); }

const QString kSep = QStringLiteral("  ·  ");
const QString kSmallScale = QStringLiteral("小规模纳税人");
const QString kGeneral = QStringLiteral("一般纳税人");
const QString kSmallStandard = QStringLiteral("小企业会计准则");
const QString kEnterpriseStandard = QStringLiteral("企业会计准则");

// The message of a service failure, else the text the failure carries.
QString failureText(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const ApiException& ex) {
        return qs(ex.message());
    } catch (const std::exception& ex) {
        return QString::fromUtf8(ex.what());
    } catch (...) {
        return QStringLiteral("操作失败，请稍后重试");
    }
}

// Counts an action as ended when its coroutine leaves, on every path, while the model lives.
struct EndMark {
    QPointer<CompaniesPageModel> model;
    std::function<void()> mark;
    ~EndMark() {
        if (model && mark) mark();
    }
};

// The tile's edit (pencil) and delete (bin) buttons, drawn from the palette like the kit's
// icon buttons.
class TileIconButton : public QAbstractButton {
public:
    enum class Kind { edit, remove };
    TileIconButton(Kind kind, const QString& tooltip, QWidget* parent) : QAbstractButton(parent), kind_(kind) {
        setToolTip(tooltip);
        setAccessibleName(tooltip);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_Hover, true);
    }
    QSize sizeHint() const override { return {30, 30}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        const MacPalette& m = MacColors::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        if (underMouse() || isDown()) {
            QColor veil = m.primaryLabel;
            veil.setAlphaF(isDown() ? 0.14 : 0.07);
            p.setPen(Qt::NoPen);
            p.setBrush(veil);
            p.drawRoundedRect(box, 7, 7);
        }
        if (showsFocusRing(this)) {
            QColor ring = m.primaryLabel;
            ring.setAlphaF(0.45);
            p.setPen(QPen(ring, 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(box, 7, 7);
        }
        const QColor c = kind_ == Kind::remove ? m.danger : m.secondaryLabel;
        p.setPen(QPen(c, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.translate(width() / 2.0 - 7, height() / 2.0 - 7);  // a 14 px glyph
        if (kind_ == Kind::edit) {
            QPainterPath pen;
            pen.moveTo(2.5, 11.5);
            pen.lineTo(3.2, 8.6);
            pen.lineTo(9.8, 2.0);
            pen.lineTo(12.0, 4.2);
            pen.lineTo(5.4, 10.8);
            pen.closeSubpath();
            p.drawPath(pen);
            p.drawLine(QPointF(8.4, 3.4), QPointF(10.6, 5.6));
        } else {
            p.drawLine(QPointF(2.0, 3.5), QPointF(12.0, 3.5));
            p.drawLine(QPointF(5.5, 3.5), QPointF(5.5, 1.8));
            p.drawLine(QPointF(5.5, 1.8), QPointF(8.5, 1.8));
            p.drawLine(QPointF(8.5, 1.8), QPointF(8.5, 3.5));
            QPainterPath bin;
            bin.moveTo(3.2, 3.5);
            bin.lineTo(4.0, 12.5);
            bin.lineTo(10.0, 12.5);
            bin.lineTo(10.8, 3.5);
            p.drawPath(bin);
            p.drawLine(QPointF(6.0, 6.0), QPointF(6.0, 10.3));
            p.drawLine(QPointF(8.0, 6.0), QPointF(8.0, 10.3));
        }
    }

private:
    Kind kind_;
};

// One line, bold, elided at the right.
class ElidedTitle : public QWidget {
public:
    ElidedTitle(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        setToolTip(text);
        QFont f = font();
        f.setPixelSize(textPx(14));
        f.setWeight(QFont::DemiBold);
        setFont(f);
    }
    const QString& text() const { return text_; }
    QSize sizeHint() const override {
        const QFontMetrics fm(font());
        return {fm.horizontalAdvance(text_), fm.height() + 4};
    }
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(MacColors::of(this).primaryLabel);
        const QFontMetrics fm(font());
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, fm.elidedText(text_, Qt::ElideRight, width()));
    }

private:
    QString text_;
};

// A company row: a tap (or Enter / Space with the focus) selects the company.
class CompanyListTile : public QFrame {
public:
    CompanyListTile(std::function<void()> onSelect, QWidget* parent)
        : QFrame(parent), onSelect_(std::move(onSelect)) {
        setObjectName(QStringLiteral("companyTile"));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }
    bool current = false;

protected:
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onSelect_) onSelect_();
        QFrame::mouseReleaseEvent(e);
    }
    void keyPressEvent(QKeyEvent* e) override {
        if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space) && onSelect_) {
            onSelect_();
            return;
        }
        QFrame::keyPressEvent(e);
    }
    void paintEvent(QPaintEvent* e) override {
        QFrame::paintEvent(e);
        if (!showsFocusRing(this)) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        QColor ring = MacColors::of(this).primaryLabel;
        ring.setAlphaF(0.35);
        p.setPen(QPen(ring, 1.5));
        p.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 8, 8);
    }

private:
    std::function<void()> onSelect_;
};

}  // namespace

// ---- CompaniesPageModel ----

CompaniesPageModel::CompaniesPageModel(CompaniesDeps deps, QObject* parent) : QObject(parent), d_(deps) {}

bool CompaniesPageModel::isCurrent(const CompanyItem& c) const {
    const auto& selected = d_.session.selectedCompany();
    return selected && selected->tax_id == c.tax_id;
}

QString CompaniesPageModel::titleOf(const CompanyItem& c) {
    const std::string name = trim(c.company_name);
    return name.empty() ? QStringLiteral("未命名企业") : qs(name);
}

QString CompaniesPageModel::detailLine(const CompanyItem& c) {
    QStringList parts;
    auto add = [&](const QString& prefix, const std::string& value) {
        const std::string v = trim(value);
        if (!v.empty()) parts << prefix + qs(v);
    };
    add(QStringLiteral("税号 "), c.tax_id);
    parts << (c.is_zero == 1 ? QStringLiteral("零申报套餐") : QStringLiteral("正常申报套餐"));
    add(QStringLiteral("法人 "), c.company_person);
    add(QString(), c.tax_type);
    add(QString(), c.accounting_standard);
    add(QString(), c.company_industry);
    add(QStringLiteral("启用 "), c.enablePeriodLabel());
    return parts.join(kSep);
}

QString CompaniesPageModel::credentialsLine(const CompanyItem& c) {
    return QStringLiteral("税局") + qs(CompanyItem::filledLabel(c.tax_login_password)) + kSep + QStringLiteral("个税") +
           qs(CompanyItem::filledLabel(c.personal_tax_password)) + kSep + QStringLiteral("工商") +
           qs(CompanyItem::filledLabel(c.business_login_password));
}

CompanyForm CompaniesPageModel::formFor(const std::optional<CompanyItem>& existing) {
    CompanyForm f;
    f.enablePeriod = qs(PeriodUtil::currentMonth());
    if (!existing) return f;
    const CompanyItem& c = *existing;
    f.companyName = qs(c.company_name);
    f.taxId = qs(c.tax_id);
    f.companyPerson = qs(c.company_person);
    f.isZero = c.is_zero == 1;
    const QString type = qs(c.tax_type);
    f.taxType = type == kGeneral ? kGeneral : kSmallScale;
    const QString standard = qs(c.accounting_standard);
    f.accountingStandard = standard == kEnterpriseStandard ? kEnterpriseStandard : kSmallStandard;
    f.companyIndustry = qs(c.company_industry);
    if (const std::string month = PeriodUtil::normalize(c.enable_period); !month.empty()) f.enablePeriod = qs(month);
    f.legalIdNo = qs(c.legal_id_no);
    f.legalMobile = qs(c.legal_mobile);
    f.legalHireDate = qs(c.legal_hire_date);
    f.taxLoginPassword = qs(c.tax_login_password);
    f.personalTaxPassword = qs(c.personal_tax_password);
    f.businessLoginPassword = qs(c.business_login_password);
    return f;
}

QCoro::Task<void> CompaniesPageModel::load() {
    QPointer<CompaniesPageModel> self(this);
    EndMark end{self, [this] { ++loadsEnded_; }};
    const int seq = ++loadSeq_;
    loading_ = true;
    error_.reset();
    emit changed();
    const std::string keyword = ss(search_);
    std::optional<std::vector<CompanyItem>> list;
    std::optional<QString> failure;
    try {
        auto read = d_.ledger.run([keyword](LocalLedger& l) { return l.listCompanies(keyword); });
        list = co_await std::move(read);
    } catch (...) {
        failure = failureText(std::current_exception());
    }
    if (!self) co_return;
    if (seq != loadSeq_) co_return;  // a newer load owns the page now
    if (list) {
        companies_ = std::move(*list);
        ++companiesVersion_;
    } else {
        error_ = failure;  // the previous list stays
    }
    loading_ = false;
    emit changed();
}

void CompaniesPageModel::select(const CompanyItem& c) { d_.session.selectCompany(c); }

QCoro::Task<void> CompaniesPageModel::save(CompanyForm form, bool adding) {
    QPointer<CompaniesPageModel> self(this);
    EndMark end{self, [this] { ++actionsEnded_; }};
    try {
        std::string enable = PeriodUtil::normalize(ss(form.enablePeriod));
        if (enable.empty()) enable = PeriodUtil::currentMonth();
        CompanyItem c;
        c.tax_id = trim(ss(form.taxId));
        c.company_name = trim(ss(form.companyName));
        c.company_person = ss(form.companyPerson);
        c.company_industry = ss(form.companyIndustry);
        c.tax_type = ss(form.taxType);
        c.accounting_standard = ss(form.accountingStandard);
        c.enable_period = enable;
        c.is_zero = form.isZero ? 1 : 0;
        c.legal_id_no = ss(form.legalIdNo);
        c.legal_mobile = ss(form.legalMobile);
        c.legal_hire_date = ss(form.legalHireDate);
        c.tax_login_password = ss(form.taxLoginPassword);
        c.personal_tax_password = ss(form.personalTaxPassword);
        c.business_login_password = ss(form.businessLoginPassword);

        // A new company is bound to the account in the cloud before it exists locally, so a
        // tax id the service refuses never reaches the books.
        if (adding) {
            std::optional<QString> refused;
            try {
                auto push = d_.companyApi.upsert(c);
                co_await std::move(push);
            } catch (...) {
                refused = failureText(std::current_exception());
            }
            if (!self) co_return;
            if (refused) {
                emit toast(*refused);
                co_return;
            }
        }

        CompanyFields f;
        f.companyPerson = c.company_person;
        f.taxType = c.tax_type;
        f.accountingStandard = c.accounting_standard;
        f.companyIndustry = c.company_industry;
        f.enablePeriod = c.enable_period;
        f.taxLoginPassword = c.tax_login_password;
        f.personalTaxPassword = c.personal_tax_password;
        f.businessLoginPassword = c.business_login_password;
        f.isZero = c.is_zero;
        f.legalIdNo = c.legal_id_no;
        f.legalMobile = c.legal_mobile;
        f.legalHireDate = c.legal_hire_date;
        auto write = d_.ledger.run(
            [name = c.company_name, tax = c.tax_id, f](LocalLedger& l) { l.upsertCompany(name, tax, f); });
        co_await std::move(write);
        if (!self) co_return;

        std::optional<QString> cloudFailure;
        if (!adding) {
            try {
                auto push = d_.companyApi.upsert(c);
                co_await std::move(push);
            } catch (...) {
                cloudFailure = failureText(std::current_exception());
            }
            if (!self) co_return;
        }
        // Runs on its own; it swallows its failures.
        if (!cloudFailure) d_.subjectSync.syncCompany(c.tax_id, true);

        auto read = d_.ledger.run([](LocalLedger& l) { return l.listCompanies(); });
        const std::vector<CompanyItem> all = co_await std::move(read);
        if (!self) co_return;
        for (const CompanyItem& fresh : all) {
            if (fresh.tax_id != c.tax_id) continue;
            // A new company is what the user just made: it becomes the current one.
            if (adding || isCurrent(fresh)) {
                d_.session.selectCompany(fresh);
                if (PeriodUtil::isBeforeEnable(d_.session.period(), enable))
                    emit toast(QStringLiteral("账套已启用于 ") + qs(PeriodUtil::monthLabel(enable)) +
                               QStringLiteral("，当前会计期间更早，请到「设置」把会计期间调到启用月及以后"));
            }
            break;
        }

        auto todos = d_.ledger.run([](LocalLedger& l) { l.refreshWorkbenchTodos(); });
        co_await std::move(todos);
        if (!self) co_return;
        auto again = load();
        co_await std::move(again);
        if (!self) co_return;
        if (cloudFailure) emit toast(QStringLiteral("本地已保存，云端同步失败：") + *cloudFailure);
    } catch (...) {
        if (!self) co_return;
        emit toast(failureText(std::current_exception()));
    }
}

QCoro::Task<void> CompaniesPageModel::deleteCompany(CompanyItem company) {
    QPointer<CompaniesPageModel> self(this);
    EndMark end{self, [this] { ++actionsEnded_; }};
    ConfirmRequest ask;
    ask.title = QStringLiteral("删除账套");
    ask.message = QStringLiteral("确认删除「") + qs(company.company_name) +
                  QStringLiteral("」？\n将同时解除云端绑定（其他账号可再绑定该税号），并清除本机该企业待办。");
    ask.confirmText = QStringLiteral("删除");
    ask.cancelText = QStringLiteral("取消");
    ask.destructive = true;
    QWidget* context = context_;
    auto question = UiPrompter::of(context).confirm(context, ask);
    const bool yes = co_await std::move(question);
    if (!self || !yes) co_return;

    std::optional<QString> failure;
    try {
        auto cloud = d_.companyApi.deleteCompany(company.tax_id);
        co_await std::move(cloud);
    } catch (...) {
        failure = failureText(std::current_exception());
    }
    if (!self) co_return;
    if (failure) {
        emit toast(QStringLiteral("云端删除失败：") + *failure);
        co_return;
    }
    try {
        auto local = d_.ledger.run([tax = company.tax_id](LocalLedger& l) { l.deleteCompany(tax); });
        co_await std::move(local);
    } catch (...) {
        failure = failureText(std::current_exception());
    }
    if (!self) co_return;
    if (failure) {
        // The cloud copy is gone while the local row stays: say so, rather than nothing.
        emit toast(QStringLiteral("云端已删除，本地删除失败：") + *failure);
    } else if (isCurrent(company)) {
        d_.session.selectCompany(std::nullopt);
    }
    auto again = load();
    co_await std::move(again);
}

// ---- CompanyEditorDialog ----

CompanyEditorDialog::CompanyEditorDialog(const CompanyForm& initial, bool adding, QWidget* parent) : QDialog(parent) {
    const QString title = adding ? QStringLiteral("新增客户企业") : QStringLiteral("编辑客户企业");
    setWindowTitle(title);
    setFixedWidth(420);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(22, 20, 22, 18);
    outer->setSpacing(12);
    outer->addWidget(textLabel(title, 16, QFont::DemiBold, QString(), this));

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto* body = new QWidget(scroll);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 8, 0);
    column->setSpacing(10);

    auto field = [&](const QString& label, const QString& hint, bool obscure, const QString& text) {
        auto* f = new MacTextField(label, hint, obscure, body);
        f->setText(text);
        column->addWidget(f);
        return f;
    };
    // As the kit's field captions, recoloured with the theme.
    auto caption = [](const QString& text, QWidget* parent) {
        auto* label = new QLabel(text, parent);
        page_kit::themedStyleSheet(label, [](const MacPalette& p) {
            return QStringLiteral("color: %1; font-size: 13px; font-weight: 500;").arg(AppTheme::css(p.secondaryLabel));
        });
        return label;
    };
    auto combo = [&](const QString& label, const QStringList& items, int current) {
        auto* box = new QWidget(body);
        auto* v = new QVBoxLayout(box);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(6);
        v->addWidget(caption(label, box));
        auto* c = new MacComboBox(box);
        c->addItems(items);
        c->setCurrentIndex(current);
        c->setMinimumHeight(44);
        v->addWidget(c);
        column->addWidget(box);
        return c;
    };
    auto heading = [&](const QString& text) {
        auto* h = textLabel(text, 13, QFont::DemiBold, QString(), body);
        h->setWordWrap(true);
        column->addSpacing(6);
        column->addWidget(h);
    };

    name_ = field(QStringLiteral("企业名称"), QString(), false, initial.companyName);
    taxId_ = field(QStringLiteral("税号"), QString(), false, initial.taxId);
    // The tax id names the company in the cloud; an existing one keeps it.
    taxId_->setFieldEnabled(adding);
    person_ = field(QStringLiteral("法人"), QString(), false, initial.companyPerson);
    package_ = combo(QStringLiteral("申报套餐"), {QStringLiteral("零申报套餐"), QStringLiteral("正常申报套餐")},
                     initial.isZero ? 0 : 1);
    taxType_ = combo(QStringLiteral("纳税人类型"), {kSmallScale, kGeneral}, initial.taxType == kGeneral ? 1 : 0);
    standard_ = combo(QStringLiteral("会计准则"), {kSmallStandard, kEnterpriseStandard},
                      initial.accountingStandard == kEnterpriseStandard ? 1 : 0);
    industry_ = field(QStringLiteral("所属行业"), QString(), false, initial.companyIndustry);

    column->addWidget(caption(QStringLiteral("账套启用年月"), body));
    enable_ = new MonthPeriodPicker(initial.enablePeriod, QStringLiteral("选择账套启用年月"), body);
    connect(enable_, &MonthPeriodPicker::changed, enable_, &MonthPeriodPicker::setPeriod);
    column->addWidget(enable_, 0, Qt::AlignLeft);

    heading(QStringLiteral("个税法人信息（零申报用，可暂空）"));
    legalId_ = field(QStringLiteral("法人证件号码"), QStringLiteral("居民身份证号"), false, initial.legalIdNo);
    legalMobile_ = field(QStringLiteral("法人联系电话"), QString(), false, initial.legalMobile);
    hireDate_ = field(QStringLiteral("任职受雇日期"), QStringLiteral("YYYY-MM-DD"), false, initial.legalHireDate);

    heading(QStringLiteral("申报密码（可暂空，后期必填）"));
    const QString later = QStringLiteral("可暂不填写");
    taxPassword_ = field(QStringLiteral("税局登陆密码"), later, true, initial.taxLoginPassword);
    iitPassword_ = field(QStringLiteral("个税申报密码"), later, true, initial.personalTaxPassword);
    businessPassword_ = field(QStringLiteral("工商登陆密码"), later, true, initial.businessLoginPassword);
    column->addStretch();

    scroll->setWidget(body);
    // As much of the form as a usual window allows; the rest scrolls.
    scroll->setMinimumHeight(std::min(560, body->sizeHint().height() + 8));
    outer->addWidget(scroll, 1);

    std::tie(cancel_, save_) = addCancelSaveRow(*this, *outer);

    // Enter in any field saves, like the primary button.
    for (MacTextField* f : {name_, taxId_, person_, industry_, legalId_, legalMobile_, hireDate_, taxPassword_,
                            iitPassword_, businessPassword_})
        connect(f, &MacTextField::submitted, this, [this] { accept(); });
    name_->lineEdit()->setFocus();
}

CompanyForm CompanyEditorDialog::form() const {
    CompanyForm f;
    f.companyName = name_->text();
    f.taxId = taxId_->text();
    f.companyPerson = person_->text();
    f.isZero = package_->currentIndex() == 0;
    f.taxType = taxType_->currentText();
    f.accountingStandard = standard_->currentText();
    f.companyIndustry = industry_->text();
    f.enablePeriod = enable_->period();
    f.legalIdNo = legalId_->text();
    f.legalMobile = legalMobile_->text();
    f.legalHireDate = hireDate_->text();
    f.taxLoginPassword = taxPassword_->text();
    f.personalTaxPassword = iitPassword_->text();
    f.businessLoginPassword = businessPassword_->text();
    return f;
}

// ---- CompaniesPage ----

CompaniesPage::CompaniesPage(CompaniesDeps deps, QWidget* parent) : QWidget(parent) {
    setProperty("macRole", QStringLiteral("page"));
    model_ = new CompaniesPageModel(deps, this);
    model_->setContext(this);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(24, 18, 24, 20);
    root->setSpacing(12);

    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    search_ = new MacTextField(QString(), QStringLiteral("搜索企业名称 / 税号"), false, this);
    page_kit::addSearchIcon(search_->lineEdit());
    query_ = new MacButton(QStringLiteral("搜索"), MacButtonStyle::surface, this);
    add_ = new MacButton(QStringLiteral("新增账套"), MacButtonStyle::primary, this);
    for (MacButton* b : {query_, add_}) b->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    top->addWidget(search_, 1);
    top->addWidget(query_);
    top->addWidget(add_);
    root->addLayout(top);

    error_ = page_kit::errorLine(this);
    error_->hide();
    root->addWidget(error_);

    auto* frame = new QFrame(this);
    frame->setProperty("card", true);
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(0, 4, 0, 4);
    stack_ = new QStackedWidget(frame);
    // The theme paints stacks in the window colour; here the card's surface shows.
    stack_->setStyleSheet(QStringLiteral("QStackedWidget { background: transparent; }"));
    auto* spinnerBox = new QWidget(stack_);
    auto* spinnerLayout = new QVBoxLayout(spinnerBox);
    spinnerLayout->addWidget(new LoadingIndicator(spinnerBox), 0, Qt::AlignCenter);
    empty_ = new QLabel(QStringLiteral("暂无企业"), stack_);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setProperty("macRole", QStringLiteral("secondary"));
    auto* scroll = new QScrollArea(stack_);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    listScroll_ = scroll;
    listPanel_ = new QWidget(scroll);
    auto* panelLayout = new QVBoxLayout(listPanel_);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->setSpacing(0);
    tiles_ = new QVBoxLayout;
    tiles_->setContentsMargins(6, 2, 6, 2);
    tiles_->setSpacing(0);
    panelLayout->addLayout(tiles_);
    panelLayout->addStretch();
    scroll->setWidget(listPanel_);
    // The card's surface shows through the whole list area.
    scroll->viewport()->setAutoFillBackground(false);
    scroll->viewport()->setStyleSheet(QStringLiteral("background: transparent;"));
    stack_->addWidget(spinnerBox);
    stack_->addWidget(empty_);
    stack_->addWidget(scroll);
    frameLayout->addWidget(stack_);
    root->addWidget(frame, 1);

    auto reload = [this] {
        model_->setSearchText(search_->text());
        model_->load();
    };
    connect(search_, &MacTextField::submitted, this, reload);
    query_->setOnPressed(reload);
    add_->setOnPressed([this] { edit(); });
    connect(model_, &CompaniesPageModel::changed, this, &CompaniesPage::rebuild);
    connect(model_, &CompaniesPageModel::toast, this, [this](const QString& text) { showTopToast(this, text); });
    // The current company's highlight follows the session.
    connect(&deps.session, &AppSession::changed, this, &CompaniesPage::rebuild);

    // The tiles paint their colours once: they are laid out afresh with the theme.
    page_kit::onThemeChange(this, [this](const MacPalette&) { fillTiles(); });
    rebuild();
    QTimer::singleShot(0, model_, [m = model_] { m->load(); });
}

bool CompaniesPage::showsSpinner() const { return stack_->currentIndex() == 0; }
bool CompaniesPage::showsEmpty() const { return stack_->currentIndex() == 1; }
bool CompaniesPage::showsList() const { return stack_->currentIndex() == 2; }

void CompaniesPage::rebuild() {
    const CompaniesPageModel& m = *model_;
    error_->setVisible(m.errorText().has_value());
    error_->setText(m.errorText().value_or(QString()));
    if (m.loading())
        stack_->setCurrentIndex(0);
    else if (m.companies().empty())
        stack_->setCurrentIndex(1);
    else
        stack_->setCurrentIndex(2);
    // Tiles are rebuilt only for a new list or another current company.
    std::optional<std::string> current;
    for (const CompanyItem& c : m.companies())
        if (m.isCurrent(c)) current = c.tax_id;
    if (tilesVersion_ != m.companiesVersion() || tilesCurrent_ != current) fillTiles();
}

void CompaniesPage::fillTiles() {
    tilesVersion_ = model_->companiesVersion();
    tilesCurrent_.reset();
    // Selecting by keyboard rebuilds the tiles; the focus stays on the company it was on.
    std::optional<QString> focusedTax;
    if (QWidget* f = window()->focusWidget())
        for (QWidget* t : tileWidgets_)
            if (t == f || t->isAncestorOf(f)) focusedTax = t->property("taxId").toString();
    QWidget* refocus = nullptr;
    clearLayout(tiles_);
    tileWidgets_.clear();
    const MacPalette& pal = MacColors::of(this);
    const auto& list = model_->companies();
    for (size_t i = 0; i < list.size(); ++i) {
        const CompanyItem c = list[i];
        if (i > 0) {
            auto* divider = new QFrame(listPanel_);
            divider->setFixedHeight(1);
            divider->setStyleSheet(QStringLiteral("background: %1;").arg(AppTheme::css(pal.separator)));
            tiles_->addWidget(divider);
        }
        const bool current = model_->isCurrent(c);
        if (current) tilesCurrent_ = c.tax_id;
        auto* tile = new CompanyListTile([m = model_, c] { m->select(c); }, listPanel_);
        tile->current = current;
        tile->setProperty("taxId", qs(c.tax_id));
        if (focusedTax && *focusedTax == qs(c.tax_id)) refocus = tile;
        if (current)
            tile->setStyleSheet(QStringLiteral("#companyTile { background: %1; border-radius: 8px; }")
                                    .arg(AppTheme::css(pal.controlFill)));
        auto* line = new QHBoxLayout(tile);
        line->setContentsMargins(16, 10, 10, 10);
        line->setSpacing(10);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        auto* titleRow = new QHBoxLayout;
        titleRow->setSpacing(8);
        auto* title = new ElidedTitle(CompaniesPageModel::titleOf(c), tile);
        title->setObjectName(QStringLiteral("companyTitle"));
        titleRow->addWidget(title);
        if (current) titleRow->addWidget(new StatusChip(QStringLiteral("当前"), StatusChipTone::neutral, true, tile));
        titleRow->addStretch(1);
        texts->addLayout(titleRow);
        auto* detail = textLabel(CompaniesPageModel::detailLine(c), 12, QFont::Normal, QStringLiteral("secondary"), tile);
        detail->setObjectName(QStringLiteral("companyDetail"));
        detail->setWordWrap(true);
        texts->addWidget(detail);
        auto* creds = textLabel(CompaniesPageModel::credentialsLine(c), 11, QFont::Normal, QStringLiteral("tertiary"), tile);
        creds->setObjectName(QStringLiteral("companyCredentials"));
        creds->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::css(pal.tertiaryLabel)));
        texts->addWidget(creds);
        line->addLayout(texts, 1);

        auto* editBtn = new TileIconButton(TileIconButton::Kind::edit, QStringLiteral("编辑"), tile);
        editBtn->setObjectName(QStringLiteral("companyEdit"));
        connect(editBtn, &QAbstractButton::clicked, this, [this, c] { edit(c); });
        auto* deleteBtn = new TileIconButton(TileIconButton::Kind::remove, QStringLiteral("删除"), tile);
        deleteBtn->setObjectName(QStringLiteral("companyDelete"));
        connect(deleteBtn, &QAbstractButton::clicked, model_, [m = model_, c] { m->deleteCompany(c); });
        line->addWidget(editBtn, 0, Qt::AlignVCenter);
        line->addWidget(deleteBtn, 0, Qt::AlignVCenter);
        tiles_->addWidget(tile);
        tileWidgets_.push_back(tile);
    }
    if (refocus) {
        refocus->show();  // a new child is shown only later, and a hidden one takes no focus
        refocus->setFocus(Qt::OtherFocusReason);
    }
}

std::vector<CompaniesPage::ShownTile> CompaniesPage::shownTiles() const {
    std::vector<ShownTile> out;
    for (QWidget* w : tileWidgets_) {
        ShownTile t;
        t.title = static_cast<ElidedTitle*>(w->findChild<QWidget*>(QStringLiteral("companyTitle")))->text();
        t.current = w->findChild<StatusChip*>() != nullptr;
        t.detail = w->findChild<QLabel*>(QStringLiteral("companyDetail"))->text();
        t.credentials = w->findChild<QLabel*>(QStringLiteral("companyCredentials"))->text();
        out.push_back(std::move(t));
    }
    return out;
}

QWidget* CompaniesPage::tile(int index) const {
    if (index < 0 || index >= static_cast<int>(tileWidgets_.size())) return nullptr;
    return tileWidgets_[static_cast<size_t>(index)];
}

QAbstractButton* CompaniesPage::editButton(int index) const {
    QWidget* t = tile(index);
    return t ? t->findChild<QAbstractButton*>(QStringLiteral("companyEdit")) : nullptr;
}

QAbstractButton* CompaniesPage::deleteButton(int index) const {
    QWidget* t = tile(index);
    return t ? t->findChild<QAbstractButton*>(QStringLiteral("companyDelete")) : nullptr;
}

QCoro::Task<void> CompaniesPage::edit(std::optional<CompanyItem> existing) {
    QPointer<CompaniesPage> self(this);
    const bool adding = !existing;
    const CompanyForm initial = CompaniesPageModel::formFor(existing);
    // A child of the page: leaving the page closes the dialog, which then counts as cancelled.
    auto* dialog = new CompanyEditorDialog(initial, adding, this);
    dialog_ = dialog;
    QPointer<CompanyEditorDialog> guard(dialog);
    auto wait = awaitDialog(dialog);
    const int result = co_await std::move(wait);
    if (!self) co_return;
    std::optional<CompanyForm> form;
    if (guard) {
        if (result == QDialog::Accepted) form = guard->form();
        guard->deleteLater();  // the typed texts (and passwords) go with it
    }
    if (!form) co_return;
    auto save = model_->save(std::move(*form), adding);
    co_await std::move(save);
}

}  // namespace tavrino
