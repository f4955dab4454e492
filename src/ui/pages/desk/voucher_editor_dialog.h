#pragma once
// The dialog in which a voucher is typed in by hand or changed: its business month (which becomes
// the voucher date), its summary and two or more lines of side, subject code, subject name and
// amount. The dialog itself judges nothing; the ledger's checks decide whether a voucher is
// stored.
//
// The keyboard goes forward with Enter: date, summary, then each line's code, name and amount; Enter
// on the last amount adds a line while the voucher does not balance and moves to "保存" once it
// does. Ctrl+S and Ctrl+Enter save from anywhere; Esc on a voucher with anything typed asks first.
//
// Given a save action, the dialog runs it on "保存" and closes only when it succeeds; a refusal
// (unbalanced, too few lines, closed month, …) is shown in a toast and above the buttons, and the
// dialog stays open with everything typed, so nothing has to be typed again. Without one it closes at once with
// the draft.
#include <QDialog>
#include <QFrame>
#include <QHash>
#include <QPointer>

#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/subject.h"
#include "models/voucher.h"
#include "widgets/form_dialog.h"

class QCompleter;
class QLabel;
class QScrollArea;
class QStandardItemModel;
class QVBoxLayout;

namespace tavrino {

class LedgerWorker;
class MacButton;
class MacIconButton;
class MacTextField;

struct EntryDraft {
    std::string classId;
    std::string className;
    int64_t side = 0;  // 0 debit, 1 credit
    std::string amount;
    // The line's number in the editor ("分录 n"), which a refusal names; 0: its place in the draft.
    // Where a line stood is not what it says: drafts compare without it.
    int number = 0;
    bool operator==(const EntryDraft& o) const {
        return classId == o.classId && className == o.className && side == o.side && amount == o.amount;
    }
};

struct VoucherDraft {
    std::string date;
    std::string resume;
    std::vector<EntryDraft> lines;

    // The lines as voucher entries of taxId (and voucherId for an edit), in the editor's order and
    // numbered as the editor shows them, so that the ledger's refusal names the line the user sees
    // (the ledger stores debits first); every line carries the voucher summary.
    std::vector<LocalVoucherEntry> toEntries(const std::string& taxId, int64_t voucherId = 0) const;
    bool operator==(const VoucherDraft&) const = default;
};

// The last day of the period ("YYYY-MM-DD"), or of the current month when the period is unreadable.
std::string defaultDateForPeriod(std::string_view period);
// What the business-month field gives as the voucher date: 10 or more characters keep the first
// 10; a month (2024-5, 2024/05, 202405, 2024年5月) gives its last day; anything else stays as typed.
std::string normalizeVoucherDate(std::string_view text);

// What the code field offers: the company's subject catalogue (its own subjects, else the synced
// base subjects) and the codes its vouchers use that the catalogue lacks. A catalogue code names
// its line; any other code keeps the typed name and is marked "不在科目表中".
struct SubjectChoices {
    SubjectChoices(std::vector<LedgerSubject> catalogue = {}, std::vector<LedgerSubject> used = {})
        : catalogue(std::move(catalogue)), used(std::move(used)) {}
    std::vector<LedgerSubject> catalogue;
    std::vector<LedgerSubject> used;
};

// "借" / "贷" as two segments; Left and Right choose, Space flips.
class VoucherSideSelector : public QWidget {
    Q_OBJECT
public:
    explicit VoucherSideSelector(int64_t side, QWidget* parent = nullptr);
    int64_t side() const { return side_; }
    void setSide(int64_t side);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void sideChanged(int64_t side);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    int64_t side_;
};

// One line of the editor: heading, side, remove button and the three fields.
class VoucherLineEditor : public QFrame {
    Q_OBJECT
public:
    VoucherLineEditor(const EntryDraft& entry, QWidget* parent = nullptr);

    QLabel* heading() const { return heading_; }
    VoucherSideSelector* sideSelector() const { return side_; }
    MacIconButton* removeButton() const { return remove_; }
    MacTextField* codeField() const { return code_; }
    MacTextField* nameField() const { return name_; }
    MacTextField* amountField() const { return amount_; }
    // "不在科目表中", shown while the code is in no catalogue.
    QLabel* offCatalogueNote() const { return note_; }

    void setNumber(int number);
    // Trimmed texts and the side.
    EntryDraft entry() const;
    // Empty or a number (commas and full-width digits allowed).
    bool amountReadable() const;
    // The amount as a number; 0 while empty or unreadable.
    double amountValue() const;
    // Marks the amount as not a number (the line's border and the field in the danger colour).
    void setAmountMarked(bool marked);
    bool amountMarked() const { return amountMarked_; }
    // Marks the code as missing, the same way.
    void setCodeMarked(bool marked);
    bool codeMarked() const { return codeMarked_; }

private:
    QLabel* heading_;
    VoucherSideSelector* side_;
    MacIconButton* remove_;
    MacTextField* code_;
    MacTextField* name_;
    MacTextField* amount_;
    QLabel* note_;
    bool amountMarked_ = false;
    bool codeMarked_ = false;
};

class VoucherEditorDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kContentWidth = 520;

    // Runs the ledger write for a draft; throws with the message to show when refused.
    using SaveAction = std::function<QCoro::Task<void>(VoucherDraft)>;

