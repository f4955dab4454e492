#pragma once
// The preparer name printed on vouchers; empty means the operator's own name is printed.
#include <QObject>

#include <QCoroTask>

#include <string>
#include <string_view>

namespace tavrino {

class PreferenceStore;

class VoucherPrintSettings : public QObject {
    Q_OBJECT
public:
    static constexpr std::string_view kPreparerKey = "voucher_print_preparer";

    explicit VoucherPrintSettings(PreferenceStore& prefs, std::string preparer = {}, QObject* parent = nullptr);

    QCoro::Task<void> load();
    // Trimmed; an unchanged name does nothing. Notifies, then writes (a failed write throws).
    QCoro::Task<void> setPreparer(std::string name);
    // The stored preparer, or the fallback trimmed when none is stored.
    std::string resolvePreparer(std::string_view fallback) const;

    const std::string& preparer() const { return preparer_; }
    bool loaded() const { return loaded_; }

signals:
    void changed();

private:
    PreferenceStore& prefs_;
    std::string preparer_;
    bool loaded_ = false;
};

}  // namespace tavrino
