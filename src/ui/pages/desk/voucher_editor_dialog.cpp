#include "ui/pages/desk/voucher_editor_dialog.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>

#include "local/local_ledger.h"
#include "session/ledger_worker.h"
#include "theme/app_theme.h"
#include "theme/mac_palette.h"
#include "theme/text_scale.h"
#include "ui/pages/page_kit.h"
#include "util/date_rule.h"
#include "util/number_text.h"
#include "util/period_util.h"
#include "util/text.h"
#include "util/typed_number.h"
#include "widgets/focus_ring.h"
#include "widgets/mac_button.h"
#include "widgets/mac_icon_button.h"
#include "widgets/mac_icons.h"
#include "widgets/mac_text_field.h"
#include "widgets/top_toast.h"
#include "widgets/ui_prompter.h"
#include "widgets/text_convert.h"

namespace tavrino {
namespace {

// Tall enough for a two-line voucher and its "增加分录行" whole; short enough to leave the window's top
// strip, where toasts appear, in view.
constexpr int kMaxScrollHeight = 540;
constexpr int kCodeRole = Qt::UserRole + 1;
constexpr int kNameRole = Qt::UserRole + 2;

// A text button led by a plus glyph, in the plain style of the kit.
class AddLineButton : public MacButton {
public:
    AddLineButton(const QString& label, QWidget* parent) : MacButton(label, MacButtonStyle::plain, parent) {}

    QSize sizeHint() const override {
        const QSize s = MacButton::sizeHint();
        return {s.width() + kGlyph + 6, std::max(s.height(), 32)};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        const MacPalette& m = MacColors::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        if (isEnabled() && (underMouse() || isDown() || showsFocusRing(this))) {
            QColor veil = m.primaryLabel;
            veil.setAlphaF(isDown() ? 0.16 : 0.08);
            p.setPen(showsFocusRing(this) ? QPen(QColor(m.primaryLabel.red(), m.primaryLabel.green(),
                                                        m.primaryLabel.blue(), 115), 2)
                                          : QPen(Qt::NoPen));
            p.setBrush(veil);
            p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), kRadius, kRadius);
        }
        const QColor c = isEnabled() ? m.primaryLabel : m.tertiaryLabel;
        QFont f = font();
        f.setPixelSize(textPx(14));
        f.setWeight(QFont::Medium);
        const QFontMetrics fm(f);
        const int textWidth = fm.horizontalAdvance(text());
        const int left = (width() - (kGlyph + 6 + textWidth)) / 2;
        paintGlyph(p, MacGlyph::plus, QRectF(left, (height() - kGlyph) / 2.0, kGlyph, kGlyph), c);
        p.setPen(c);
        p.setFont(f);
        p.drawText(QRect(left + kGlyph + 6, 0, textWidth + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }

private:
    static constexpr int kGlyph = 16;
};

// An open suggestion list holds the mouse: a press outside it only closed it. It closes the list
// and hands the press on to what is under the pointer, so that the click is not lost.
class ClickThrough : public QObject {
public:
    explicit ClickThrough(QWidget* popup) : QObject(popup), popup_(popup) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != popup_ || event->type() != QEvent::MouseButtonPress) return false;
        auto* press = static_cast<QMouseEvent*>(event);
        if (popup_->rect().contains(press->position().toPoint())) return false;
        const QPointF global = press->globalPosition();
        popup_->hide();
        QWidget* target = QApplication::widgetAt(global.toPoint());
        if (!target) return true;
        if (target->focusPolicy() & Qt::ClickFocus) target->setFocus(Qt::MouseFocusReason);
        QMouseEvent again(QEvent::MouseButtonPress, target->mapFromGlobal(global), global, press->button(),
                          press->buttons(), press->modifiers());
        QApplication::sendEvent(target, &again);
        return true;
    }

private:
    QWidget* popup_;
};

