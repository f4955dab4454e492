#pragma once
// The bank receipts archive of the selected company: receipts of a range of months with a text
// search, files archived into the month of the accounting period, opened, shown in the folder,
// corrected (period and remark) and deleted. Never talks to the service.
//
// BankReceiptsPageModel holds the state, the loads and the actions; BankReceiptsPage draws it.
// Every continuation checks that the model still exists, and only the newest load applies.
#include <QObject>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "models/bank_receipt.h"
#include "ui/pages/page_load.h"

class QHBoxLayout;
class QLabel;
class QLineEdit;

namespace tavrino {

class AppSession;
class AuthController;
class DesktopFileShell;
class LedgerWorker;
class MacButton;
class PeriodRangeBar;

struct BankReceiptsDeps {
    LedgerWorker& ledger;
    AppSession& session;
    DesktopFileShell* shell = nullptr;  // opens and reveals files; null: this machine's
    // The signed-in user, whom the audit rows of archiving, editing and deleting name.
    const AuthController* auth = nullptr;
};

struct ReceiptMetaEdit {
    QString period;
    QString remark;
};
enum class ReceiptMetaField { period, remark };
struct ReceiptMetaRefusal {
    ReceiptMetaField field;
    QString text;
};
// The refusal of an edit as typed (a period that names no month), none when it may be saved.
std::optional<ReceiptMetaRefusal> checkReceiptMeta(const ReceiptMetaEdit& edit);

class BankReceiptsPageModel : public QObject {
    Q_OBJECT
public:
    // Shows the "编辑归档信息" form for a receipt; none when not saved.
    using MetaEditor = std::function<QCoro::Task<std::optional<ReceiptMetaEdit>>(LocalBankReceipt receipt)>;

    BankReceiptsPageModel(BankReceiptsDeps deps, QWidget* context, QObject* parent = nullptr);
    void setMetaEditor(MetaEditor editor) { editor_ = std::move(editor); }

    const QString& keyword() const { return keyword_; }
    void setKeyword(const QString& k) { keyword_ = k; }
    const QString& periodFrom() const { return from_; }
    const QString& periodTo() const { return to_; }
    void setRange(const QString& from, const QString& to);
    bool loading() const { return loads_.loading(); }
    bool importing() const { return importing_; }
    const std::optional<QString>& errorText() const { return loads_.error(); }
    const std::vector<LocalBankReceipt>& receipts() const { return receipts_; }
    bool hasCompany() const;
    int loadsEnded() const { return loads_.ended(); }

    // "2024-03-05T10:20:31" → "2024-03-05 10:20"; shorter texts unchanged.
    static QString fmtTime(const std::string& text);
    QString infoLine() const;
    QString emptyText() const;
    static QString receiptLine(const LocalBankReceipt& r);

    // Seeds the range once from the accounting period, and reloads when the company changes.
    void followSession();
    QCoro::Task<void> load();
    // The picked files, archived into the month of the accounting period.
    QCoro::Task<void> importFiles();
    QCoro::Task<void> openFile(LocalBankReceipt receipt);
    QCoro::Task<void> reveal(LocalBankReceipt receipt);
    QCoro::Task<void> editMeta(LocalBankReceipt receipt);
    QCoro::Task<void> deleteReceipt(LocalBankReceipt receipt);

signals:
    void changed();
    // The range fields were set by the model (seeded or widened).
    void rangeSet();
    void toast(const QString& message);
    // A message that stays until the user closes it: something undone, a long run refused, or a
    // place on disk the user needs.
    void notice(const QString& message);

private:
    std::string targetMonth() const;
    // The stored path when it lies inside the selected company's attachment folder.
    std::optional<std::string> containedPath(const LocalBankReceipt& r) const;
    // Opens or reveals a receipt's file, only when it lies in the company's folder.
    QCoro::Task<void> handToDesktop(LocalBankReceipt receipt, bool reveal);

    BankReceiptsDeps d_;
    QWidget* context_;
    MetaEditor editor_;
    QString keyword_;
    QString from_;
    QString to_;
    page_kit::NewestLoad loads_;
    bool importing_ = false;
    std::vector<LocalBankReceipt> receipts_;
    page_kit::LoadedFor<std::optional<std::string>> loadedFor_;
    bool periodsSeeded_ = false;
};

// The real "编辑归档信息" dialog, owned by `parent`'s window.
QCoro::Task<std::optional<ReceiptMetaEdit>> editReceiptMeta(QWidget* parent, LocalBankReceipt receipt);

class BankReceiptsPage : public QWidget {
    Q_OBJECT
public:
    explicit BankReceiptsPage(BankReceiptsDeps deps, QWidget* parent = nullptr);

    BankReceiptsPageModel* model() const { return model_; }
    PeriodRangeBar* rangeBar() const { return range_; }
    QLineEdit* searchField() const { return search_; }
    MacButton* importButton() const { return import_; }
    QLabel* infoLabel() const { return info_; }
    QStringList listTexts() const;

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    static constexpr int kSearchMinWidth = 220;
    void rebuild();
    void placeToolbar();

    BankReceiptsPageModel* model_;
    QHBoxLayout* rangeRow_;
    QHBoxLayout* searchRow_;
    bool oneLine_ = false;
    bool toolbarPlaced_ = false;
    PeriodRangeBar* range_;
    QLineEdit* search_;
    MacButton* query_;
    MacButton* import_;
    QLabel* info_;
    QLabel* error_;
    page_kit::ListCard* list_;
};

}  // namespace tavrino
