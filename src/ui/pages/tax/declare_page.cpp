#include "ui/pages/tax/declare_page.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include "api/declare_task.h"
#include "auth/auth_controller.h"
#include "session/app_session.h"
#include "ui/pages/page_kit.h"
#include "ui/pages/tax/declare_dialogs.h"
#include "util/number_text.h"
#include "util/text.h"
#include "widgets/file_picking.h"
#include "widgets/loading_indicator.h"
#include "widgets/mac_button.h"
#include "widgets/mac_text_field.h"
#include "widgets/status_chip.h"
#include "widgets/sticky_header_table.h"
#include "widgets/top_toast.h"
#include "widgets/ui_prompter.h"

namespace tavrino {
namespace {

using page_kit::clearLayout;
using page_kit::textLabel;

QString qs(const std::string& s) { return QString::fromStdString(s); }
QString money(double v) { return qs(formatFixed2(v)); }

const QString kSecondary = QStringLiteral("secondary");

QLabel* note(const QString& text, QWidget* parent, bool emphasised = false) {
    auto* l = textLabel(text, 12, emphasised ? QFont::DemiBold : QFont::Normal, emphasised ? QString() : kSecondary, parent);
    l->setWordWrap(true);
    return l;
}

// One label-and-value line: the label in a fixed 88-pixel column in the secondary colour.
QWidget* kv(const QString& label, const QString& value, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* l = textLabel(label, 13, QFont::Normal, kSecondary, row);
    l->setFixedWidth(88);
    auto* v = textLabel(value, 13, QFont::Normal, {}, row);
    v->setWordWrap(true);
    v->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(l);
    layout->addWidget(v, 1);
    return row;
}

MacButton* button(const QString& label, MacButtonStyle style, QWidget* parent, std::function<void()> action,
                  int height = 34) {
    auto* b = new MacButton(label, style, parent);
    b->setButtonHeight(height);
    b->setOnPressed(std::move(action));
    return b;
}

// A framed box with one centred line (empty lists).
QWidget* emptyBox(const QString& text, int height, QWidget* parent) {
    auto* box = new QFrame(parent);
    box->setProperty("card", true);
    box->setFixedHeight(height);
    auto* layout = new QVBoxLayout(box);
    auto* l = textLabel(text, 13, QFont::Normal, kSecondary, box);
    l->setAlignment(Qt::AlignCenter);
    layout->addWidget(l);
    return box;
}

// One line cut with an ellipsis at the right.
class ElidedLine : public QLabel {
public:
    ElidedLine(const QString& text, QWidget* parent) : QLabel(parent), full_(text) {
        setToolTip(text);
        setMinimumWidth(40);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        QLabel::setText(text);
    }
    const QString& full() const { return full_; }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QLabel::setText(fontMetrics().elidedText(full_, Qt::ElideRight, width()));
        QLabel::resizeEvent(e);
    }

private:
    QString full_;
};

}  // namespace

