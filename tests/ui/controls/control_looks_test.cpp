// SPDX-License-Identifier: MIT
// The kit's controls under the program's style, driven by real keys and
// clicks: the focus mark only from the keyboard, labels that read on their
// fills, and a name for each control a screen reader can read.
#include "focus_mark_support.h"
#include "ui_test_support.h"

#include <ui/controls/control_style.h>
#include <ui/controls/dropdown_menu.h>
#include <ui/controls/dropdown_select.h>
#include <ui/controls/icon_button.h>
#include <ui/controls/labeled_text_field.h>
#include <ui/controls/link_button.h>
#include <ui/controls/pill_label.h>
#include <ui/controls/plain_tooltip.h>
#include <ui/controls/switch_button.h>
#include <ui/controls/themed_button.h>
#include <ui/controls/toggle_chip.h>
#include <ui/theme/color_math.h>
#include <ui/theme/folvia_style.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

using namespace folvia::ui;
using folvia::test::ScopedTheme;

namespace {

// Builds controls in small windows under a chosen theme and judges them by grabbed pixels,
// accessible names and the effect of keys and clicks. Pixel checks compare samples with a palette
// colour, by distance, or with the fill beside them, by contrast ratio. The table of factories
// feeds the focus mark test, which hands each new control to a helper that owns it from then on.
// Each test sets its theme before it builds widgets, so they are created under it and are gone
// before it is undone.
struct ControlCase {
    const char *name;
    std::function<QWidget *()> make;
    // The control's shape inside the widget, when it is not the whole widget.
    QRect box = QRect();
};

// Returns factories, not widgets: nothing is built until `make` is called, so a control is created
// under the theme in force at that moment. Each call gives a new widget that the caller has to
// hand to an owner.
std::vector<ControlCase> kitControls()
{
    return {
        {"primary", [] { return primaryButton(QStringLiteral("Continue"), [] {}); }},
        {"secondary", [] { return secondaryButton(QStringLiteral("Cancel"), [] {}); }},
        {"danger", [] { return dangerButton(QStringLiteral("Delete"), [] {}); }},
        {"icon",
         [] {
             auto *button = new IconButton(QStringLiteral("close"), 20);
             button->setColorKey(QStringLiteral("text"), Qt::gray);
             return button;
         }},
        {"chip", [] { return new ToggleChip(QStringLiteral("description"), Qt::blue, QStringLiteral("Notes"), {}); }},
        {"switch", [] { return new SwitchButton; }},
        {"drop-down",
         [] {
             auto *select = new DropdownSelect;
             select->setValue(QStringLiteral("gpt-4o"));
             return select;
         }},
        {"link", [] { return new LinkButton(QStringLiteral("Get API Key"), QStringLiteral("textLink.foreground")); }},
    };
}

// The parameter is the theme, so each TEST_P below runs once in light and once in dark.
class ControlLooks : public ::testing::TestWithParam<ThemeMode> {};

TEST_P(ControlLooks, EveryButtonKindShowsTheFocusMarkOnlyFromTheKeyboard)
{
    ScopedTheme theme(GetParam());
    // The focus mark is judged by its pixels, so the test stops at once if the application runs
    // under some other style.
    ASSERT_NE(qobject_cast<FolviaStyle *>(QApplication::style()), nullptr);
    for (const ControlCase &control : kitControls()) {
        QWidget *widget = control.make();
        // A control with a hint of 18 is raised to 24, while one of 30 keeps its height. The mark
        // is sampled at half the height, which is 12 pixels down for a whole widget 24 high.
        if (widget->sizeHint().height() < 24)
            widget->setMinimumHeight(24);
        // The helper moves the widget into a window of its own and deletes it with that window, so
        // it must not be deleted here or used afterwards.
        folvia::test::expectFocusMarkOnlyFromKeyboard(widget, QString::fromLatin1(control.name), control.box);
    }
}

// The darkest (or lightest) pixel of the label against the fill just above
// and below it: the label's core strokes are fully inked.
qreal labelContrast(const QImage &image, const QRect &label, const QColor &fill)
{
    // 1.0 is the lowest possible contrast, that of two equal colours, so a label without ink or an
    // empty rectangle returns 1.0.
    qreal best = 1.0;
    for (int y = label.top(); y <= label.bottom(); ++y)
        for (int x = label.left(); x <= label.right(); ++x)
            best = std::max(best, contrastRatio(image.pixelColor(x, y), fill));
    return best;
}

TEST_P(ControlLooks, ButtonLabelsReadOnTheirFills)
{
    ScopedTheme theme(GetParam());
    struct Variant {
        const char *name;
        // One pointer type fits all three factory functions, so the loops below can build each
        // kind in the same way with a parent window.
        ThemedButton *(*make)(const QString &, std::function<void()>, QWidget *);
    };
    const Variant variants[] = {{"primary", primaryButton}, {"secondary", secondaryButton}, {"danger", dangerButton}};
    for (const Variant &variant : variants) {
        QWidget window;
        window.setAutoFillBackground(true);
        ThemedButton *button = variant.make(
            QStringLiteral("MMMM"), [] {}, &window);
        button->setGeometry(10, 10, 120, 40);
        window.resize(140, 60);
        window.show();
        // The grab is cut to the button, so image coordinates start at the button's corner and not
        // at the window's.
        const QImage image = window.grab(button->geometry()).toImage();
        // The top and bottom of the gradient, clear of the label.
        const QColor top = image.pixelColor(6, 4);
        // The button is 40 high, so the samples lie at y = 4 and y = 34. The label rectangle spans
        // y = 10 to 29 from x = 30, which leaves both samples at x = 6 outside it.
        const QColor bottom = image.pixelColor(6, 34);
        const QRect label(30, 10, 60, 20);
        // The label is held against both ends of the gradient, because text can read well on one
        // end and poorly on the other.
        EXPECT_GE(labelContrast(image, label, top), kReadableContrast)
            << variant.name << " top " << top.name().toStdString();
        EXPECT_GE(labelContrast(image, label, bottom), kReadableContrast)
            << variant.name << " bottom " << bottom.name().toStdString();
    }

    // Callers that lay an icon and a label on an empty button colour them
    // white by palette; they stay white on the button.
    for (const Variant &variant : {variants[0], variants[2]}) {
        QWidget window;
        window.setAutoFillBackground(true);
        ThemedButton *button = variant.make(
            QString(), [] {}, &window);
        auto *text = new QLabel(QStringLiteral("MMMM"), button);
        text->setFont(controlFont(14, 600));
        QPalette palette = text->palette();
        // QLabel paints its text with the WindowText role, so this is the entry that turns the
        // label white.
        palette.setColor(QPalette::WindowText, Qt::white);
        text->setPalette(palette);
        text->setGeometry(30, 10, 60, 20);
        button->setGeometry(10, 10, 120, 40);
        window.resize(140, 60);
        window.show();
        // Grabs the window anew on each call, so the same check serves before and after the theme
        // switch. The label is a child of the button, so its geometry already fits the grabbed
        // image.
        const auto expectReadable = [&](const char *when) {
            const QImage image = window.grab(button->geometry()).toImage();
            const QColor top = image.pixelColor(6, 4);
            EXPECT_GE(labelContrast(image, text->geometry(), top), kReadableContrast)
                << variant.name << " with a laid label " << when;
        };
        expectReadable("");
        // And after a theme change at run time.
        const ThemeMode other = GetParam() == ThemeMode::light ? ThemeMode::dark : ThemeMode::light;
        theme.switchTo(other);
        expectReadable("after a theme change");
        // Puts the parameter's theme back, so the next variant starts from it and not from the
        // opposite one.
        theme.switchTo(GetParam());
    }
}

TEST_P(ControlLooks, DangerLabelsAreWhite)
{
    ScopedTheme theme(GetParam());
    // The button has no parent, so the unique_ptr is its only owner.
    std::unique_ptr<ThemedButton> button(dangerButton(QStringLiteral("Delete"), [] {}));
    EXPECT_EQ(button->labelColor(), QColor(Qt::white));
}

// The theme name becomes the suffix of the test name. GoogleTest accepts only letters, digits and
// underscores there.
INSTANTIATE_TEST_SUITE_P(Themes, ControlLooks, ::testing::Values(ThemeMode::light, ThemeMode::dark),
                         [](const auto &info) { return std::string(folvia::test::themeName(info.param)); });

TEST(ControlNames, EveryKitControlHasAName)
{
    ScopedTheme theme(ThemeMode::light);
    std::unique_ptr<ThemedButton> button(primaryButton(QStringLiteral("Save changes"), [] {}));
    EXPECT_EQ(folvia::test::accessibleName(button.get()), QStringLiteral("Save changes"));

    // The chip is given no label text, only a tooltip, so its name has to come from the tooltip as
    // plain words.
    ToggleChip chip(QStringLiteral("description"), Qt::blue, plainToolTip(QStringLiteral("Include Notes")), {});
    EXPECT_EQ(folvia::test::accessibleName(&chip), QStringLiteral("Include Notes"));
    DropdownSelect select;
    // Qt's button texts use an ampersand to mark a shortcut letter. The name must keep it and read
    // "R&D model", not "RD model".
    select.setValue(QStringLiteral("R&D model"));
    EXPECT_EQ(folvia::test::accessibleName(&select), QStringLiteral("R&D model"));
    LinkButton link(QStringLiteral("Get API Key"), QStringLiteral("textLink.foreground"));
    EXPECT_EQ(folvia::test::accessibleName(&link), QStringLiteral("Get API Key"));
    TextController key;
    LabeledTextField::Options options;
    options.hint = QStringLiteral("Enter API Key");
    // With an empty label the hint is what is left to name the field by; a field with a label is
    // checked in the field click test.
    LabeledTextField unlabelled(key, QString(), options);
    EXPECT_EQ(folvia::test::accessibleName(unlabelled.editor()), QStringLiteral("Enter API Key"));

    IconButton close(QStringLiteral("close"), 20);
    EXPECT_EQ(folvia::test::accessibleName(&close), QStringLiteral("Close"));
    IconButton sidebar(QStringLiteral("view_sidebar"), 20);
    // The tags have to go and the entities have to be decoded, in that order: `&lt;Sidebar&gt;`
    // ends as the visible word `<Sidebar>`. Decoding first would turn it into a tag and lose the
    // word.
    sidebar.setToolTip(QStringLiteral("<p style='white-space:pre-wrap'>Show &lt;Sidebar&gt; &amp; more</p>"));
    EXPECT_EQ(folvia::test::accessibleName(&sidebar), QStringLiteral("Show <Sidebar> & more"));
}

TEST(ControlKeys, ReturnAndSpacePressAFocusedButton)
{
    ScopedTheme theme(ThemeMode::light);
    int presses = 0;
    auto *button = primaryButton(QStringLiteral("Go"), [&] { ++presses; });
    // The stage reparents the button into its window and deletes it with that window, hence the
    // raw pointer. `presses` is declared earlier, so it outlives the button whose handler refers
    // to it.
    folvia::test::FocusStage stage(button);
    ASSERT_TRUE(stage.tabTo(button));
    QTest::keyClick(button, Qt::Key_Space);
    QTest::keyClick(button, Qt::Key_Return);
    // Key_Enter is the keypad key, distinct from Key_Return. With Space, that makes three keys and
    // one press from each.
    QTest::keyClick(button, Qt::Key_Enter);
    EXPECT_EQ(presses, 3);
}

TEST(FieldClicks, AClickAnywhereInTheBoxFocusesTheFieldAndTypesIntoIt)
{
    ScopedTheme theme(ThemeMode::light);
    struct Kind {
        const char *name;
        bool obscure;
        int lines;
    };
    for (const Kind kind : {Kind{"single-line", false, 1}, Kind{"obscured", true, 1}, Kind{"multi-line", false, 3}}) {
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        auto *other = new QLineEdit(&window);
        column->addWidget(other);
        TextController controller;
        LabeledTextField::Options options;
        options.obscureText = kind.obscure;
        options.maxLines = kind.lines;
        auto *field = new LabeledTextField(controller, QStringLiteral("API Key"), options, &window);
        column->addWidget(field);
        window.resize(320, 200);
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

        QWidget *box = field->editor();
        const int w = box->width();
        const int h = box->height();
        // The padding at the left, the top and the bottom right of the box.
        const QPoint margins[] = {QPoint(3, h / 2), QPoint(w / 2, 2), QPoint(w - 4, h - 3)};
        for (const QPoint margin : margins) {
            // Focus goes back to the other edit before each click; otherwise the first click would
            // leave the box focused and the later ones would prove nothing.
            other->setFocus(Qt::MouseFocusReason);
            // The press goes where the window system would send it: to the
            // child under the pointer, if any.
            QWidget *under = box->childAt(margin);
            QWidget *target = under ? under : box;
            // The point is given in box coordinates, so it is converted to those of the child that
            // receives it. When the box itself is the target it stays the same.
            QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(box, margin));
            EXPECT_TRUE(box->hasFocus()) << kind.name << " at " << margin.x() << "," << margin.y();
            // Typing goes to whichever widget has focus, so keys that land elsewhere show up as
            // letters missing from the controller.
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("ab"));
        }
        // Three clicks with "ab" typed after each give, for example, "ababab", which holds three
        // matches. Reading the controller also shows that the typing reached the bound text and
        // not just the editor.
        EXPECT_EQ(controller.text().count(QStringLiteral("ab")), 3)
            << kind.name << ": " << controller.text().toStdString();

