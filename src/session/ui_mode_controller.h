#pragma once
// A pending navigation request for the shell. Nothing sets it yet; the shell reads and clears it
// after its first frame and whenever the controller notifies.
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace tavrino {

class UiModeController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    QCoro::Task<void> load() { co_return; }

    // A navigation key of the shell.
    const std::optional<QString>& pendingNavigation() const { return pendingNavigation_; }
    void requestNavigation(const QString& key) {
        pendingNavigation_ = key;
        emit changed();
    }
    // Taken by the shell; does not notify.
    void clearPendingNavigation() { pendingNavigation_.reset(); }

signals:
    void changed();

private:
    std::optional<QString> pendingNavigation_;
};

}  // namespace tavrino
