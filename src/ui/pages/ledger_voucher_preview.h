#pragma once
// The read-only look at one voucher that the ledger books open from a voucher number: the lines
// as on a paper voucher (each amount in eleven digit cells from 亿 down to 分, debit and credit in
// their own columns, a totals row), shown over the window with the voucher's number, date, period,
// audit state and summary.
#include <QDialog>
#include <QWidget>

#include <array>
#include <string_view>
#include <vector>

#include "models/voucher.h"

class QLabel;

namespace tavrino {

class MacButton;

// The eleven digit cells of an amount text (亿 千 百 十 万 千 百 十 元 角 分), each one digit or
// empty. Commas, white space and yen signs are ignored; the sign is not shown; a blank or
// unreadable text (also one beyond the range of a double) leaves every cell empty; zero shows
// "0" in 元 角 分; amounts above 999999999.99 show 9 in every cell.
std::array<QString, 11> voucherAmountDigits(std::string_view text);
// The amount as a number for the totals; blank or unreadable counts 0.
double voucherGridAmount(std::string_view text);

// The lines of one voucher with the summary column, ruled like a paper voucher.
class VoucherLinesGrid : public QWidget {
    Q_OBJECT
public:
    static constexpr int kAmountWidth = 198;
    static constexpr int kMinWidth = 2 * kAmountWidth + 360;

    explicit VoucherLinesGrid(std::vector<LocalVoucherEntry> entries, QWidget* parent = nullptr);

    // Totals by side (0 debit, any other credit), signed.
    double debitTotal() const { return debit_; }
    double creditTotal() const { return credit_; }
    QSize sizeHint() const override;
    int heightFor(int width) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Columns {
        int subject, resume, debit, credit;
    };
    Columns columns(int width) const;
    int entryHeight(const LocalVoucherEntry& e, const Columns& c) const;
    QString subjectText(const LocalVoucherEntry& e) const;

    std::vector<LocalVoucherEntry> entries_;
    double debit_ = 0;
    double credit_ = 0;
};

// Over the window, inset by a tenth on each side; "关闭", Esc or a click outside closes it.
class VoucherPreviewDialog : public QDialog {
    Q_OBJECT
public:
    VoucherPreviewDialog(QWidget* window, const LocalVoucher& voucher);

    QString numberText() const;
    QString metaText() const;
    QString summaryText() const;
    MacButton* closeButton() const { return close_; }
    VoucherLinesGrid* grid() const { return grid_; }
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
    VoucherLinesGrid* grid_;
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
