/*
 * Exercises the kit's widgets with Qt Test: each case builds real widgets, drives them with
 * synthetic clicks, keys or setter calls, and checks state, geometry or painted pixels. Functions
 * ending in _data fill a table, and the test of the same name then runs once per row, fetching the
 * columns by name. Widgets whose laid-out size or pixels matter are mostly shown first and waited
 * for until exposed, as layout and painting happen in the event loop. Callbacks record into local
 * counters and lists, which the test compares afterwards. Cases run in declaration order, which
 * matters for the last one because it changes process-wide font state.
 */
#include "data/app_nav.h"
#include "core/async.h"
#include "theme/app_theme.h"
#include "widgets/app_dropdown.h"
#include "widgets/app_kit.h"
#include "widgets/app_markdown.h"
#include "widgets/app_tabs.h"
#include "widgets/plain_label.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTextDocumentFragment>
#include <QAbstractTextDocumentLayout>
#include "../waits.h"
#include <QScreen>
#include <QTextBlock>
#include <QTextDocument>
#include <QVBoxLayout>

#include <fontconfig/fontconfig.h>

using namespace gl;

namespace {

// A stretch of text in one character format. The weight is on QFont's scale, so it can be compared
// directly with QFont::Medium.
struct Run {
    QString text;
    QColor color;
    int weight;
};

// The orange runs of a rendered markdown document.
QList<Run> orangeRuns(QTextDocument *doc) {
    QList<Run> out;
    // A fragment is the longest stretch of a block sharing one format. Neighbouring words with the
    // same format therefore arrive as one Run, while a change of format or a new block starts
    // another, and the runs come out in document order.
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            const QColor c = f.charFormat().foreground().color();
            if (c == AppTheme::accentOrange()) out << Run{f.text(), c, f.charFormat().fontWeight()};
        }
    return out;
}

} // namespace

// Private slots are the test cases and run in the order declared here. The _data slots are not run
// as cases themselves; they are called to supply rows for the slot named without the suffix.
class TstKitWidgets : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this once before the first case, so every case sees the application with the
    // kit already installed on it.
    void initTestCase() { AppMaterial::install(*qApp); }
    void themeShades_data();
    void themeShades();
    void bundledFontsLoad();
    void actionlessControlsAreDisabled();
    void checkboxKeepsItsOwnValue();
    void dropDownWidths_data();
    void dropDownWidths();
    void dropDownMenuWidthAndToggle();
    void dropDownLabelFollowsPageOnly();
    void dropDownIgnoresTyping();
    void menusStandOutFromThePanel();
    void longChoicesFitTheWindow();
    void guardedTabBar();
    void narrowTabBarKeepsTheNamesWhole();
    void tabViewShowsOnePage();
    void markdownBoldRule_data();
    void markdownBoldRule();
    void markdownStyles();
    void markdownOpensAtItsTop();
    void markdownListItemsAreSetOff();
    void listTileTapAndCursor();
    void longNamesElideBesideButtons_data();
    void longNamesElideBesideButtons();
    void pageContainerFrame();
    void notificationDot();
    void outsideTextShowsItsCharacters();
    // Last: it replaces the process's fontconfig set-up.
    void systemCopiesOfTheBundledFamiliesAreLeftOut();
};

// A name from outside that looks like markup is shown character for character by every
// text widget of the kit, and every label in the window is plain text.
void TstKitWidgets::outsideTextShowsItsCharacters() {
    const QString name = QStringLiteral("<b>x</b><img src=\"nowhere.png\">");
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    column->addWidget(new PlainLabel(name));
    column->addWidget(new AppLabel(name));
    column->addWidget(new AppLinkButton(name, [] {}));
    column->addWidget(new AppListTileText(name, name));
    column->addWidget(new AppListTile({.title = name, .subtitle = name}));
    window.resize(800, 400);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QList<QLabel *> labels = window.findChildren<QLabel *>();
    // Seven is one label for each of the first three widgets plus a title and a subtitle for each
    // of the two list tile widgets (3 + 2 + 2). It keeps the loop below from passing merely
    // because few labels were found.
    QVERIFY(labels.size() >= 7);
    for (QLabel *label : labels) {
        // QLabel's default is Qt::AutoText, which guesses from the content and would render this
        // name as rich text, so plain text has to be set explicitly on each label.
        QCOMPARE(label->textFormat(), Qt::PlainText);
        // Drawn as markup, "x" alone would be this wide (a wrapping label may break at the space).
        if (!label->wordWrap())
            QVERIFY2(label->sizeHint().width() >= label->fontMetrics().horizontalAdvance(name),
                     qPrintable(label->metaObject()->className()));
    }
}

