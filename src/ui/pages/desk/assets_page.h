#pragma once
// The fixed-asset register of the selected company: the assets whose start of use falls in a
// range of months, their totals and the depreciation state of one month, the month's
// straight-line depreciation run, and adding, editing, disposing and deleting assets. Numbering,
// validation and the depreciation itself are the ledger's; the page collects input, shows state
// and tells outcomes in a top toast.
//
// AssetsPageModel holds the state, the loads and the actions; AssetsPage draws it. The model
// checks that it still exists after every await and applies only the newest of overlapping loads.
#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <optional>
#include <string>
#include <vector>

#include "models/fixed_asset.h"
#include "ui/pages/page_kit.h"
#include "ui/pages/page_load.h"
#include "widgets/form_dialog.h"

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace tavrino {

class AppSession;
class AuthController;
class LedgerWorker;
class MacButton;
class MacIconButton;
class MacTextField;
class PeriodRangeBar;
class StatusChip;

struct AssetsDeps {
    LedgerWorker& ledger;
    AppSession& session;
    // The signed-in user, whom the audit rows of the page's writes name.
    const AuthController* auth = nullptr;
};

// What the asset dialog hands back, as typed.
struct AssetForm {
    std::string categoryId = "electronics";
    QString name;
    QString originalValue;
    QString usefulYears;
    QString residualPercent = QStringLiteral("5");
    QString startMonth;
    QString remark;
};

// The asset dialog's checked fields, and a refusal of one of them.
enum class AssetField { name, originalValue, usefulYears, residualPercent, startMonth };
struct AssetRefusal {
    AssetField field;
    QString text;
};

struct AssetChip {
    QString text;
    bool strong = false;
    bool operator==(const AssetChip&) const = default;
};

class AssetsPageModel : public QObject {
    Q_OBJECT
public:
    explicit AssetsPageModel(AssetsDeps deps, QObject* parent = nullptr);

    // Where confirmations are asked (the prompter of its tree) and toasts shown.
    void setContext(QWidget* context) { context_ = context; }

    // ---- state ----
    const QString& searchText() const { return search_; }
    const QString& fromMonth() const { return from_; }
    const QString& toMonth() const { return to_; }
    bool loading() const { return loads_.loading(); }
    bool running() const { return running_; }
    const std::optional<QString>& errorText() const { return loads_.error(); }
    const std::vector<LocalFixedAsset>& assets() const { return assets_; }
    int64_t dueCount() const { return dueCount_; }
    double dueAmount() const { return dueAmount_; }
    bool alreadyRun() const { return alreadyRun_; }
    bool seeded() const { return seeded_; }
    bool hasCompany() const;
    std::string sessionPeriod() const;
    int loadsEnded() const { return loadsEnded_; }
    // Grows whenever the asset list is replaced.
    int assetsVersion() const { return assetsVersion_; }
    int actionsEnded() const { return actionsEnded_; }

    // ---- derived ----
    // The to-month normalised, else the session's accounting period.
    std::string deprPeriod() const;
    QString summaryText() const;
    std::optional<AssetChip> summaryChip() const;
    bool canRunDepreciation() const;
    QString depreciationLabel() const;

    static QString money(double v);
    static AssetChip statusChip(const LocalFixedAsset& a);
    static QString subtitle(const LocalFixedAsset& a);
    // Locked: the asset has depreciated (its category, value, years, start and rate stay).
    static bool locked(const LocalFixedAsset& a);
    // The dialog's estimate of the monthly depreciation, from the typed texts.
    static double estimateMonthly(const QString& value, const QString& years, const QString& residualPercent);
    // The first depreciation month for a typed start (a month or a day); none when it names neither.
    static std::optional<std::string> firstMonthOf(const QString& startMonth);
    // The dialog's initial values for an existing asset, or a new one.
    AssetForm formFor(const std::optional<LocalFixedAsset>& existing) const;
    // The first refusal of the typed values (their form, then the ledger's rules); none when the
    // form may be saved.
    static std::optional<AssetRefusal> checkForm(const AssetForm& form);

    // ---- actions ----
    // The month fields take the session's period once; later session changes leave them.
    void seed();
    // The session notified: another company reloads after the frame.
    void sessionChanged();
    void setSearchText(const QString& text) { search_ = text; }
    void setRange(const QString& from, const QString& to);
    QCoro::Task<void> load();
    QCoro::Task<void> runDepreciation();
    QCoro::Task<void> save(AssetForm form, std::optional<LocalFixedAsset> existing);
    QCoro::Task<void> disposeAsset(LocalFixedAsset asset);
    QCoro::Task<void> deleteAsset(LocalFixedAsset asset);

signals:
    void changed();
    void rangeSeeded();
    void toast(const QString& message);

private:
    std::optional<std::string> currentTaxId() const;
    // Moves the nearer end of the range out to `month` when it lies outside (a saved asset stays in view).
    void widenRangeTo(const std::string& month);

    AssetsDeps d_;
    QPointer<QWidget> context_;
    QString search_;
    QString from_;
    QString to_;
    page_kit::NewestLoad loads_;
    bool running_ = false;
    std::vector<LocalFixedAsset> assets_;
    int64_t dueCount_ = 0;
    double dueAmount_ = 0;
    bool alreadyRun_ = false;
    std::vector<std::string> unsoundStarts_;  // assets left out of depreciation for their start
    std::optional<std::optional<std::string>> lastTaxIdSeen_;
    bool seeded_ = false;
    int loadsEnded_ = 0;
    int assetsVersion_ = 0;
    int actionsEnded_ = 0;
};

// "新增资产" / "编辑资产". Closes only when the form passes checkForm.
class AssetDialog : public FormDialog {
    Q_OBJECT
public:
    AssetDialog(const AssetForm& initial, const std::optional<LocalFixedAsset>& existing, QWidget* parent);

    AssetForm form() const;
    // The refusal shown under `field`, empty when none shows.
    QString refusalOf(AssetField field) const;
    MacTextField* nameField() const { return name_; }
    QComboBox* categoryBox() const { return category_; }
    MacTextField* valueField() const { return value_; }
    MacTextField* yearsField() const { return years_; }
    MacTextField* residualField() const { return residual_; }
    MacTextField* startField() const { return start_; }
    MacTextField* remarkField() const { return remark_; }
    MacIconButton* calendarButton() const { return calendar_; }
    MacButton* refreshButton() const { return refresh_; }
    MacButton* saveButton() const { return save_; }
    MacButton* cancelButton() const { return cancel_; }
    QLabel* infoLabel() const { return info_; }
    QLabel* estimateLabel() const { return estimate_; }
    // Recomputes the information panel from the fields.
    void refreshPreview();
    QCoro::Task<void> pickStartMonth();

private:
    bool adding_;
    bool locked_;
    MacTextField* name_;
    QComboBox* category_;
    MacTextField* value_;
    MacTextField* years_;
    MacTextField* residual_;
    MacTextField* start_;
    MacIconButton* calendar_ = nullptr;
    MacTextField* remark_;
    MacButton* refresh_;
    QLabel* info_;
    QLabel* estimate_;
    MacButton* cancel_;
    MacButton* save_;
};

class AssetsPage : public QWidget {
    Q_OBJECT
public:
    explicit AssetsPage(AssetsDeps deps, QWidget* parent = nullptr);

    AssetsPageModel* model() const { return model_; }
    PeriodRangeBar* rangeBar() const { return range_; }
    MacTextField* searchField() const { return search_; }
    MacButton* queryButton() const { return query_; }
    MacButton* addButton() const { return add_; }
    MacButton* depreciationButton() const { return depr_; }
    QLabel* summaryLabel() const { return summary_; }
    StatusChip* summaryChip() const { return chip_; }
    QLabel* errorLabel() const { return error_; }
    QLabel* emptyLabel() const { return empty_; }
    bool showsSpinner() const;
    bool showsList() const;
    // One row per listed asset: its title texts, chip and subtitle.
    struct ShownRow {
        QString number;
        QString name;
        AssetChip chip;
        QString subtitle;
        QStringList menu;
    };
    std::vector<ShownRow> shownRows() const;
    // The trailing menu of row `index`.
    QMenu* rowMenu(int index) const;
    // The asset dialog while it is open.
    AssetDialog* openDialog() const { return dialog_; }

    // Opens the add dialog (no asset) or the edit dialog, then saves.
    QCoro::Task<void> edit(std::optional<LocalFixedAsset> existing = std::nullopt);

protected:

private:
    void rebuild();
    void fillRows();

    AssetsPageModel* model_;
    PeriodRangeBar* range_;
    MacTextField* search_;
    MacButton* query_;
    MacButton* add_;
    MacButton* depr_;
    QWidget* summaryPanel_;
    QLabel* summaryIcon_;
    QLabel* summary_;
    StatusChip* chip_;
    QLabel* error_;
    QStackedWidget* stack_;
    QLabel* empty_;
    QScrollArea* listScroll_;
    QWidget* listPanel_;
    QVBoxLayout* rows_;
    std::vector<QMenu*> menus_;
    int rowsVersion_ = -1;
    QPointer<AssetDialog> dialog_;
};

}  // namespace tavrino