// The suggestion list is a window of its own, outside the themed tree: it takes the window's palette,
// sheet and text size from the field it serves, and follows them through theme changes.
// It is as wide as its longest "code name" (up to `widest`), not as narrow as the code field: codes
// that share a head (2221001, 2221011) are told apart by their names.
void styleSuggestionList(QAbstractItemView* list, QWidget* anchor, const QAbstractItemModel* offered, int widest) {
    list->setProperty("macRole", QStringLiteral("suggestions"));
    page_kit::onThemeChange(anchor, [list, anchor, offered, widest](const MacPalette&) {
        const Brightness b = MacColors::brightnessOf(anchor);
        list->setPalette(AppTheme::palette(b));
        list->setFont(AppTheme::font(textScale()));
        const QString css = AppTheme::styleSheet(b, textScale());
        if (list->styleSheet() != css) list->setStyleSheet(css);
        const QFontMetrics fm(list->font());
        int text = 0;
        for (int row = 0; row < offered->rowCount(); ++row)
            text = std::max(text, fm.horizontalAdvance(offered->index(row, 0).data().toString()));
        // The items' padding (10 px a side), the frame, the scroll bar and a little air.
        constexpr int kChrome = 2 * 10 + 2 + 12 + 12;
        list->setMinimumWidth(std::min(text + kChrome, widest));
    });
}

// Enter moves into a field as Tab does: its text is selected, so typing replaces it.
void enterField(QLineEdit* field) {
    field->setFocus(Qt::TabFocusReason);
    field->selectAll();
}

}  // namespace

// ---- the draft ----

std::vector<LocalVoucherEntry> VoucherDraft::toEntries(const std::string& taxId, int64_t voucherId) const {
    std::vector<LocalVoucherEntry> out;
    out.reserve(lines.size());
    int64_t place = 0;
    for (const EntryDraft& l : lines) {
        ++place;
        LocalVoucherEntry e;
        e.voucher_id = voucherId;
        e.tax_id = taxId;
        e.line_no = l.number > 0 ? l.number : place;
        e.class_id = l.classId;
        e.class_name = l.className;
        e.class_side = l.side;
        e.amount = l.amount;
        e.resume = resume;
        out.push_back(std::move(e));
    }
    return out;
}

std::string defaultDateForPeriod(std::string_view period) {
    const std::string p = PeriodUtil::normalize(period);
    return PeriodUtil::periodEndDate(p.empty() ? PeriodUtil::currentMonth() : p);
}

std::string normalizeVoucherDate(std::string_view text) {
    const std::string t = trim(text);
    if (utf16Length(t) >= 10) return utf16Left(t, 10);
    const std::string month = PeriodUtil::normalize(t);
    if (!month.empty()) return PeriodUtil::periodEndDate(month);
    return t;
}

// ---- side selector ----

VoucherSideSelector::VoucherSideSelector(int64_t side, QWidget* parent) : QWidget(parent), side_(side == 0 ? 0 : 1) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("借贷方向"));
}

void VoucherSideSelector::setSide(int64_t side) {
    const int64_t s = side == 0 ? 0 : 1;
    if (s == side_) return;
    side_ = s;
    update();
    emit sideChanged(side_);
}

QSize VoucherSideSelector::sizeHint() const { return {88, 28}; }

void VoucherSideSelector::paintEvent(QPaintEvent*) {
    const MacPalette& m = MacColors::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(showsFocusRing(this) ? m.primaryLabel : m.separator, showsFocusRing(this) ? 1.5 : 1));
    p.setBrush(m.controlFill);
    p.drawRoundedRect(box, 7, 7);
    const double half = box.width() / 2;
    const QRectF chosen(box.left() + (side_ == 0 ? 0 : half) + 2, box.top() + 2, half - 4, box.height() - 4);
    p.setPen(Qt::NoPen);
    p.setBrush(m.primaryLabel);
    p.drawRoundedRect(chosen, 5, 5);
    QFont f = font();
    f.setPixelSize(textPx(13));
    f.setWeight(QFont::DemiBold);
    p.setFont(f);
    const QStringList labels{QStringLiteral("借"), QStringLiteral("贷")};
    for (int i = 0; i < 2; ++i) {
        p.setPen(i == side_ ? AppTheme::onPrimary(MacColors::brightnessOf(this)) : m.secondaryLabel);
        p.drawText(QRectF(box.left() + i * half, box.top(), half, box.height()), Qt::AlignCenter, labels[i]);
    }
}

void VoucherSideSelector::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    setSide(event->position().x() < width() / 2.0 ? 0 : 1);
}

void VoucherSideSelector::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Left: setSide(0); return;
    case Qt::Key_Right: setSide(1); return;
    case Qt::Key_Space: setSide(side_ == 0 ? 1 : 0); return;
    default: QWidget::keyPressEvent(event);
    }
}

void VoucherSideSelector::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
}

void VoucherSideSelector::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

// ---- one line ----