// Expected values are 0xAARRGGBB. The first rows pin the fixed shades; the last three exercise
// shiftValue at both ends of the range and on a saturated colour.
void TstKitWidgets::themeShades_data() {
    QTest::addColumn<QColor>("actual");
    QTest::addColumn<QRgb>("expected");
    QTest::newRow("D1") << AppTheme::backgroundColorD1() << QRgb(0xFF1B1B1B);
    QTest::newRow("D2") << AppTheme::backgroundColorD2() << QRgb(0xFF0E0E0E);
    QTest::newRow("L1") << AppTheme::backgroundColorL1() << QRgb(0xFF353535);
    QTest::newRow("L2") << AppTheme::backgroundColorL2() << QRgb(0xFF424242);
    QTest::newRow("disabled text") << AppTheme::disabledTextColor() << QRgb(0xFF666666);
    QTest::newRow("clamped at white") << AppTheme::shiftValue(Qt::white, 0.1, true) << QRgb(0xFFFFFFFF);
    QTest::newRow("unclamped below black") << AppTheme::shiftValue(QColor(5, 5, 5), -0.1, false) << QRgb(0xFF000000);
    // The shift applies to the HSV value and the channels keep their proportions: 200/255 is about
    // 0.784, minus 0.2 gives 0.584, which is 149 or 0x95. The other channels scale by the same
    // factor, 120 to 89 (0x59) and 40 to 30 (0x1E).
    QTest::newRow("hue kept") << AppTheme::shiftValue(QColor(200, 120, 40), -0.2, true) << QRgb(0xFF95591E);
}

void TstKitWidgets::themeShades() {
    QFETCH(QColor, actual);
    QFETCH(QRgb, expected);
    // Comparing the packed 8-bit form, alpha included, ignores how the QColor was specified. Two
    // QColors of the same shade, one built from HSV and one from RGB, would not compare equal.
    QCOMPARE(actual.rgba(), expected);
}

// QFontInfo describes the font that was really resolved, not the one requested. If a bundled file
// failed to load, the fallback's family would appear here and the comparison would fail.
void TstKitWidgets::bundledFontsLoad() {
    QVERIFY(AppMaterial::loadFonts());
    QCOMPARE(QFontInfo(AppTheme::textStyle()).family(), QStringLiteral("Space Grotesk"));
    QCOMPARE(QFontInfo(AppTheme::textStyle()).pixelSize(), 13);
    QCOMPARE(QFontInfo(AppTheme::font(TextStyle::headlineLarge)).pixelSize(), 24);
    // The icons are characters of an icon font, so the font must contain a glyph for the code
    // point; otherwise a placeholder would be drawn instead.
    QVERIFY(QFontMetrics(AppIcon::font(14)).inFont(QChar(icons::close)));
    QVERIFY(QFontInfo(AppTheme::fixedWidthFontStyle()).fixedPitch());
}

// A control's enabled state follows from whether it has a callback. Button, icon button, toggle
// and slider are each built without one, and the button is then given one to show that it becomes
// enabled at that moment.
void TstKitWidgets::actionlessControlsAreDisabled() {
    int presses = 0;
    AppButton button("Add");
    QVERIFY(!button.isEnabled());
    button.setOnPressed([&] { ++presses; });
    QVERIFY(button.isEnabled());
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(presses, 1);

    AppIconButton icon(icons::close, {});
    // This widget is never shown, so no layout sizes it. mouseClick without a position aims at the
    // widget's centre, which should lie on the control.
    icon.resize(icon.sizeHint());
    QCOMPARE(icon.sizeHint(), QSize(24, 24)); // 14 + 5 on each side
    QTest::mouseClick(&icon, Qt::LeftButton);
    // The enter event is sent by hand because the real pointer is not over the widget. A control
    // without an action must not light up under it.
    QEnterEvent enter(QPointF(3, 3), QPointF(3, 3), QPointF(3, 3));
    QApplication::sendEvent(&icon, &enter);
    QVERIFY(!icon.isHighlighted());

    AppToggle toggle(true);
    QVERIFY(!toggle.isEnabled());
    QCOMPARE(toggle.sizeHint().height(), 20);
    AppSlider slider(0.5, 0, 1);
    QVERIFY(!slider.isEnabled());

    QList<bool> toggled;
    AppToggle live(false, [&](bool v) { toggled << v; });
    live.resize(live.sizeHint());
    QTest::mouseClick(&live, Qt::LeftButton);
    QTest::mouseClick(&live, Qt::LeftButton);
    // Each click reports the negation of the value held, and that value stays false until the
    // owner passes a new one. Two clicks therefore report true twice rather than true and then
    // false.
    QCOMPARE(toggled, (QList<bool>{true, true})); // it keeps no value of its own
    QVERIFY(!live.value());
}

// Unlike the toggle, the checkbox flips its own value on every click. Box, label and the gap
// between them all count as the target: starting from true, the three clicks give false, true,
// false.
void TstKitWidgets::checkboxKeepsItsOwnValue() {
    QList<bool> reported;
    auto *label = new QLabel("Include fixtures");
    AppCheckbox box(true, [&](bool v) { reported << v; }, label);
    box.resize(200, 24);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QTest::mouseClick(box.box(), Qt::LeftButton);
    QCOMPARE(box.value(), false);
    QTest::mouseClick(label, Qt::LeftButton);
    QCOMPARE(box.value(), true);
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(22, 12)); // the gap between box and label
    QCOMPARE(reported, (QList<bool>{false, true, false}));
}

// Without a given width, short labels get 112 and a longer label widens the control. A given width
// wins in both directions: 100 cuts the long label short, and 60 stays 60 although it lies below
// 112.
void TstKitWidgets::dropDownWidths_data() {
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<double>("width"); // < 0: none
    QTest::addColumn<int>("expected");
    const QString longLabel = QStringLiteral("A rather long label for a drop-down entry");
    // Measured with the theme's own font at run time, so the expected width follows the font
    // really in use instead of a fixed number.
    const int longWidth = QFontMetrics(AppTheme::textStyle()).horizontalAdvance(longLabel);
    QTest::newRow("short labels") << QStringList{"A", "B"} << -1.0 << 112;
    QTest::newRow("short words") << QStringList{"Normal", "Add", "Dodge", "Lighten"} << -1.0 << 112;
    QTest::newRow("long label") << QStringList{"A", longLabel} << -1.0 << (10 + longWidth + 10) + (14 + 8) + 16;
    QTest::newRow("given width") << QStringList{"A", longLabel} << 100.0 << 100;
    QTest::newRow("given width below 112") << QStringList{"A"} << 60.0 << 60;
}

