#pragma once
// The window frame of the shell: a collapsible sidebar (header, entries, footer) beside a title
// bar over the page. It knows nothing of pages or services: the shell gives it the entries, the
// current key, the body, the footer, the title and the title-bar items, and hears selections.
#include <QAbstractButton>
#include <QFrame>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

#include "ui/shell_nav.h"

class QHBoxLayout;
class QLabel;
class QPropertyAnimation;
class QScrollArea;
class QVBoxLayout;

namespace tavrino {

class MacIconButton;

// One sidebar entry: icon and title, or the icon alone (title as tooltip) when collapsed.
class SidebarTile : public QAbstractButton {
    Q_OBJECT
public:
    SidebarTile(const MacNavItem& item, QWidget* parent = nullptr);
    const MacNavItem& item() const { return item_; }
    void setSelected(bool selected);
    bool selected() const { return selected_; }
    void setCollapsed(bool collapsed);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    MacNavItem item_;
    bool selected_ = false;
    bool collapsed_ = false;
};

// The profile footer: avatar, display name and second line; the avatar alone when collapsed.
class SidebarProfileFooter : public QAbstractButton {
    Q_OBJECT
public:
    SidebarProfileFooter(bool selected, bool collapsed, QString displayName, QString secondLine,
                         bool offline, QWidget* parent = nullptr);
    QString displayName() const { return name_; }
    QString secondLine() const { return second_; }
    bool selected() const { return selected_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool selected_;
    bool collapsed_;
    QString name_;
    QString second_;
};

class MacShellScaffold : public QWidget {
    Q_OBJECT
public:
    static constexpr int kExpandedWidth = 232;
    static constexpr int kCollapsedWidth = 64;
    static constexpr int kTitleBarHeight = 52;

    MacShellScaffold(const QString& appTitle, std::vector<MacNavItem> items, QWidget* parent = nullptr);

    void setCurrentKey(const QString& key);
    // The page; the previous body is deleted.
    void setBody(QWidget* body);
    QWidget* body() const { return body_; }
    void setPageTitle(const QString& title);
    // Built again whenever the collapsed flag changes or the shell asks (refreshFooter).
    void setFooterBuilder(std::function<QWidget*(bool collapsed)> builder);
    void refreshFooter();
    // The header action moves to the left of the title bar while the sidebar is collapsed.
    void setHeaderAction(QWidget* action);
    // Items at the right end of the title bar (replaces the previous ones, which are deleted).
    void setTrailing(std::vector<QWidget*> items);
    // A strip above the body (the offline banner); null removes it.
    void setBanner(QWidget* banner);

    bool collapsed() const { return collapsed_; }
    void setCollapsed(bool collapsed);
    // Width changes animate unless switched off (screenshots, tests).
    void setAnimated(bool animated) { animated_ = animated; }
    int sidebarWidth() const;

    SidebarTile* tile(const QString& key) const;
    MacIconButton* collapseButton() const { return collapse_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* appTitleLabel() const { return appTitle_; }
    QWidget* footer() const { return footer_; }
    QWidget* titleBar() const { return titleBar_; }
    QWidget* banner() const { return banner_; }
    const std::vector<QWidget*>& trailing() const { return trailing_; }

signals:
    void selected(const QString& key);
    // Double-click on the sidebar strip, the application title or the title area.
    void zoomRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyCollapsed();
    void applyLook();
    // The expanded sidebar takes the width sidebarWidth() gives now.
    void fitSidebarWidth();

    QString appTitleText_;
    std::vector<MacNavItem> items_;
    std::vector<SidebarTile*> tiles_;
    QWidget* sidebar_;
    QWidget* strip_;
    QWidget* header_;
    QHBoxLayout* headerRow_;
    QWidget* logo_;
    QLabel* appTitle_;
    MacIconButton* collapse_ = nullptr;
    QWidget* collapsedHeader_;
    QVBoxLayout* collapsedHeaderLayout_;
    QVBoxLayout* sidebarLayout_;
    QScrollArea* list_;
    QWidget* footer_ = nullptr;
    QWidget* titleBar_;
    QHBoxLayout* titleRow_;
    QLabel* title_;
    QWidget* headerAction_ = nullptr;
    std::vector<QWidget*> trailing_;
    QVBoxLayout* mainLayout_;
    QWidget* banner_ = nullptr;
    QWidget* body_ = nullptr;
    QFrame* divider_;
    QFrame* titleLine_;
    std::function<QWidget*(bool)> footerBuilder_;
    QPointer<QPropertyAnimation> animation_;
    bool collapsed_ = false;
    bool animated_ = true;
};

}  // namespace tavrino
