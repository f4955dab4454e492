#pragma once
// The one way a dialog that takes typed values checks them before it closes: a FormDialog's accept
// runs its check, and a refusal shows under the field to correct, in the dialog, which stays open
// with everything as typed. The refusal lines are FormRefusals, which a page's own form (the
// declaration page's legal person) uses too.
//   dialog->refusals().add(size_t(Field::amount), amountField, body);   // laid out in place of the field
//   dialog->setCheck([=] { return checkMyForm(read()); });               // std::optional<{field, text}>
#include <QDialog>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QWidget;

namespace tavrino {

class MacTextField;

// The refusal lines of a form that checks as it is submitted, one per checked field and indexed
// by the form's own field enum: a refusal shows under the field to correct (typing into it hides
// the line again), one at a time, and nothing typed is touched.
class FormRefusals {
public:
    // Lays `field` out with its line beneath; returns the column to place where the field goes.
    // A `trailing` button (a calendar) stands beside the field, level with its box.
    QWidget* add(size_t index, MacTextField* field, QWidget* parent, QWidget* trailing = nullptr);
    // A line of its own, for a choice that is no text field.
    QLabel* addLine(size_t index, QWidget* parent);
    void hideAll();
    // Shows `text` under field `index` and puts the focus there.
    void show(size_t index, const QString& text);
    // The refusal shown for `index`, empty when none shows.
    QString shown(size_t index) const;
    // The field's column (or the line itself), to scroll into view.
    QWidget* place(size_t index) const;
    // What a form's accept asks before it closes: with no refusal every line hides and the answer
    // is true; else the refusal ({field, text}, `field` the form's own enum, `text` a QString or
    // UTF-8) shows under its field, scrolled into view, and the answer is false.
    template <class Refusal>
    bool passes(const std::optional<Refusal>& refusal) {
        if (!refusal) {
            hideAll();
            return true;
        }
        show(static_cast<size_t>(refusal->field), refusalText(refusal->text));
        return false;
    }

private:
    static QString refusalText(const QString& text) { return text; }
    static QString refusalText(const std::string& text) { return QString::fromStdString(text); }
    struct Slot {
        QLabel* line = nullptr;
        MacTextField* field = nullptr;
    };
    Slot& slot(size_t index);
    std::vector<Slot> slots_;
};

// A dialog whose accept first runs its check (when one is set): the check's refusal shows under
// its field through refusals(), and the dialog stays open with everything as typed; without a
// refusal it closes accepted. Every dialog that checks typed values before it closes is one (the
// voucher editor's check is the ledger's own write, awaited before it accepts).
class FormDialog : public QDialog {
    Q_OBJECT
public:
    using QDialog::QDialog;

    // The lines under the checked fields; lay each checked field out through it.
    FormRefusals& refusals() { return refusals_; }
    const FormRefusals& refusals() const { return refusals_; }
    // `check` answers std::optional of a refusal {field, text} for what the fields hold now.
    template <class Check>
    void setCheck(Check check) {
        check_ = [this, check = std::move(check)] { return refusals_.passes(check()); };
    }
    void accept() override;

private:
    FormRefusals refusals_;
    std::function<bool()> check_;
};

}  // namespace tavrino
