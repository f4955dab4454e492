// The system's print dialog for a voucher job.
#include <QApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

#include <memory>
#include <stdexcept>

#include "print/voucher_print.h"
#include "util/errors.h"
#include "widgets/ui_prompter.h"

namespace tavrino {
namespace {

struct DialogOwner {
    QPointer<QPrintDialog> dialog;
    ~DialogOwner() { delete dialog.data(); }
};

class SystemPrintDialog : public VoucherPrintDialog {
public:
    QCoro::Task<bool> print(VoucherPrintJob job) override {
        // Without a printer the dialog could only write another file; the viewer serves better.
        if (QPrinterInfo::availablePrinters().isEmpty()) throw UserError("未找到可用的打印机");
        auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setDocName(job.jobName);
        printer->setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
        printer->setFullPage(true);
        // Declared after the printer so that it goes first; its parent window may have taken it already.
        DialogOwner dialog{new QPrintDialog(printer.get(), QApplication::activeWindow())};
        dialog.dialog->setWindowTitle(QStringLiteral("打印凭证"));
        auto wait = awaitDialog(dialog.dialog);
        const int result = co_await std::move(wait);
        if (result != QDialog::Accepted) co_return false;
        // The pages of the document as built, whatever paper the dialog chose: no new layout.
        QPainter painter;
        if (!painter.begin(printer.get())) throw UserError("无法开始打印");
        for (int page = 0; page < job.document->pageCount(); ++page) {
            if (page > 0 && !printer->newPage()) throw UserError("打印中断");
            job.document->paintPage(painter, page);
        }
        painter.end();
        co_return true;
    }
};

VoucherPrintDialog* installedDialog = nullptr;

}  // namespace

VoucherPrintDialog& VoucherPrintDialog::current() {
    static SystemPrintDialog system;
    return installedDialog ? *installedDialog : system;
}

void VoucherPrintDialog::install(VoucherPrintDialog* dialog) { installedDialog = dialog; }

}  // namespace tavrino
