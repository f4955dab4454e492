/*
 * Renders a read-only voucher as a ledger table inside an overlay, with a separate notice dialog
 * for a voucher that cannot be shown. voucherAmountDigits splits an amount text into 11 digit
 * cells. VoucherLinesGrid sums its debit and credit totals once, sizes its height from wrapped
 * text at its current width, and paints the entries, totals and rules with those cells.
 * VoucherPreviewDialog is laid over its host window as a child widget: it fills the host, follows
 * the host's resizes through an event filter, paints a scrim and a rounded panel, and rejects on
 * clicks outside the panel. VoucherMissingDialog is an ordinary dialog with a message and a close
 * button.
 */
#include "ui/pages/ledger_voucher_preview.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "theme/app_theme.h"
#include "theme/mac_palette.h"
#include "ui/pages/ledger_books_tables.h"
#include "util/number_text.h"
#include "widgets/mac_button.h"

namespace tavrino {
namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// This is eleven nines, the most the 11 digit cells can hold, i.e. 999,999,999.99 in yuan.
constexpr int64_t kMaxCents = 99'999'999'999LL;
constexpr int kTitleGap = 8;
constexpr int kLabelRowHeight = 22;
constexpr int kDigitRowHeight = 34;
constexpr int kCellInset = 8;
constexpr int kCreditInset = 28;
constexpr int kMarkWidth = 20;

// Index 8 is the yuan cell and 9 and 10 are the fractional ones. voucherAmountDigits fills cells
// at the same indices, so digits line up under their labels.
const char* const kDigitLabels[11] = {"亿", "千", "百", "十", "万", "千", "百", "十", "元", "角", "分"};

// Commas, white space and yen signs removed, then trimmed; none when blank or unreadable.
std::optional<double> readAmount(std::string_view text) {
    QString cleaned;
    for (QChar c : QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))) {
        if (c == u',' || c.isSpace() || c == QChar(0xFFE5) || c == QChar(0x00A5)) continue;
        cleaned.append(c);
    }
    cleaned = cleaned.trimmed();
    if (cleaned.isEmpty()) return std::nullopt;
    return parseDouble(cleaned.toStdString());
}

QFont pxFont(const QWidget* w, int px, QFont::Weight weight) {
    QFont f = w->font();
    f.setPixelSize(px);
    f.setWeight(weight);
    return f;
}

void vline(QPainter& p, double x, double top, double bottom, const QColor& c, double width) {
    p.setPen(QPen(c, width));
    p.drawLine(QPointF(x, top), QPointF(x, bottom));
}

}  // namespace

// The sign is dropped. Example: "1,234.5" becomes 123450 cents and fills cells 5 to 10 with 1 2 3
// 4 5 0, leaving cells 0 to 4 empty. Unreadable or blank text leaves all 11 cells empty.
std::array<QString, 11> voucherAmountDigits(std::string_view text) {
    std::array<QString, 11> cells;
    const std::optional<double> value = readAmount(text);
    if (!value) return cells;
    const double abs = std::fabs(*value);
    // Capped before rounding, so that huge values never overflow the integer.
    const int64_t cents = abs * 100 >= static_cast<double>(kMaxCents) ? kMaxCents : std::llround(abs * 100);
    if (cents == 0) {
        // Zero shows only the yuan and two fractional cells, each as 0.
        cells[8] = cells[9] = cells[10] = QStringLiteral("0");
        return cells;
    }
    int64_t rest = cents;
    // The cap guarantees at most 11 digits, so the loop never needs more cells than it has.
    for (int i = 10; i >= 0 && rest > 0; --i) {
        cells[i] = QString::number(rest % 10);
        rest /= 10;
    }
    return cells;
}

// Unreadable amounts count as 0 in the totals.
double voucherGridAmount(std::string_view text) { return readAmount(text).value_or(0.0); }

// ---- VoucherLinesGrid ----

