/*
 * Shows one voucher read-only as an overlay inside its host window, and reports a missing voucher
 * in a small dialog. The preview covers the host as a child widget. It filters the host's Resize
 * events to refit itself, paints a translucent scrim and a rounded surface, and keeps panel_,
 * which holds the number, meta line, summary and entries grid, at panelRect through resizeEvent.
 * The close button and a click outside the panel both call reject.
 */
#include "ui/pages/books/ledger_voucher_preview.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "theme/mac_palette.h"
#include "ui/pages/page_kit.h"
#include "widgets/mac_button.h"
#include "widgets/voucher_entries_table.h"
#include "widgets/text_convert.h"

namespace tavrino {
namespace {

}  // namespace

// ---- VoucherPreviewDialog ----

VoucherPreviewDialog::VoucherPreviewDialog(QWidget* window, const LocalVoucher& v)
    : QDialog(window), host_(window) {
    // Drawn inside the window over the page (not a window of its own): the scrim covers the
    // window, the panel sits a tenth in from each side.
    setWindowFlags(Qt::Widget);
    // The dialog is freed once it closes, so callers must not keep its pointer afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("voucherPreview"));
    // The page stays visible under the scrim: no themed dialog fill.
    setProperty("macRole", QStringLiteral("transparent"));
    setAutoFillBackground(false);
    setAccessibleName(QStringLiteral("凭证预览"));

    panel_ = new QWidget(this);
    panel_->setObjectName(QStringLiteral("voucherPreviewPanel"));
    auto* layout = new QVBoxLayout(panel_);
    layout->setContentsMargins(20, 16, 20, 12);
    layout->setSpacing(8);

    auto* head = new QHBoxLayout;
    // The title joins the voucher word and number with a dash.
    number_ = page_kit::textLabel(qs(v.voucher_word) + "-" + QString::number(v.voucher_no), 18, QFont::Bold, QString(),
                                  panel_);
    close_ = new MacButton(QStringLiteral("关闭"), MacButtonStyle::plain, panel_);
    close_->setOnPressed([this] { reject(); });
    head->addWidget(number_);
    head->addStretch();
    head->addWidget(close_);
    layout->addLayout(head);

    // An audit status of 1 reads as audited, and any other value as not audited.
    meta_ = page_kit::textLabel(QStringLiteral("日期 ") + qs(v.date_record) + QStringLiteral(" · 期间 ") + qs(v.period) +
                                    QStringLiteral(" · ") +
                                    (v.audit_status == 1 ? QStringLiteral("已审核") : QStringLiteral("未审核")),
                                12, QFont::Normal, QStringLiteral("secondary"), panel_);
    layout->addWidget(meta_);
    summary_ = page_kit::textLabel(qs(v.resume), 13, QFont::Normal, QString(), panel_);
    summary_->setWordWrap(true);
    // An empty summary hides the label, so it takes no space.
    summary_->setVisible(!v.resume.empty());
    layout->addWidget(summary_);

    auto* frame = new QFrame(panel_);
    frame->setObjectName(QStringLiteral("voucherLinesFrame"));
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(8, 8, 8, 8);
    // The grid scrolls sideways by itself; a long voucher scrolls down in this area.
    auto* scroll = page_kit::transparentScroll(frame);
    auto* inner = new QWidget(scroll);
    auto* innerLayout = new QVBoxLayout(inner);
    innerLayout->setContentsMargins(0, 0, 0, 0);
    entries_ = new VoucherEntriesTable(v.entries, true, inner);
    innerLayout->addWidget(entries_);
    innerLayout->addStretch();
    scroll->setWidget(inner);
    frameLayout->addWidget(scroll);
    layout->addWidget(frame, 1);

    // Watching the host's resizes keeps the overlay covering the window. fitWindow sizes it once
    // now, and the resulting resize places the panel.
    host_->installEventFilter(this);
    fitWindow();
    close_->setFocus();
}

QString VoucherPreviewDialog::numberText() const { return number_->text(); }
QString VoucherPreviewDialog::metaText() const { return meta_->text(); }
QString VoucherPreviewDialog::summaryText() const { return summary_->text(); }

QRect VoucherPreviewDialog::panelRect() const {
    // For example, a 1000×700 overlay gives dx 100 and dy 70, so the panel is 800×560.
    const int dx = width() / 10;
    const int dy = height() / 10;
    return rect().adjusted(dx, dy, -dx, -dy);
}

void VoucherPreviewDialog::fitWindow() {
    // The overlay covers the host's whole rect, and raise keeps it above the page's other
    // children.
    setGeometry(host_->rect());
    raise();
}

bool VoucherPreviewDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == host_ && event->type() == QEvent::Resize) fitWindow();
    // The event is never swallowed, so the host still handles its own resize.
    return QDialog::eventFilter(watched, event);
}

void VoucherPreviewDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    panel_->setGeometry(panelRect());
}

void VoucherPreviewDialog::paintEvent(QPaintEvent*) {
    const MacPalette& m = MacColors::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    // The scrim is translucent black over the whole window, so the page shows through dimmed.
    p.fillRect(rect(), QColor(0, 0, 0, 90));
    p.setPen(QPen(m.separator, 1));
    p.setBrush(m.surface);
    // This is the surface behind panel_, inset half a pixel so its 1 px border stays crisp.
    p.drawRoundedRect(QRectF(panelRect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

void VoucherPreviewDialog::mousePressEvent(QMouseEvent* event) {
    // A press outside the panel closes the preview, and a press inside goes to the normal dialog
    // handling.
    if (!panelRect().contains(event->position().toPoint())) {
        reject();
        return;
    }
    QDialog::mousePressEvent(event);
}

// ---- VoucherMissingDialog ----

VoucherMissingDialog::VoucherMissingDialog(QWidget* window) : QDialog(window) {
    // Unlike the preview, this is a regular titled dialog, and it is also freed on close.
    setWindowTitle(QStringLiteral("凭证"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(14);
    auto* title = page_kit::dialogTitle(QStringLiteral("凭证"), this);
    auto* message = new QLabel(QString::fromUtf8(kMessage), this);
    message->setObjectName(QStringLiteral("message"));
    message->setProperty("macRole", QStringLiteral("secondary"));
    layout->addWidget(title);
    layout->addWidget(message);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    close_ = new MacButton(QStringLiteral("关闭"), MacButtonStyle::primary, this);
    // The close button is the dialog's only action, given a 36 px height.
    close_->setButtonHeight(36);
    close_->setOnPressed([this] { reject(); });
    buttons->addWidget(close_);
    layout->addLayout(buttons);
    // The minimum width of 320 keeps the message on one comfortable line next to the margins.
    setMinimumWidth(320);
    close_->setFocus();
}

}  // namespace tavrino
