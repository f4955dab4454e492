#pragma once
// The real window signed in against the stand-in, with the shell's pages opened through their
// sidebar tiles and shot to PNG files (scripts/screens) at the default and the minimum window
// size, in both brightnesses, for a person to look at.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPixmap>

#include <functional>

#include "app_fixture.h"
#include "local/local_ledger.h"
#include "qt/run_task.h"
#include "session/app_session.h"
#include "session/ledger_worker.h"
#include "theme/theme_controller.h"
#include "ui/mac_shell_scaffold.h"
#include "ui/screens.h"
#include "ui/shell_page.h"
#include "widgets/top_toast.h"

namespace tavrino::test {

class PageScreensFixture : public AppFixture {
protected:
    // Signs the full seed user in and waits for the shell.
    void startSignedIn() {
        tokenStore().saveToken(service.issueToken(standin::StandinService::kFullUid));
        startApp();
        ASSERT_TRUE(waitForView(GateView::workspace));
        shell = qobject_cast<WorkspacePage*>(gate().page())->shell();
        shell->scaffold()->setAnimated(false);
    }

    // Adds a small-scale company with what `seed` writes in the same ledger call, then selects it.
    void selectSeededCompany(const char* name, const char* taxId, std::function<void(LocalLedger&)> seed) {
        AppServices& s = app->services();
        runTask(s.ledger.run([name, taxId, seed = std::move(seed)](LocalLedger& l) {
            CompanyFields f;
            f.taxType = "小规模纳税人";
            l.upsertCompany(name, taxId, f);
            seed(l);
        }));
        CompanyItem c;
        c.company_name = name;
        c.tax_id = taxId;
        s.session.selectCompany(c);
    }

    template <typename Page>
    Page* open(const char* key) {
        shell->scaffold()->tile(QString::fromLatin1(key))->click();
        return qobject_cast<Page*>(shell->currentPage());
    }

    // A toast still showing is dismissed first: it would hide the top of the page.
    void shoot(QWidget* w, const QString& name) {
        QTest::qWait(150);
        delete currentTopToast();
        EXPECT_TRUE(saveScreen(w, name)) << name.toStdString();
    }

    // Each size and brightness in turn; `each` shoots the page under the given suffix.
    void everySize(const std::function<void(const QString&)>& each) {
        const struct {
            QSize size;
            const char* name;
        } sizes[] = {{{1200, 780}, "default"}, {app->window()->minimumSize(), "minimum"}};
        for (AppThemePreference b : {AppThemePreference::light, AppThemePreference::dark}) {
            runTask(app->services().theme.setPreference(b));
            QTest::qWait(500);  // let the theme's cross-fade finish
            for (const auto& s : sizes) {
                app->window()->resize(s.size);
                QTest::qWait(60);
                each(QString::fromLatin1(s.name) +
                     (b == AppThemePreference::dark ? QStringLiteral("_dark") : QStringLiteral("_light")));
            }
        }
    }

    ShellPage* shell = nullptr;
};

}  // namespace tavrino::test