void TstKitWidgets::dropDownWidths() {
    QFETCH(QStringList, labels);
    QFETCH(double, width);
    QFETCH(int, expected);
    QList<AppDropDownItem> items;
    // Each item's value is its index, which is why setValue(labels.size() - 1) further down
    // selects the last label.
    for (int i = 0; i < labels.size(); ++i) items << AppDropDownItem{labels[i], i, {}, {}};
    AppDropDownOptions options;
    if (width >= 0) options.width = width;
    QWidget holder;
    auto *layout = new QHBoxLayout(&holder);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *drop = new AppDropDown(items, 0, {}, options);
    layout->addWidget(drop);
    // The stretch soaks up the rest of the 900 pixels. Without it the layout could hand the spare
    // width to the drop-down and its own preferred width would not be seen.
    layout->addStretch(1);
    holder.resize(900, 60);
    holder.show();
    QVERIFY(QTest::qWaitForWindowExposed(&holder));
    QCOMPARE(drop->width(), expected);
    // The label must be shown in full only when no width was given; a given width is allowed to
    // shorten it.
    if (auto *label = drop->findChild<ElidedLabel *>(); label && width < 0) {
        QCOMPARE(label->shownText(), label->fullText());
    }
    // The label's limit is the given width less 24: 100 leaves 76 and 60 leaves 36.
    if (width >= 0) QCOMPARE(drop->labelLimit().value(), int(width) - 24);
    // The width does not change with the choice, and the chosen label fits.
    drop->setValue(labels.size() - 1);
    // Lets any pending relayout caused by the new value run, so a change of width would show up in
    // the next check.
    QApplication::processEvents();
    QCOMPARE(drop->width(), expected);
    if (auto *label = drop->findChild<ElidedLabel *>(); label && width < 0) {
        QCOMPARE(label->shownText(), label->fullText());
    }
}

// The menu is at least 10 wider than its button, 160 for 150 and 110 for 100. The same button
// opens and closes it, and the arrow child's object name tells which state is drawn.
void TstKitWidgets::dropDownMenuWidthAndToggle() {
    QWidget holder;
    auto *layout = new QHBoxLayout(&holder);
    auto *drop = new AppDropDown({{"One", 1, {}, {}}, {"Two", 2, {}, {}}}, 1, {});
    drop->setFixedWidth(150);
    layout->addWidget(drop);
    holder.show();
    QVERIFY(QTest::qWaitForWindowExposed(&holder));
    QVERIFY(!drop->isOpen());
    QVERIFY(drop->findChild<QWidget *>("arrowDown"));
    QTest::mouseClick(drop->button(), Qt::LeftButton);
    // Opening and closing may need the event loop, so the state is polled here instead of being
    // read once right after the click.
    QTRY_VERIFY(drop->isOpen());
    QVERIFY(drop->findChild<QWidget *>("arrowUp"));
    QVERIFY(drop->menu()->width() >= 160);
    QVERIFY(!drop->menu()->activeAction()); // the current entry is not highlighted
    QTest::mouseClick(drop->button(), Qt::LeftButton);
    QTRY_VERIFY(!drop->isOpen());
    QTRY_VERIFY(drop->findChild<QWidget *>("arrowDown"));

    // With a given width 100 the menu is at least 110 wide.
    AppDropDownOptions fixed;
    fixed.width = 100;
    auto *narrow = new AppDropDown({{"One", 1, {}, {}}}, 1, {}, fixed);
    layout->addWidget(narrow);
    QApplication::processEvents();
    narrow->toggleMenu();
    QTRY_VERIFY(narrow->isOpen());
    QVERIFY(narrow->menu()->width() >= 110);
    narrow->toggleMenu();
}

// The shown label depends on the value passed in through setValue, not on what was picked in the
// menu. A pick is reported to the callback and nothing else changes until the owner passes the
// value back.
void TstKitWidgets::dropDownLabelFollowsPageOnly() {
    QList<QVariant> chosen;
    AppDropDown drop({{"All fixtures", QVariant(), {}, {}}, {"Left", "left", {}, {}}, {"Right", "right", {}, {}}},
                     "missing", [&](const QVariant &v) { chosen << v; });
    drop.show();
    QVERIFY(QTest::qWaitForWindowExposed(&drop));
    // "missing" matches no item, so the label is empty. An invalid QVariant is different: it is
    // the value of the first item and selects "All fixtures".
    QCOMPARE(drop.shownLabel(), QString());
    QVERIFY(drop.findChild<QWidget *>("arrowDown"));
    drop.setValue(QVariant());
    QCOMPARE(drop.shownLabel(), QStringLiteral("All fixtures"));

    drop.toggleMenu();
    QTRY_VERIFY(drop.isOpen());
    // The actions stand in the order of the items, so index 2 is "Right". Triggering the action
    // stands for the user's choice without depending on where the menu appears.
    drop.menu()->actions().at(2)->trigger();
    QCOMPARE(chosen, QList<QVariant>{QVariant("right")});
    QCOMPARE(drop.shownLabel(), QStringLiteral("All fixtures")); // until the page passes it
    drop.setValue("right");
    QCOMPARE(drop.shownLabel(), QStringLiteral("Right"));
    // Choosing the value already shown reports it again.
    drop.toggleMenu();
    QTRY_VERIFY(drop.isOpen());
    drop.menu()->actions().at(2)->trigger();
    QCOMPARE(chosen.size(), 2);
}