DeclarePage::DeclarePage(DeclareDeps deps, QWidget* parent) : QWidget(parent) {
    setProperty("macRole", QStringLiteral("page"));
    model_ = new DeclarePageModel(deps, this);
    model_->setContext(this);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(24, 18, 24, 20);
    stack_ = new QStackedWidget(this);
    root->addWidget(stack_);

    auto* noCompanyBox = new QWidget(stack_);
    auto* noCompanyLayout = new QVBoxLayout(noCompanyBox);
    noCompany_ = textLabel(QStringLiteral("请先在企业管理选择企业"), 14, QFont::Normal, kSecondary, noCompanyBox);
    noCompany_->setAlignment(Qt::AlignCenter);
    noCompanyLayout->addWidget(noCompany_);
    page_kit::installSignInLock(noCompanyBox, deps.auth);

    spinner_ = new QWidget(stack_);
    auto* spinnerLayout = new QVBoxLayout(spinner_);
    spinnerLayout->addWidget(new LoadingIndicator(spinner_), 0, Qt::AlignCenter);

    content_ = new QWidget(stack_);
    contentLayout_ = new QVBoxLayout(content_);
    contentLayout_->setContentsMargins(0, 0, 0, 0);
    contentLayout_->setSpacing(14);

    stack_->addWidget(noCompanyBox);
    stack_->addWidget(spinner_);
    stack_->addWidget(content_);

    rosterModel_ = new QStandardItemModel(this);

    connect(model_, &DeclarePageModel::changed, this, &DeclarePage::rebuild);
    connect(model_, &DeclarePageModel::legalChanged, this, &DeclarePage::fillLegalFields);
    connect(model_, &DeclarePageModel::toast, this, [this](const QString& m) { showTopToast(this, m); });
    connect(model_, &DeclarePageModel::runStarted, this, &DeclarePage::showProgress);
    connect(model_, &DeclarePageModel::runEnded, this, &DeclarePage::hideProgress);
    connect(&deps.session, &AppSession::changed, model_, &DeclarePageModel::sessionChanged);
    // Going online or signing out changes the lock and the enabled buttons, not the data.
    connect(&deps.auth, &AuthController::changed, this, &DeclarePage::rebuild);
    model_->sessionChanged();
    rebuild();
}

bool DeclarePage::showsSpinner() const { return stack_->currentWidget() == spinner_; }
bool DeclarePage::showsNoCompany() const { return stack_->currentIndex() == 0; }
QWidget* DeclarePage::body(int section) const { return bodies_[section]; }
QLabel* DeclarePage::subtitle(int section) const { return subtitles_[section]; }

MacButton* DeclarePage::button(const QString& label) const {
    for (QWidget* top : live_)
        for (MacButton* b : top->findChildren<MacButton*>())
            if (b->label() == label) return b;
    return nullptr;
}

QList<StatusChip*> DeclarePage::chips(int section) const {
    return titleRows_[section] ? titleRows_[section]->findChildren<StatusChip*>() : QList<StatusChip*>();
}

QStringList DeclarePage::partnerLines() const {
    QStringList out;
    for (QWidget* top : live_)
        for (QLabel* l : top->findChildren<QLabel*>(QStringLiteral("partnerLine"))) out << static_cast<ElidedLine*>(l)->full();
    return out;
}

QStringList DeclarePage::reportLines() const {
    QStringList out;
    for (QWidget* top : live_)
        for (QLabel* l : top->findChildren<QLabel*>(QStringLiteral("reportFile"))) out << static_cast<ElidedLine*>(l)->full();
    return out;
}

void DeclarePage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const bool wide = event->size().width() - 48 >= kWideWidth;
    if (wide != wide_) {
        wide_ = wide;
        rebuild();
    }
}

void DeclarePage::rebuild() {
    if (!model_->company()) {
        stack_->setCurrentIndex(0);
        return;
    }
    if (model_->loading()) {
        stack_->setCurrentWidget(spinner_);
        return;
    }
    stack_->setCurrentWidget(content_);
    clearLayout(contentLayout_);
    live_.clear();
    rosterTable_ = nullptr;
    for (auto& f : legalFields_) f = nullptr;

    QWidget* statusBar = buildStatusBar();
    QWidget* tax = buildSection(0, QStringLiteral("企税申报"), buildTaxBody());
    QWidget* iit = buildSection(1, QStringLiteral("个税申报"), buildIitBody());
    auto scrolling = [this](QWidget* inner) {
        auto* scroll = new QScrollArea(content_);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
        scroll->setWidget(inner);
        return scroll;
    };
    if (wide_) {
        contentLayout_->addWidget(statusBar);
        // A widget, not a bare layout: the next rebuild takes it out whole.
        auto* sections = new QWidget(content_);
        auto* row = new QHBoxLayout(sections);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(14);
        for (QWidget* section : {tax, iit}) {
            auto* holder = new QWidget;
            auto* column = new QVBoxLayout(holder);
            column->setContentsMargins(0, 0, 0, 0);
            column->addWidget(section);
            column->addStretch();
            row->addWidget(scrolling(holder), 1);
        }
        contentLayout_->addWidget(sections, 1);
        live_ = {statusBar, sections};
    } else {
        auto* holder = new QWidget;
        auto* column = new QVBoxLayout(holder);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(14);
        column->addWidget(statusBar);
        column->addWidget(tax);
        column->addWidget(iit);
        column->addStretch();
        contentLayout_->addWidget(scrolling(holder), 1);
        live_ = {holder};
    }
    fillLegalFields();
    if (progress_ && !model_->busy()) hideProgress();
}