VoucherLinesGrid::VoucherLinesGrid(std::vector<LocalVoucherEntry> entries, QWidget* parent)
    : QWidget(parent), entries_(std::move(entries)) {
    // class_side 0 is debit and any other value is credit. Totals are summed once here, since
    // entries_ is never changed afterwards.
    for (const LocalVoucherEntry& e : entries_) (e.class_side == 0 ? debit_ : credit_) += voucherGridAmount(e.amount);
    setMinimumWidth(kMinWidth);
    // The vertical policy is Fixed because resizeEvent sets the exact height for the current
    // width.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

VoucherLinesGrid::Columns VoucherLinesGrid::columns(int width) const {
    // The width never goes below kMinWidth. What remains after the two amount columns is split 2.2
    // : 3.8 between subject and summary. Example: with 380 px left over, subject gets floor(220.0)
    // = 220 and summary gets 160.
    const int flex = std::max(width, kMinWidth) - 2 * kAmountWidth;
    const int subject = static_cast<int>(std::floor(flex * 2.2 / 3.8));
    return {subject, flex - subject, kAmountWidth, kAmountWidth};
}

QString VoucherLinesGrid::subjectText(const LocalVoucherEntry& e) const {
    return qs(e.class_id) + QStringLiteral("  ") + qs(e.class_name);
}

// The text is measured at the same widths paintEvent draws it with. Credit lines are indented
// further, leaving less subject width. Each width is floored at 20 px so it never goes negative.
int VoucherLinesGrid::entryHeight(const LocalVoucherEntry& e, const Columns& c) const {
    const QFont f = pxFont(this, 13, QFont::Normal);
    const int inset = e.class_side == 0 ? kCellInset : kCreditInset;
    const int textWidth = std::max(20, c.subject - inset - kCellInset - kMarkWidth);
    // 10000 serves as an unbounded height, so the bounding rect reports the full wrapped height.
    const QRect subject = QFontMetrics(f).boundingRect(QRect(0, 0, textWidth, 10000), Qt::TextWordWrap, subjectText(e));
    const int resumeWidth = std::max(20, c.resume - 2 * kCellInset);
    const QRect resume =
        QFontMetrics(f).boundingRect(QRect(0, 0, resumeWidth, 10000), Qt::TextWordWrap, qs(e.resume));
    return std::max(kDigitRowHeight, std::max(subject.height(), resume.height()) + 16);
}

int VoucherLinesGrid::heightFor(int width) const {
    const Columns c = columns(width);
    // The title row, the digit label row, each entry, the totals row, plus 1 px so the bottom rule
    // is not clipped.
    int h = QFontMetrics(pxFont(this, 12, QFont::Bold)).height() + 2 * kTitleGap + kLabelRowHeight;
    for (const LocalVoucherEntry& e : entries_) h += entryHeight(e, c);
    return h + kDigitRowHeight + 1;
}

QSize VoucherLinesGrid::sizeHint() const { return {kMinWidth, heightFor(kMinWidth)}; }

void VoucherLinesGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int h = heightFor(width());
    // Height depends on width, so it is recomputed on each resize. It is set only when it changes,
    // to avoid needless re-layout.
    if (minimumHeight() != h) setFixedHeight(h);
}