// "beta" spells the second entry's label. A combo box with type-ahead would jump to it, so the
// absence of any change, popup or new label shows that keys are not used for searching.
void TstKitWidgets::dropDownIgnoresTyping() {
    int changes = 0;
    AppDropDown drop({{"Alpha", 1, {}, {}}, {"Beta", 2, {}, {}}}, 1, [&](const QVariant &) { ++changes; });
    drop.show();
    QVERIFY(QTest::qWaitForWindowExposed(&drop));
    drop.button()->setFocus();
    QTest::keyClicks(drop.button(), "beta");
    QCOMPARE(changes, 0);
    QVERIFY(!drop.isOpen());
    QCOMPARE(drop.shownLabel(), QStringLiteral("Alpha"));
}

// A menu over a panel of its own colour: its face sits on a 1-px lighter edge with rounded
// corners, drop-down and pull-down alike.
void TstKitWidgets::menusStandOutFromThePanel() {
    QWidget panel;
    // Makes the panel paint its Window colour, set below to the base colour that the menu's face
    // has too. That is the situation in which the menu can be told apart by its edge alone.
    panel.setAutoFillBackground(true);
    QPalette pal = panel.palette();
    pal.setColor(QPalette::Window, AppTheme::baseColor());
    panel.setPalette(pal);
    auto *layout = new QHBoxLayout(&panel);
    auto *drop = new AppDropDown({{"Monitor of Null Output", 1, {}, {}}, {"Line In", 2, {}, {}}}, 1, [](const QVariant &) {});
    auto *pull = new AppPulldownButton({{"Rename", [] {}}, {"Delete", [] {}}});
    layout->addWidget(drop);
    layout->addWidget(pull);
    panel.resize(400, 200);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QTest::mouseClick(drop->button(), Qt::LeftButton);
    QTRY_VERIFY(drop->isOpen());
    QTest::mouseClick(pull->findChild<AppIconButton *>(), Qt::LeftButton);
    QMenu *pulled = pull->findChild<QMenu *>();
    QTRY_VERIFY(pulled->isVisible());
    for (QMenu *menu : {drop->menu(), pulled}) {
        QTRY_VERIFY(menu->isVisible());
        const QImage face = menu->grab().toImage();
        // Sampling at half height keeps clear of the rounded corners. Column 0 and the last column
        // must be the edge, and column 3 must already be the face.
        const int middle = face.height() / 2;
        QCOMPARE(QColor(face.pixel(0, middle)), QColor::fromRgba(AppTheme::menuEdgeRgb));
        QCOMPARE(QColor(face.pixel(face.width() - 1, middle)), QColor::fromRgba(AppTheme::menuEdgeRgb));
        QCOMPARE(QColor(face.pixel(3, middle)), AppTheme::baseColor());
        // Rounded: the window's own corner is cut away.
        QVERIFY(!menu->mask().isEmpty());
        QVERIFY(!menu->mask().contains(QPoint(0, 0)));
        QVERIFY(menu->mask().contains(QPoint(menu->width() / 2, 0)));
        menu->close();
    }
}

// A choice longer than the window is shortened in the button and in the menu, which stays
// within the window; the whole name is the tooltip.
void TstKitWidgets::longChoicesFitTheWindow() {
    // Together with the emoji label below, this covers names far wider than the 500-pixel window
    // in both writing directions, including characters outside the basic plane.
    const QString long5000 = QString(5000, QChar(u'\u05D0')); // right-to-left letters
    const QString emoji = QString::fromUtf8("\xF0\x9F\x8C\x88 Rainbow ") + QString(300, QLatin1Char('w'));
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    AppDropDownOptions fill;
    fill.expand = true;
    auto *drop = new AppDropDown({{long5000, 1, {}, {}}, {emoji, 2, {}, {}}, {"Short", 3, {}, {}}}, 1,
                                 [](const QVariant &) {}, fill);
    layout->addWidget(drop);
    window.resize(500, 400);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(drop->width() <= 500);
    auto *label = drop->button()->findChild<ElidedLabel *>();
    QVERIFY(label && label->isElided());
    QVERIFY(!label->toolTip().isEmpty());
    QTest::mouseClick(drop->button(), Qt::LeftButton);
    QTRY_VERIFY(drop->isOpen());
    QVERIFY(drop->menu()->width() <= window.width());
    // Exactly two of the three entries must be shortened: the two long ones, while "Short" has to
    // stay whole.
    int shortened = 0;
    for (auto *entry : drop->menu()->findChildren<ElidedLabel *>()) {
        QVERIFY(entry->width() <= window.width());
        if (entry->isElided()) ++shortened;
    }
    QCOMPARE(shortened, 2);
    drop->menu()->close();
}

