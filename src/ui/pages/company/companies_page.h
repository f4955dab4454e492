#pragma once
// The client companies page ("账套"): search, pick the company to work on, add, edit and delete,
// drawn over CompaniesPageModel (companies_page_model.h); the editor is CompanyEditorDialog.
#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <optional>
#include <string>
#include <vector>

#include "ui/pages/company/companies_page_model.h"
#include "ui/pages/company/company_editor_dialog.h"

class QAbstractButton;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace tavrino {

class MacButton;
class MacTextField;

class CompaniesPage : public QWidget {
    Q_OBJECT
public:
    explicit CompaniesPage(CompaniesDeps deps, QWidget* parent = nullptr);

    CompaniesPageModel* model() const { return model_; }
    MacTextField* searchField() const { return search_; }
    MacButton* searchButton() const { return query_; }
    MacButton* addButton() const { return add_; }
    QLabel* errorLabel() const { return error_; }
    QLabel* emptyLabel() const { return empty_; }
    bool showsSpinner() const;
    bool showsList() const;
    bool showsEmpty() const;

    // One shown tile.
    struct ShownTile {
        QString title;
        bool current = false;  // the "当前" chip and the highlight
        QString detail;
        QString credentials;
    };
    std::vector<ShownTile> shownTiles() const;
    // The tile widget of row `index` (clicking it selects; it holds the edit and delete buttons).
    QWidget* tile(int index) const;
    QAbstractButton* editButton(int index) const;
    QAbstractButton* deleteButton(int index) const;
    // The editor while it is open.
    CompanyEditorDialog* openDialog() const { return dialog_; }

    // Opens the editor for a new company (none) or for `existing`, then saves.
    QCoro::Task<void> edit(std::optional<CompanyItem> existing = std::nullopt);

private:
    void rebuild();
    void fillTiles();

    CompaniesPageModel* model_;
    MacTextField* search_;
    MacButton* query_;
    MacButton* add_;
    QLabel* error_;
    QStackedWidget* stack_;
    QLabel* empty_;
    QScrollArea* listScroll_;
    QWidget* listPanel_;
    QVBoxLayout* tiles_;
    std::vector<QWidget*> tileWidgets_;
    int tilesVersion_ = -1;
    std::optional<std::string> tilesCurrent_;
    QPointer<CompanyEditorDialog> dialog_;
};

}  // namespace tavrino
