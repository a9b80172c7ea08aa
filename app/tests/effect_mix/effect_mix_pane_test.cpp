// The effect-mix pane and the layer editor against the real engine library in a scratch
// data directory: adding, removing, renaming and dragging layers, the tiles' states,
// the blend and the effect of a layer, its parameter values and filters, Load from
// Library and Save to Library As.
#include "effect_mix_test_support.h"
#include "engine/engine_errors.h"
#include "l10n/app_localizations.h"
#include "widgets/app_dropdown.h"
#include "widgets/effect_color_editor.h"
#include "widgets/effect_parameter_editors.h"
#include "widgets/curve_editor.h"
#include "widgets/filter_editor.h"
#include "pages/effect_mix_editor/filter_panel.h"

#include "scripted_engine_api.h"

#include <QSignalSpy>
#include <QTemporaryDir>

using namespace gl;
using namespace gl::test;

namespace {

// Names the layers "A", "B", "C" by position, so that an order can be read off the names; a count
// of 0 gives an empty mix.
std::vector<Layer> namedLayers(int count) {
    std::vector<Layer> layers;
    for (int i = 0; i < count; ++i) layers.push_back(layerOf(QString(QChar(u'A' + i))));
    return layers;
}

// Goes by whether the button exists, not by its visibility. A missing tile gives false too, so a
// test for "not shown" should also check the number of tiles.
bool removeShown(EffectMixPane *pane, int i) { return pane->tile(i) && pane->tile(i)->removeButton(); }

// Needs a layer with an effect whose first parameter is a float; std::get throws for another kind.
// The callers read the value within the same statement and do not keep the reference.
const EffectParameter_Float &levelOf(const Layer &layer) {
    return std::get<EffectParameter_Float>(layer.effect()->parameters()[0]);
}

} // namespace

// Most tests open a pane on a mix built in memory, make an edit and read the outcome from
// `w.reported`. The library behind it is shared by all of them and fills up as they run, so stored
// effects and mixes are looked up by id and not by their place in a list.
class EffectMixPaneTest : public QObject {
    Q_OBJECT
    QTemporaryDir dataDir;

private slots:
    void initTestCase() { startEnglishEngine(dataDir); }

    void addingALayerNamesItAfterTheCountAndCollapsesEveryTile_data() {
        QTest::addColumn<int>("layers");
        QTest::addColumn<QString>("newName");
        QTest::newRow("empty mix") << 0 << "Layer 1";
        QTest::newRow("one layer") << 1 << "Layer 2";
        QTest::newRow("three layers") << 3 << "Layer 4";
    }
    // The new name is the layer count plus one, without a look at the names in use: in the row
    // with three layers one is already called "Layer 4", and the added one gets that name again.
    void addingALayerNamesItAfterTheCountAndCollapsesEveryTile() {
        QFETCH(int, layers);
        QFETCH(QString, newName);
        std::vector<Layer> start = namedLayers(layers);
        // A name that repeats is allowed: after a removal, names can repeat.
        if (layers == 3) start[0] = layerOf(QStringLiteral("Layer 4"));
        PaneWindow w(mixOf(start));
        // Without an open tile the check that all are collapsed would prove nothing. The empty mix
        // has none to open.
        if (layers > 0) QVERIFY(w.expand(0));
        click(w.pane->addButton());
        QTRY_COMPARE(w.reported.size(), size_t(1));
        const EffectMix &mix = w.reported.back();
        QCOMPARE(int(mix.layers().size()), layers + 1);
        QCOMPARE(mix.layers().vector().back().name(), newName);
        QCOMPARE(mix.id(), w.pane->effectMix().id());
        QCOMPARE(w.pane->tileCount(), layers + 1);
        for (int i = 0; i <= layers; ++i) {
            QVERIFY(!w.pane->tile(i)->isExpanded());
            // The name is made of the mix's id, the layer count and the position: when one layer
            // becomes two, the tiles end in "-2-0" and "-2-1". A changed count therefore changes
            // the names of all tiles.
            QCOMPARE(w.pane->tile(i)->objectName(), QStringLiteral("%1-%2-%3").arg(mix.id()).arg(layers + 1).arg(i));
        }
    }

    // Starts the second add without waiting for the first. Each must build on the layers present
    // when it lands; with a list taken at the start, both layers would be called "Layer 2" or one
    // of them would be lost.
    void twoQuickAddsAppendTwoLayersNamedAfterTheGrowingCount() {
        PaneWindow w(mixOf(namedLayers(1)));
        detach(w.pane->addLayer(), QStringLiteral("first add"));
        detach(w.pane->addLayer(), QStringLiteral("second add"));
        QTRY_COMPARE(w.reported.size(), size_t(2));
        QCOMPARE(layerNames(w.reported.back()), (QStringList{"A", "Layer 2", "Layer 3"}));
    }

