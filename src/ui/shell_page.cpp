/*
 * Builds the signed-in shell. makeShellPage maps each navigation key to a new page built with the
 * services it needs. OfflineBanner is a painted button that asks the auth controller to go online.
 * ShellPage wraps a MacShellScaffold: selectNav swaps the body for a freshly made page, and
 * signals from session, auth and theme refresh the title-bar chip, theme toggle, footer and banner
 * without touching the page. Navigate callbacks hold a QPointer, so they do nothing once the shell
 * is gone. WorkspacePage wraps a ShellPage wired to makeShellPage.
 */
#include "ui/shell_page.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "auth/auth_controller.h"
#include "config/app_config.h"
#include "session/app_session.h"
#include "session/ui_mode_controller.h"
#include "theme/app_theme.h"
#include "theme/mac_palette.h"
#include "theme/text_scale.h"
#include "theme/theme_controller.h"
#include "theme/window_host.h"
#include "ui/mac_shell_scaffold.h"
#include "ui/pages/desk/assets_page.h"
#include "ui/pages/company/companies_page.h"
#include "ui/pages/books/financial_reports_page.h"
#include "ui/pages/books/ledger_books_page.h"
#include "ui/pages/desk/month_close_page.h"
#include "ui/pages/bank/bank_flow_page.h"
#include "ui/pages/bank/bank_receipts_page.h"
#include "ui/pages/posting/posting_page.h"
#include "ui/pages/account/profile_page.h"
#include "ui/pages/company/settings_page.h"
#include "ui/pages/books/subject_balance_page.h"
#include "ui/pages/desk/vouchers_page.h"
#include "ui/pages/desk/workbench_page.h"
#include "ui/pages/tax/declare_page.h"
#include "ui/pages/tax/invoices_page.h"
#include "widgets/focus_ring.h"
#include "widgets/mac_icon_button.h"
#include "widgets/status_chip.h"
#include "widgets/top_toast.h"
#include "widgets/elided_line.h"