        // The whole widget is the box: its fill reaches the margins, and a
        // focused field has the focus border.
        const QImage picture = box->grab().toImage();
        EXPECT_EQ(picture.pixelColor(4, h / 2), paletteColor(u"settingsDialogBackground")) << kind.name;
        // The last click left the box focused, so column 0 has to show the focus border. The
        // tolerance of 40 allows for an edge blended with its surroundings, whereas the fill at x
        // = 4 has to match exactly.
        EXPECT_LT(folvia::test::colourDistance(picture.pixelColor(0, h / 2), paletteColor(u"focusBorder")), 40)
            << kind.name;
        EXPECT_EQ(folvia::test::accessibleName(box), QStringLiteral("API Key")) << kind.name;
    }
}

QLabel *shownToolTip()
{
    // Qt shows tooltips in a private top-level class, QTipLabel, which can be found only by its
    // class name. Hidden ones are passed over, and null means that none is on screen.
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->inherits("QTipLabel") && widget->isVisible())
            return qobject_cast<QLabel *>(widget);
    return nullptr;
}

TEST(Pills, FillAndBorderTakeInTheirPadding)
{
    ScopedTheme theme(ThemeMode::light);
    QWidget window;
    auto *pill = new PillLabel(4, &window);
    pill->setText(QStringLiteral("Press Tab"));
    pill->setPadding(6, 2);
    pill->setFillColor(Qt::red);
    pill->setBorderColor(Qt::blue);
    pill->move(10, 10);
    pill->resize(pill->sizeHint());
    window.resize(pill->width() + 20, pill->height() + 20);
    window.show();
    const QImage image = pill->grab().toImage();
    const int middle = image.height() / 2;
    // The left border at the label's edge, the fill in the padding beside it.
    EXPECT_LT(folvia::test::colourDistance(image.pixelColor(0, middle), Qt::blue), 40);
    // x = 3 is inside the horizontal padding of 6, so no letter can cover the sample.
    EXPECT_LT(folvia::test::colourDistance(image.pixelColor(3, middle), Qt::red), 40);
    // The last column is checked as well, so a border drawn short of the right padding would fail.
    EXPECT_LT(folvia::test::colourDistance(image.pixelColor(image.width() - 1, middle), Qt::blue), 40);
}