QWidget* DeclarePage::buildStatusBar() {
    const bool online = model_->online();
    const auto& x = model_->xphone();
    const bool bound = x && x->showsBoundNumber();
    auto* bar = new QFrame;
    bar->setProperty("card", true);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(16, 12, 14, 12);
    layout->setSpacing(12);
    auto* text = new QVBoxLayout;
    text->setSpacing(4);
    text->addWidget(textLabel(QStringLiteral("办税小号（仅企税）"), 14, QFont::DemiBold, {}, bar));
    QLabel* line = bound ? textLabel(QStringLiteral("已绑定：") + qs(x->xphone) +
                                         QStringLiteral("。企税申报前可点「初始化通道」。个税只需企业管理中的个税申报密码。"),
                                     12, QFont::Normal, {}, bar)
                         : note(QStringLiteral("企税需绑定办税小号；个税申报不需要小号，填好个税申报密码即可。"), bar);
    line->setWordWrap(true);
    text->addWidget(line);
    layout->addLayout(text, 1);
    const bool busy = model_->busy();
    layout->addWidget(::tavrino::button(QStringLiteral("初始化通道"), MacButtonStyle::secondary, bar,
                                        online && !busy ? std::function<void()>([this] {
                                            model_->runDeclare(QString::fromUtf8(DeclareGoal::kSetup),
                                                               QStringLiteral("申报通道初始化"));
                                        })
                                                        : std::function<void()>()));
    layout->addWidget(::tavrino::button(bound ? QStringLiteral("查看 / 发送") : QStringLiteral("绑定小号"),
                                        MacButtonStyle::primary, bar,
                                        online ? std::function<void()>([this] { openBindXphoneDialog(); })
                                               : std::function<void()>()));
    return bar;
}

QWidget* DeclarePage::buildSection(int section, const QString& title, QWidget* content) {
    auto* card = new QFrame;
    card->setProperty("card", true);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(18, 16, 18, 18);
    layout->setSpacing(10);
    auto* titleRow = new QWidget(card);
    auto* titleLayout = new QHBoxLayout(titleRow);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    titleLayout->setSpacing(6);
    titleLayout->addWidget(textLabel(title, 15, QFont::DemiBold, {}, titleRow));
    titleLayout->addStretch();
    for (const DeclareChip& c : section == 0 ? model_->taxChips() : model_->iitChips())
        titleLayout->addWidget(new StatusChip(c.text, c.tone, c.strong, titleRow));
    titleRows_[section] = titleRow;
    layout->addWidget(titleRow);
    subtitles_[section] = note(section == 0 ? model_->taxSubtitle() : model_->iitSubtitle(), card);
    layout->addWidget(subtitles_[section]);
    content->setParent(card);
    layout->addWidget(content);
    bodies_[section] = content;
    page_kit::installSignInLock(content, model_->deps().auth);
    return card;
}