VoucherLineEditor::VoucherLineEditor(const EntryDraft& entry, QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("VoucherLine"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 12);
    layout->setSpacing(8);

    auto* head = new QHBoxLayout;
    head->setSpacing(10);
    heading_ = page_kit::textLabel(QString(), 14, QFont::DemiBold, QString(), this);
    side_ = new VoucherSideSelector(entry.side, this);
    remove_ = new MacIconButton(MacGlyph::close, QStringLiteral("删除行"), 14, this);
    note_ = page_kit::textLabel(QStringLiteral("不在科目表中"), 12, QFont::Normal, QStringLiteral("secondary"), this);
    note_->hide();
    head->addWidget(heading_);
    head->addWidget(side_);
    head->addWidget(note_);
    head->addStretch();
    head->addWidget(remove_);
    layout->addLayout(head);

    auto* fields = new QHBoxLayout;
    fields->setSpacing(8);
    code_ = new MacTextField(QStringLiteral("科目编码"), {}, false, this);
    name_ = new MacTextField(QStringLiteral("科目名称"), {}, false, this);
    amount_ = new MacTextField(QStringLiteral("金额"), {}, false, this);
    code_->setText(qs(entry.classId));
    name_->setText(qs(entry.className));
    amount_->setText(qs(entry.amount));
    // Long names show from their start, not scrolled to the cursor at their end.
    for (MacTextField* f : {code_, name_, amount_}) f->lineEdit()->setCursorPosition(0);
    code_->setFixedWidth(120);
    // Wide enough for an eight-figure amount at every text size; a longer one reads from its first
    // digit with "…" at rest.
    amount_->setFixedWidth(textPx(140));
    page_kit::onTextScaleChange(amount_, [this] { amount_->setFixedWidth(textPx(140)); });
    code_->setContent(MacTextField::Content::code);
    amount_->setContent(MacTextField::Content::money);
    amount_->lineEdit()->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Amounts read like amounts everywhere else: the monospaced face.
    amount_->lineEdit()->setProperty("macRole", QStringLiteral("amount"));
    fields->addWidget(code_);
    fields->addWidget(name_, 1);
    fields->addWidget(amount_);
    layout->addLayout(fields);
}

void VoucherLineEditor::setNumber(int number) { heading_->setText(QStringLiteral("分录 %1").arg(number)); }

bool VoucherLineEditor::amountReadable() const {
    const std::optional<std::string> amount = withoutThousandsSeparators(halfWidthNumberText(amount_->text().toStdString()));
    return amount && (amount->empty() || parseDouble(*amount).has_value());
}

double VoucherLineEditor::amountValue() const {
    return parseAmountText(halfWidthNumberText(amount_->text().toStdString())).value_or(0.0);
}

void VoucherLineEditor::setAmountMarked(bool marked) {
    if (amountMarked_ == marked) return;
    amountMarked_ = marked;
    amount_->setAccessibleDescription(marked ? QStringLiteral("金额不是数字") : QString());
    // The line's border and the amount field turn to the danger colour.
    page_kit::setStyleProperty(this, "marked", amountMarked_ || codeMarked_);
    page_kit::setStyleProperty(amount_->lineEdit(), "marked", marked);
}

void VoucherLineEditor::setCodeMarked(bool marked) {
    if (codeMarked_ == marked) return;
    codeMarked_ = marked;
    code_->setAccessibleDescription(marked ? QStringLiteral("缺少科目") : QString());
    page_kit::setStyleProperty(this, "marked", amountMarked_ || codeMarked_);
    page_kit::setStyleProperty(code_->lineEdit(), "marked", marked);
}

EntryDraft VoucherLineEditor::entry() const {
    return {trimmed(code_->text()), trimmed(name_->text()), side_->side(),
            trim(halfWidthNumberText(amount_->text().toStdString()))};
}

// ---- the dialog ----