TEST(ToolTips, AWrappedTooltipShowsWhole)
{
    for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
        ScopedTheme theme(mode);
        QWidget window;
        window.resize(400, 300);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        const QString text = QStringLiteral("Include Notes: the notes of each item go to the model with the "
                                            "prompt, so a long tooltip wraps over several lines <and> shows "
                                            "every one of them");
        QToolTip::showText(window.mapToGlobal(QPoint(20, 20)), plainToolTip(text), &window);
        QLabel *tip = nullptr;
        ASSERT_TRUE(folvia::test::waitUntil([&] { return (tip = shownToolTip()) != nullptr; }));
        EXPECT_TRUE(tip->styleSheet().isEmpty());
        EXPECT_EQ(tip->palette().color(QPalette::ToolTipBase), paletteColor(u"contextMenuBackground"));

        // The text laid out at the width the tip has fits in its height.
        QTextDocument laidOut;
        laidOut.setDefaultFont(tip->font());
        // A QTextDocument has a margin of its own by default; without it the size is that of the
        // text alone and can be compared with the tip's contents.
        laidOut.setDocumentMargin(0);
        laidOut.setHtml(plainToolTip(text));
        laidOut.setTextWidth(tip->contentsRect().width());
        // Guards the checks that follow: text that fitted on one line would pass them without
        // showing anything about wrapping.
        EXPECT_GE(laidOut.size().height(), 2 * QFontMetrics(tip->font()).height()) << "the text wraps";
        // The layout's size is fractional and the widget's is whole, so one pixel is allowed: a
        // text 47.6 high passes in a tip of 47.
        EXPECT_GE(tip->contentsRect().height() + 1, laidOut.size().height());
        EXPECT_GE(tip->contentsRect().width() + 1, laidOut.idealWidth());

        // Ink reaches the tip's last line, inside its border.
        const QImage picture = tip->grab().toImage();
        const QColor fill = paletteColor(u"contextMenuBackground");
        // Stays at -1 if no inked pixel is found, which fails the comparison with the last line's
        // top. The scan leaves out the outermost pixels, so the border does not count as ink.
        int lowestInk = -1;
        for (int y = 1; y < picture.height() - 1; ++y)
            for (int x = 1; x < picture.width() - 1; ++x)
                if (folvia::test::colourDistance(picture.pixelColor(x, y), fill) > 80)
                    lowestInk = y;
        // With contents starting at 5, text 48 high and a line height of 16, the last line starts
        // at 5 + 48 - 16 = 37, and ink has to appear below that.
        const int lastLineTop =
            tip->contentsRect().top() + int(laidOut.size().height()) - QFontMetrics(tip->font()).height();
        EXPECT_GT(lowestInk, lastLineTop) << folvia::test::themeName(mode);
        EXPECT_LT(lowestInk, picture.height() - 1);
        // The tip is hidden and its disappearance awaited, so the wait in the next theme's round
        // cannot pick up this one.
        QToolTip::hideText();
        ASSERT_TRUE(folvia::test::waitUntil([] { return shownToolTip() == nullptr; }));
    }
}

} // namespace
