#pragma once
// The period dialog of the statement export: month, quarter or year, and which one. Its values
// are its own until "导出" closes it with a valid choice; the page changes nothing before that.
#include <QDialog>

#include <optional>
#include <string>
#include <vector>

#include "ui/pages/books/financial_reports_page.h"

class QLabel;
class QStackedWidget;

namespace tavrino {

class ReportExportDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* kHeading = "选择期间口径";

    ReportExportDialog(const ReportExportSeed& seed, QWidget* parent = nullptr);

    ReportGranularity granularity() const { return granularity_; }
    const std::string& month() const { return month_; }
    int year() const { return year_; }
    int quarter() const { return quarter_; }
    std::string previewAnchor() const;
    QString previewText() const;
    // Set once "导出" accepted the dialog.
    const std::optional<ReportPeriodChoice>& choice() const { return choice_; }

    void setGranularity(ReportGranularity g);
    void setMonth(const std::string& month);
    void setYear(int year);
    void setQuarter(int quarter);
    // "导出": closes with the choice when the anchor is a valid month, else does nothing.
    void submit();

    QLabel* titleLabel() const { return title_; }
    QLabel* previewLabel() const { return preview_; }
    ChipButton* granularityChip(ReportGranularity g) const { return granularityChips_[static_cast<int>(g)]; }
    ChipButton* quarterChip(int quarter) const { return quarterChips_[quarter - 1]; }
    MonthPickerField* monthField() const { return monthField_; }
    YearStepper* quarterYearStepper() const { return quarterYear_; }
    YearStepper* yearStepper() const { return yearYear_; }
    MacButton* cancelButton() const { return cancel_; }
    MacButton* exportButton() const { return ok_; }

protected:
    // Enter exports, as the primary action of the dialog; Escape cancels.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refresh();

    FinancialReportType type_;
    ReportGranularity granularity_;
    std::string month_;
    int year_;
    int quarter_;
    std::optional<ReportPeriodChoice> choice_;
    QLabel* title_;
    std::vector<ChipButton*> granularityChips_;
    QStackedWidget* modes_;
    MonthPickerField* monthField_;
    YearStepper* quarterYear_;
    std::vector<ChipButton*> quarterChips_;
    YearStepper* yearYear_;
    QLabel* preview_;
    MacButton* cancel_;
    MacButton* ok_;
};

}  // namespace tavrino
