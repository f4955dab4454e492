/*
 * Keeps one refusal line per checked field, indexed by the form's field enum, and shows at most
 * one at a time. add wraps a field and its hidden line in a column. show hides every line, then
 * reveals the one asked for, focuses its field and scrolls the nearest scroll area to it.
 * FormDialog::accept closes only when its check passes.
 */
#include "widgets/form_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "widgets/mac_text_field.h"
#include "widgets/theme_follow.h"
#include "widgets/whole_words.h"

namespace tavrino {

FormRefusals::Slot& FormRefusals::slot(size_t index) {
    // Indices may come in any order, so the vector grows to fit and leaves empty slots for fields
    // never added.
    if (index >= slots_.size()) slots_.resize(index + 1);
    return slots_[index];
}

QWidget* FormRefusals::add(size_t index, MacTextField* field, QWidget* parent, QWidget* trailing) {
    auto* column = new QWidget(parent);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    field->setParent(column);
    if (trailing) {
        trailing->setParent(column);
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        row->addWidget(field, 1);
        row->addWidget(trailing, 0, Qt::AlignBottom);
        layout->addLayout(row);
    } else {
        layout->addWidget(field);
    }
    QLabel* line = addLine(index, column);
    layout->addWidget(line);
    slot(index).field = field;
    // Only user edits hide the line, because textEdited does not fire for text set by code.
    QObject::connect(field->lineEdit(), &QLineEdit::textEdited, line, &QWidget::hide);
    return column;
}

QLabel* FormRefusals::addLine(size_t index, QWidget* parent) {
    QLabel* line = errorLine(parent);
    line->hide();
    slot(index).line = line;
    return line;
}

void FormRefusals::hideAll() {
    for (const Slot& s : slots_)
        if (s.line) s.line->hide();
}

void FormRefusals::show(size_t index, const QString& text) {
    hideAll();
    const Slot& s = slot(index);
    // An index never added has no line, so the call only hides every refusal.
    if (!s.line) return;
    s.line->setText(keepWordsWhole(text));
    s.line->show();
    if (s.field) s.field->lineEdit()->setFocus();
    // A long form scrolls: the refusal is brought into view once the form is laid out with it.
    QWidget* at = place(index);
    for (QWidget* w = at; w; w = w->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(w)) {
            // Deferred one event-loop turn so the newly shown line is laid out first; the QPointer
            // skips the scroll if the column is gone by then.
            QTimer::singleShot(0, area, [area, shown = QPointer<QWidget>(at)] {
                if (shown) area->ensureWidgetVisible(shown);
            });
            break;
        }
}

QString FormRefusals::shown(size_t index) const {
    const QLabel* line = index < slots_.size() ? slots_[index].line : nullptr;
    return line && !line->isHidden() ? withoutJoiners(line->text()) : QString();
}

QWidget* FormRefusals::place(size_t index) const {
    if (index >= slots_.size()) return nullptr;
    const Slot& s = slots_[index];
    // A field's parent is the column that add built, so the field and its line scroll into view
    // together.
    return s.field ? s.field->parentWidget() : s.line;
}

void FormDialog::accept() {
    if (check_ && !check_()) return;  // a refusal line shows: the dialog's fit makes room for it
    QDialog::accept();
}

}  // namespace tavrino
