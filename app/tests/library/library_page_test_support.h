// The Library page in a window under the frame's guard service, with the file dialogs
// replaced by given paths, over the real engine library.
#pragma once

#include "core/async.h"
#include "engine/api/effect.h"
#include "engine/api/effect_color.h"
#include "engine/api/effect_mix.h"
#include "library_test_support.h"
#include "pages/library/color_scheme_editor.h"
#include "pages/library/color_schemes.h"
#include "pages/library/effects.h"
#include "pages/library/library.h"
#include "pages/library/library_files.h"
#include "widgets/app_kit.h"
#include "widgets/app_tabs.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>

#include <deque>

namespace gl::test {

// Reads each list in full before its first deletion, so deleting does not disturb the loop. Every
// call blocks, so the deletions are done when this returns.
inline void clearLibrary() {
    for (const EffectItem &item : blockOn(Effect::list())) blockOn(Effect::deleteById(item.id));
    for (const EffectMixItem &item : blockOn(EffectMix::list())) blockOn(EffectMix::deleteById(item.id));
    for (const EffectColorScheme &scheme : blockOn(EffectColorScheme::readAll())) blockOn(scheme.remove());
}

// The dialog handlers capture this object and look at the queues only when a dialog is asked for,
// so a test fills them before the click that opens one.
struct LibraryWindow : HostWindow {
    Library *page = nullptr;
    // What the file dialogs answer next; an empty queue answers "cancelled".
    std::deque<std::optional<QString>> savePaths;
    // A queued nullopt cancels too, which lets a test place a cancel between answers: nullopt,
    // then {"a"}, cancels the first dialog and opens "a" in the second.
    std::deque<std::optional<QStringList>> openPaths;
    // Save and open dialogs both add a title, but only save dialogs add a suggested name, so the
    // indexes of the two lists can differ: an open followed by a save leaves two titles and one
    // name.
    QStringList askedTitles;
    QStringList suggestedNames;

    // With systemFileDialogs the system's own file dialogs open instead of the given paths.
    explicit LibraryWindow(int tab = 0, bool systemFileDialogs = false) {
        if (!systemFileDialogs)
            new LibraryFileDialogs(
            [this](QString title, QString suggested, QString) -> QCoro::Task<std::optional<QString>> {
                askedTitles << title;
                suggestedNames << suggested;
                std::optional<QString> answer;
                if (!savePaths.empty()) {
                    answer = savePaths.front();
                    savePaths.pop_front();
                }
                co_return answer;
            },
            [this](QString title, QString) -> QCoro::Task<std::optional<QStringList>> {
                askedTitles << title;
                std::optional<QStringList> answer;
                if (!openPaths.empty()) {
                    answer = openPaths.front();
                    openPaths.pop_front();
                }
                co_return answer;
            },
            &window);
        page = new Library(host);
        host->pushPage(page);
        show();
        // A real click needs a shown window, so this comes after show(). Tab 0 is taken as the one
        // already open.
        if (tab != 0) clickTab(tab);
    }

    void clickTab(int index) { click(page->tabBar()->tabWidget(index)); }
    LibraryTab *tab() const { return qobject_cast<LibraryTab *>(page->currentTab()); }
    template <typename T>
    T *tabAs() const {
        // Unlike qobject_cast, this also works for a T without Q_OBJECT.
        return dynamic_cast<T *>(page->currentTab());
    }
    LibraryListPanel *list() const { return tab() ? tab()->listPanel() : nullptr; }
    QStringList listedNames() const {
        QStringList names;
        if (LibraryListPanel *panel = list())
            for (const LibraryRow &row : panel->rows()) names << row.name;
        return names;
    }
    // Gives -1 for a name that is not listed, and the first row when several share the name.
    int rowOf(const QString &name) const { return int(listedNames().indexOf(name)); }
    void clickRow(const QString &name) {
        AppListTile *tile = list()->rowTile(rowOf(name));
        QVERIFY(tile);
        click(tile);
    }
    // Runs the row's menu entry labelled `entry`.
    bool runMenu(const QString &name, const QString &entry) {
        AppPulldownButton *menu = list()->rowMenu(rowOf(name));
        if (!menu) return false;
        // Entries are matched by their shown text, so `entry` has to be in the current language.
        // The action is triggered without opening the menu; true means that the entry was found.
        for (QAction *action : menu->menu()->actions())
            if (action->text() == entry) {
                action->trigger();
                return true;
            }
        return false;
    }
    // Types into the open name dialog and submits it.
    bool submitName(const QString &name) {
        AppDialogFrame *frame = dialog();
        auto *input = frame ? frame->findChild<TextInputDialog *>() : nullptr;
        if (!input) return false;
        // Keys go in at the cursor and replace only selected text, so a prefilled name stays
        // unless it is selected.
        QTest::keyClicks(input->textBox()->lineEdit(), name);
        click(input->submitButton());
        return true;
    }
    bool isSelected(const QString &name) const {
        const int index = rowOf(name);
        // The index is tested first, so -1 is never turned into a huge size_t.
        return index >= 0 && list()->selectedId() == list()->rows()[size_t(index)].id;
    }
};

} // namespace gl::test
