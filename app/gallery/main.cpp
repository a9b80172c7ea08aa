// Every widget of the kit on one page, for looking at the theme in both languages.
//   gl_gallery [--lang en|fr] [--dialog alert|text|import] [--screenshot file.png]
#include "core/async.h"
#include "l10n/app_localizations.h"
#include "theme/app_theme.h"
#include "widgets/app_dialog.h"
#include "widgets/app_dropdown.h"
#include "widgets/app_import_dialog.h"
#include "widgets/app_kit.h"
#include "widgets/app_markdown.h"
#include "widgets/app_tabs.h"
#include "widgets/overlay_host.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QGridLayout>
#include <QTimer>
#include <QVBoxLayout>

using namespace gl;

namespace {

// Puts a grey caption above the widget. The layout takes over both, so callers pass widgets
// without a parent and the returned box owns them from then on.
QWidget *labelled(const QString &caption, QWidget *w) {
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto *c = new QLabel(caption);
    c->setStyleSheet(QStringLiteral("color: #9E9E9E;"));
    column->addWidget(c);
    // AlignLeft keeps the widget at its own preferred width; without it the column would stretch
    // it across the whole grid cell.
    column->addWidget(w, 0, Qt::AlignLeft);
    return box;
}

// Black, like the page frame the pages put these controls on (the slider's track and
// the tab strip are the base colour, so they vanish on the scaffold itself).
QWidget *onPage(QWidget *w, QMargins padding = QMargins(8, 8, 8, 8)) {
    auto *panel = new QWidget;
    // A plain child QWidget leaves its background to the parent, so the black palette set below
    // shows only with this flag on.
    panel->setAutoFillBackground(true);
    QPalette pal = panel->palette();
    pal.setColor(QPalette::Window, Qt::black);
    panel->setPalette(pal);
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(padding);
    layout->addWidget(w);
    return panel;
}

QWidget *row(QList<QWidget *> widgets) {
    auto *w = new QWidget;
    auto *r = new QHBoxLayout(w);
    r->setContentsMargins(0, 0, 0, 0);
    r->setSpacing(8);
    for (auto *x : widgets) r->addWidget(x);
    // The stretch takes the spare width at the right end, so the widgets stay packed to the left
    // instead of spreading apart.
    r->addStretch(1);
    return w;
}

// Builds the page once, in the language t has at that moment: texts are copied into the widgets as
// they are made, so the language must be settled before the call. The widgets gain their parents
// through the layouts, up to the scaffold that is returned.
QWidget *buildPage(const AppLocalizations &t) {
    const bool fr = t.isFrench();
    auto *content = new QWidget;
    auto *grid = new QGridLayout(content);
    grid->setContentsMargins(20, 20, 20, 20);
    grid->setHorizontalSpacing(24);
    grid->setVerticalSpacing(14);

    auto *title = new QLabel(fr ? QStringLiteral("Kit de widgets") : QStringLiteral("Widget kit"));
    title->setFont(AppTheme::font(TextStyle::headlineLarge));
    grid->addWidget(title, 0, 0, 1, 3);

    // Row 0 holds the title across three columns, so the samples start at row 1. Each row fills
    // columns 0 to 2, and r moves on only after the last sample of a row is placed.
    int r = 1;
    grid->addWidget(labelled("AppButton", row({new AppButton(t.saveLabel(), [] {}), new AppButton(t.remove())})), r, 0);
    grid->addWidget(labelled("AppIconButton / AppIcon",
                             row({new AppIconButton(icons::add, [] {}), new AppIconButton(icons::edit, [] {}),
                                  new AppIconButton(icons::delete_, [] {}), new AppIcon(icons::palette, 24),
                                  new AppIcon(icons::lightbulb, 24, AppTheme::accentOrange())})),
                    r, 1);
    grid->addWidget(labelled("AppLabel / AppLinkButton",
                             row({new AppLabel(fr ? "Normal" : "Normal"), new AppLabel(fr ? "Gras" : "Bold", AppLabelStyle::bold),
                                  new AppLinkButton(fr ? "Ouvrir le dossier" : "Open folder", [] {})})),
                    r, 2);
    ++r;
    AppTextBoxOptions name;
    name.placeholder = fr ? QStringLiteral("Nom") : QStringLiteral("Name");
    name.contentPadding = QMargins(10, 10, 10, 10);
    auto *box = new AppTextBox(name);
    box->setFixedWidth(220);
    AppTextBoxOptions secret;
    secret.placeholder = fr ? QStringLiteral("Mot de passe") : QStringLiteral("Password");
    secret.obscureText = true;
    secret.contentPadding = QMargins(10, 10, 10, 10);
    auto *hidden = new AppTextBox(secret);
    // Obscuring shows only on entered text, so this field is filled, while the box beside it stays
    // empty to show its placeholder.
    hidden->setText("hunter2");
    hidden->setFixedWidth(160);
    grid->addWidget(labelled("AppTextBox", row({box, hidden})), r, 0);
    grid->addWidget(labelled("AppCheckbox / AppToggle",
                             row({new AppCheckbox(true, [](bool) {}, new AppListTileText(fr ? "Inclure" : "Include")),
                                  new AppCheckbox(false, [](bool) {}, new AppListTileText(fr ? "Exclure" : "Exclude")),
                                  new AppToggle(true, [](bool) {}), new AppToggle(false, [](bool) {}), new AppToggle(true)})),
                    r, 1);
    auto *slider = new AppSlider(0.35, 0, 1, [](double) {});
    slider->setFixedWidth(220);
    grid->addWidget(labelled("AppSlider", onPage(slider)), r, 2);
    ++r;

    QList<AppDropDownItem> blends;
    const QStringList blendNames{t.blendNormal(), t.blendAdd(), t.blendScreen(), t.blendDodge(), t.blendBurn(),
                                 t.blendLighten(), t.blendDarken()};
    // The second field is the index of the name in blendNames, so the order of that list decides
    // what the 3 below refers to: counting from zero, it is t.blendDodge().
    for (int i = 0; i < blendNames.size(); ++i) blends << AppDropDownItem{blendNames[i], i, {}, {}};
    auto *drop = new AppDropDown(blends, 3, {});
    AppDropDownOptions narrow;
    narrow.width = 100;
    // Here the 1 matches the second item, t.targetBrightness(), and the narrow options limit the
    // control to a width of 100.
    auto *drop100 = new AppDropDown({{t.targetOpacity(), 0, {}, {}}, {t.targetBrightness(), 1, {}, {}}}, 1, {}, narrow);
    auto *pull = new AppPulldownButton({{fr ? "Renommer" : "Rename", [] {}}, {t.remove(), [] {}}});
    grid->addWidget(labelled("AppDropDown / AppPulldownButton", row({drop, drop100, pull})), r, 0);
    auto *tooltip = new AppTooltip(new AppIcon(icons::info, 18), fr ? "Aide" : "Help");
    grid->addWidget(labelled("AppTooltip / AppProgressRing / NotificationDot",
                             row({tooltip, new AppProgressRing, new NotificationDot(true, new AppIcon(icons::settings, 24)),
                                  new NotificationDot(false, new AppIcon(icons::settings, 24))})),
                    r, 1);
    grid->addWidget(labelled("AppSpacer", row({new AppButton("A", [] {}), new AppSpacer(8), new AppButton("B", [] {})})), r, 2);
    ++r;

    auto *list = new QWidget;
    auto *lc = new QVBoxLayout(list);
    lc->setContentsMargins(0, 0, 0, 0);
    lc->setSpacing(0);
    lc->addWidget(new AppListTile({fr ? "Scène du soir" : "Evening scene", fr ? "3 dispositifs" : "3 fixtures", [] {}, {}, true,
                                   new AppIcon(icons::lightbulb, 18), new AppPulldownButton({{t.remove(), [] {}}})}));
    // This title is meant to exceed the 300 pixels given to the list below, so the tile has to
    // cope with text that does not fit.
    lc->addWidget(new AppListTile({fr ? "Un très long titre de ligne qui ne tient pas sur la largeur"
                                      : "A very long row title that does not fit into the width",
                                   {}, [] {}, {}, false, nullptr, new AppIcon(icons::chevron_right)}));
    lc->addWidget(new AppListTile({fr ? "Sans action" : "No action", {}, {}, {}, false, nullptr, nullptr}));
    // Same width as the one passed to FloatingContainer on the next line; change the two together.
    list->setFixedWidth(300);
    grid->addWidget(labelled("AppListTile", new FloatingContainer(list, 300, QMargins(0, 8, 0, 8), QMargins(0, 0, 0, 0))), r, 0);

    auto *tabsBox = new QWidget;
    auto *tc = new QVBoxLayout(tabsBox);
    tc->setContentsMargins(0, 0, 0, 0);
    // The tab bar and the tab view share this controller, which is how they refer to the same
    // tabs. Its count of 3 must agree with the three titles and the three page builders below.
    // Being a child of tabsBox, it is deleted with it.
    auto *controller = new TabController(3, tabsBox);
    tc->addWidget(new AppTabBar({fr ? "Code" : "Code", fr ? "Données" : "Data", fr ? "Fonctions" : "Functions"}, controller));
    // Returns a builder rather than a widget, so the view can make the page itself. The inner
    // lambda outlives this call and therefore copies n: tabPage(2) gives a builder whose label
    // reads "Page 2".
    auto tabPage = [](int n) {
        return [n]() -> QWidget * {
            auto *l = new AppLabel(QStringLiteral("Page %1").arg(n));
            l->setContentsMargins(10, 4, 0, 0);
            return l;
        };
    };
    tc->addWidget(new AppTabBarView({tabPage(1), tabPage(2), tabPage(3)},
                                    {}, controller));
    grid->addWidget(labelled("AppTabBar / AppTabBarView", onPage(tabsBox, QMargins(0, 0, 8, 8))), r, 1);

    auto *sectionBody = new QLabel(fr ? "Le contenu de la section." : "The section's content.");
    grid->addWidget(labelled("Section", new Section(fr ? "Paramètres" : "Parameters",
                                                    {new AppIconButton(icons::add, [] {})}, sectionBody)),
                    r, 2);
    ++r;

    auto *md = new AppMarkdown(fr ? QStringLiteral("# Fonctions\n\nAppelle **fade(t)** pour estomper ; `x` reste du code.\n\n"
                                                   "```\nlet a = fade(0.5);\n```\n")
                                  : QStringLiteral("# Functions\n\nCall **fade(t)** to dim; `x` stays code.\n\n"
                                                   "```\nlet a = fade(0.5);\n```\n"));
    md->setFixedSize(420, 200);
    // Spans columns 0 and 1, which is why the next sample goes straight to column 2.
    grid->addWidget(labelled("AppMarkdown", md), r, 0, 1, 2);
    auto *page = new PageContainer(new QLabel(fr ? "  Page" : "  Page"));
    page->setFixedSize(200, 120);
    grid->addWidget(labelled("PageContainer", page), r, 2);
    // The samples end at row 5, so the empty row 6 takes the spare height, and the empty column 3
    // likewise takes the spare width. This keeps the samples together at the top left when the
    // window grows.
    grid->setRowStretch(r + 1, 1);
    grid->setColumnStretch(3, 1);

    // The builder hands out the one content widget made above, not a fresh one for each call.
    return new AppScaffold([content](AppScaffold *) { return content; });
}

} // namespace

