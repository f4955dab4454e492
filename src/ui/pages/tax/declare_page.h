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

#include "ui/pages/tax/declare_dialogs.h"
#include "ui/pages/tax/declare_page_model.h"

class QLabel;
class QScrollArea;
class QStandardItemModel;
class QStackedWidget;
class QVBoxLayout;

namespace tavrino {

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
    StickyHeaderTable* rosterTable() const { return rosterTable_; }
    // Texts of the shown rows of the partner list.
    QStringList partnerLines() const;
    QStringList reportLines() const;

    DeclareProgressDialog* progressDialog() const { return progress_; }
    PersonDialog* personDialog() const { return person_; }
    XphoneBindDialog* xphoneDialog() const { return xphone_; }

    QCoro::Task<void> pickReport(int typeIndex);
    QCoro::Task<void> addPerson(QString initialRole = QStringLiteral("legal"),
                                std::optional<DeclarePartnerItem> editing = std::nullopt);
    QCoro::Task<void> openBindXphoneDialog();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    QWidget* buildStatusBar();
    QWidget* buildSection(int section, const QString& title, QWidget* content);
    QWidget* buildTaxBody();
    QWidget* buildIitBody();
    QWidget* buildZeroIitBody(QWidget* parent);
    QWidget* buildPartnersBody(QWidget* parent);
    QWidget* buildNormalIitBody(QWidget* parent);
    QWidget* buildReportRow(int typeIndex, QWidget* parent);
    void fillLegalFields();
    void showProgress(const QString& text);
    void hideProgress();

    DeclarePageModel* model_;
    QStackedWidget* stack_;
    QLabel* noCompany_;
    QWidget* spinner_;
    QWidget* content_;
    QVBoxLayout* contentLayout_;
    // The widgets of the latest rebuild (earlier ones wait for deletion).
    QList<QWidget*> live_;
    bool wide_ = true;
    QLabel* subtitles_[2] = {nullptr, nullptr};
    QWidget* bodies_[2] = {nullptr, nullptr};
    QWidget* titleRows_[2] = {nullptr, nullptr};
    QWidget* legalFields_[4] = {nullptr, nullptr, nullptr, nullptr};
    QStandardItemModel* rosterModel_;
    StickyHeaderTable* rosterTable_ = nullptr;
    QPointer<DeclareProgressDialog> progress_;
    QPointer<PersonDialog> person_;
    QPointer<XphoneBindDialog> xphone_;
};

}  // namespace tavrino
