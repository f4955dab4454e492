#pragma once
// The declaration page ("declare"): the tax-office SMS number bar, the corporate-tax section
// (zero declaration, or declaration with statements from the local books and optional statement
// files) and the IIT section (legal person and partners of a zero company, or the payroll
// roster). Both section bodies are locked while no user is signed in or the account is offline.
//
// A thin widget over DeclarePageModel, which holds the state and runs the actions; the page owns
// the progress, person and SMS dialogs, reachable by tests while they are open.
#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <optional>
#include <vector>

#include "ui/pages/tax/declare_dialogs.h"
#include "ui/pages/tax/declare_page_model.h"
#include "widgets/form_dialog.h"

class QFrame;
class QLabel;
class QScrollArea;
class QStandardItemModel;
class QStackedWidget;
class QVBoxLayout;

namespace tavrino {

class ElidedLine;
class MacButton;
class StickyHeaderTable;
class StatusChip;

class DeclarePage : public QWidget {
    Q_OBJECT
public:
    // Content at least this wide shows the two sections side by side.
    static constexpr int kWideWidth = 960;

    explicit DeclarePage(DeclareDeps deps, QWidget* parent = nullptr);

    DeclarePageModel* model() const { return model_; }
    bool showsSpinner() const;
    bool showsNoCompany() const;
    bool wide() const { return wide_; }

    // The enabled state and label of the first shown button with this label, or null.
    MacButton* button(const QString& label) const;
    // The chips shown in the corporate-tax (0) or IIT (1) section title.
    QList<StatusChip*> chips(int section) const;
    QLabel* subtitle(int section) const;
    // The section bodies (the sign-in lock covers them).
    QWidget* body(int section) const;
    // The roster table, null while it is not shown.
    StickyHeaderTable* rosterTable() const;
    // Texts of the shown rows of the partner list.
    QStringList partnerLines() const;
    QStringList reportLines() const;

    DeclareProgressDialog* progressDialog() const { return progress_; }
    PersonDialog* personDialog() const { return person_; }
    // The zero company's legal-person field, and the refusal shown under it (empty when none).
    MacTextField* legalField(PersonFormField field) const;
    QString legalRefusalOf(PersonFormField field) const { return legalRefusals_.shown(static_cast<size_t>(field)); }
    XphoneBindDialog* xphoneDialog() const { return xphone_; }

    QCoro::Task<void> pickReport(int typeIndex);
    QCoro::Task<void> addPerson(QString initialRole = QStringLiteral("legal"),
                                std::optional<DeclarePartnerItem> editing = std::nullopt);
    QCoro::Task<void> openBindXphoneDialog();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The report rows of the statement files, one per type.
    struct ReportRowWidgets {
        ElidedLine* name = nullptr;
        MacButton* clear = nullptr;
        MacButton* upload = nullptr;
    };

    // Every widget is built once; the model's changes update them in place, so that typing,
    // focus and the scroll position survive a status refresh. Only a switch between the wide and
    // the narrow arrangement moves the sections into other scroll areas.
    void rebuild();
    void arrange();
    void buildStatusBar();
    QFrame* buildSection(int section, const QString& title, QWidget* body);
    QWidget* buildTaxBody();
    QWidget* buildIitBody();
    QWidget* buildZeroIitBody(QWidget* parent);
    QWidget* buildPartnersBody(QWidget* parent);
    QWidget* buildNormalIitBody(QWidget* parent);
    void updateStatusBar();
    void updateSection(int section);
    void updateTaxBody();
    void updateIitBody();
    void updatePartners();
    void updateRoster();
    void fillLegalFields();
    void showProgress(const QString& text);
    void hideProgress();

    DeclarePageModel* model_;
    QStackedWidget* stack_;
    QLabel* noCompany_;
    QWidget* spinner_;
    QWidget* content_;
    QVBoxLayout* contentLayout_;
    // What the scroll areas of the current arrangement hold (taken out whole on a switch).
    QWidget* arrangement_ = nullptr;
    std::optional<bool> arrangedWide_;
    bool wide_ = true;

    QFrame* statusBar_ = nullptr;
    QLabel* statusLine_ = nullptr;
    MacButton* setupButton_ = nullptr;
    MacButton* xphoneButton_ = nullptr;

    QFrame* sections_[2] = {nullptr, nullptr};
    QLabel* subtitles_[2] = {nullptr, nullptr};
    QWidget* bodies_[2] = {nullptr, nullptr};
    QWidget* titleRows_[2] = {nullptr, nullptr};
    QList<StatusChip*> chips_[2];

    QLabel* taxCompany_ = nullptr;
    QLabel* taxId_ = nullptr;
    QLabel* taxType_ = nullptr;
    QLabel* taxPeriod_ = nullptr;
    QLabel* statementPeriod_ = nullptr;
    QLabel* taxNote_ = nullptr;
    ReportRowWidgets reportRows_[3];
    MacButton* declareButton_ = nullptr;

    QWidget* zeroIit_ = nullptr;
    QWidget* normalIit_ = nullptr;
    MacButton* addPersonButton_ = nullptr;
    MacButton* loadArchiveButton_ = nullptr;
    QWidget* legalFields_[4] = {nullptr, nullptr, nullptr, nullptr};
    FormRefusals legalRefusals_;  // indexed by PersonFormField
    MacButton* saveLegalButton_ = nullptr;
    MacButton* clearLegalButton_ = nullptr;
    MacButton* zeroSubmit_ = nullptr;
    QWidget* partnersBox_ = nullptr;
    MacButton* addPartnerButton_ = nullptr;
    MacButton* syncPartnersButton_ = nullptr;
    QLabel* partnerCount_ = nullptr;
    QWidget* noPartners_ = nullptr;
    QWidget* partnerList_ = nullptr;
    QVBoxLayout* partnerListLayout_ = nullptr;
    std::vector<DeclarePartnerItem> shownPartners_;
    bool partnersBusy_ = false;

    QLabel* rosterNote_ = nullptr;
    QLabel* rosterWarning_ = nullptr;
    MacButton* syncRosterButton_ = nullptr;
    QLabel* rosterCount_ = nullptr;
    QWidget* noRoster_ = nullptr;
    QStandardItemModel* rosterModel_;
    StickyHeaderTable* rosterTable_ = nullptr;
    std::vector<QStringList> shownRoster_;
    MacButton* normalSubmit_ = nullptr;

    QPointer<DeclareProgressDialog> progress_;
    QPointer<PersonDialog> person_;
    QPointer<XphoneBindDialog> xphone_;
};

}  // namespace tavrino
