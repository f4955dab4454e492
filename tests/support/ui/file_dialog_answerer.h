#pragma once
// Answers the next Qt file dialog that opens, through the dialog itself: types the path into its
// name field and presses its accept button, as a person would. For tests that run the real dialogs.
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <memory>

namespace tavrino::test {

class FileDialogAnswerer {
public:
    // An empty path cancels the dialog.
    explicit FileDialogAnswerer(QString path) : path_(std::move(path)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start(5);
    }
    bool answered() const { return answered_; }
    // The dialog as it was when answered (for its texts); null once Qt has deleted it.
    QPointer<QFileDialog> dialog;
    QString acceptText;
    QString nameFilter;
    // Called with the shown dialog before it is answered (to read its texts or grab it).
    std::function<void(QFileDialog&)> inspect;

private:
    void poll() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* d = qobject_cast<QFileDialog*>(w);
            if (!d || !d->isVisible()) continue;
            timer_.stop();
            dialog = d;
            answered_ = true;
            auto* box = d->findChild<QDialogButtonBox*>();
            QPushButton* accept = box ? box->button(d->acceptMode() == QFileDialog::AcceptSave ? QDialogButtonBox::Save
                                                                                                : QDialogButtonBox::Open)
                                      : nullptr;
            if (!accept && box && !box->buttons().isEmpty()) accept = qobject_cast<QPushButton*>(box->buttons().first());
            acceptText = accept ? accept->text() : QString();
            nameFilter = d->selectedNameFilter();
            if (inspect) inspect(*d);
            if (path_.isEmpty()) {
                d->reject();
                return;
            }
            auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (name) name->setText(path_);
            else d->selectFile(path_);
            if (accept) accept->click();
            else QMetaObject::invokeMethod(d, "accept");
            return;
        }
    }

    QString path_;
    QTimer timer_;
    bool answered_ = false;
};

}  // namespace tavrino::test