// With the guard on, a tap first awaits onNavigationRequest and moves controller and highlight
// only if the answer is true. The bar is passed no controller, yet it drives the one under root,
// so controller and bar must share that parent and the controller is created first.
void TstKitWidgets::guardedTabBar() {
    QWidget root;
    auto *nav = new AppNavigation(&root);
    auto *controller = new TabController(3, &root);
    int asked = 0;
    bool answer = false;
    // The handler is a coroutine, and its captures live in the lambda object rather than in the
    // coroutine frame. nav keeps that object, so it must outlive any request still running.
    nav->onNavigationRequest = [&]() -> QCoro::Task<std::optional<bool>> {
        ++asked;
        co_return answer;
    };
    auto *bar = new AppTabBar({"Effect Mixes", "Effects", "Colour Schemes"}, nullptr, true, &root);
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));
    QCOMPARE(bar->height(), 50);

    // The highlighted tab still asks.
    QTest::mouseClick(bar->tabWidget(0), Qt::LeftButton);
    // The question is asked from a coroutine started by the click, so the count is polled rather
    // than read at once.
    QTRY_COMPARE(asked, 1);
    // A refusal changes neither the controller nor the highlight.
    QTest::mouseClick(bar->tabWidget(2), Qt::LeftButton);
    QTRY_COMPARE(asked, 2);
    QCOMPARE(controller->index(), 0);
    QCOMPARE(bar->highlightedIndex(), 0);
    answer = true;
    QTest::mouseClick(bar->tabWidget(2), Qt::LeftButton);
    QTRY_COMPARE(controller->index(), 2);
    QCOMPARE(bar->highlightedIndex(), 2);

    // Unguarded: no question; and the strip does not follow the controller.
    auto *plain = new AppTabBar({"Code", "Data"}, new TabController(2, &root), false, &root);
    plain->show();
    // Drives the tap's coroutine to its end, so the checks below need no waiting. The count stays
    // at 3, one for each click on the guarded bar.
    gl::blockOn(plain->tapTab(1));
    QCOMPARE(asked, 3);
    QCOMPARE(plain->highlightedIndex(), 1);
    // Moves the controller from code, without a tap. The highlight stays on 2, because the bar
    // changes it through taps and does not listen to the controller.
    controller->setIndex(1);
    QCOMPARE(bar->highlightedIndex(), 2);
}

// The Settings tabs in French, in the bar's width in the smallest window: the tabs' sides give way
// and every name is shown whole.
void TstKitWidgets::narrowTabBarKeepsTheNamesWhole() {
    QWidget root;
    new TabController(5, &root);
    auto *bar = new AppTabBar({"Audio", "Luminaires", "MIDI", "Hub", QString::fromUtf8("\xC3\x80 propos")}, nullptr, false, &root);
    bar->resize(390, bar->height());
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));
    // Makes sure the case is a real squeeze: the tabs at their natural width must not fit into
    // 390, or the loop below would prove nothing.
    QVERIFY(bar->sizeHint().width() > bar->width());
    for (int i = 0; i < 5; ++i) {
        auto *tab = qobject_cast<QLabel *>(bar->tabWidget(i));
        QVERIFY(tab);
        // contentsRect leaves out the margins, so this compares the room really left for the text
        // with the width that the text needs.
        QVERIFY2(tab->contentsRect().width() >= tab->fontMetrics().horizontalAdvance(tab->text()),
                 qPrintable(QStringLiteral("\"%1\" in %2").arg(tab->text()).arg(tab->contentsRect().width())));
    }
}

// A page exists only while its tab is current. Leaving it destroys it, and coming back calls the
// builder again, so a page cannot keep state in its own widget across a switch.
void TstKitWidgets::tabViewShowsOnePage() {
    QWidget root;
    auto *controller = new TabController(2, &root);
    int built = 0;
    auto builder = [&](const QString &name) {
        // The name is captured by value, as the reference parameter is gone once builder returns,
        // while the counter is shared by reference among all the builders.
        return [&built, name]() -> QWidget * {
            ++built;
            auto *page = new QLabel(name);
            page->setObjectName(name);
            return page;
        };
    };
    auto *view = new AppTabBarView({builder("first"), builder("second")}, {}, nullptr, &root);
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));
    QPointer<QWidget> first = view->currentPage();
    QCOMPARE(first->objectName(), QStringLiteral("first"));
    controller->setIndex(1);
    // A QPointer turns null when its widget is destroyed. It is checked with no event loop in
    // between, so the old page has to be deleted directly; deleteLater would still leave it alive
    // here.
    QVERIFY(first.isNull()); // the page left is destroyed
    QCOMPARE(view->currentPage()->objectName(), QStringLiteral("second"));
    controller->setIndex(0);
    // Builds so far: first, second, and first again, which makes 3.
    QCOMPARE(built, 3); // built afresh

    auto *given = new QLabel("given");
    auto *both = new AppTabBarView({builder("built")}, {given}, controller, &root);
    both->show();
    // The controller is back at 0, where both a builder and a ready widget exist. The ready widget
    // wins and is used as it is, not copied or wrapped.
    QCOMPARE(both->currentPage(), given);
}

// The rule in these rows: a pair of ** on one line becomes an orange run and loses its stars. An
// unclosed pair, a pair split by a line break, or one inside a code span keeps its stars as text.
// Backticks inside a run stay visible and do not split the run.
void TstKitWidgets::markdownBoldRule_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QStringList>("runs");
    QTest::newRow("word amid plain words") << "Call **fade** to dim." << "Call fade to dim." << QStringList{"fade"};
    QTest::newRow("unclosed stays plain") << "a **b c" << "a **b c" << QStringList{};
    QTest::newRow("inline code inside a run") << "**see `x` here**" << "see `x` here" << QStringList{"see `x` here"};
    QTest::newRow("across a line break") << "**one\ntwo**" << "**one two**" << QStringList{};
    QTest::newRow("two runs") << "**a** and **b**" << "a and b" << QStringList{"a", "b"};
    QTest::newRow("inside code span") << "`a **b** c`" << "a **b** c" << QStringList{};
}