namespace tavrino {

// Keys are compared one after another; the workbench is the only page given the navigate callback.
// Some pages take the auth controller by reference and some by pointer, as their deps structs
// require.
QWidget* makeShellPage(AppServices& s, const QString& key, const ShellNavigate& navigate) {
    if (key == nav_key::kWorkbench)
        return new WorkbenchPage(WorkbenchDeps{s.ledger, s.session, s.auth, s.declareApi, &s.desktopBridge}, navigate);
    if (key == QStringLiteral("reports")) return new ReportsPage(ReportsDeps{s.ledger, s.session});
    if (key == QStringLiteral("ledger_books")) return new LedgerBooksPage(LedgerBooksDeps{s.ledger, s.session});
    if (key == nav_key::kProfile) return new ProfilePage(ProfileDeps{s.api, s.auth});
    if (key == QStringLiteral("month_close")) return new MonthClosePage(MonthCloseDeps{s.ledger, s.session, &s.auth});
    if (key == QStringLiteral("subject_balance"))
        return new SubjectBalancePage(SubjectBalanceDeps{s.ledger, s.session, s.subjectSync, s.auth, s.postingApi});
    if (key == QStringLiteral("assets")) return new AssetsPage(AssetsDeps{s.ledger, s.session, &s.auth});
    if (key == QStringLiteral("vouchers")) return new VouchersPage(VouchersDeps{s.ledger, s.session, s.auth, s.voucherPrintSettings});
    if (key == QStringLiteral("companies")) return new CompaniesPage(CompaniesDeps{s.ledger, s.companyApi, s.subjectSync, s.session});
    if (key == QStringLiteral("settings"))
        return new SettingsPage(SettingsDeps{s.session, s.theme, s.voucherPrintSettings, s.ledger, s.subjectSync, s.api});
    if (key == QStringLiteral("bank_receipts")) return new BankReceiptsPage(BankReceiptsDeps{s.ledger, s.session, nullptr, &s.auth});
    if (key == QStringLiteral("bank_flow")) return new BankFlowPage(BankFlowDeps{s.ledger, s.session, &s.auth});
    if (key == QStringLiteral("posting"))
        return new PostingPage(PostingDeps{s.ledger, s.session, s.auth, s.postingApi, s.subjectSync});
    if (key == QStringLiteral("declare")) return new DeclarePage(DeclareDeps{s.ledger, s.session, s.auth, s.declareApi});
    if (key == QStringLiteral("invoices"))
        return new InvoicesPage(InvoicesDeps{s.ledger, s.session, s.auth, s.declareApi, s.prefs});
    // An unknown key yields a blank widget, never a null pointer.
    return new QWidget;
}

// ---- OfflineBanner ----

OfflineBanner::OfflineBanner(QWidget* parent) : QAbstractButton(parent) {
    // kText is a UTF-8 literal, hence fromUtf8. The accessible name carries the full text, even
    // though the painted text may be elided on a narrow window.
    setText(QString::fromUtf8(kText));
    setAccessibleName(text());
    setCursor(Qt::PointingHandCursor);
    // Strong focus lets keyboard users reach the banner; keyPressEvent then lets Return and Enter
    // activate it.
    setFocusPolicy(Qt::StrongFocus);
    // Hover events are needed for underMouse to change and trigger the repaint that darkens the
    // tint.
    setAttribute(Qt::WA_Hover, true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Only the 38 px height is binding: the size policy makes the width expand to fill the row.
QSize OfflineBanner::sizeHint() const { return {400, 38}; }

void OfflineBanner::keyPressEvent(QKeyEvent* e) {
    // QAbstractButton already activates on Space; Return and Enter are added here, and every other
    // key goes to the base class.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(e);
}

// Layers, bottom to top: opaque window background, translucent amber tint, 1 px separator along
// the bottom edge, focus ring, icon, then elided text.
void OfflineBanner::paintEvent(QPaintEvent*) {
    const MacPalette& m = MacColors::of(this);
    const bool dark = MacColors::brightnessOf(this) == Brightness::dark;
    // Amber on the window colour: noticeable without alarming, readable in both themes.
    const QColor amber = QColor::fromRgba(StatusChip::kWarningFill);
    QColor tint = amber;
    // Hover raises the tint's opacity from 0.14 to 0.22.
    tint.setAlphaF(underMouse() ? 0.22 : 0.14);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    // Filling the opaque window colour first makes the translucent tint look the same whatever
    // lies behind the widget.
    p.fillRect(rect(), m.windowBackground);
    p.fillRect(rect(), tint);
    p.fillRect(QRect(0, height() - 1, width(), 1), m.separator);
    if (showsFocusRing(this)) {
        p.setPen(QPen(m.primaryLabel, 1.2));
        // The inset keeps the 1.2 px pen inside the widget so the ring is not clipped at the
        // edges.
        p.drawRect(QRectF(rect()).adjusted(1, 1, -1.5, -1.5));
    }
    // In light mode the icon colour is the amber darkened by darker(125), which divides its
    // brightness by 1.25, so it is 80% as bright.
    const QColor ink = dark ? QColor::fromRgba(0xFFFBBF77) : amber.darker(125);
    // The 16 px icon is centred vertically: at the hinted height of 38 its top sits at 11.
    paintGlyph(p, MacGlyph::wifiOff, QRectF(20, height() / 2.0 - 8, 16, 16), ink);
    QFont f = font();
    f.setPixelSize(textPx(13));
    p.setFont(f);
    p.setPen(m.primaryLabel);
    // The text runs from x 46 to 16 px before the right edge: a 400 px banner gives a 338 px box.
    const QRect textBox(46, 0, width() - 46 - 16, height());
    p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
               elidedToWidth(text(), f, textBox.width()));
}

// ---- ShellPage ----

ShellPage::ShellPage(ShellContext context, QWidget* parent)
    : QWidget(parent), c_(std::move(context)), currentKey_(nav_key::kWorkbench) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The scaffold builds its sidebar from the same table that shellTitleFor searches, so sidebar
    // keys and titles always agree.
    scaffold_ = new MacShellScaffold(c_.appTitle, shellNavItems(), this);
    layout->addWidget(scaffold_);

    themeToggle_ = new MacIconButton(MacGlyph::moon, QString(), 16);
    // The colour is given as a function of the palette rather than a fixed value, so it follows
    // the theme.
    themeToggle_->setGlyphColor([](const MacPalette& m) { return m.secondaryLabel; });
    connect(themeToggle_, &QAbstractButton::clicked, this, [this] {
        // The toggle works from the brightness in effect now, so it also leaves a theme that
        // follows the system.
        c_.theme.toggleLightDark(MacColors::brightnessOf(this));
    });
    scaffold_->setHeaderAction(themeToggle_);
    // Each call builds a new footer widget; the scaffold calls this whenever it needs one, for
    // instance for the collapsed sidebar or on refreshFooter.
    scaffold_->setFooterBuilder([this](bool collapsed) { return buildFooter(collapsed); });

    connect(scaffold_, &MacShellScaffold::selected, this, &ShellPage::selectNav);
    connect(scaffold_, &MacShellScaffold::zoomRequested, this, [this] { WindowChrome::toggleZoom(c_.windowHost); });
    // Session changes can alter the company chip, auth changes the footer and offline banner,
    // theme changes the toggle's icon.
    connect(&c_.session, &AppSession::changed, this, &ShellPage::refreshChrome);
    connect(&c_.auth, &AuthController::changed, this, &ShellPage::refreshFooterAndBanner);
    connect(&c_.theme, &ThemeController::changed, this, &ShellPage::refreshChrome);
    // uiMode is optional; without it pending navigation requests are never looked at.
    if (c_.uiMode) connect(c_.uiMode, &UiModeController::changed, this, &ShellPage::takePendingNavigation);

    // The callback holds a QPointer, so a page that outlives the shell cannot call into a
    // destroyed object.
    const ShellNavigate navigate = [self = QPointer<ShellPage>(this)](const QString& key) {
        if (self) self->selectNav(key);
    };
    // Without a factory the body stays empty, but the key and title are still set.
    scaffold_->setBody(c_.pages ? c_.pages(currentKey_, navigate) : nullptr);
    scaffold_->setCurrentKey(currentKey_);
    scaffold_->setPageTitle(shellTitleFor(currentKey_));
    // Both refreshes run once here because their signals only report later changes.
    refreshChrome();
    refreshFooterAndBanner();
}

ShellPage::~ShellPage() = default;

QWidget* ShellPage::currentPage() const { return scaffold_->body(); }

OfflineBanner* ShellPage::offlineBanner() const { return qobject_cast<OfflineBanner*>(scaffold_->banner()); }

// The lock is checked before the same-key test, so while locked even a click on the current page
// shows the reason.
void ShellPage::selectNav(const QString& key) {
    if (c_.session.navigationLocked()) {
        showTopToast(this, QString::fromStdString(c_.session.navigationLockReason()));
        return;
    }
    // Reselecting the current key keeps the existing page and its state; any other key discards it
    // and builds a new one.
    if (key == currentKey_) return;
    currentKey_ = key;
    const ShellNavigate navigate = [self = QPointer<ShellPage>(this)](const QString& k) {
        if (self) self->selectNav(k);
    };
    scaffold_->setBody(c_.pages ? c_.pages(key, navigate) : nullptr);
    scaffold_->setCurrentKey(key);
    scaffold_->setPageTitle(shellTitleFor(key));
    // The footer is rebuilt because it highlights itself only while the profile key is current.
    scaffold_->refreshFooter();
}

void ShellPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Pending navigation is taken once, on the first show, and deferred by a zero-delay timer so
    // it runs after the show has been handled.
    if (firstFrameDone_) return;
    firstFrameDone_ = true;
    QTimer::singleShot(0, this, &ShellPage::takePendingNavigation);
}