void VoucherLinesGrid::paintEvent(QPaintEvent*) {
    const MacPalette& m = MacColors::of(this);
    const bool dark = MacColors::brightnessOf(this) == Brightness::dark;
    QPainter p(this);
    const Columns c = columns(width());
    const int x0 = 0;
    const int xResume = x0 + c.subject;
    const int xDebit = xResume + c.resume;
    const int xCredit = xDebit + c.debit;
    const int xEnd = xCredit + c.credit;
    // Digit cells are fractional in width, so all 11 divide the amount column exactly.
    const double digitW = static_cast<double>(kAmountWidth) / 11.0;

    const QFont titleFont = pxFont(this, 12, QFont::Bold);
    const int titleH = QFontMetrics(titleFont).height() + 2 * kTitleGap;
    // rowTops[0] is the title row, [1] the label row, [2 + i] the top of entry i, and the last
    // element is the top of the totals row.
    std::vector<int> rowTops{0, titleH, titleH + kLabelRowHeight};
    for (const LocalVoucherEntry& e : entries_) rowTops.push_back(rowTops.back() + entryHeight(e, c));
    const int totalsTop = rowTops.back();
    const int bottom = totalsTop + kDigitRowHeight;

    // Fills of the two title rows and the totals row.
    p.fillRect(QRect(x0, 0, xEnd - x0, titleH + kLabelRowHeight), m.controlFill);
    p.fillRect(QRect(x0, totalsTop, xEnd - x0, kDigitRowHeight), m.controlFill);

    // Column titles.
    p.setFont(titleFont);
    p.setPen(m.primaryLabel);
    const QStringList titles{"科目", "摘要", "借方金额", "贷方金额"};
    const int xs[] = {x0, xResume, xDebit, xCredit, xEnd};
    for (int i = 0; i < 4; ++i) p.drawText(QRect(xs[i], 0, xs[i + 1] - xs[i], titleH), Qt::AlignCenter, titles[i]);

    // Digit labels: 元 角 分 darker than the rest (lighter in the dark theme, so they stay legible).
    const QColor muted(0xFF8E8E93);
    const QColor strong = dark ? QColor(0xFFD1D1D6) : QColor(0xFF3A3A3C);
    p.setFont(pxFont(this, 10, QFont::DemiBold));
    for (int col : {xDebit, xCredit}) {
        for (int i = 0; i < 11; ++i) {
            // Cells 8 to 10 are the yuan and fractional labels, drawn in the strong colour.
            p.setPen(i >= 8 ? strong : muted);
            const QRectF cell(col + i * digitW, titleH, digitW, kLabelRowHeight);
            p.drawText(cell, Qt::AlignCenter, QString::fromUtf8(kDigitLabels[i]));
        }
    }

    auto drawDigits = [&](int col, int top, const std::array<QString, 11>& digits) {
        p.setFont(ledgerAmountFont(13, QFont::DemiBold));
        p.setPen(m.primaryLabel);
        for (int i = 0; i < 11; ++i) {
            // Empty cells are skipped, so leading zeros are never drawn.
            if (digits[i].isEmpty()) continue;
            p.drawText(QRectF(col + i * digitW, top, digitW, kDigitRowHeight), Qt::AlignCenter, digits[i]);
        }
    };

    // Lines.
    const QFont body = pxFont(this, 13, QFont::Normal);
    for (size_t i = 0; i < entries_.size(); ++i) {
        const LocalVoucherEntry& e = entries_[i];
        const int top = rowTops[i + 2];
        const int h = rowTops[i + 3] - top;
        const int inset = e.class_side == 0 ? kCellInset : kCreditInset;
        p.setFont(pxFont(this, 13, QFont::Bold));
        p.setPen(m.primaryLabel);
        // The debit or credit mark sits inside the subject column, with credit lines indented by
        // kCreditInset.
        p.drawText(QRect(x0 + inset, top, kMarkWidth, h), Qt::AlignLeft | Qt::AlignVCenter,
                   e.class_side == 0 ? QStringLiteral("借") : QStringLiteral("贷"));
        p.setFont(body);
        p.drawText(QRect(x0 + inset + kMarkWidth, top, c.subject - inset - kMarkWidth - kCellInset, h),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, subjectText(e));
        p.setPen(m.secondaryLabel);
        p.drawText(QRect(xResume + kCellInset, top, c.resume - 2 * kCellInset, h),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, qs(e.resume));
        const std::array<QString, 11> digits = voucherAmountDigits(e.amount);
        // The digit strip is centred vertically when wrapped text makes the row taller than
        // kDigitRowHeight.
        drawDigits(e.class_side == 0 ? xDebit : xCredit, top + (h - kDigitRowHeight) / 2, digits);
    }

    // Totals.
    p.setFont(pxFont(this, 13, QFont::Bold));
    p.setPen(m.primaryLabel);
    p.drawText(QRect(x0, totalsTop, c.subject, kDigitRowHeight), Qt::AlignCenter, QStringLiteral("合计"));
    // Totals are formatted and reread through the same digit path, so capping and rounding match
    // the lines.
    drawDigits(xDebit, totalsTop, voucherAmountDigits(formatFixed2(debit_)));
    drawDigits(xCredit, totalsTop, voucherAmountDigits(formatFixed2(credit_)));

    // Rules: every cell ruled in the separator colour; inside the amount columns thinner rules
    // between digits and a heavier one left of 元.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(m.separator, 1));
    for (size_t i = 1; i < rowTops.size(); ++i) p.drawLine(x0, rowTops[i], xEnd - 1, rowTops[i]);
    p.drawLine(x0, totalsTop, xEnd - 1, totalsTop);
    p.drawRect(QRect(x0, 0, xEnd - x0 - 1, bottom));
    for (int x : {xResume, xDebit, xCredit}) p.drawLine(x, 0, x, bottom);
    p.setRenderHint(QPainter::Antialiasing, true);
    for (int col : {xDebit, xCredit}) {
        for (int i = 1; i < 11; ++i) {
            const double x = col + i * digitW;
            // i == 8 is the left edge of the yuan cell, drawn heavier than the other digit rules.
            vline(p, x, titleH, bottom, m.separator, i == 8 ? 1.2 : 0.6);
        }
    }
}