QWidget* DeclarePage::buildTaxBody() {
    const CompanyItem& c = *model_->company();
    const bool in = model_->inPeriod();
    const bool zero = model_->zeroCompany();
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(kv(QStringLiteral("企业"), qs(c.company_name), body));
    if (zero) {
        layout->addWidget(kv(QStringLiteral("税号"), qs(c.tax_id), body));
        layout->addWidget(kv(QStringLiteral("纳税人类型"), c.tax_type.empty() ? QStringLiteral("—") : qs(c.tax_type), body));
    }
    layout->addWidget(kv(QStringLiteral("申报属期"), qs(model_->period()), body));
    if (!in) layout->addWidget(note(model_->periodHint(), body, true));
    else if (zero) layout->addWidget(note(QStringLiteral("零申报无需上传财务报表；将自动完成账号校验与清册申报。"), body));
    else
        layout->addWidget(note(QStringLiteral("一键申报将从本地账本现场计算利润表/资产负债表/现金流量表并提交（无需先导出上传）。"
                                              "下方上传 Excel 仅为可选兜底。"),
                               body));
    if (!zero)
        for (int i = 0; i < static_cast<int>(kDeclareReportTypes.size()); ++i) layout->addWidget(buildReportRow(i, body));
    const QString label = !in ? QStringLiteral("本属期不可申报企税") : zero ? QStringLiteral("一键申报") : QStringLiteral("从账本一键申报");
    std::function<void()> action;
    if (in && !model_->busy()) {
        action = zero ? std::function<void()>([this] { model_->runDeclare(QStringLiteral("tax_zero"), QStringLiteral("企税零申报")); })
                      : std::function<void()>([this] { model_->runDeclare(QStringLiteral("tax_flow"), QStringLiteral("企税正常申报")); });
    }
    auto* declare = ::tavrino::button(label, MacButtonStyle::primary, body, std::move(action), 40);
    declare->setExpand(true);
    layout->addSpacing(4);
    layout->addWidget(declare);
    return body;
}

QWidget* DeclarePage::buildReportRow(int typeIndex, QWidget* parent) {
    const DeclareReportType& type = kDeclareReportTypes[static_cast<size_t>(typeIndex)];
    const auto& file = model_->reports()[static_cast<size_t>(typeIndex)];
    const bool uploaded = file && !isBlank(file->file_path);
    const bool in = model_->inPeriod();
    auto* box = new QFrame(parent);
    box->setProperty("card", true);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(12, 8, 8, 8);
    layout->setSpacing(8);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    text->addWidget(textLabel(QString::fromUtf8(type.label) + QStringLiteral("（可选）"), 13, QFont::DemiBold, {}, box));
    auto* name = new ElidedLine(uploaded ? qs(file->file_name) : QStringLiteral("未上传"), box);
    name->setObjectName(QStringLiteral("reportFile"));
    name->setProperty("macRole", kSecondary);
    text->addWidget(name);
    layout->addLayout(text, 1);
    if (uploaded)
        layout->addWidget(::tavrino::button(QStringLiteral("清除"), MacButtonStyle::plain, box, [this, typeIndex, in] {
            if (in) model_->clearReport(typeIndex);
        }));
    layout->addWidget(::tavrino::button(uploaded ? QStringLiteral("更换") : QStringLiteral("上传"), MacButtonStyle::secondary,
                                        box, [this, typeIndex, in] {
                                            if (in) pickReport(typeIndex);
                                            else showTopToast(this, model_->periodHint());
                                        }));
    return box;
}

QWidget* DeclarePage::buildIitBody() {
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->setSpacing(10);
    const bool busy = model_->busy();
    if (model_->zeroCompany()) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(::tavrino::button(QStringLiteral("添加人员"), MacButtonStyle::secondary, body,
                                         busy ? std::function<void()>() : [this] { addPerson(); }));
        row->addWidget(::tavrino::button(QStringLiteral("加载零申报人员"), MacButtonStyle::secondary, body,
                                         busy ? std::function<void()>() : [this] { model_->loadZeroPersonArchive(); }));
        row->addStretch();
        layout->addLayout(row);
        layout->addWidget(buildZeroIitBody(body));
        if (model_->company()->isPartnership()) layout->addWidget(buildPartnersBody(body));
    } else {
        layout->addWidget(buildNormalIitBody(body));
    }
    return body;
}