void ShellPage::takePendingNavigation() {
    // The request is taken and dropped: no page change follows from it.
    if (c_.uiMode && c_.uiMode->pendingNavigation()) c_.uiMode->clearPendingNavigation();
}

// The toggle shows the mode a click switches to: a sun while dark, a moon while light.
void ShellPage::refreshChrome() {
    const bool dark = MacColors::brightnessOf(this) == Brightness::dark;
    themeToggle_->setGlyph(dark ? MacGlyph::sun : MacGlyph::moon);
    themeToggle_->setToolTip(dark ? QStringLiteral("切换到白天模式") : QStringLiteral("切换到夜间模式"));
    themeToggle_->setAccessibleName(themeToggle_->toolTip());

    const auto& company = c_.session.selectedCompany();
    const QString text = company ? QString::fromStdString(company->company_name) + QStringLiteral(" · ") +
                                       QString::fromStdString(c_.session.period())
                                 : QString();
    // The chip is rebuilt only when its text changes or a company appears or disappears. Choosing
    // another period for the same company changes the text and gives a new chip; an unrelated
    // session change keeps it.
    if (text == chipText_ && (chip_ != nullptr) == company.has_value()) return;
    chipText_ = text;
    if (company) {
        // A new StatusChip is created for each change and handed to the scaffold, which receives
        // the replacement list.
        chip_ = new StatusChip(text, StatusChipTone::neutral, false);
        scaffold_->setTrailing({chip_});
    } else {
        chip_ = nullptr;
        scaffold_->setTrailing({});
    }
}