    // voucher: the voucher to change, or none for a new one. defaultPeriod: the page's period,
    // whose last day a new voucher starts with. subjects: offered while typing a subject code.
    VoucherEditorDialog(QWidget* parent, std::optional<LocalVoucher> voucher, std::string defaultPeriod,
                        SubjectChoices subjects = {});

    void setSaveAction(SaveAction action) { save_ = std::move(action); }

    QLabel* titleLabel() const { return title_; }
    MacTextField* dateField() const { return date_; }
    MacIconButton* calendarButton() const { return calendar_; }
    MacTextField* resumeField() const { return resume_; }
    MacButton* addLineButton() const { return add_; }
    MacButton* cancelButton() const { return cancel_; }
    MacButton* saveButton() const { return saveButton_; }
    QScrollArea* scrollArea() const { return scroll_; }
    // The last refusal of the save action, above the buttons; hidden while there is none.
    QLabel* errorLabel() const { return error_; }
    // The refusal shown under the date field, empty when none shows.
    QString dateRefusal() const { return dateRefusal_.shown(0); }
    // The running debit and credit sums and their difference, under the lines.
    QLabel* totalsLabel() const { return totals_; }
    int lineCount() const { return static_cast<int>(lines_.size()); }
    VoucherLineEditor* line(int index) const { return lines_.at(static_cast<size_t>(index)); }

    // A new line at the end, on the side that brings the voucher towards balance: the lighter side
    // while the sums differ, the missing side while every line is on one; else alternating with its
    // position (third debit, fourth credit…).
    void addLine();
    // Only while more than two lines remain.
    void removeLine(int index);
    // The calendar button: a chosen month puts its last day into the date field.
    QCoro::Task<void> pickMonth();
    // What "保存" hands on: blank lines dropped, the date normalised, texts trimmed.
    VoucherDraft currentDraft() const;
    // "保存": with a save action, closes only after it succeeded.
    QCoro::Task<void> submit();
    bool saving() const { return saving_; }
    // The draft the dialog was accepted with.
    const std::optional<VoucherDraft>& result() const { return result_; }

    // Whether anything differs from what the dialog opened with.
    bool edited() const { return currentDraft() != initial_; }

public slots:
    // Esc and "取消"; refused while a save is under way; asks first when anything was typed.
    void reject() override;

private:
    QCoro::Task<void> askThenDiscard();
    // Enter in `field`: the next field, a new line or "保存".
    void advanceFrom(QWidget* field);
    void refreshTotals();
    VoucherLineEditor* appendLine(const EntryDraft& entry);
    void renumber();
    void relinkTabOrder();
    void fitHeight();
    void attachCompleter(VoucherLineEditor* line);
    void fillNameFromCode(VoucherLineEditor* line);
    // A refusal speaks of the draft it refused, naming lines by their number: it shows until the
    // draft or its numbering differs, whichever way (typing, a side, a removed line, the picker).
    void showRefusal(const QString& text);
    // Scrolls to the line and puts the cursor in its field.
    void pointAt(VoucherLineEditor* line, MacTextField* field);
    // A ledger refusal that names a line ("第 N 行…"): marks and points at that line and answers
    // the refusal as the editor says it ("分录 N …"); any other refusal is answered unchanged.
    QString pointAtRefusedLine(const QString& refusal);
    void dropStaleRefusal();
    void setSaving(bool saving);

    SubjectChoices subjects_;
    QStandardItemModel* suggestions_ = nullptr;
    // Code -> (name, in the catalogue).
    QHash<QString, std::pair<QString, bool>> names_;
    SaveAction save_;
    QLabel* title_;
    MacTextField* date_;
    MacIconButton* calendar_;
    MacTextField* resume_;
    QScrollArea* scroll_;
    QWidget* content_;
    QVBoxLayout* linesLayout_;
    MacButton* add_;
    MacButton* cancel_;
    MacButton* saveButton_;
    QLabel* error_;
    // The date field's refusal line.
    FormRefusals dateRefusal_;
    QLabel* totals_;
    std::vector<VoucherLineEditor*> lines_;
    std::optional<VoucherDraft> result_;
    VoucherDraft refused_;
    VoucherDraft initial_;
    bool saving_ = false;
    bool asking_ = false;
};

// Opens the editor window-modal over context and waits for it: the draft it was saved with, or
// none when it was cancelled or dismissed.
QCoro::Task<std::optional<VoucherDraft>> openVoucherEditor(QWidget* context, std::optional<LocalVoucher> voucher,
                                                           std::string defaultPeriod,
                                                           VoucherEditorDialog::SaveAction save = {},
                                                           SubjectChoices subjects = {});

// The month of a draft's date ("YYYY-MM"), or empty when its first seven characters are no month.
std::string draftMonth(const std::string& date);

// Where a new voucher was stored.
struct FiledVoucher {
    int64_t id = 0;
    std::string period;
};

// The ledger writes behind the editor. A new voucher goes into the month of the draft's date when
// that month is open, else into period (the day of the draft's date is kept where the month has
// it); an edit keeps the voucher's period and number. Both fail with the ledger's message.
QCoro::Task<FiledVoucher> createVoucherFromDraft(LedgerWorker& ledger, VoucherDraft draft, std::string taxId,
                                                 std::string period, std::string operatorName);
QCoro::Task<void> updateVoucherFromDraft(LedgerWorker& ledger, VoucherDraft draft, int64_t voucherId,
                                         std::string taxId, std::string operatorName);

}  // namespace tavrino