VoucherEditorDialog::VoucherEditorDialog(QWidget* parent, std::optional<LocalVoucher> voucher, std::string defaultPeriod,
                                         SubjectChoices subjects)
    : QDialog(parent), subjects_(std::move(subjects)) {
    // One suggestion list for every line: the catalogue first, then the used codes it lacks.
    for (const LedgerSubject& s : subjects_.catalogue) names_.insert(qs(s.code), {qs(s.name), true});
    for (const LedgerSubject& s : subjects_.used)
        if (!names_.contains(qs(s.code))) names_.insert(qs(s.code), {qs(s.name), false});
    if (!names_.isEmpty()) {
        suggestions_ = new QStandardItemModel(this);
        auto offer = [this](const LedgerSubject& s) {
            auto* item = new QStandardItem(qs(s.label()));
            item->setData(qs(s.code), kCodeRole);
            item->setData(qs(s.name), kNameRole);
            suggestions_->appendRow(item);
        };
        for (const LedgerSubject& s : subjects_.catalogue) offer(s);
        for (const LedgerSubject& s : subjects_.used)
            if (!names_.value(qs(s.code)).second) offer(s);
    }
    const QString title = voucher ? QStringLiteral("修改凭证 %1-%2").arg(qs(voucher->voucher_word)).arg(voucher->voucher_no)
                                  : QStringLiteral("手工录入凭证");
    setWindowTitle(title);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(24, 20, 24, 18);
    root->setSpacing(14);
    title_ = page_kit::textLabel(title, 17, QFont::DemiBold, QString(), this);
    root->addWidget(title_);

    scroll_ = page_kit::transparentScroll(this);
    content_ = new QWidget;
    content_->setFixedWidth(kContentWidth);
    auto* form = new QVBoxLayout(content_);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(12);

    date_ = new MacTextField(QStringLiteral("业务年月"), QStringLiteral("YYYY-MM（入库为属期末日）"), false, content_);
    calendar_ = new MacIconButton(MacGlyph::calendar, QStringLiteral("选择年月"), 18, content_);
    calendar_->setBoxSize(36);
    // A date that is no day is refused under the field, as a line's fault is marked on its line.
    form->addWidget(dateRefusal_.add(0, date_, content_, calendar_));
    resume_ = new MacTextField(QStringLiteral("摘要"), {}, false, content_);
    form->addWidget(resume_);

    linesLayout_ = new QVBoxLayout;
    linesLayout_->setSpacing(10);
    form->addLayout(linesLayout_);
    add_ = new AddLineButton(QStringLiteral("增加分录行"), content_);
    add_->setOnPressed([this] { addLine(); });
    form->addWidget(add_, 0, Qt::AlignLeft);
    form->addStretch();
    scroll_->setWidget(content_);
    // The form lies on the dialog's own background, and the bar beside it never covers a line.
    scroll_->setMinimumWidth(kContentWidth + scroll_->verticalScrollBar()->sizeHint().width() + 4);
    root->addWidget(scroll_, 1);

    error_ = page_kit::errorLine(this);
    error_->hide();
    root->addWidget(error_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    totals_ = page_kit::textLabel(QString(), 13, QFont::Normal, QStringLiteral("secondary"), this);
    totals_->setTextInteractionFlags(Qt::NoTextInteraction);
    // Growing sums never widen the dialog (保存 stays under the pointer while typing): they wrap
    // in the room beside the buttons, which keeps two lines' height from the start.
    totals_->setWordWrap(true);
    totals_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    const auto keepTwoLines = [this] {
        totals_->ensurePolished();
        const QMargins m = totals_->contentsMargins();
        const int lines = totals_->fontMetrics().boundingRect(QRect(0, 0, 1000, 1000), Qt::TextWordWrap, QStringLiteral("借\n贷")).height();
        totals_->setMinimumHeight(lines + m.top() + m.bottom() + 2 * totals_->margin());
    };
    keepTwoLines();
    page_kit::onTextScaleChange(totals_, keepTwoLines);
    buttons->addWidget(totals_, 1);
    cancel_ = new MacButton(QStringLiteral("取消"), MacButtonStyle::secondary, this);
    cancel_->setButtonHeight(36);
    cancel_->setOnPressed([this] { reject(); });
    saveButton_ = new MacButton(QStringLiteral("保存"), MacButtonStyle::primary, this);
    saveButton_->setButtonHeight(36);
    saveButton_->setOnPressed([this] { submit(); });
    buttons->addWidget(cancel_);
    buttons->addWidget(saveButton_);
    root->addLayout(buttons);

    // Initial values: the voucher's own, or a cash/bank pair on the period's last day.
    const bool hasDate = voucher && !voucher->date_record.empty();
    date_->setText(qs(hasDate ? voucher->date_record : defaultDateForPeriod(defaultPeriod)));
    if (voucher) resume_->setText(qs(voucher->resume));
    if (voucher && !voucher->entries.empty()) {
        for (const LocalVoucherEntry& e : voucher->entries)
            appendLine({e.class_id, e.class_name, e.class_side == 0 ? 0 : 1, e.amount});
    } else {
        appendLine({"1001", "库存现金", 0, ""});
        appendLine({"1002", "银行存款", 1, ""});
    }

    connect(calendar_, &QAbstractButton::clicked, this, [this] { pickMonth(); });
    for (MacTextField* f : {date_, resume_}) {
        connect(f, &MacTextField::submitted, this, [this, f] { advanceFrom(f); });
        connect(f->lineEdit(), &QLineEdit::textChanged, this, [this] { dropStaleRefusal(); });
    }
    // Saving from anywhere; Enter alone only moves on.
    for (const QKeySequence& keys : {QKeySequence(QKeySequence::Save), QKeySequence(Qt::CTRL | Qt::Key_Return),
                                     QKeySequence(Qt::CTRL | Qt::Key_Enter)})
        connect(new QShortcut(keys, this), &QShortcut::activated, this, [this] { submit(); });

    renumber();
    relinkTabOrder();
    fitHeight();
    refreshTotals();
    initial_ = currentDraft();
    date_->setFocus();
}

void VoucherEditorDialog::advanceFrom(QWidget* field) {
    if (field == date_) {
        enterField(resume_->lineEdit());
        return;
    }
    if (field == resume_) {
        enterField(lines_.front()->codeField()->lineEdit());
        return;
    }
    for (size_t i = 0; i < lines_.size(); ++i) {
        VoucherLineEditor* l = lines_[i];
        if (field == l->codeField()) {
            enterField(l->nameField()->lineEdit());
        } else if (field == l->nameField()) {
            enterField(l->amountField()->lineEdit());
        } else if (field == l->amountField()) {
            if (i + 1 < lines_.size()) {
                enterField(lines_[i + 1]->codeField()->lineEdit());
                scroll_->ensureWidgetVisible(lines_[i + 1]);
            } else {
                // The ledger still decides; this only chooses where the keyboard goes next.
                double debit = 0, credit = 0;
                for (VoucherLineEditor* each : lines_) (each->sideSelector()->side() == 0 ? debit : credit) += each->amountValue();
                const bool balanced = debit > 0 && std::abs(round2(debit) - round2(credit)) < 0.005;
                if (balanced) saveButton_->setFocus(Qt::TabFocusReason);
                else addLine();
            }
        } else {
            continue;
        }
        return;
    }
}

void VoucherEditorDialog::refreshTotals() {
    double debit = 0, credit = 0;
    for (VoucherLineEditor* l : lines_) (l->sideSelector()->side() == 0 ? debit : credit) += l->amountValue();
    const double diff = round2(debit) - round2(credit);
    auto money = [](double v) { return qs(formatFixed2(round2(v) == 0 ? 0.0 : round2(v))); };
    totals_->setText(QStringLiteral("借方合计 %1　贷方合计 %2　差额 %3").arg(money(debit), money(credit), money(std::abs(diff))));
}

VoucherLineEditor* VoucherEditorDialog::appendLine(const EntryDraft& entry) {
    auto* line = new VoucherLineEditor(entry, content_);
    lines_.push_back(line);
    linesLayout_->addWidget(line);
    line->show();  // at once, so that a line added to the open dialog can take the focus
    connect(line->removeButton(), &QAbstractButton::clicked, this, [this, line] {
        const auto it = std::find(lines_.begin(), lines_.end(), line);
        if (it != lines_.end()) removeLine(static_cast<int>(it - lines_.begin()));
    });
    for (MacTextField* f : {line->codeField(), line->nameField(), line->amountField()}) {
        connect(f, &MacTextField::submitted, this, [this, f] {
            // Enter on an open suggestion list takes the suggestion; only the next one moves on.
            if (QCompleter* c = f->lineEdit()->completer(); c && c->popup() && c->popup()->isVisible()) return;
            advanceFrom(f);
        });
        connect(f->lineEdit(), &QLineEdit::textChanged, this, [this] { dropStaleRefusal(); });
    }
    connect(line->amountField()->lineEdit(), &QLineEdit::textEdited, line, [line] { line->setAmountMarked(false); });
    connect(line->codeField()->lineEdit(), &QLineEdit::textChanged, line, [line] { line->setCodeMarked(false); });
    connect(line->amountField()->lineEdit(), &QLineEdit::textChanged, this, [this] { refreshTotals(); });
    connect(line->sideSelector(), &VoucherSideSelector::sideChanged, this, [this] {
        dropStaleRefusal();
        refreshTotals();
    });
    // The opening name was not typed here: a new code may replace it.
    line->setProperty("autoName", qs(entry.className));
    attachCompleter(line);
    connect(line->codeField()->lineEdit(), &QLineEdit::textChanged, this, [this, line] { fillNameFromCode(line); });
    // Without a catalogue (never synced) there is nothing to be outside of.
    if (!entry.classId.empty())
        line->offCatalogueNote()->setVisible(!subjects_.catalogue.empty() && !names_.value(qs(entry.classId)).second);
    return line;
}

void VoucherEditorDialog::addLine() {
    double debit = 0, credit = 0;
    bool anyDebit = false, anyCredit = false;
    for (VoucherLineEditor* l : lines_) {
        const bool isDebit = l->sideSelector()->side() == 0;
        (isDebit ? debit : credit) += l->amountValue();
        (isDebit ? anyDebit : anyCredit) = true;
    }
    int64_t side = static_cast<int64_t>(lines_.size() % 2);
    if (std::abs(round2(debit) - round2(credit)) >= 0.005) side = debit > credit ? 1 : 0;
    else if (anyDebit != anyCredit) side = anyDebit ? 1 : 0;
    VoucherLineEditor* line = appendLine({"", "", side, ""});
    renumber();
    relinkTabOrder();
    fitHeight();
    line->codeField()->setFocus();
    scroll_->ensureWidgetVisible(line);
}

void VoucherEditorDialog::removeLine(int index) {
    if (lines_.size() <= 2 || index < 0 || index >= lineCount()) return;
    VoucherLineEditor* line = lines_[static_cast<size_t>(index)];
    const bool hadFocus = line->isAncestorOf(QApplication::focusWidget());
    lines_.erase(lines_.begin() + index);
    linesLayout_->removeWidget(line);
    line->hide();
    line->deleteLater();
    renumber();
    relinkTabOrder();
    fitHeight();
    refreshTotals();
    dropStaleRefusal();
    // Keep the keyboard where the removed line was.
    if (hadFocus) lines_[static_cast<size_t>(std::min(index, lineCount() - 1))]->codeField()->setFocus();
}

void VoucherEditorDialog::renumber() {
    const bool removable = lines_.size() > 2;
    for (size_t i = 0; i < lines_.size(); ++i) {
        lines_[i]->setNumber(static_cast<int>(i) + 1);
        lines_[i]->removeButton()->setVisible(removable);
    }
}

void VoucherEditorDialog::relinkTabOrder() {
    // The visual order, top to bottom and left to right.
    std::vector<QWidget*> chain{date_->lineEdit(), calendar_, resume_->lineEdit()};
    for (VoucherLineEditor* l : lines_) {
        chain.push_back(l->sideSelector());
        chain.push_back(l->codeField()->lineEdit());
        chain.push_back(l->nameField()->lineEdit());
        chain.push_back(l->amountField()->lineEdit());
        if (lines_.size() > 2) chain.push_back(l->removeButton());
    }
    chain.push_back(add_);
    chain.push_back(cancel_);
    chain.push_back(saveButton_);
    for (size_t i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
}

void VoucherEditorDialog::fitHeight() {
    // Measured with the style sheets' paddings applied, as shown: before polishing the fields are
    // shorter and the last row ("增加分录行") would open cut.
    ensurePolished();
    content_->adjustSize();
    const int wanted = content_->layout()->sizeHint().height();
    scroll_->setMinimumHeight(std::min(wanted, kMaxScrollHeight));
}

void VoucherEditorDialog::attachCompleter(VoucherLineEditor* line) {
    if (!suggestions_) return;
    auto* completer = new QCompleter(suggestions_, line);
    // Matched and inserted by code; the list shows code and name.
    completer->setCompletionRole(kCodeRole);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setMaxVisibleItems(8);
    line->codeField()->lineEdit()->setCompleter(completer);
    completer->popup()->installEventFilter(new ClickThrough(completer->popup()));
    styleSuggestionList(completer->popup(), line->codeField()->lineEdit(), suggestions_, kContentWidth);
}

void VoucherEditorDialog::fillNameFromCode(VoucherLineEditor* line) {
    // A name the user typed stays. Any other name follows the code: the catalogue's or a used
    // code's name, else nothing; a code in no catalogue is marked.
    const QString code = line->codeField()->text().trimmed();
    const auto found = names_.constFind(code);
    const bool known = found != names_.constEnd();
    line->offCatalogueNote()->setVisible(!code.isEmpty() && !subjects_.catalogue.empty() && !(known && found->second));
    const QString current = line->nameField()->text();
    const QVariant filled = line->property("autoName");
    const bool cameFromCode = current.trimmed().isEmpty() || (filled.isValid() && filled.toString() == current);
    if (!cameFromCode) return;
    const QString name = known ? found->first : QString();
    line->nameField()->setText(name);
    line->nameField()->lineEdit()->setCursorPosition(0);
    line->setProperty("autoName", name);
}

void VoucherEditorDialog::showRefusal(const QString& text) {
    refused_ = currentDraft();
    error_->setText(text);
    error_->show();
}

void VoucherEditorDialog::pointAt(VoucherLineEditor* line, MacTextField* field) {
    scroll_->ensureWidgetVisible(line);
    field->lineEdit()->setFocus(Qt::OtherFocusReason);
}

QString VoucherEditorDialog::pointAtRefusedLine(const QString& refusal) {
    // The ledger names a line "第 N 行", numbered as the editor numbers its lines; the editor
    // calls it "分录 N" as its headings do, marks it and puts the cursor in the field at fault.
    static const QRegularExpression kLine(QStringLiteral("^第 (\\d+) 行(.+)$"));
    const QRegularExpressionMatch m = kLine.match(refusal);
    if (!m.hasMatch()) return refusal;
    const int number = m.captured(1).toInt();
    if (number < 1 || number > lineCount()) return refusal;
    VoucherLineEditor* line = lines_[static_cast<size_t>(number - 1)];
    const QString rest = m.captured(2);
    const bool noCode = rest.startsWith(QStringLiteral("缺少科目"));
    if (noCode) line->setCodeMarked(true);
    else line->setAmountMarked(true);
    pointAt(line, noCode ? line->codeField() : line->amountField());
    return QStringLiteral("分录 %1 ").arg(number) + rest;
}

void VoucherEditorDialog::dropStaleRefusal() {
    if (error_->isHidden()) return;
    const VoucherDraft now = currentDraft();
    const auto numbers = [](const VoucherDraft& d) {
        std::vector<int> out;
        for (const EntryDraft& e : d.lines) out.push_back(e.number);
        return out;
    };
    if (now == refused_ && numbers(now) == numbers(refused_)) return;
    error_->clear();
    error_->hide();
}

QCoro::Task<void> VoucherEditorDialog::pickMonth() {
    QPointer<VoucherEditorDialog> self(this);
    auto pick = UiPrompter::of(this).pickYearMonth(this, QStringLiteral("选择业务年月"), trimmed(date_->text()));
    const std::optional<std::string> chosen = co_await std::move(pick);
    if (!self || !chosen) co_return;
    date_->setText(qs(PeriodUtil::periodEndDate(*chosen)));
    dateRefusal_.hideAll();
}

VoucherDraft VoucherEditorDialog::currentDraft() const {
    VoucherDraft d;
    d.date = normalizeVoucherDate(date_->text().toStdString());
    d.resume = trimmed(resume_->text());
    for (size_t i = 0; i < lines_.size(); ++i) {
        EntryDraft e = lines_[i]->entry();
        if (e.classId.empty() && e.className.empty() && e.amount.empty()) continue;
        e.number = static_cast<int>(i) + 1;  // as its heading reads, blank lines before it counted
        d.lines.push_back(std::move(e));
    }
    return d;
}

void VoucherEditorDialog::setSaving(bool saving) {
    saving_ = saving;
    saveButton_->setLoading(saving);
    cancel_->setEnabled(!saving);
}

QCoro::Task<void> VoucherEditorDialog::submit() {
    if (saving_) co_return;
    // An amount that is not a number is never handed on: the line is marked and nothing is saved.
    QStringList unreadable;
    VoucherLineEditor* firstUnreadable = nullptr;
    for (size_t i = 0; i < lines_.size(); ++i) {
        const bool bad = !lines_[i]->amountReadable();
        lines_[i]->setAmountMarked(bad);
        lines_[i]->setCodeMarked(false);
        if (bad) unreadable << QStringLiteral("分录 %1").arg(i + 1);
        if (bad && !firstUnreadable) firstUnreadable = lines_[i];
    }
    if (!unreadable.isEmpty()) {
        showRefusal(unreadable.join(QStringLiteral("、")) + QStringLiteral(" 的金额不是数字，请填写数字金额"));
        pointAt(firstUnreadable, firstUnreadable->amountField());
        co_return;
    }
    VoucherDraft draft = currentDraft();
    if (!save_) {
        result_ = std::move(draft);
        accept();
        co_return;
    }
    QPointer<VoucherEditorDialog> self(this);
    // The action is copied into this frame: its captures must outlive the dialog if the window
    // goes away while the ledger is still writing.
    SaveAction action = save_;
    error_->clear();
    error_->hide();
    dateRefusal_.hideAll();
    setSaving(true);
    std::optional<QString> failure;
    try {
        auto task = action(draft);
        co_await std::move(task);
    } catch (...) {
        failure = page_kit::failureText(std::current_exception());
    }
    if (!self) co_return;
    setSaving(false);
    if (failure) {
        // Refused: the toast at the dialog's top says why, and the line above the buttons keeps
        // saying it after the toast has gone; everything typed stays for the correction.
        if (*failure == qs(dateRefusalText(kVoucherDateLabel))) {
            showTopToast(this, *failure);
            dateRefusal_.show(0, *failure);
            fitHeight();  // the line under the date keeps the form's last row in view
            co_return;
        }
        const QString said = pointAtRefusedLine(*failure);
        showTopToast(this, said);
        showRefusal(said);
        co_return;
    }
    result_ = std::move(draft);
    accept();
}

void VoucherEditorDialog::reject() {
    // A save under way is finished first; its outcome decides.
    if (saving_ || asking_) return;
    if (!edited()) {
        QDialog::reject();
        return;
    }
    askThenDiscard();
}

QCoro::Task<void> VoucherEditorDialog::askThenDiscard() {
    QPointer<VoucherEditorDialog> self(this);
    asking_ = true;
    ConfirmRequest request;
    request.title = QStringLiteral("放弃录入");
    request.message = QStringLiteral("凭证尚未保存，确认放弃已录入的内容？");
    request.confirmText = QStringLiteral("放弃");
    request.cancelText = QStringLiteral("继续编辑");
    request.destructive = true;
    auto ask = UiPrompter::of(this).confirm(this, std::move(request));
    const bool discard = co_await std::move(ask);
    if (!self) co_return;
    asking_ = false;
    if (discard) QDialog::reject();
}

// ---- opening and saving ----

QCoro::Task<std::optional<VoucherDraft>> openVoucherEditor(QWidget* context, std::optional<LocalVoucher> voucher,
                                                           std::string defaultPeriod, VoucherEditorDialog::SaveAction save,
                                                           SubjectChoices subjects) {
    QPointer<VoucherEditorDialog> dialog =
        new VoucherEditorDialog(context ? context->window() : nullptr, std::move(voucher), std::move(defaultPeriod),
                                std::move(subjects));
    dialog->setSaveAction(std::move(save));
    auto wait = awaitDialog(dialog);
    co_await std::move(wait);
    if (!dialog) co_return std::nullopt;
    std::optional<VoucherDraft> result = dialog->result();
    dialog->deleteLater();
    co_return result;
}

std::string draftMonth(const std::string& date) {
    if (utf16Length(date) < 7) return {};
    return PeriodUtil::normalize(utf16Left(date, 7));
}

QCoro::Task<FiledVoucher> createVoucherFromDraft(LedgerWorker& ledger, VoucherDraft draft, std::string taxId,
                                                 std::string period, std::string operatorName) {
    auto call = [draft = std::move(draft), taxId = std::move(taxId), period = std::move(period),
                 op = std::move(operatorName)](LocalLedger& l) {
        // The month the editor shows, while it is open; else the page's month.
        std::string filed = draftMonth(draft.date);
        if (filed.empty() || l.getPeriodClose(taxId, filed).closed) filed = period;
        const int64_t id = l.createManualVoucher(taxId, filed, draft.date, draft.resume, draft.toEntries(taxId), op);
        return FiledVoucher{id, filed};
    };
    auto task = ledger.run(std::move(call));
    const FiledVoucher filed = co_await std::move(task);
    co_return filed;
}

QCoro::Task<void> updateVoucherFromDraft(LedgerWorker& ledger, VoucherDraft draft, int64_t voucherId,
                                         std::string taxId, std::string operatorName) {
    auto call = [draft = std::move(draft), voucherId, taxId = std::move(taxId),
                 op = std::move(operatorName)](LocalLedger& l) {
        l.updateVoucher(voucherId, draft.date, draft.resume, draft.toEntries(taxId, voucherId), op);
    };
    auto task = ledger.run(std::move(call));
    co_await std::move(task);
}

}  // namespace tavrino
