#pragma once
// Scripted file dialogs for tests: each answers with the path set beforehand (empty: cancelled)
// and records what it was opened with; refuseTypes makes a dialog with a type group fail, as a
// system dialog that cannot take one does.
#include <QString>
#include <QStringList>

#include <vector>

#include "widgets/file_picking.h"

namespace tavrino::test {

class AnsweringDialogs : public FileDialogs {
public:
    QStringList files;
    QString folder;
    QString savePath;
    bool refuseTypes = false;
    std::vector<QString> asked;  // what each dialog was opened with
    std::vector<QStringList> openedTypes;  // the extensions of each open dialog with a type group
    QCoro::Task<QStringList> openFiles(QString confirmText, bool multiple, std::optional<TypeGroup> types) override {
        asked.push_back(confirmText + (multiple ? " many " : " one ") + (types ? types->label : QStringLiteral("all")));
        if (types) openedTypes.push_back(types->extensions);
        if (types && refuseTypes) throw std::runtime_error("no filters here");
        QStringList out = files;
        co_return out;
    }
    QCoro::Task<QString> openFolder(QString confirmText) override {
        asked.push_back(confirmText);
        QString out = folder;
        co_return out;
    }
    QCoro::Task<QString> saveFile(QString confirmText, TypeGroup types, QString suggestedName) override {
        asked.push_back(confirmText + " " + types.label + " " + types.extensions.join(",") + " " + suggestedName);
        QString out = savePath;
        co_return out;
    }
};

}  // namespace tavrino::test