// ---- VoucherPreviewDialog ----

VoucherPreviewDialog::VoucherPreviewDialog(QWidget* window, const LocalVoucher& v)
    : QDialog(window), host_(window) {
    // Drawn inside the window over the page (not a window of its own): the scrim covers the
    // window, the panel sits a tenth in from each side.
    setWindowFlags(Qt::Widget);
    // Rejecting closes the overlay, and this attribute then deletes it.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("voucherPreview"));
    // The page stays visible under the scrim: no themed dialog fill.
    setStyleSheet(QStringLiteral("QDialog#voucherPreview { background: transparent; }"));
    setAutoFillBackground(false);
    setAccessibleName(QStringLiteral("凭证预览"));
    const MacPalette& m = MacColors::of(window);

    panel_ = new QWidget(this);
    panel_->setObjectName(QStringLiteral("voucherPreviewPanel"));
    auto* layout = new QVBoxLayout(panel_);
    layout->setContentsMargins(20, 16, 20, 12);
    layout->setSpacing(8);

    auto* head = new QHBoxLayout;
    // The heading is the voucher word, a hyphen and the number.
    number_ = new QLabel(qs(v.voucher_word) + "-" + QString::number(v.voucher_no), panel_);
    number_->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700;"));
    close_ = new MacButton(QStringLiteral("关闭"), MacButtonStyle::plain, panel_);
    close_->setOnPressed([this] { reject(); });
    head->addWidget(number_);
    head->addStretch();
    head->addWidget(close_);
    layout->addLayout(head);

    // audit_status 1 shows as audited; any other value shows as not audited.
    meta_ = new QLabel(QStringLiteral("日期 ") + qs(v.date_record) + QStringLiteral(" · 期间 ") + qs(v.period) +
                           QStringLiteral(" · ") + (v.audit_status == 1 ? QStringLiteral("已审核") : QStringLiteral("未审核")),
                       panel_);
    meta_->setStyleSheet(QStringLiteral("font-size: 12px; color: %1;").arg(AppTheme::css(m.secondaryLabel)));
    layout->addWidget(meta_);
    summary_ = new QLabel(qs(v.resume), panel_);
    summary_->setWordWrap(true);
    summary_->setStyleSheet(QStringLiteral("font-size: 13px;"));
    // The summary line is hidden when the voucher has no summary.
    summary_->setVisible(!v.resume.empty());
    layout->addWidget(summary_);

    auto* frame = new QFrame(panel_);
    frame->setObjectName(QStringLiteral("voucherLinesFrame"));
    frame->setStyleSheet(QStringLiteral("QFrame#voucherLinesFrame { border: 1px solid %1; border-radius: 8px; }")
                             .arg(AppTheme::css(m.separator)));
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(8, 8, 8, 8);
    auto* scroll = new QScrollArea(frame);
    scroll->setFrameShape(QFrame::NoFrame);
    // widgetResizable lets the inner widget follow the viewport's width, which triggers the grid's
    // resizeEvent and so its height.
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    // Slim bars in the palette's colours (the platform's would be light in the dark theme).
    const QString bars = QStringLiteral(
                             "QScrollBar:vertical { background: %1; width: 10px; margin: 0; border: none; }"
                             "QScrollBar:horizontal { background: %1; height: 10px; margin: 0; border: none; }"
                             "QScrollBar::handle { background: %2; min-width: 24px; min-height: 24px; border-radius: 4px; margin: 2px; }"
                             "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; background: none; }"
                             "QScrollBar::add-page, QScrollBar::sub-page { background: none; }")
                             .arg(AppTheme::css(m.surface), AppTheme::css(m.quaternaryLabel));
    scroll->horizontalScrollBar()->setStyleSheet(bars);
    scroll->verticalScrollBar()->setStyleSheet(bars);
    auto* inner = new QWidget(scroll);
    auto* innerLayout = new QVBoxLayout(inner);
    innerLayout->setContentsMargins(0, 0, 0, 0);
    grid_ = new VoucherLinesGrid(v.entries, inner);
    innerLayout->addWidget(grid_);
    // The stretch keeps the grid at the top when it is shorter than the viewport.
    innerLayout->addStretch();
    scroll->setWidget(inner);
    frameLayout->addWidget(scroll);
    layout->addWidget(frame, 1);

    // The filter is installed first, so every later host resize refits the overlay.
    host_->installEventFilter(this);
    fitWindow();
    close_->setFocus();
}

