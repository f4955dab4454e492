#include "ui/pages/page_kit.h"

#include <QAction>
#include <QBoxLayout>
#include <QDialog>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QTableView>
#include <QWidget>

#include "theme/app_theme.h"
#include "theme/mac_palette.h"
#include "widgets/mac_button.h"

namespace tavrino::page_kit {

QString failureText(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return QString::fromUtf8(ex.what());
    } catch (...) {
        return QStringLiteral("操作失败，请稍后重试");
    }
}

void clearLayout(QLayout* layout) {
    while (layout->count() > 0) {
        QLayoutItem* item = layout->takeAt(0);
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
}

QLabel* textLabel(const QString& text, int px, QFont::Weight weight, const QString& role, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    QFont f = l->font();
    f.setPixelSize(px);
    f.setWeight(weight);
    l->setFont(f);
    if (!role.isEmpty()) l->setProperty("macRole", role);
    return l;
}

QLabel* errorLine(QWidget* parent, bool muted) {
    auto* l = textLabel(QString(), 12, QFont::Normal, muted ? QStringLiteral("secondary") : QStringLiteral("danger"),
                        parent);
    l->setWordWrap(true);
    return l;
}

QIcon searchIcon(const QColor& color) {
    QPixmap pm(32, 32);
    pm.setDevicePixelRatio(2.0);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(2.5, 2.5, 8.5, 8.5));
    p.drawLine(QPointF(10.0, 10.0), QPointF(13.5, 13.5));
    return QIcon(pm);
}

std::pair<MacButton*, MacButton*> addCancelSaveRow(QDialog& dialog, QBoxLayout& layout) {
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new MacButton(QStringLiteral("取消"), MacButtonStyle::secondary, &dialog);
    cancel->setButtonHeight(36);
    cancel->setOnPressed([&dialog] { dialog.reject(); });
    auto* save = new MacButton(QStringLiteral("保存"), MacButtonStyle::primary, &dialog);
    save->setButtonHeight(36);
    save->setOnPressed([&dialog] { dialog.accept(); });
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    layout.addLayout(buttons);
    return {cancel, save};
}

namespace {

// Watches its parent for the changes a theme switch raises and re-applies the look.
class ThemeWatch : public QObject {
public:
    ThemeWatch(QWidget* owner, std::function<void(const MacPalette&)> apply)
        : QObject(owner), owner_(owner), apply_(std::move(apply)) {
        owner->installEventFilter(this);
        apply_(MacColors::of(owner));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == owner_ && (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange ||
                                  event->type() == QEvent::ParentChange)) {
            apply_(MacColors::of(owner_));
        }
        return false;
    }

private:
    QWidget* owner_;
    std::function<void(const MacPalette&)> apply_;
};

}  // namespace

void onThemeChange(QWidget* owner, std::function<void(const MacPalette&)> apply) { new ThemeWatch(owner, std::move(apply)); }

QAction* addSearchIcon(QLineEdit* field) {
    QAction* icon = field->addAction(QIcon(), QLineEdit::LeadingPosition);
    onThemeChange(field, [icon](const MacPalette& m) { icon->setIcon(searchIcon(m.tertiaryLabel)); });
    return icon;
}

void shadeTableHeader(QTableView* table, int padding) {
    QHeaderView* header = table->horizontalHeader();
    onThemeChange(header, [header, padding](const MacPalette& m) {
        // Setting a style sheet raises another style change: set only what differs.
        const QString css = QStringLiteral("QHeaderView::section { background: %1; color: %2; border: none; "
                                           "border-right: 1px solid %3; border-bottom: 1px solid %3; padding: 0 %4px; }")
                                .arg(AppTheme::css(m.controlFill), AppTheme::css(m.primaryLabel),
                                     AppTheme::css(m.separator))
                                .arg(padding);
        if (header->styleSheet() != css) header->setStyleSheet(css);
    });
}

}  // namespace tavrino::page_kit