// Offline counts only while a user is signed in. The banner is created on the change to offline
// and removed on the change back, so repeated auth changes while offline keep the same banner.
void ShellPage::refreshFooterAndBanner() {
    scaffold_->refreshFooter();
    const bool offline = c_.auth.user().has_value() && c_.auth.offline();
    if (offline && !offlineBanner()) {
        auto* banner = new OfflineBanner;
        // A click on the banner asks the auth controller to try to go online again.
        connect(banner, &QAbstractButton::clicked, this, [this] { c_.auth.tryGoOnline(); });
        scaffold_->setBanner(banner);
    } else if (!offline && offlineBanner()) {
        scaffold_->setBanner(nullptr);
    }
}

QWidget* ShellPage::buildFooter(bool collapsed) {
    // The footer is drawn as selected while the profile page is current.
    auto* footer = new SidebarProfileFooter(currentKey_ == nav_key::kProfile, collapsed,
                                            profileDisplayName(c_.auth.user()), profileSecondLine(c_.auth.offline()),
                                            c_.auth.offline());
    auto* holder = new QWidget;
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(10, 0, 10, 0);
    layout->addWidget(footer);
    // Focus given to the holder passes to the footer button, which has the 10 px side margins
    // around it.
    holder->setFocusProxy(footer);
    // Going through selectNav means the navigation lock applies to the footer as well.
    connect(footer, &QAbstractButton::clicked, this, [this] { selectNav(nav_key::kProfile); });
    return holder;
}

// ---- WorkspacePage ----

WorkspacePage::WorkspacePage(AppServices& s, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The factory captures the services by reference, so they must outlive the shell.
    shell_ = new ShellPage(ShellContext{s.session, s.auth, s.theme, &s.uiMode, &s.windowHost,
                                        QString::fromStdString(s.config.appTitle),
                                        [&s](const QString& key, const ShellNavigate& nav) {
                                            return makeShellPage(s, key, nav);
                                        }},
                           this);
    layout->addWidget(shell_);
}

}  // namespace tavrino