// Settles the language and the theme first, then builds the page, shows the window and opens the
// requested dialog, and only then enters the event loop. The window is declared after app, so it
// and its children are destroyed while the application object still exists.
int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption lang("lang", "en or fr (default: the system's choice)", "lang");
    QCommandLineOption dialog("dialog", "open a dialog: alert, text or import", "dialog");
    QCommandLineOption shot("screenshot", "save the window to this PNG file and quit", "file");
    parser.addOptions({lang, dialog, shot});
    // Ends the process here for --help or an unknown option, before a window is made.
    parser.process(app);

    AppLocalizations::chooseFromSystem(&app);
    // Comes after the system's choice so that an explicit --lang overrides it, and before
    // buildPage, which reads its texts only once.
    if (parser.isSet(lang)) AppLocalizations::setCurrent(parser.value(lang));
    AppMaterial::install(app);
    const auto &t = AppLocalizations::current();

    QWidget window;
    window.setWindowTitle(QStringLiteral("GlimmerLoom widget kit"));
    window.resize(1400, 900);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *host = new OverlayHost;
    layout->addWidget(host);
    QWidget *page = buildPage(t);
    // The page joins the host before a dialog is opened, since each dialog call below receives the
    // page as its first argument.
    host->pushPage(page);
    window.show();

    // Empty without --dialog. An empty or unknown name matches no branch, so the page appears
    // without a dialog.
    const QString which = parser.value(dialog);
    if (which == QLatin1String("alert")) {
        // The dialog task starts at once and runs to its first suspension; detach lets main go on
        // to the event loop while it waits, and prints a failure instead of letting it escape.
        detach(showAppAlertDialog(page, t.isFrench() ? "Voulez-vous enregistrer vos modifications ?" : "Do you want to save your changes?",
                                  t.isFrench() ? "Modifications non enregistrées" : "Unsaved Changes", 150,
                                  AppAlertAction{t.saveLabel(), AppButtonStyle::primary, []() -> QCoro::Task<void> { co_return; }},
                                  AppAlertAction{t.isFrench() ? "Ne pas enregistrer" : "Don't Save", AppButtonStyle::secondary,
                                                 []() -> QCoro::Task<void> { co_return; }}));
    } else if (which == QLatin1String("text")) {
        detach(showTextInputDialog(page, t.isFrench() ? "Créer" : "Create",
                                   t.isFrench() ? "Nouvel effet" : "New Effect",
                                   TextInputOptions{t.isFrench() ? "Nom de l'effet" : "Effect name", 1, 300, {}}));
    } else if (which == QLatin1String("import")) {
        detach(showAppImportDialog(
            page,
            [](QString path) -> QCoro::Task<std::optional<QString>> {
                // Stands in for a real import without reading a file: a value is the error text,
                // nullopt means success. Of the two paths supplied below, the rainbow one succeeds
                // and the broken one fails, so both outcomes can be seen.
                if (path.contains("broken")) co_return QStringLiteral("unexpected end of file");
                co_return std::nullopt;
            },
            []() -> QCoro::Task<std::optional<QStringList>> {
                // Answers with fixed paths in place of a file chooser, so the sample needs no
                // files on disk.
                co_return QStringList{"/home/user/effects/rainbow.effect", "/home/user/effects/broken.effect"};
            }));
    }

    if (parser.isSet(shot)) {
        const QString file = parser.value(shot);
        // The timer can fire only once app.exec() runs, and the 700 ms leave time for layout and
        // painting before the grab. The file name is captured by copy because this block has ended
        // by then; with window as context, the call is dropped if the window is gone.
        QTimer::singleShot(700, &window, [&window, file] {
            window.grab().save(file);
            QApplication::quit();
        });
    }
    return app.exec();
}