    void theMinusButtonShowsOnlyWhileTheMixHasMoreThanOneLayer() {
        PaneWindow w(mixOf(namedLayers(2)));
        QVERIFY(removeShown(w.pane, 0));
        QVERIFY(removeShown(w.pane, 1));
        click(w.pane->tile(0)->removeButton());
        QTRY_COMPARE(w.reported.size(), size_t(1));
        QCOMPARE(layerNames(w.reported.back()), QStringList{"B"});
        // Comes before the check on the minus button, which would also pass if the tile were
        // missing altogether.
        QCOMPARE(w.pane->tileCount(), 1);
        QVERIFY(!removeShown(w.pane, 0));
        QVERIFY(w.pane->tile(0)->renameButton());
    }

    void draggingATileByItsNameMovesItsLayer_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QStringList>("order");
        // Drop positions are counted before the layer is taken out.
        QTest::newRow("first behind the last") << 0 << 3 << QStringList{"B", "C", "A"};
        // Position 2 is counted with A still in the list. Taking A out moves the later places down
        // by one, so A goes in at index 1 of B, C and the order is B, A, C. A move to the front,
        // as in the next rows, needs no such correction.
        QTest::newRow("first behind the second") << 0 << 2 << QStringList{"B", "A", "C"};
        QTest::newRow("last to the front") << 2 << 0 << QStringList{"C", "A", "B"};
        QTest::newRow("middle to the front") << 1 << 0 << QStringList{"B", "A", "C"};
    }
    void draggingATileByItsNameMovesItsLayer() {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QStringList, order);
        PaneWindow w(mixOf(namedLayers(3)));
        const QString id = w.pane->effectMix().id();
        // Opened before the drag, so that the test can tell whether the open state belongs to the
        // position or to the layer.
        QVERIFY(w.expand(0));
        w.dragTile(from, to);
        QTRY_COMPARE(w.reported.size(), size_t(1));
        QCOMPARE(layerNames(w.reported.back()), order);
        QCOMPARE(w.reported.back().id(), id);
        // The tiles stay, by position: the first is still expanded, now on another layer.
        QCOMPARE(w.pane->tileCount(), 3);
        QVERIFY(w.pane->tile(0)->isExpanded());
        QCOMPARE(w.pane->tile(0)->editor()->layer().name(), order[0]);
        for (int i = 0; i < 3; ++i) QCOMPARE(w.pane->tile(i)->nameLabel()->text(), order[i]);
    }

    // The first tile's editor shows layer A when the filter is asked for and layer B by the time
    // it arrives. Landing it then would give B a filter meant for A, so the result is thrown away.
    void aFilterStillOnItsWayWhenTheTilesAreReorderedIsDropped() {
        PaneWindow w(mixOf(namedLayers(3)));
        LayerEditor *editor = w.expand(0);
        QVERIFY(editor);
        Settling adding(editor->addFilter());
        // Makes sure that the move really happens in between; had the filter already arrived, the
        // test would pass without trying the case.
        QVERIFY(!adding.done()); // the engine still creates the filter
        w.pane->moveLayer(0, 3);
        QTRY_VERIFY(adding.done());
        // The one report is the move itself: a dropped filter is not reported.
        QCOMPARE(w.reported.size(), size_t(1));
        QCOMPARE(layerNames(w.reported.back()), (QStringList{"B", "C", "A"}));
        for (const Layer &layer : w.pane->effectMix().layers()) QVERIFY(layer.transforms().empty());
        // The editor works on for the layer it shows now.
        click(editor->addFilterButton());
        // Dropping the late result must not block the editor. The next filter goes to B, the layer
        // now in first place.
        QTRY_COMPARE(w.reported.size(), size_t(2));
        QCOMPARE(w.reported.back().layers()[0].name(), QStringLiteral("B"));
        QCOMPARE(w.reported.back().layers()[0].transforms().size(), size_t(1));
    }

    // The tiles stay by position: a parameter colour still held back when the layers are
    // reordered is handed on first, to its own layer, not to the one its tile shows next.
    void aHeldBackColourLandsOnItsOwnLayerWhenTheTilesAreReordered() {
        const EffectColor primary = EffectColor_ColorReference{ColorReference(ColorRole::primary)};
        const Effect library = Effect::create().copyWith(
            std::nullopt, std::nullopt, QStringLiteral("Tinted"), EffectRuntime::javascript, solidSource(1, 1, 1),
            ReadOnlyList<EffectParameter>({EffectParameter(EffectParameter_Color{QStringLiteral("tint"), primary})}));
        blockOn(library.write());
        // Both layers carry a copy of the same effect, so either could take the colour. If it went
        // to the wrong layer, that would show as a changed tint on B.
        PaneWindow w(mixOf({layerOf(QStringLiteral("A"), embedded(library)), layerOf(QStringLiteral("B"), embedded(library))}));
        LayerEditor *editor = w.expand(0);
        QVERIFY(editor);
        auto *tint = editor->findChild<EffectColorEditor *>();
        QVERIFY(tint);
        choose(tint->roleDropDown(), int(ColorRole::spot));
        // The choice is held back at this point and has not been reported. If it had gone out at
        // once, the move below would have nothing to hand on.
        QVERIFY(tint->isReportPending());
        w.pane->moveLayer(0, 2);
        QTRY_VERIFY(!w.reported.empty());
        // Handed on, not left behind: no colour editor still waits to report.
        for (const auto *held : w.pane->findChildren<EffectColorEditor *>()) QVERIFY(!held->isReportPending());
        const EffectMix &mix = w.pane->effectMix();
        QCOMPARE(layerNames(mix), (QStringList{"B", "A"}));
        auto tintOf = [](const Layer &layer) {
            return std::get<EffectParameter_Color>(layer.effect()->parameters()[0]).value;
        };
        // A is now the second layer and has the chosen colour; B, now first, still has the one it
        // started with.
        QVERIFY(tintOf(mix.layers()[1]) == EffectColor(EffectColor_ColorReference{ColorReference(ColorRole::spot)}));
        QVERIFY(tintOf(mix.layers()[0]) == primary);
    }

    void droppingATileOnItsOwnPlaceChangesNothing() {
        PaneWindow w(mixOf(namedLayers(3)));
        // Both drops leave the middle layer where it is. Position 1 is its own place, and position
        // 2 is counted before the layer is taken out, so it becomes index 1 again.
        w.dragTile(1, 1);
        w.dragTile(1, 2);
        QCoreApplication::processEvents(); // a drop reports at once, if at all
        QVERIFY(w.reported.empty());
        // A tap on the name (no drag) expands the tile.
        click(w.pane->tile(1)->nameLabel());
        QTRY_VERIFY(w.pane->tile(1)->isExpanded());
        QCOMPARE(w.pane->tile(1)->editor()->objectName(),
                 QStringLiteral("LayerEditor-%1-1").arg(w.pane->effectMix().id()));
    }

    void renameTakesTheNameExactlyAsEntered_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("a word") << "Sparkles";
        QTest::newRow("a single blank") << " ";
        QTest::newRow("blanks around") << "  Wash  ";
    }
    void renameTakesTheNameExactlyAsEntered() {
        QFETCH(QString, name);
        const Effect library = storedEffect(QStringLiteral("Rename effect"));
        // The effect and the blend differ from those of a plain layer, so a rename that rebuilt
        // the layer from its name alone would be noticed.
        const Layer second = layerOf(QStringLiteral("B"), embedded(library), {}, Blend::screen);
        PaneWindow w(mixOf({layerOf(QStringLiteral("A")), second}));
        click(w.pane->tile(1)->renameButton());
        QTRY_VERIFY(w.dialog());
        QVERIFY(w.dialogText().split(u'\n').contains(QStringLiteral("Rename Layer")));
        auto *input = w.dialog()->findChild<TextInputDialog *>();
        // Nothing has been entered yet. A single blank does count as a name, as one of the rows
        // shows, so the entered text must not be trimmed before this decision.
        QVERIFY(!input->submitButton()->isEnabled());
        QVERIFY(submitText(w, name));
        QTRY_COMPARE(w.reported.size(), size_t(1));
        const Layer renamed = w.reported.back().layers()[1];
        QCOMPARE(renamed.name(), name);
        QCOMPARE(renamed.effect(), second.effect());
        QVERIFY(renamed.blend() == Blend::screen);
        QCOMPARE(w.pane->tile(1)->nameLabel()->text(), name);
    }

    // Two layer editors are open at once. The second report has to contain the first choice as
    // well, so an editor must not write back a mix that it took before the other one's edit.
    void eachLayerKeepsItsOwnBlend() {
        PaneWindow w(mixOf(namedLayers(3)));
        LayerEditor *first = w.expand(0);
        LayerEditor *third = w.expand(2);
        QVERIFY(first && third);
        // The enum's value serves as the entry's index, so the list must offer the blends in the
        // order of the enum; the labels compared at the end would show a shift.
        choose(first->blendChooser()->dropDown(), int(Blend::screen));
        choose(third->blendChooser()->dropDown(), int(Blend::darken));
        QTRY_COMPARE(w.reported.size(), size_t(2));
        const EffectMix &mix = w.reported.back();
        QVERIFY(mix.layers()[0].blend() == Blend::screen);
        QVERIFY(mix.layers()[1].blend() == Blend::normal);
        QVERIFY(mix.layers()[2].blend() == Blend::darken);
        QCOMPARE(first->blendChooser()->dropDown()->shownLabel(), QStringLiteral("Screen"));
        QCOMPARE(third->blendChooser()->dropDown()->shownLabel(), QStringLiteral("Darken"));
    }

    void aBlendChoiceReachesTheWorkingCopyBeforeTheHolderAnswers() {
        // The layer editor alone under a holder that hands nothing back (yet): the next
        // edit must still carry the blend.
        const Effect library = storedEffect(QStringLiteral("Blend effect"));
        HostWindow w;
        std::vector<Layer> reported;
        auto *editor = new LayerEditor(LayerEditorConfig{EffectColorScheme::create(),
                                                         layerOf(QStringLiteral("A"), embedded(library)), nullptr,
                                                         w.host, [&](const Layer &l) { reported.push_back(l); }});
        w.host->pushPage(editor);
        showActive(w);
        choose(editor->blendChooser()->dropDown(), int(Blend::add));
        QVERIFY(editor->layer().blend() == Blend::add);
        QCOMPARE(editor->blendChooser()->dropDown()->shownLabel(), QStringLiteral("Add"));
        auto *numeric = qobject_cast<EffectParameterNumeric *>(editor->parameterEditor(0)->valueEditor());
        QVERIFY(numeric);
        numeric->slide(0.25);
        // One report for the blend and one for the slider. Nothing was handed back between them,
        // so the second has the new blend only because the editor changed its own copy first.
        QCOMPARE(reported.size(), size_t(2));
        QVERIFY(reported.back().blend() == Blend::add);
        QCOMPARE(levelOf(reported.back()).value, 0.25);
    }

    void aParameterValueChangesOnlyThatValue() {
        const Effect library = storedEffect(QStringLiteral("Value effect"), Qt::red, 0.5);
        const Effect copy = embedded(library);
        PaneWindow w(mixOf({layerOf(QStringLiteral("A"), copy)}));
        LayerEditor *editor = w.expand(0);
        QVERIFY(editor);
        // In the layer editor the name is a label: no bounds, no remove button.
        ParameterValueEditor *value = editor->parameterEditor(0)->valueEditor();
        QVERIFY(value->nameLabel());
        QVERIFY(!value->nameBox());
        QVERIFY(!value->removeButton());
        QVERIFY(!qobject_cast<EffectParameterNumeric *>(value)->minBox());
        qobject_cast<EffectParameterNumeric *>(value)->slide(0.75);
        // Checked without waiting: a changed value does not go through the engine, so it is
        // reported during the call.
        QCOMPARE(w.reported.size(), size_t(1));
        const Effect &changed = *w.reported.back().layers()[0].effect();
        QCOMPARE(levelOf(w.reported.back().layers()[0]).value, 0.75);
        // The layer's effect stays the same embedded copy, with its own id and its link to the
        // library effect. A new id here would mean that a slider movement embeds the effect
        // afresh.
        QCOMPARE(changed.id(), copy.id());
        QCOMPARE(changed.embeddedFrom(), copy.embeddedFrom());
        QCOMPARE(changed.name(), copy.name());
        QCOMPARE(changed.source(), copy.source());
        QVERIFY(changed.runtime() == copy.runtime());
    }

    // Choosing an entry embeds the library's current version afresh, also the entry shown:
    // that is how one layer takes a changed library effect. Only the latest choice lands.
    void choosingAnEffectEmbedsTheLibrarysCurrentVersion() {
        const Effect library = storedEffect(QStringLiteral("Kept effect"), Qt::green, 0.5);
        const Effect other = storedEffect(QStringLiteral("Other effect"), Qt::blue, 0.875);
        Effect copy = embedded(library);
        copy = copy.copyWith(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                             ReadOnlyList<EffectParameter>(
                                 {EffectParameter(EffectParameter_Float{QStringLiteral("level"), 0.2, 0, 1})}));
        // The library effect moves on after the layer took its copy.
        blockOn(library
                    .copyWith(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                              ReadOnlyList<EffectParameter>(
                                  {EffectParameter(EffectParameter_Float{QStringLiteral("level"), 0.625, 0, 1})}))
                    .write());
        // Three levels are in play: the library effect began at 0.5, the layer's copy has 0.2 and
        // the library now has 0.625. After the choice, 0.2 would mean that nothing was embedded
        // and 0.5 that an outdated version was.
        PaneWindow w(mixOf({layerOf(QStringLiteral("A"), copy)}));
        LayerEditor *editor = w.expand(0);
        QVERIFY(editor && editor->effectChooser());
        AppDropDown *chooser = editor->effectChooser()->dropDown();
        QCOMPARE(chooser->shownLabel(), library.name());
        // Looks the entry up by id, because the list also holds the effects of the other tests. An
        // effect that is not listed gives the number of items, which is no valid index.
        auto indexOf = [&](const Effect &e) {
            const auto &items = editor->libraryEffects();
            return int(std::find_if(items.begin(), items.end(), [&](const EffectItem &i) { return i.id == e.id(); }) -
                       items.begin());
        };
        choose(chooser, indexOf(library));
        QTRY_COMPARE(w.reported.size(), size_t(1));
        // Refers into the last report, so it is read before the next choice adds another one.
        const Layer &refreshed = w.reported.back().layers()[0];
        QCOMPARE(refreshed.effect()->embeddedFrom(), std::optional<QString>(library.id()));
        QCOMPARE(levelOf(refreshed).value, 0.625);
        QCOMPARE(levelOf(editor->layer()).value, 0.625);
        QCOMPARE(refreshed.name(), QStringLiteral("A"));

        // Another effect chosen and, before it arrives, the one shown again: the later wins.
        Settling toOther(editor->changeEffect(other.id()));
        // The first choice must still be under way, or the two would simply follow one another and
        // there would be no race to decide.
        QVERIFY(!toOther.done());
        choose(chooser, indexOf(library));
        QTRY_VERIFY(toOther.done());
        // Two reports in all, counting the refresh above: the overtaken choice ends without one,
        // so the holder does not see the other effect in between.
        QTRY_COMPARE(w.reported.size(), size_t(2));
        QCOMPARE(w.reported.back().layers()[0].effect()->embeddedFrom(), std::optional<QString>(library.id()));
        QCOMPARE(chooser->shownLabel(), library.name());

        // Another effect is embedded afresh with the library's values.
        choose(chooser, indexOf(other));
        QTRY_COMPARE(w.reported.size(), size_t(3));
        const Layer &changed = w.reported.back().layers()[0];
        QCOMPARE(changed.effect()->embeddedFrom(), std::optional<QString>(other.id()));
        // The copy in the layer gets an id of its own; the way back to the library entry is
        // embeddedFrom.
        QVERIFY(changed.effect()->id() != other.id());
        QCOMPARE(levelOf(changed).value, 0.875);
        QCOMPARE(changed.name(), QStringLiteral("A"));
        QCOMPARE(chooser->shownLabel(), other.name());
    }

    void aLayerWithoutAnEffectOrWithAnUnknownOneShowsAnEmptyChooser_data() {
        QTest::addColumn<bool>("hasEffect");
        QTest::newRow("no effect") << false;
        QTest::newRow("embedded from a deleted effect") << true;
    }
    void aLayerWithoutAnEffectOrWithAnUnknownOneShowsAnEmptyChooser() {
        QFETCH(bool, hasEffect);
        // Gives the chooser an entry that it could wrongly show; with an empty library the label
        // would be empty in any case.
        storedEffect(QStringLiteral("Listed effect"));
        std::optional<Effect> effect;
        if (hasEffect) {
            const Effect gone = storedEffect(QStringLiteral("Gone effect"));
            effect = embedded(gone);
            blockOn(Effect::deleteById(gone.id()));
        }
        PaneWindow w(mixOf({layerOf(QStringLiteral("A"), effect)}));
        LayerEditor *editor = w.expand(0);
        QVERIFY(editor && editor->effectChooser());
        QCOMPARE(editor->effectChooser()->dropDown()->shownLabel(), QString());
        // The parameters come from the copy inside the layer, so they can still be edited after
        // the library effect has been deleted, although the chooser finds no entry for it.
        QCOMPARE(editor->parameterEditorCount(), hasEffect ? 1 : 0);
        QVERIFY(editor->blendChooser()->isVisible());
        QVERIFY(editor->addFilterButton()->isVisible());
    }

    void filtersAreAddedLastAndRemovedByPosition() {
        const LayerTransform beat = filterOf(Binding_Beat{}, Target::saturation);
        PaneWindow w(mixOf({layerOf(QStringLiteral("A"), std::nullopt, {beat})}));
        LayerEditor *editor = w.expand(0);
        QVERIFY(editor);
        QCOMPARE(editor->filterCount(), 1);
        QCOMPARE(editor->filterPanel(0)->targetIcon()->glyph(), FilterPanel::iconFor(Target::saturation));
        click(editor->addFilterButton());
        QTRY_COMPARE(w.reported.size(), size_t(1));
        QCOMPARE(w.reported.back().layers()[0].transforms().size(), size_t(2));
        // The filter that was there keeps its place, so the new one is at the end.
        QCOMPARE(w.reported.back().layers()[0].transforms()[0], beat);
        QCOMPARE(editor->filterCount(), 2);
        // The index counts from 0 and the title from 1.
        QCOMPARE(FilterPanel::titleFor(editor->filterPanel(1)->index()), QStringLiteral("Filter 2"));
        // The first goes; the one added stays; then the last leaves the section empty.
        click(editor->removeFilterButton(0));
        QTRY_COMPARE(w.reported.size(), size_t(2));
        QCOMPARE(w.reported.back().layers()[0].transforms().size(), size_t(1));
        // Just one filter is left, and it differs from the beat filter, so it was the first that
        // went and not the last.
        QVERIFY(!(w.reported.back().layers()[0].transforms()[0] == beat));
        click(editor->removeFilterButton(0));
        QTRY_COMPARE(w.reported.size(), size_t(3));
        QVERIFY(w.reported.back().layers()[0].transforms().empty());
        QCOMPARE(editor->filterCount(), 0);
        QVERIFY(editor->addFilterButton()->isVisible());
    }

    // A loaded mix brings its name and layers, while the id, the scene and the fixture remain
    // those of the place being edited. The two mixes differ in all of these (scene 99 against 7,
    // "other-fixture" against "fixture-1"), so an id taken from the wrong side is noticed.
    void loadingKeepsTheIdsOfThePlaceItIsLoadedInto() {
        const Effect library = storedEffect(QStringLiteral("Loaded effect"));
        const EffectMix stored = mixOf({layerOf(QStringLiteral("X"), embedded(library), {}, Blend::lighten),
                                        layerOf(QStringLiteral("Y"))},
                                       QStringLiteral("Stored mix"), 99, QStringLiteral("other-fixture"));
        blockOn(stored.write());
        // The pane edits the mix of a fixture in a scene.
        const EffectMix place = mixOf(namedLayers(1), QStringLiteral("Fixture mix"), 7, QStringLiteral("fixture-1"));
        PaneWindow w(place);
        QVERIFY(w.expand(0));
        w.pane->openLoadDialog();
        QTRY_VERIFY(w.dialog());
        auto *dialog = w.dialog()->findChild<LoadEffectMixDialog *>();
        QVERIFY(dialog);
        // The dialog opens before its list has arrived, so the rows have to be waited for.
        QTRY_VERIFY(dialog->rowCount() > 0);
        QVERIFY(!dialog->loadButton()->isEnabled());
        const auto at = std::find_if(dialog->items().begin(), dialog->items().end(),
                                     [&](const EffectMixItem &item) { return item.id == stored.id(); });
        QVERIFY(at != dialog->items().end());
        click(dialog->row(int(at - dialog->items().begin())));
        QVERIFY(dialog->loadButton()->isEnabled());
        // Set up before the click, because a spy does not see signals sent before it existed.
        QSignalSpy loaded(w.pane, &EffectMixPane::loadFinished);
        click(dialog->loadButton());
        QTRY_COMPARE(loaded.count(), 1);
        QCOMPARE(w.reported.size(), size_t(1));
        const EffectMix &mix = w.reported.back();
        QCOMPARE(mix.id(), place.id());
        QCOMPARE(mix.sceneId(), place.sceneId());
        QCOMPARE(mix.fixtureId(), place.fixtureId());
        QCOMPARE(mix.name(), stored.name());
        QCOMPARE(layerNames(mix), (QStringList{"X", "Y"}));
        QVERIFY(mix.layers()[0].blend() == Blend::lighten);
        QCOMPARE(mix.layers()[0].effect()->embeddedFrom(), std::optional<QString>(library.id()));
        // Every tile is new and collapsed.
        QCOMPARE(w.pane->tileCount(), 2);
        QVERIFY(!w.pane->tile(0)->isExpanded());
        QTRY_COMPARE(w.openDialogs(), 0);
    }

    // Uses one pane for both cases, so the check at the end that nothing was reported covers the
    // cancelled dialog as well as the failed load.
    void loadCancelledOrFailingChangesNothing() {
        const EffectMix doomed = mixOf(namedLayers(2), QStringLiteral("Doomed"));
        blockOn(doomed.write());
        PaneWindow w(mixOf(namedLayers(1)));
        w.pane->openLoadDialog();
        QTRY_VERIFY(w.dialog());
        auto *dialog = w.dialog()->findChild<LoadEffectMixDialog *>();
        QTRY_VERIFY(dialog->rowCount() > 0);
        QVERIFY(clickDialogButton(w, AppLocalizations::current().cancelLabel()));
        QTRY_COMPARE(w.openDialogs(), 0);
        // The mix deleted between the list and the load: the read fails.
        w.pane->openLoadDialog();
        QTRY_VERIFY(w.dialog());
        dialog = w.dialog()->findChild<LoadEffectMixDialog *>();
        QTRY_VERIFY(dialog->rowCount() > 0);
        const auto at = std::find_if(dialog->items().begin(), dialog->items().end(),
                                     [&](const EffectMixItem &item) { return item.id == doomed.id(); });
        dialog->select(int(at - dialog->items().begin()));
        // Deleted after the dialog has listed and selected it, so the dialog still offers a mix
        // that can no longer be read.
        blockOn(EffectMix::deleteById(doomed.id()));
        QSignalSpy loaded(w.pane, &EffectMixPane::loadFinished);
        click(dialog->loadButton());
        // The signal also comes after a failure, which gives the test a definite moment from which
        // to check that nothing has changed.
        QTRY_COMPARE(loaded.count(), 1);
        QVERIFY(w.reported.empty());
        QCOMPARE(layerNames(w.pane->effectMix()), QStringList{"A"});
    }

    void anEmptyLibraryLeavesLoadDisabled() {
        for (const EffectMixItem &item : blockOn(EffectMix::list())) blockOn(EffectMix::deleteById(item.id));
        PaneWindow w(mixOf(namedLayers(1)));
        w.pane->openLoadDialog();
        QTRY_VERIFY(w.dialog());
        auto *dialog = w.dialog()->findChild<LoadEffectMixDialog *>();
        QSignalSpy loaded(dialog, &LoadEffectMixDialog::itemsLoaded);
        // A row count of 0 is also what the dialog has before its list arrives, so waiting for the
        // count would prove nothing. The signal tells an empty library from one still being read.
        QVERIFY(loaded.wait(test::kHangGuardMs));
        QCOMPARE(dialog->rowCount(), 0);
        QVERIFY(!dialog->loadButton()->isEnabled());
        QCOMPARE(w.dialogText().split(u'\n').mid(0, 2),
                 (QStringList{"Select Effect Mix to Load", "Loading will replace the current effect mix."}));
    }

    // Saving makes an independent library mix with a new id and the same layers. Scene 3 and
    // "fixture-9" are not copied, since they belong to the place where the mix is used, and the
    // pane goes on editing its own mix.
    void saveToLibraryAsStoresANewMixAndLeavesThePaneAlone() {
        const EffectMix place = mixOf({layerOf(QStringLiteral("Kick"), std::nullopt, {}, Blend::add)},
                                      QStringLiteral("Fixture mix"), 3, QStringLiteral("fixture-9"));
        PaneWindow w(place);
        w.pane->openSaveAsDialog();
        QTRY_VERIFY(w.dialog());
        auto *input = w.dialog()->findChild<TextInputDialog *>();
        QCOMPARE(input->textBox()->lineEdit()->placeholderText(), QStringLiteral("Enter a new effect mix name"));
        QCOMPARE(input->submitButton()->text(), QStringLiteral("Save"));
        QSignalSpy saved(w.pane, &EffectMixPane::savedToLibrary);
        QVERIFY(submitText(w, QStringLiteral("Kick Only")));
        QTRY_COMPARE(saved.count(), 1);
        // The signal carries an optional: the stored mix after a success, nothing after a failure.
        // The next test relies on the empty case.
        const auto mix = saved.at(0).at(0).value<std::optional<EffectMix>>();
        QVERIFY(mix);
        const EffectMix stored = blockOn(EffectMix::read(mix->id()));
        QVERIFY(stored.id() != place.id());
        QCOMPARE(stored.name(), QStringLiteral("Kick Only"));
        QVERIFY(sameList(stored.layers(), place.layers()));
        QVERIFY(!stored.sceneId());
        QVERIFY(!stored.fixtureId());
        QVERIFY(w.reported.empty());
        QCOMPARE(w.pane->effectMix(), place);
        QTRY_COMPARE(w.openDialogs(), 0);
    }

    void aFailedSaveToLibraryAsIsShown() {
        PaneWindow w(mixOf(namedLayers(1)));
        test::ScriptedEngineApi engine;
        engine.fails(&EngineApi::apiEffectMixEffectMixWrite, EngineCallError(QStringLiteral("the library is read-only")));
        // The number before the attempt is kept for comparison, because the library may hold mixes
        // from earlier tests.
        const size_t before = blockOn(EffectMix::list()).size();
        QSignalSpy saved(w.pane, &EffectMixPane::savedToLibrary);
        w.pane->openSaveAsDialog();
        QTRY_VERIFY(w.dialog());
        QVERIFY(submitText(w, QStringLiteral("Nope")));
        QTRY_COMPARE(saved.count(), 1);
        QVERIFY(!saved.at(0).at(0).value<std::optional<EffectMix>>());
        // Waited for separately: the signal that the save has ended does not mean that the message
        // is already on the screen.
        QTRY_VERIFY(w.dialogText().contains(QStringLiteral("the library is read-only")));
        QVERIFY(w.dialogText().contains(QStringLiteral("Not Saved to Library")));
        QCOMPARE(blockOn(EffectMix::list()).size(), before);
        QVERIFY(w.reported.empty());
    }

    void aMixHandedInKeepsOrRenewsTheTiles_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("tilesKept");
        QTest::newRow("the same mix") << "same" << true;
        QTest::newRow("the holder's undo (same id and count)") << "edited" << true;
        QTest::newRow("another fixture's mix") << "other" << false;
        QTest::newRow("another layer count") << "count" << false;
    }
    // Tiles are kept as long as the mix id and the layer count stay the same, and then they take
    // on the new content. The mix with another id has the same names and the same count, so there
    // the id alone decides.
    void aMixHandedInKeepsOrRenewsTheTiles() {
        QFETCH(QString, change);
        QFETCH(bool, tilesKept);
        const EffectMix start = mixOf(namedLayers(2));
        PaneWindow w(start);
        LayerEditor *editor = w.expand(0);
        QVERIFY(editor);
        std::vector<Layer> layers = start.layers().toVector();
        EffectMix next = start;
        if (change == "edited") {
            layers[0] = layers[0].copyWith(QStringLiteral("A2"), std::nullopt, std::nullopt, Blend::burn);
            next = start.copyWith(std::nullopt, std::nullopt, ReadOnlyList<Layer>(layers));
        } else if (change == "other") {
            next = mixOf(namedLayers(2));
        } else if (change == "count") {
            layers.push_back(layerOf(QStringLiteral("C")));
            next = start.copyWith(std::nullopt, std::nullopt, ReadOnlyList<Layer>(layers));
        }
        w.handBackMix(next);
        QCOMPARE(w.pane->effectMix(), next);
        // A mix handed in from outside must not be reported again, or the pane and its holder
        // would keep passing it to each other.
        QVERIFY(w.reported.empty());
        QCOMPARE(w.pane->tile(0)->isExpanded(), tilesKept);
        if (tilesKept) {
            // The open editor is the same object and is brought up to date in place. The blend
            // label shows that its controls follow the new layer, not just its data.
            QCOMPARE(w.pane->tile(0)->editor(), editor);
            QCOMPARE(editor->layer(), next.layers()[0]);
            QCOMPARE(editor->blendChooser()->dropDown()->shownLabel(),
                     change == "edited" ? QStringLiteral("Burn") : QStringLiteral("Normal"));
        }
        QCOMPARE(w.pane->tile(0)->nameLabel()->text(), next.layers()[0].name());
    }

    void withoutTheHeaderThereIsNoLibraryMenuButLayersCanBeAdded() {
        // The second argument leaves the header out, and the library menu with it. The mix starts
        // empty, so the button for adding has to be there without any tile.
        PaneWindow w(mixOf({}), false);
        QVERIFY(!w.pane->libraryMenu());
        QVERIFY(w.pane->addButton()->isVisible());
        click(w.pane->addButton());
        QTRY_COMPARE(w.reported.size(), size_t(1));
        QCOMPARE(layerNames(w.reported.back()), QStringList{"Layer 1"});
    }

    void theHeaderMenuOffersLoadThenSaveAs() {
        PaneWindow w(mixOf(namedLayers(1)));
        QVERIFY(w.pane->libraryMenu());
        QStringList labels;
        for (QAction *action : w.pane->libraryMenu()->menu()->actions()) labels << action->text();
        // Compares the whole list, so an extra entry or another order fails as well.
        QCOMPARE(labels, (QStringList{"Load from Library", "Save to Library As"}));
    }
};

QTEST_MAIN(EffectMixPaneTest)
#include "effect_mix_pane_test.moc"