QWidget* DeclarePage::buildZeroIitBody(QWidget* parent) {
    const bool busy = model_->busy();
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(note(QStringLiteral("法人信息保存在本机，下次自动带出；可修改后点「保存到本地」。申报时会同步服务端。"), box));
    struct Field {
        const char* label;
        const char* hint;
        QString LegalPersonFields::*member;
    };
    const Field fields[] = {{"法人姓名", "", &LegalPersonFields::name},
                            {"证件号码", "居民身份证", &LegalPersonFields::idNo},
                            {"联系电话", "", &LegalPersonFields::mobile},
                            {"任职受雇日期", "YYYY-MM-DD", &LegalPersonFields::hireDate}};
    for (int i = 0; i < 4; ++i) {
        auto* f = new MacTextField(QString::fromUtf8(fields[i].label), QString::fromUtf8(fields[i].hint), false, box);
        const auto member = fields[i].member;
        connect(f->lineEdit(), &QLineEdit::textEdited, this,
                [this, member](const QString& t) { model_->editableLegal().*member = t; });
        legalFields_[i] = f;
        layout->addWidget(f);
    }
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(::tavrino::button(QStringLiteral("保存到本地"), MacButtonStyle::secondary, box,
                                     busy ? std::function<void()>() : [this] { model_->saveLegalPerson(); }));
    row->addWidget(::tavrino::button(QStringLiteral("清除"), MacButtonStyle::secondary, box,
                                     busy ? std::function<void()>() : [this] { model_->clearLegalLocal(); }));
    row->addStretch();
    row->addWidget(::tavrino::button(model_->iitSubmitLabel(), MacButtonStyle::primary, box,
                                     busy ? std::function<void()>() : [this] { model_->submitIit(); }));
    layout->addLayout(row);
    return box;
}

void DeclarePage::fillLegalFields() {
    const LegalPersonFields& l = model_->legal();
    const QString values[] = {l.name, l.idNo, l.mobile, l.hireDate};
    for (int i = 0; i < 4; ++i)
        if (auto* f = static_cast<MacTextField*>(legalFields_[i]); f && f->text() != values[i]) f->setText(values[i]);
}

QWidget* DeclarePage::buildPartnersBody(QWidget* parent) {
    const bool busy = model_->busy();
    const auto& partners = model_->partners();
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 6, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(textLabel(QStringLiteral("合伙企业股东"), 14, QFont::DemiBold, {}, box));
    layout->addWidget(note(QStringLiteral("股东保存在本机，可随时添加、修改、删除；「同步服务端」仅在申报前需要。"), box));
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(::tavrino::button(QStringLiteral("添加股东"), MacButtonStyle::secondary, box,
                                     busy ? std::function<void()>() : [this] { addPerson(QStringLiteral("partner")); }));
    row->addWidget(::tavrino::button(QStringLiteral("同步服务端"), MacButtonStyle::secondary, box,
                                     busy ? std::function<void()>() : [this] { model_->savePartners(); }));
    row->addStretch();
    row->addWidget(textLabel(QStringLiteral("共 %1 人").arg(partners.size()), 12, QFont::Normal, kSecondary, box));
    layout->addLayout(row);
    if (partners.empty()) {
        layout->addWidget(emptyBox(QStringLiteral("暂无股东"), 72, box));
        return box;
    }
    for (int i = 0; i < static_cast<int>(partners.size()); ++i) {
        const DeclarePartnerItem& p = partners[static_cast<size_t>(i)];
        auto* line = new QFrame(box);
        line->setProperty("card", true);
        auto* l = new QHBoxLayout(line);
        l->setContentsMargins(12, 4, 6, 4);
        QString text = qs(p.name) + QStringLiteral(" · ") + qs(p.sfz);
        if (!p.phone.empty()) text += QStringLiteral(" · ") + qs(p.phone);
        auto* t = new ElidedLine(text, line);
        t->setObjectName(QStringLiteral("partnerLine"));
        l->addWidget(t, 1);
        l->addWidget(::tavrino::button(QStringLiteral("改"), MacButtonStyle::plain, line,
                                       busy ? std::function<void()>() : [this, p] { addPerson(QStringLiteral("partner"), p); }, 28));
        l->addWidget(::tavrino::button(QStringLiteral("删"), MacButtonStyle::plain, line,
                                       busy ? std::function<void()>() : [this, i] { model_->deletePartner(i); }, 28));
        layout->addWidget(line);
    }
    return box;
}