void TstKitWidgets::markdownBoldRule() {
    QFETCH(QString, source);
    QFETCH(QString, plain);
    QFETCH(QStringList, runs);
    AppMarkdown view(source);
    // Soft line breaks and paragraph breaks are both turned into spaces, so the expected text need
    // not say which kind the renderer produced.
    QCOMPARE(view.document()->toPlainText().replace(QChar::LineSeparator, QLatin1Char(' ')).replace('\n', ' '), plain);
    QStringList seen;
    for (const Run &r : orangeRuns(view.document())) {
        seen << r.text;
        QCOMPARE(r.weight, int(QFont::Medium));
    }
    // Compares the whole list, so a missing run, an extra one, a split one or a different order
    // fails.
    QCOMPARE(seen, runs);
}

void TstKitWidgets::markdownStyles() {
    AppMarkdown view("# Title\n\nBody text\n\n```\ncode()\n```\n");
    QTextDocument *doc = view.document();
    QTextBlock heading = doc->begin();
    QCOMPARE(heading.blockFormat().headingLevel(), 1);
    const QFont h1 = heading.begin().fragment().charFormat().font();
    QCOMPARE(h1.pixelSize(), 24);
    QCOMPARE(h1.family(), QStringLiteral("Space Grotesk"));
    // Character positions in toPlainText match those in the document, so the index of the text
    // leads straight to its block.
    QTextBlock code = doc->findBlock(doc->toPlainText().indexOf("code()"));

    // The code sits in a rounded 0xFF121212 box, 16 inside its edges.
    view.resize(320, 240);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const QList<QRectF> boxes = view.codeBoxes();
    QCOMPARE(boxes.size(), 1);
    const QRect box = boxes.first().toRect();
    // RGB32 has no transparency, so every pixel reads back with alpha 0xFF and compares directly
    // with the expected value. The black fill gives a known ground that differs from the box's
    // colour.
    QImage shot(view.viewport()->size(), QImage::Format_RGB32);
    shot.fill(Qt::black);
    view.viewport()->render(&shot);
    // The samples lie 3 pixels inside the left and right edges, at heights the corner's rounding
    // does not reach. The exact corner pixel further down must not have the box's colour.
    QCOMPARE(shot.pixel(box.left() + 3, box.center().y()), QRgb(0xFF121212));
    QCOMPARE(shot.pixel(box.right() - 3, box.top() + 6), QRgb(0xFF121212));
    QVERIFY(shot.pixel(box.left(), box.top()) != QRgb(0xFF121212)); // the corner is rounded off
    const QRectF text = doc->documentLayout()->blockBoundingRect(code);
    QCOMPARE(qRound(code.layout()->position().x() + code.layout()->lineAt(0).x()), box.left() + 16);
    QCOMPARE(qRound(text.top()), box.top() + 16);
    // QRect::bottom() is the last row inside, one less than top plus height, hence the + 1. A box
    // with top 100 and height 50 has bottom() 149, and its text must end at 149 + 1 - 16 = 134.
    QCOMPARE(qRound(text.bottom()), box.bottom() + 1 - 16);
    const QFont codeFont = code.begin().fragment().charFormat().font();
    QCOMPARE(codeFont.pixelSize(), 12);
    // Checks the list of requested families, not the font resolved, so it holds on systems that do
    // not have Consolas.
    QVERIFY(codeFont.families().contains(QStringLiteral("Consolas")));
}

// Scrolled to its end while it laid out, a view would open there: every text opens at its top.
void TstKitWidgets::markdownOpensAtItsTop() {
    QString text = QStringLiteral("# Top\n\n**First** words.\n\n");
    // Two hundred paragraphs overflow the 200-pixel view by far, so there is something to scroll
    // and a wrong starting position would be visible.
    for (int i = 0; i < 200; ++i) text += QStringLiteral("Paragraph %1 with **orange** words.\n\n").arg(i);
    AppMarkdown later;
    later.resize(300, 200);
    later.show();
    QVERIFY(QTest::qWaitForWindowExposed(&later));
    // The two views cover both orders: text set after the view is on screen, and text given to the
    // constructor before it is shown.
    later.setData(text); // as the effect editor's help arrives
    AppMarkdown atOnce(text);
    atOnce.resize(300, 200);
    atOnce.show();
    QVERIFY(QTest::qWaitForWindowExposed(&atOnce));
    for (AppMarkdown *view : {&later, &atOnce}) {
        // While the maximum is 0 the bar can only stand at 0, so the position says something only
        // after the layout has given the view a scroll range.
        QTRY_VERIFY(view->verticalScrollBar()->maximum() > 0);
        QCOMPARE(view->verticalScrollBar()->value(), 0);
        QCOMPARE(view->textCursor().position(), 0);
    }
}

