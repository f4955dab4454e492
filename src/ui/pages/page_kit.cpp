#include "ui/pages/page_kit.h"

#include <QBoxLayout>
#include <QDialog>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPixmap>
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

QString slimScrollBar(const MacPalette& m) {
    return QStringLiteral(R"(
QScrollBar:vertical { background: transparent; width: 10px; margin: 0; border: none; }
QScrollBar::handle:vertical { background: %1; min-height: 24px; border-radius: 4px; margin: 2px; }
QScrollBar::handle:hover { background: %2; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; background: none; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }
)")
        .arg(AppTheme::css(m.quaternaryLabel), AppTheme::css(m.tertiaryLabel));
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

}  // namespace tavrino::page_kit
