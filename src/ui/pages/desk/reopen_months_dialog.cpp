/*
 * Builds the modal list for reopening closed months: a title, a note, one tick per closed month in
 * the order given, and cancel and confirm buttons. Each tick shows a period as its text, with its
 * close stamp when there is one, and starts ticked when the period is in the preselected list.
 * Every toggle calls refreshConfirm. That sets the confirm caption to the ticked count and gives
 * the button an accept handler only while at least one month is ticked. selected() reads the
 * periods back from the tick texts.
 */
#include "ui/pages/desk/month_close_page.h"
#include "theme/text_scale.h"
#include "ui/pages/page_kit.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

#include "widgets/mac_button.h"
#include "widgets/tick_box.h"
#include "widgets/text_convert.h"

namespace tavrino {
namespace {

}  // namespace

// ---- ReopenMonthsDialog ----

ReopenMonthsDialog::ReopenMonthsDialog(const std::vector<PeriodCloseInfo>& newestFirst,
                                       const std::vector<std::string>& preselected, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("月度反结账"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(12);
    // The dialog takes the layout's size and cannot be resized, so the fixed widths below set its
    // width.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    auto* title = page_kit::dialogTitle(QStringLiteral("月度反结账"), this);
    auto* note = new QLabel(QStringLiteral("可多选；将按从新到旧依次反结账，并作废对应结转/折旧凭证。"), this);
    note->setWordWrap(true);
    note->setFixedWidth(360);
    note->setProperty("macRole", QStringLiteral("secondary"));
    layout->addWidget(title);
    layout->addWidget(note);

    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("reopenList"));
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(2);
    for (const PeriodCloseInfo& c : newestFirst) {
        const QString detail = c.closedAt.empty() ? QString() : QStringLiteral("结账于 ") + MonthClosePageModel::closedAtText(c.closedAt);
        auto* tick = new TickBox(qs(c.period), detail, true, list);
        // The tick's text is the period itself; selected() reads it back from there, so the text
        // must stay the bare period.
        tick->setChecked(std::find(preselected.begin(), preselected.end(), c.period) != preselected.end());
        connect(tick, &QAbstractButton::toggled, this, [this] { refreshConfirm(); });
        rows->addWidget(tick);
        ticks_ << tick;
    }
    rows->addStretch();
    auto* scroll = page_kit::transparentScroll(this);
    scroll->setWidget(list);
    scroll->setFixedWidth(360);
    // The list's natural height, capped at 320 px, so a long list scrolls instead of growing the
    // dialog.
    scroll->setFixedHeight(std::min(320, list->sizeHint().height()));
    layout->addWidget(scroll);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    cancel_ = new MacButton(QStringLiteral("取消"), MacButtonStyle::secondary, this);
    cancel_->setButtonHeight(36);
    cancel_->setOnPressed([this] { reject(); });
    confirm_ = new MacButton(QString(), MacButtonStyle::primary, this);
    confirm_->setButtonHeight(36);
    {
        // Room for two-digit counts, so that the caption never shifts or clips while ticking.
        QFont f = confirm_->font();
        f.setPixelSize(textPx(14));
        f.setWeight(QFont::DemiBold);
        confirm_->setMinimumWidth(QFontMetrics(f).horizontalAdvance(QStringLiteral("反结账 00 个月")) + 40);
    }
    buttons->addWidget(cancel_);
    buttons->addWidget(confirm_);
    layout->addLayout(buttons);
    // Called once here so the confirm caption and handler match the preselected ticks before the
    // dialog is shown.
    refreshConfirm();
    // Reopening voids vouchers: the dialog starts on the safe answer.
    cancel_->setFocus();
}

std::vector<std::string> ReopenMonthsDialog::selected() const {
    std::vector<std::string> out;
    for (QAbstractButton* t : ticks_)
        if (t->isChecked()) out.push_back(t->text().toStdString());
    return out;
}

void ReopenMonthsDialog::refreshConfirm() {
    const size_t n = selected().size();
    confirm_->setLabel(QStringLiteral("反结账 %1 个月").arg(n));
    // With nothing ticked the handler is an empty function, so pressing confirm does nothing; with
    // two ticks the caption reads "反结账 2 个月" and pressing accepts.
    confirm_->setOnPressed(n > 0 ? std::function<void()>([this] { accept(); }) : std::function<void()>());
}

}  // namespace tavrino