QWidget* DeclarePage::buildNormalIitBody(QWidget* parent) {
    const bool busy = model_->busy();
    const auto& roster = model_->roster();
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(note(QStringLiteral("属期 ") + qs(model_->period()) +
                               QStringLiteral(" · 从工资表同步人员与收入；同属期社保表自动合并专项扣除（养老/医疗/失业/公积金）。提交时一并上报。"),
                           box));
    int missing = 0;
    for (const IitEmployeeRow& r : roster)
        if (isBlank(r.zzhm)) ++missing;
    if (missing > 0) {
        auto* warn = page_kit::errorLine(box);
        warn->setText(QStringLiteral("有 %1 人缺证件号，申报前请补全（可删后手动重加）。").arg(missing));
        layout->addWidget(warn);
    }
    auto* row = new QHBoxLayout;
    row->addWidget(::tavrino::button(QStringLiteral("从工资表同步"), MacButtonStyle::secondary, box,
                                     busy ? std::function<void()>() : [this] { model_->syncEmployeesFromPayroll(); }));
    row->addStretch();
    row->addWidget(textLabel(QStringLiteral("共 %1 人").arg(roster.size()), 12, QFont::Normal, kSecondary, box));
    layout->addLayout(row);
    if (roster.empty()) {
        layout->addWidget(emptyBox(QStringLiteral("暂无人员。请先「从工资表同步」。"), 140, box));
    } else {
        static const struct {
            const char* header;
            int width;
            bool right;
        } kColumns[] = {{"#", 40, false},       {"类型", 48, false},     {"姓名", 72, false}, {"证件号码", 140, false},
                        {"收入额", 80, true},   {"专项小计", 72, true},  {"养老", 72, true},  {"医疗", 64, true},
                        {"失业", 64, true},     {"公积金", 64, true},    {"电话", 64, false}, {"", 48, false}};
        rosterModel_->clear();
        rosterModel_->setColumnCount(12);
        ColumnWidths widths;
        for (int c = 0; c < 12; ++c) {
            auto* h = new QStandardItem(QString::fromUtf8(kColumns[c].header));
            h->setTextAlignment((kColumns[c].right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
            rosterModel_->setHorizontalHeaderItem(c, h);
            widths[c] = ColumnWidth::fixed(kColumns[c].width);
        }
        for (size_t i = 0; i < roster.size(); ++i) {
            const IitEmployeeRow& r = roster[i];
            const std::string role = trim(r.role);
            const QString cells[] = {QString::number(i + 1),
                                     role == "legal" ? QStringLiteral("法人") : role == "partner" ? QStringLiteral("股东") : QStringLiteral("员工"),
                                     qs(r.xm),
                                     qs(r.zzhm),
                                     money(r.sre),
                                     money(round2(r.jbylaobxf + r.jbylbxf + r.sybxf + r.zfgjj)),
                                     money(r.jbylaobxf),
                                     money(r.jbylbxf),
                                     money(r.sybxf),
                                     money(r.zfgjj),
                                     r.lxdh.empty() ? QStringLiteral("—") : qs(r.lxdh),
                                     QString()};
            QList<QStandardItem*> items;
            for (int c = 0; c < 12; ++c) {
                auto* item = new QStandardItem(cells[c]);
                item->setEditable(false);
                item->setTextAlignment((kColumns[c].right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
                items << item;
            }
            rosterModel_->appendRow(items);
        }
        auto* table = new StickyHeaderTable(box);
        table->setModel(rosterModel_);
        table->setColumnWidths(widths);
        table->setMinWidth(1100);
        table->setFixedHeight(320);
        table->view()->setTextElideMode(Qt::ElideRight);
        table->view()->setWordWrap(false);
        for (int i = 0; i < static_cast<int>(roster.size()); ++i)
            table->view()->setIndexWidget(rosterModel_->index(i, 11),
                                          ::tavrino::button(QStringLiteral("删"), MacButtonStyle::plain, nullptr,
                                                            busy ? std::function<void()>() : [this, i] { model_->deleteRosterRow(i); }, 26));
        rosterTable_ = table;
        layout->addWidget(table);
    }
    auto* submit = ::tavrino::button(model_->iitSubmitLabel(), MacButtonStyle::primary, box,
                                     busy ? std::function<void()>() : [this] { model_->submitIit(); }, 40);
    submit->setExpand(true);
    layout->addWidget(submit);
    return box;
}

// ---- dialogs ----

void DeclarePage::showProgress(const QString& text) {
    hideProgress();
    auto* dialog = new DeclareProgressDialog(text, this);
    progress_ = dialog;
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
}

void DeclarePage::hideProgress() {
    if (!progress_) return;
    progress_->finish();
    progress_->deleteLater();
    progress_ = nullptr;
}

QCoro::Task<void> DeclarePage::pickReport(int typeIndex) {
    QPointer<DeclarePage> self(this);
    std::optional<PickedLocalFile> picked;
    try {
        auto pick = pickLocalFile(QStringLiteral("选择报表"));
        picked = co_await std::move(pick);
    } catch (...) {
        if (self) showTopToast(this, page_kit::failureText(std::current_exception()));
        co_return;
    }
    if (!self || !picked) co_return;
    auto reg = model_->registerReport(typeIndex, picked->bytes, picked->name);
    co_await std::move(reg);
}

QCoro::Task<void> DeclarePage::addPerson(QString initialRole, std::optional<DeclarePartnerItem> editing) {
    if (!model_->company()) co_return;
    QPointer<DeclarePage> self(this);
    auto* dialog = new PersonDialog(model_->company()->isPartnership(), initialRole, editing, model_->legalDefaults(), this);
    person_ = dialog;
    QPointer<PersonDialog> guard(dialog);
    auto wait = awaitDialog(dialog);
    const int result = co_await std::move(wait);
    if (!self) co_return;
    if (!guard) co_return;
    const QString role = guard->role();
    const LegalPersonFields fields = guard->fields();
    guard->deleteLater();
    if (result != QDialog::Accepted) co_return;
    auto save = model_->savePerson(role, fields, editing);
    co_await std::move(save);
}

QCoro::Task<void> DeclarePage::openBindXphoneDialog() {
    if (!model_->company()) co_return;
    QPointer<DeclarePage> self(this);
    QPointer<DeclarePageModel> model(model_);
    const DeclareDeps& d = model_->deps();
    auto* dialog = new XphoneBindDialog(model_->company()->tax_id, d.declare, model_->xphone(),
                                        [model](const DeclareXphoneStatus& s) {
                                            if (model) model->setXphone(s);
                                        },
                                        d.xphoneTick, d.xphonePoll, this);
    xphone_ = dialog;
    QPointer<XphoneBindDialog> guard(dialog);
    auto wait = awaitDialog(dialog);
    co_await std::move(wait);
    if (guard) guard->deleteLater();
    if (!self) co_return;
    auto refresh = model_->refreshXphone();
    co_await std::move(refresh);
}

}  // namespace tavrino