// List items stand in from the text's edge, with a gap between the bullet and the item.
void TstKitWidgets::markdownListItemsAreSetOff() {
    AppMarkdown view(QStringLiteral("Fixed:\n\n- the first item\n- the second item\n"));
    view.resize(400, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTextDocument *doc = view.document();
    const QTextBlock paragraph = doc->begin();
    const QTextBlock item = paragraph.next();
    // A block belongs to a list exactly when textList() is not null, which shows that the Markdown
    // became a real list and not text starting with a dash.
    QVERIFY(item.textList());
    // The block's position plus the first line's offset gives the x at which the text starts,
    // indent included. Both lefts are taken the same way and can be subtracted.
    const qreal paragraphLeft = paragraph.layout()->position().x() + paragraph.layout()->lineAt(0).x();
    const qreal itemLeft = item.layout()->position().x() + item.layout()->lineAt(0).x();
    QVERIFY(itemLeft - paragraphLeft >= 24);
    // The bullet: the lit pixels left of the item's text, on its first line.
    QImage shot(view.viewport()->size(), QImage::Format_RGB32);
    shot.fill(Qt::black);
    view.viewport()->render(&shot);
    // The middle of the item's first line. The scan below covers 3 rows above and below it, enough
    // to meet the bullet without relying on its exact height.
    const int y = qRound(item.layout()->position().y() + item.layout()->lineAt(0).y() + item.layout()->lineAt(0).height() / 2);
    // Stays -1 if no lit pixel is found, and then the check that the bullet lies right of the
    // paragraph's edge fails instead of passing on a missing bullet.
    int bulletRight = -1;
    for (int x = 0; x < qRound(itemLeft); ++x)
        for (int dy = -3; dy <= 3; ++dy)
            if (qGray(shot.pixel(x, y + dy)) > 100) bulletRight = std::max(bulletRight, x);
    QVERIFY(bulletRight > qRound(paragraphLeft));
    QVERIFY(itemLeft - bulletRight >= 6);
}

// A name beside buttons takes what they leave and is shortened, whole in its tooltip; the
// buttons keep their size.
void TstKitWidgets::longNamesElideBesideButtons_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("5,000 characters") << QString(5000, QLatin1Char('n'));
    // Each of these characters takes two UTF-16 units, so shortening by units could cut one in
    // half. The trailing space is why the tooltip comparison trims both sides.
    QTest::newRow("emoji") << QString::fromUtf8("\xF0\x9F\x8E\x86\xF0\x9F\x8C\x88 ").repeated(40);
    QTest::newRow("right to left") << QString::fromUtf8("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D ").repeated(40);
}

void TstKitWidgets::longNamesElideBesideButtons() {
    QFETCH(QString, name);
    QWidget row;
    row.setFixedWidth(300);
    auto *layout = new QHBoxLayout(&row);
    auto *title = new ElidedLabel(name);
    auto *undo = new AppButton("Undo", [] {});
    auto *save = new AppButton("Save", [] {});
    // The title alone has a stretch factor, so it receives whatever the two buttons leave of the
    // 300 pixels.
    layout->addWidget(title, 1);
    layout->addWidget(undo);
    layout->addWidget(save);
    row.show();
    QVERIFY(QTest::qWaitForWindowExposed(&row));
    for (AppButton *b : {undo, save}) QCOMPARE(b->width(), b->sizeHint().width());
    QVERIFY(title->geometry().right() < undo->geometry().left());
    QVERIFY(title->isElided());
    QVERIFY(QFontMetrics(title->font()).horizontalAdvance(title->shownText()) <= title->contentsRect().width());
    // The tooltip may be rich text, so it is parsed back to plain text before comparing. Markup or
    // escaping in it does not matter, but a shortened name would.
    QCOMPARE(QTextDocumentFragment::fromHtml(title->toolTip()).toPlainText().trimmed(), name.trimmed());
    // The ellipsis stands where the name is cut: at the right end of a left-to-right name, at the
    // left end of a right-to-left one. Its dots sit low; letters reach into the upper half.
    // As the screen shows it (rendering into an image lays the text out otherwise than painting),
    // once it is painted.
    QImage shot;
    int ground = 0;
    // A pixel counts as ink when its grey level is more than 60 away from the ground, lighter or
    // darker, so the test does not depend on the theme being dark.
    const auto inked = [&](int x, int y) { return std::abs(qGray(shot.pixel(x, y)) - ground) > 60; };
    QList<int> lit;
    const auto grab = [&] {
        shot = row.screen()->grabWindow(row.winId(), title->x(), title->y(), title->width(), title->height()).toImage();
        // The top left pixel serves as the ground, which assumes that no glyph reaches into that
        // corner.
        ground = qGray(shot.pixel(0, 0));
        lit.clear();
        for (int x = 0; x < shot.width(); ++x)
            for (int y = 0; y < shot.height(); ++y)
                if (inked(x, y)) {
                    // One entry per inked column, in ascending order, so the first and last
                    // entries are the outer ends of the visible text.
                    lit.append(x);
                    break;
                }
        // False until more than 20 columns carry ink. QTRY_VERIFY then calls the lambda again and
        // takes a fresh picture, so a frame grabbed before painting is not measured.
        return lit.size() > 20;
    };
    QTRY_VERIFY(grab());
    // Tells whether any column from one x to the other, both included, has ink in the upper half.
    // Letters do and the ellipsis dots do not.
    const auto reachesUp = [&](int from, int to) {
        for (int x = from; x <= to; ++x)
            for (int y = 0; y < shot.height() / 2; ++y)
                if (inked(x, y)) return true;
        return false;
    };
    // Looks at the outer 6 columns at each end. An end without ink in its upper half is taken as
    // the ellipsis, and the two checks below want it on exactly one side.
    const bool dotsLeft = !reachesUp(lit.first(), lit.first() + 5), dotsRight = !reachesUp(lit.last() - 5, lit.last());
    QCOMPARE(dotsLeft, name.isRightToLeft());
    QCOMPARE(dotsRight, !name.isRightToLeft());
    // A name that fits must lose both the shortening and the tooltip that the long name had
    // brought.
    title->setFullText(QStringLiteral("Short"));
    QVERIFY(!title->isElided());
    QVERIFY(title->toolTip().isEmpty());
}

