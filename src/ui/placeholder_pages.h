#pragma once
// The pages the start-up gate shows: the login page, a contact-binding notice until the binding
// page of its own arrives, and for the signed-in user the shell (WorkspacePage).
#include <QWidget>

#include "ui/app_services.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace tavrino {

class SimpleBindRequiredPage : public QWidget {
    Q_OBJECT
public:
    explicit SimpleBindRequiredPage(AppServices& services, QWidget* parent = nullptr);
};


// The gate's pages until the real ones replace them.
GatePages placeholderGatePages();

}  // namespace tavrino