QString VoucherPreviewDialog::numberText() const { return number_->text(); }
QString VoucherPreviewDialog::metaText() const { return meta_->text(); }
QString VoucherPreviewDialog::summaryText() const { return summary_->text(); }

QRect VoucherPreviewDialog::panelRect() const {
    // Example: a 1000 × 700 overlay gives dx 100 and dy 70, so the panel is 800 × 560.
    const int dx = width() / 10;
    const int dy = height() / 10;
    return rect().adjusted(dx, dy, -dx, -dy);
}

void VoucherPreviewDialog::fitWindow() {
    // The overlay is a child of the host, so the host's own rect serves as geometry in parent
    // coordinates. Raising it keeps it above the page.
    setGeometry(host_->rect());
    raise();
}

bool VoucherPreviewDialog::eventFilter(QObject* watched, QEvent* event) {
    // The event is still passed to QDialog, so the host keeps receiving its resize.
    if (watched == host_ && event->type() == QEvent::Resize) fitWindow();
    return QDialog::eventFilter(watched, event);
}

void VoucherPreviewDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // panel_ is placed over the rounded rectangle that paintEvent draws.
    panel_->setGeometry(panelRect());
}

void VoucherPreviewDialog::paintEvent(QPaintEvent*) {
    const MacPalette& m = MacColors::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    // The translucent scrim covers the whole host, and the panel is drawn over it. The half-pixel
    // adjustment centres the 1 px border on pixel rows.
    p.fillRect(rect(), QColor(0, 0, 0, 90));
    p.setPen(QPen(m.separator, 1));
    p.setBrush(m.surface);
    p.drawRoundedRect(QRectF(panelRect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

void VoucherPreviewDialog::mousePressEvent(QMouseEvent* event) {
    // A press outside the panel dismisses the overlay; presses inside go on to QDialog.
    if (!panelRect().contains(event->position().toPoint())) {
        reject();
        return;
    }
    QDialog::mousePressEvent(event);
}

// ---- VoucherMissingDialog ----

VoucherMissingDialog::VoucherMissingDialog(QWidget* window) : QDialog(window) {
    setWindowTitle(QStringLiteral("凭证"));
    // Unlike the preview, this one keeps the default window flags and is deleted when closed.
    setAttribute(Qt::WA_DeleteOnClose);
    const MacPalette& m = MacColors::of(window);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(14);
    auto* title = new QLabel(QStringLiteral("凭证"), this);
    title->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 600; color: %1;").arg(AppTheme::css(m.primaryLabel)));
    auto* message = new QLabel(QString::fromUtf8(kMessage), this);
    message->setObjectName(QStringLiteral("message"));
    message->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::css(m.secondaryLabel)));
    layout->addWidget(title);
    layout->addWidget(message);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    close_ = new MacButton(QStringLiteral("关闭"), MacButtonStyle::primary, this);
    close_->setButtonHeight(36);
    close_->setOnPressed([this] { reject(); });
    buttons->addWidget(close_);
    layout->addLayout(buttons);
    setMinimumWidth(320);
    close_->setFocus();
}

}  // namespace tavrino