void TstKitWidgets::listTileTapAndCursor() {
    int taps = 0;
    AppListTile plain({"Scene", {}, {}, {}, false, nullptr, nullptr});
    // Qt sets WA_SetCursor when a widget is given a cursor of its own. A tile without a tap action
    // has none and keeps its parent's cursor.
    QVERIFY(!plain.testAttribute(Qt::WA_SetCursor));
    plain.resize(200, 40);
    QTest::mouseClick(&plain, Qt::LeftButton);

    AppListTile tap({"Scene", "3 fixtures", [&] { ++taps; }, {}, true, new QLabel("L"), new QLabel("T")});
    tap.resize(300, 50);
    tap.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tap));
    QCOMPARE(tap.cursor().shape(), Qt::PointingHandCursor);
    // Halfway along the 300-pixel row and 2 pixels from its top, clear of the "L" and "T" labels
    // at the ends: the whole row reacts, not just its text.
    QTest::mouseClick(&tap, Qt::LeftButton, {}, QPoint(150, 2)); // an empty part of the row
    QCOMPARE(taps, 1);
    // The fill is the shade listed as D1 in themeShades_data; the corner pixel is sampled because
    // no child covers it.
    QCOMPARE(tap.grab().toImage().pixelColor(2, 2).rgba(), QRgb(0xFF1B1B1B));
}

// Samples one row across the frame: x = 5 lies in the margin, x = 10 on the line, x = 50 in the
// content. At y = 20 of 50 the top and bottom lines are not touched.
void TstKitWidgets::pageContainerFrame() {
    PageContainer page(new QWidget);
    page.resize(100, 50);
    const QImage img = page.grab().toImage();
    QCOMPARE(img.pixelColor(5, 20).rgba(), QRgb(0xFF282828)); // the 10 margin on the left
    QCOMPARE(img.pixelColor(10, 20).rgba(), QRgb(0xFF353535)); // the left line
    QCOMPARE(img.pixelColor(50, 20).rgba(), QRgb(0xFF000000));

    PageContainer decorated(new QWidget, {{}, {}, {}, [](QPainter &p, const QRect &r) { p.fillRect(r, Qt::red); }});
    decorated.resize(100, 50);
    // The same pixel that held the left line above is now red, so the painting callback decides
    // what is seen there.
    QCOMPARE(decorated.grab().toImage().pixelColor(10, 20), QColor(Qt::red));
}

void TstKitWidgets::notificationDot() {
    NotificationDot dot(false, new AppIcon(icons::settings, 24));
    dot.resize(24, 24);
    dot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dot));
    QVERIFY(!dot.isDotShown());
    dot.setShow(true);
    QVERIFY(dot.isDotShown());
    // The dot sits in the top right corner: its 8 pixels end at the right edge of the 24-pixel
    // widget, so it starts at 24 - 8 = 16.
    QCOMPARE(dot.dot()->geometry(), QRect(16, 0, 8, 8));
}

// The rule of preferBundledFonts takes: fontconfig lists no system face of the bundled
// families (Qt would draw the last of equal faces, Debian's WOFF2 icon font), the others stay.
void TstKitWidgets::systemCopiesOfTheBundledFamiliesAreLeftOut() {
    // Counts the fonts fontconfig lists for a family in its current configuration, which the null
    // first argument selects. Asking for FC_FILE alone makes faces in one file count once. The
    // pattern, the object set and the result belong to the caller and are released before
    // returning.
    auto faces = [](const char *family) {
        FcPattern *pattern = FcNameParse(reinterpret_cast<const FcChar8 *>(family));
        FcObjectSet *fields = FcObjectSetBuild(FC_FILE, nullptr);
        FcFontSet *set = FcFontList(nullptr, pattern, fields);
        const int n = set ? set->nfont : 0;
        if (set) FcFontSetDestroy(set);
        FcObjectSetDestroy(fields);
        FcPatternDestroy(pattern);
        return n;
    };
    // Without a system copy the count would be 0 before and after, and the case would pass without
    // showing anything.
    if (faces("Material Icons") == 0) QSKIP("this system has no icon font of its own");
    // Taken before the change as a baseline. Equal counts afterwards show that unrelated families
    // are left alone, whatever number this system has.
    const int others = faces("DejaVu Sans");
    AppMaterial::preferBundledFonts();
    QCOMPARE(faces("Material Icons"), 0);
    QCOMPARE(faces("Space Grotesk"), 0);
    QCOMPARE(faces("DejaVu Sans"), others);
}

// Generates main(), which creates the QApplication and runs the cases. As the Q_OBJECT class is
// defined in a .cpp, its moc output has to be included here as well, or linking fails.
QTEST_MAIN(TstKitWidgets)
#include "tst_kit_widgets.moc"
