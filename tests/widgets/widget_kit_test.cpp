// Buttons, text fields and status chips, checked on the offscreen platform.
#include <gtest/gtest.h>

#include <QAction>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QSignalSpy>
#include <QTest>

#include "theme/app_theme.h"
#include "theme/mac_palette.h"
#include "widgets/chip_button.h"
#include "widgets/mac_button.h"
#include "widgets/mac_combo_box.h"
#include "widgets/mac_text_field.h"
#include "widgets/status_chip.h"
#include "widgets/tick_box.h"
#include "ui/screens.h"

namespace tavrino {
namespace {

// Each of the four styles runs the same check. Loading is expected to disable the button so that
// no press reaches the handler, and only plain is expected to draw no spinner while loading.
TEST(MacButtonTest, LoadingButtonIgnoresPressesAndShowsSpinnerExceptPlain) {
    for (MacButtonStyle style : {MacButtonStyle::primary, MacButtonStyle::secondary, MacButtonStyle::surface,
                                 MacButtonStyle::plain}) {
        int pressed = 0;
        MacButton b(QStringLiteral("保存"), style);
        b.setOnPressed([&] { ++pressed; });
        EXPECT_TRUE(b.isEnabled());
        b.setLoading(true);
        EXPECT_FALSE(b.isEnabled());
        EXPECT_EQ(b.showsSpinner(), style != MacButtonStyle::plain);
        // Both click() and a simulated mouse click are tried, so the loading state has to block
        // the programmatic path and the event path alike.
        b.click();
        QTest::mouseClick(&b, Qt::LeftButton);
        EXPECT_EQ(pressed, 0);
        // After loading ends, one click makes pressed equal 1, which shows that the handler set
        // before loading was kept through it.
        b.setLoading(false);
        b.click();
        EXPECT_EQ(pressed, 1);
    }
}

TEST(MacButtonTest, NoActionDisablesAndEnterPressesFocusedButton) {
    // A button built without a handler is expected to start disabled. Setting one enables it, and
    // passing nullptr at the end disables it again.
    MacButton b(QStringLiteral("确定"));
    EXPECT_FALSE(b.isEnabled());
    int pressed = 0;
    b.setOnPressed([&] { ++pressed; });
    // Key clicks only reach a visible widget that has focus, so show() and setFocus() come first.
    // Return and Space each press once, which makes 2.
    b.show();
    b.setFocus();
    QTest::keyClick(&b, Qt::Key_Return);
    QTest::keyClick(&b, Qt::Key_Space);
    EXPECT_EQ(pressed, 2);
    b.setOnPressed(nullptr);
    EXPECT_FALSE(b.isEnabled());
}

TEST(MacButtonTest, HeightFixesTheBoxAndSidePadding) {
    MacButton b(QStringLiteral("刷"), MacButtonStyle::secondary);
    // The defaults are only lower bounds here: at least 40 high and 64 wide for a one-character
    // caption.
    EXPECT_GE(b.sizeHint().height(), 40);
    EXPECT_GE(b.sizeHint().width(), 64);
    // An explicit height is expected to be used exactly, while the 64-pixel minimum width still
    // holds.
    b.setButtonHeight(32);
    EXPECT_EQ(b.sizeHint().height(), 32);
    EXPECT_GE(b.sizeHint().width(), 64);
    // A long caption: the width is the caption plus 14 on each side.
    b.setLabel(QStringLiteral("跨客户企业总览刷新全部"));
    // The expected width rebuilds the font the button is assumed to draw its caption with, 14
    // pixels and medium weight. A caption advancing 150 pixels would give 178.
    QFont f = b.font();
    f.setPixelSize(14);
    f.setWeight(QFont::Medium);
    EXPECT_EQ(b.sizeHint().width(), QFontMetrics(f).horizontalAdvance(b.label()) + 28);
    // The surface style is expected to be taller by default, at least 44.
    MacButton surface(QStringLiteral("刷"), MacButtonStyle::surface);
    EXPECT_GE(surface.sizeHint().height(), 44);
}

TEST(MacTextFieldTest, EyeTogglesAndRebuildKeepsTheUsersChoice) {
    QWidget window;  // the mask is the theme's
    AppTheme::apply(&window, Brightness::light, 1.0);
    // The field is made a child of the themed window, so it picks up the theme applied just
    // before.
    MacTextField f(QStringLiteral("密码"), QStringLiteral("请输入密码"), true, &window);
    f.setText(QStringLiteral("abc"));
    ASSERT_NE(f.eyeAction(), nullptr);
    EXPECT_EQ(f.lineEdit()->echoMode(), QLineEdit::Password);
    // Three typed characters show as three copies of kMaskChar, and only while the echo mode is
    // Password.
    EXPECT_EQ(f.lineEdit()->displayText(), QString(3, MacTextField::kMaskChar));
    EXPECT_EQ(f.eyeAction()->toolTip(), QStringLiteral("显示密码"));

    // Triggering the eye action reveals the text and is expected to flip the tooltip to the other
    // wording.
    f.eyeAction()->trigger();
    EXPECT_EQ(f.lineEdit()->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(f.lineEdit()->displayText(), QStringLiteral("abc"));
    EXPECT_EQ(f.eyeAction()->toolTip(), QStringLiteral("隐藏密码"));

    f.setObscure(true);  // same value: stays visible
    EXPECT_FALSE(f.obscured());
    // Turning obscuring off removes the eye action altogether, so eyeAction() returns nullptr
    // until obscuring is switched on again.
    f.setObscure(false);
    EXPECT_EQ(f.eyeAction(), nullptr);
    EXPECT_EQ(f.lineEdit()->echoMode(), QLineEdit::Normal);
    f.setObscure(true);  // switched on: hidden again
    EXPECT_TRUE(f.obscured());
    EXPECT_EQ(f.lineEdit()->echoMode(), QLineEdit::Password);
}

TEST(MacTextFieldTest, NoCaptionNoGapAndEnterSubmits) {
    MacTextField f;
    f.show();
    // A hidden caption must take no room, which puts the line edit at y 0.
    EXPECT_TRUE(f.captionLabel()->isHidden());
    EXPECT_EQ(f.lineEdit()->y(), 0);
    // The spy counts submitted emissions, and a single Return in the focused edit is expected to
    // emit exactly one.
    QSignalSpy submitted(&f, &MacTextField::submitted);
    f.lineEdit()->setFocus();
    QTest::keyClick(f.lineEdit(), Qt::Key_Return);
    EXPECT_EQ(submitted.count(), 1);

    MacTextField labelled(QStringLiteral("邮箱"));
    labelled.show();
    EXPECT_FALSE(labelled.captionLabel()->isHidden());
    // With a caption, the edit sits 6 pixels below it. A 17-pixel caption would put the edit at y
    // 23.
    EXPECT_EQ(labelled.lineEdit()->y(), labelled.captionLabel()->height() + 6);
}

TEST(StatusChipTest, TonesAndStrongInBothThemes) {
    for (Brightness b : {Brightness::light, Brightness::dark}) {
        QWidget root;
        // attach gives root the palette for brightness b. The fixed tones are expected to keep the
        // same colours in both themes, while neutral follows m.
        MacColors::attach(&root, b);
        const MacPalette& m = MacPalette::of(b);
        StatusChip positive(QStringLiteral("企税·已申报"), StatusChipTone::positive, false, &root);
        EXPECT_EQ(positive.fillColor(), QColor::fromRgba(0xFF1D7A46));
        EXPECT_EQ(positive.textColor(), QColor(Qt::white));
        // For the positive tone, strong changes nothing: the fill and text match before and after.
        positive.setStrong(true);
        EXPECT_EQ(positive.fillColor(), QColor::fromRgba(0xFF1D7A46));
        EXPECT_EQ(positive.textColor(), QColor(Qt::white));

        StatusChip warning(QStringLiteral("个税·未申报"), StatusChipTone::warning, true, &root);
        EXPECT_EQ(warning.fillColor(), QColor::fromRgba(0xFFB45309));

        StatusChip neutral(QStringLiteral("小规模·季报"), StatusChipTone::neutral, false, &root);
        EXPECT_EQ(neutral.fillColor(), m.controlFill);
        EXPECT_EQ(neutral.textColor(), m.secondaryLabel);
        // A strong neutral chip swaps to a primaryLabel fill, with a text colour that is fixed for
        // each brightness.
        neutral.setStrong(true);
        EXPECT_EQ(neutral.fillColor(), m.primaryLabel);
        EXPECT_EQ(neutral.textColor(), b == Brightness::dark ? QColor::fromRgba(0xFF1C1C1E) : QColor(Qt::white));
    }
}

TEST(ChipButtonTest, ThePageDecidesTheSelectionAndKeysPressIt) {
    QWidget root;
    AppTheme::apply(&root, Brightness::light, 1.0);
    for (ChipLook look : {ChipLook::outlined, ChipLook::filled, ChipLook::soft, ChipLook::segment}) {
        // The chips are children of root, so they pile up over the loop and are freed together
        // when root goes.
        auto* chip = new ChipButton(QStringLiteral("回收站"), look, &root);
        // The spy counts every clicked emission: two click() calls plus Return and Space make the
        // expected 4.
        QSignalSpy clicks(chip, &QAbstractButton::clicked);
        chip->setSelected(true);
        EXPECT_TRUE(chip->selected());
        EXPECT_EQ(chip->accessibleDescription(), QStringLiteral("已选择"));
        chip->click();  // a click on the selected chip keeps it selected
        EXPECT_TRUE(chip->selected());
        chip->setSelected(false);
        chip->click();  // and one on another chip does not select it by itself
        EXPECT_FALSE(chip->selected());
        // The accessible description is set only while the chip is selected and is cleared again
        // on deselecting.
        EXPECT_TRUE(chip->accessibleDescription().isEmpty());
        chip->setFocus();
        QTest::keyClick(chip, Qt::Key_Return);
        QTest::keyClick(chip, Qt::Key_Space);
        EXPECT_EQ(clicks.count(), 4);
        // Selecting never changes the width; a count makes room for itself.
        const int width = chip->sizeHint().width();
        chip->setSelected(true);
        EXPECT_EQ(chip->sizeHint().width(), width);
        // A count of 12 must widen the hint beyond the width measured before the count was set.
        chip->setCount(12);
        EXPECT_GT(chip->sizeHint().width(), width);
    }
}

TEST(TickBoxTest, TheWholeRowTicksAndEnterPressesIt) {
    QWidget root;
    AppTheme::apply(&root, Brightness::dark, 1.0);
    TickBox box(QStringLiteral("2024-03"), QStringLiteral("已结账"), true, &root);
    box.resize(box.sizeHint());
    // The click lands 4 pixels inside the right edge at mid-height, so the row itself, not just
    // its mark, has to take it.
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(box.width() - 4, box.height() / 2));
    EXPECT_TRUE(box.isChecked());
    box.setFocus();
    // Return toggles the checked state back off.
    QTest::keyClick(&box, Qt::Key_Return);
    EXPECT_FALSE(box.isChecked());
    EXPECT_GT(box.sizeHint().height(), TickBox().sizeHint().height());  // the second line has room
}

// The wheel over a form goes on to the form around it (which scrolls); it changes a drop-down only
// while the drop-down has the focus.
TEST(MacComboBoxTest, WheelChangesTheChoiceOnlyWithFocus) {
    QWidget form;
    AppTheme::apply(&form, Brightness::light, 1.0);
    auto* layout = new QVBoxLayout(&form);
    auto* other = new QLineEdit(&form);
    auto* combo = new MacComboBox(&form);
    combo->addItems({QStringLiteral("小规模纳税人"), QStringLiteral("一般纳税人")});
    layout->addWidget(other);
    layout->addWidget(combo);
    form.show();
    // Focus checks are only reliable in the active window, so the test stops here if the form
    // never becomes active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    other->setFocus();
    // The lambda sends one wheel notch down (angle delta -120) straight to the combo. It returns
    // whether the combo accepted the event, because an ignored event is what lets the form around
    // it scroll.
    auto wheel = [&] {
        const QPointF at = combo->rect().center();
        QWheelEvent down(at, combo->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                         Qt::NoScrollPhase, false);
        QApplication::sendEvent(combo, &down);
        return down.isAccepted();
    };

    EXPECT_FALSE(wheel());  // passed on
    EXPECT_EQ(combo->currentIndex(), 0);
    EXPECT_TRUE(other->hasFocus());

    combo->setFocus();
    ASSERT_TRUE(combo->hasFocus());
    // With focus, one notch down moves the choice from index 0 to 1.
    wheel();
    EXPECT_EQ(combo->currentIndex(), 1);
}

// Pixels of `box`'s text area (left of its chevron) within a few steps of `c`.
int pixelsNear(MacComboBox* box, const QColor& c) {
    // The grabbed image is in device pixels, so the 34-pixel chevron margin is scaled by the
    // ratio. At a ratio of 2, the last 68 columns are skipped.
    const QImage image = box->grab().toImage();
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width() - 34 * image.devicePixelRatio(); ++x) {
            const QColor p = image.pixelColor(x, y);
            // A pixel counts when each of its channels is within 12 of c, so anti-aliased glyph
            // edges near that colour count too.
            if (std::abs(p.red() - c.red()) <= 12 && std::abs(p.green() - c.green()) <= 12 &&
                std::abs(p.blue() - c.blue()) <= 12)
                ++n;
        }
    return n;
}

// A drop-down with nothing chosen shows its placeholder in the placeholder colour, not as a value.
TEST(MacComboBoxTest, PlaceholderIsDrawnAsAPlaceholderInBothThemes) {
    for (Brightness b : {Brightness::light, Brightness::dark}) {
        SCOPED_TRACE(b == Brightness::light ? "light" : "dark");
        QWidget form;
        AppTheme::apply(&form, b, 1.0);
        auto* layout = new QVBoxLayout(&form);
        auto* combo = new MacComboBox(&form);
        combo->addItems({QStringLiteral("13%"), QStringLiteral("9%")});
        combo->setPlaceholderText(QStringLiteral("请选择税率"));
        // Index -1 means nothing is chosen, which is the only state in which the placeholder is
        // drawn.
        combo->setCurrentIndex(-1);
        // A fixed size keeps the grabbed area, and so the pixel counts, the same in both themes.
        combo->setFixedSize(240, 44);
        layout->addWidget(combo);
        form.show();
        const MacPalette& m = MacPalette::of(b);
        // No pixel near primaryLabel, together with more than 5 near tertiaryLabel, shows that the
        // placeholder was drawn in the placeholder colour.
        EXPECT_EQ(pixelsNear(combo, m.primaryLabel), 0);
        EXPECT_GT(pixelsNear(combo, m.tertiaryLabel), 5);
        EXPECT_TRUE(test::saveScreen(&form, QStringLiteral("combo_placeholder_%1").arg(b == Brightness::light ? "light" : "dark")));

        combo->setCurrentIndex(0);  // a chosen value is drawn as one
        // Once a value is chosen, primaryLabel pixels have to appear.
        EXPECT_GT(pixelsNear(combo, m.primaryLabel), 5);
    }
}

}  // namespace
}  // namespace tavrino
