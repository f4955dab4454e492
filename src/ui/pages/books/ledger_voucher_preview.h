#pragma once
// The read-only look at one voucher that the ledger books open from a voucher number: its lines
// in the paper-voucher grid with their summaries, shown over the window with the voucher's
// number, date, period, audit state and summary.
#include <QDialog>
#include <QWidget>

#include "models/voucher.h"

class QLabel;

namespace tavrino {

class MacButton;
class VoucherEntriesTable;

// Over the window, inset by a tenth on each side; "关闭", Esc or a click outside closes it.
class VoucherPreviewDialog : public QDialog {
    Q_OBJECT
public:
    VoucherPreviewDialog(QWidget* window, const LocalVoucher& voucher);

    QString numberText() const;
    QString metaText() const;
    QString summaryText() const;
    MacButton* closeButton() const { return close_; }
    VoucherEntriesTable* entriesTable() const { return entries_; }
    QRect panelRect() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitWindow();

    QWidget* host_;
    QWidget* panel_;
    QLabel* number_;
    QLabel* meta_;
    QLabel* summary_;
    MacButton* close_;
    VoucherEntriesTable* entries_;
};

// The answer for a voucher number whose voucher is gone: "凭证" / "凭证不存在或已删除" / "关闭".
class VoucherMissingDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* kMessage = "凭证不存在或已删除";
    explicit VoucherMissingDialog(QWidget* window);
    MacButton* closeButton() const { return close_; }

private:
    MacButton* close_;
};

}  // namespace tavrino
