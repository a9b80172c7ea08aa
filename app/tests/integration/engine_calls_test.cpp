// Every engine call of the data model against the real engine library, through the
// application's call functions. Records the engine stores come back equal to what was
// sent (floats apart, which travel as 32 bits); every other call decodes a real result
// or answers with an honest error. The table must name every call entry point the
// engine header declares, so a call without a row fails the test.
#include "real_engine.h"

#include "core/async.h"
#include "engine/api/app_events.h"
#include "engine/api/app_releases.h"
#include "engine/api/audio.h"
#include "engine/api/audio_levels.h"
#include "engine/api/effect.h"
#include "engine/api/effect_color.h"
#include "engine/api/effect_mix.h"
#include "engine/api/effect_parameter.h"
#include "engine/api/engine_status.h"
#include "engine/api/fixture.h"
#include "engine/api/fixture_device.h"
#include "engine/api/fixture_discovery.h"
#include "engine/api/fixture_preview.h"
#include "engine/api/initialize.h"
#include "engine/api/midi.h"
#include "engine/api/scene.h"
#include "engine/api/signal_data.h"
#include "engine/api/transform.h"
#include "engine/api/ui.h"
#include "engine/engine_lib.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include "../waits.h"

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

using namespace gl;
using gl::test::describe;
using gl::test::Failure;
using gl::test::failureOf;

namespace {

// A row's complaint: the row stops and the test lists it.
struct Wrong : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reports through an exception, so the first failed check ends its row. The text is an ordinary
// argument, built by the caller even when the condition holds, so it must not depend on something
// that exists only on failure.
void expect(bool condition, const QString &what) {
    if (!condition) throw Wrong(what.toStdString());
}

// Picks the text at compile time: a type with a toString() member uses it, and for the rest an
// overload of the free toString must exist, otherwise the call does not compile.
template <typename T>
QString textOf(const T &value) {
    if constexpr (requires { value.toString(); }) return value.toString();
    else return toString(value);
}

// Needs operator== on T and a text for it. Both texts are made before the comparison is judged, so
// textOf also runs on values that match.
template <typename T>
void expectEqual(const T &got, const T &sent, const char *what) {
    expect(got == sent, QStringLiteral("%1 came back as %2, sent %3").arg(QLatin1String(what), textOf(got), textOf(sent)));
}

// Checks the error's type name and a part of its message. An empty messagePart is contained in
// every message, so callers that pass QString() check the type alone, as the rows that read a
// deleted record do.
void expectCallError(const Failure &f, const QString &messagePart) {
    expect(f.type == QLatin1String("EngineCallError") && f.message.contains(messagePart),
           QStringLiteral("expected an EngineCallError about \"%1\", got %2").arg(messagePart, describe(f)));
}

// The first item of a stream, or its error, within a few seconds; the subscription ends.
template <typename T>
std::optional<T> firstItem(EngineStream<T> stream, int timeoutMs = test::kHangGuardMs) {
    // The callbacks below write to these three locals by reference, so the subscription has to be
    // over before the function returns. The wait ends as soon as one of them is set.
    std::optional<T> item;
    std::exception_ptr error;
    bool done = false;
    // Later items are ignored: item keeps the first value even if more arrive before the
    // subscription is cancelled.
    StreamSubscription sub = std::move(stream).listen(
        nullptr, [&](const T &v) { if (!item) item = v; }, [&](std::exception_ptr e) { error = e; },
        [&] { done = true; });
    (void)QTest::qWaitFor([&] { return item || error || done; }, timeoutMs);
    // Cancelled before the rethrow and the return, since both leave the scope whose locals the
    // callbacks refer to.
    sub.cancel();
    // An error wins over an item if both arrived. An empty result therefore means that the stream
    // ended or stayed silent until the timeout; the caller cannot tell which.
    if (error) std::rethrow_exception(error);
    return item;
}

// The record of a listed kind with this id, or null.
template <typename T>
const T *withId(const std::vector<T> &all, const QString &id) {
    // The result points into the caller's vector, so the vector must outlive it. Rows that read
    // the record keep the list in a variable; rows that only test for null may pass a temporary.
    auto it = std::find_if(all.begin(), all.end(), [&](const T &x) { return x.id() == id; });
    return it == all.end() ? nullptr : &*it;
}

// Floats travel as 32 bits: the value the engine can give back.
double f32(double v) { return double(float(v)); }

// Takes 64-bit components, so a test can write plain integers; nothing is narrowed here.
RgbColor rgb(int64_t r, int64_t g, int64_t b) { return RgbColor{r, g, b}; }

// Builds the scheme that later rows store, resolve colours from and hand to scenes. It leaves out
// the strobe role, and the row for get_color relies on that gap to see what a missing role gives,
// so adding strobe here would change that check.
EffectColorScheme scheme(const QString &id) {
    // Roles in an order other than the declaration order: the map keeps it.
    return EffectColorScheme(id, QStringLiteral("Scène sombre"),
                             EffectColorScheme::Roles::fromEntries({{ColorRole::wash, rgb(1, 2, 3)},
                                                                    {ColorRole::primary, rgb(255, 0, 128)},
                                                                    {ColorRole::custom, rgb(0, 0, 0)}}));
}

// Every parameter case and both colour cases, with values a float holds exactly.
Effect richEffect(const Effect &fresh) {
    // One modifier value is left empty between two that are set, so a mix-up of absent and present
    // values would show in the comparison. 0.25 and -90 have exact 32-bit forms.
    const ColorReference reference(ColorRole::secondary, ColorModifier{0.25, std::nullopt, -90.0});
    // The palette mixes a direct colour with a reference that has no modifier, and the integer
    // case has negative numbers, so a lost sign would be noticed when the effect is read back.
    std::vector<EffectParameter> parameters = {
        EffectParameter_Color{QStringLiteral("tint"), EffectColor_ColorReference{reference}},
        EffectParameter_Palette{QStringLiteral("palette"),
                                {EffectColor_RgbColor{rgb(1, 2, 3)}, EffectColor_ColorReference{ColorReference(ColorRole::spot)}}},
        EffectParameter_Float{QStringLiteral("speed"), 0.5, -1.0, 2.0},
        EffectParameter_Integer{QStringLiteral("count"), -3, -10, 300},
        EffectParameter_Boolean{QStringLiteral("mirror"), true},
    };
    // Takes just the id from the fresh effect. The name mixes an accented letter, a character that
    // fits one UTF-16 unit and one that needs a surrogate pair, so a conversion between QString
    // and UTF-8 that handles only short characters would change it.
    return Effect(fresh.id(), std::nullopt, QStringLiteral("Étoiles \u2728 \U0001F31F"), EffectRuntime::javascript,
                  QStringLiteral("function render(frame) { return []; }\n"), std::move(parameters));
}

// One transform per binding case, the curve parameter cases and every key interpolation.
ReadOnlyList<LayerTransform> richTransforms() {
    // The numbers are sums of powers of two, such as 0.625 = 0.5 + 0.125, so they survive the trip
    // through 32-bit floats unchanged and the mix can be compared with ==. A value like 0.1 here
    // would come back different.
    const Curve curve({Key{0.0, 0.0, Interpolation_Step{0.5}}, Key{0.25, 1.0, Interpolation_Linear{}},
                       Key{0.5, 0.5, Interpolation_Cosine{}}, Key{0.625, 0.75, Interpolation_CatmullRom{}},
                       Key{0.75, 0.25, Interpolation_Bezier{0.125}}, Key{1.0, 1.0, Interpolation_StrokeBezier{0.25, 0.75}}});
    // The position in this list decides which shape and target a binding is paired with in the
    // loop below, so inserting a case shifts the pairings after it.
    const std::vector<Binding> bindings = {
        Binding_Beat{},  Binding_Downbeat{},  Binding_EqHigh{EqBindingOption::instant}, Binding_EqMidHigh{EqBindingOption::average2},
        Binding_EqMidLow{EqBindingOption::average4}, Binding_EqLow{EqBindingOption::average5},
        Binding_Highs{}, Binding_MidHighs{},  Binding_MidLows{},  Binding_Lows{}};
    const std::vector<CurveParameters> shapes = {CurveParameters_Custom{}, CurveParameters_LowPass{0.25, 0.5, 0.0, 1.0},
                                                 CurveParameters_HighPass{0.75, 0.125, 0.25, 0.75},
                                                 CurveParameters_BandPass{0.25, 0.125, 0.75, 0.25, 0.0, 0.5}};
    std::vector<LayerTransform> out;
    // Ten bindings share four shapes by wrapping round: index 3 takes the band pass, index 4
    // starts again with the custom shape and index 5 has the low pass. Targets wrap at
    // kTargetCount in the same way, which needs enumerators numbered from 0 without gaps.
    for (size_t i = 0; i < bindings.size(); ++i)
        out.emplace_back(curve, shapes[i % shapes.size()], bindings[i], Target(int(i % kTargetCount)));
    return out;
}

// Ports of both unique-id cases; the number needs all 64 bits.
std::vector<MidiPortId> midiPorts() {
    // All bits set is 18446744073709551615. Read as a signed 64-bit number it would be -1, and a
    // double cannot hold it exactly, so either conversion on the way would break the comparison in
    // the row for connected ports.
    return {MidiPortId(QStringLiteral("Pad"), MidiPortUniqueId_Number{~uint64_t(0)}),
            MidiPortId(QStringLiteral("Clavier"), MidiPortUniqueId_String{QStringLiteral("usb-3:0 \u00e9")})};
}

// What a test run shares between its rows: the records made by earlier rows.
struct Run {
    // Directory for the files that rows export and import; it is removed together with the Run.
    QTemporaryDir files;
    // The optionals start empty and later rows dereference them without asking. That works because
    // the row that fills one stands earlier in the table and a failure in such a row stops the
    // run, see kMakers.
    std::optional<EffectColorScheme> scheme;
    std::optional<Effect> effect;
    // Filled in two steps: the row for effect_mix_create sets a fresh mix, and the row for
    // layer_create gives it a name and layers. Rows after that compare against the finished one.
    std::optional<EffectMix> mix;
    std::optional<FixtureDevice> device;
    // Replaced by the result of the engine's scene calls, so it holds the latest state that later
    // rows should find.
    std::optional<Scene> scene;
    std::optional<AudioConfig> audio;
    // The engine-side preview of three lights, shared by the preview rows until the last of them
    // deletes and disposes it.
    std::shared_ptr<FixturePreview> preview;
    // Grows for the whole run, because the callback of the first row appends to it. The row that
    // activates the scene searches it.
    std::vector<AppEvent> events;
    // Its callback refers to this Run and writes to events. Being declared after events, it is
    // destroyed before them.
    StreamSubscription eventSubscription;
};

// Gives only a path inside the run's directory and creates nothing, which is why the same helper
// also serves for a file that must be missing.
QString fileIn(Run &run, const char *name) { return run.files.filePath(QLatin1String(name)); }

// What is stored of a device. Its health is the health thread's live reading, which turns
// to the unknown address's error whenever that thread has looked since the add.
bool sameDevice(const FixtureDevice &a, const FixtureDevice &b) {
    // Accepts a healthy state or an error that speaks of something unknown. Another error text
    // makes the devices differ, so an unexpected health failure is still noticed.
    const auto liveHealth = [](const FixtureHealth &h) {
        const auto *error = std::get_if<FixtureHealth_Error>(&h);
        return std::holds_alternative<FixtureHealth_Ok>(h) || (error && error->field0.contains(QStringLiteral("unknown")));
    };
    // Health is judged for each device on its own and not compared between the two. The segment
    // counts are compared last, and the loop below depends on them being equal, as it uses one
    // index for both lists.
    if (a.id() != b.id() || a.name() != b.name() || a.model() != b.model() || a.lightCount() != b.lightCount() ||
        a.fps() != b.fps() || !liveHealth(a.health()) || !liveHealth(b.health()) || a.extraText() != b.extraText() ||
        a.segments()->size() != b.segments()->size())
        return false;
    // Compared field by field because == cannot serve here: the row for fixture_device_all expects
    // a device that was read again to be unequal to the one sent.
    for (size_t i = 0; i < a.segments()->size(); ++i) {
        const auto &x = a.segments()->at(i), &y = b.segments()->at(i);
        if (x.name() != y.name() || x.start() != y.start() || x.end() != y.end()) return false;
    }
    return true;
}

// One entry of the table. The name is a label that tableNamesEveryCall matches against the header;
// it does not select what the function calls, so whoever adds a row must see to it that the two
// agree.
struct Row {
    const char *entry; // the entry point after "engine_wire__"
    // Returns normally on success and throws on failure. It gets the shared Run, so it may use
    // what earlier rows left and must leave what later rows expect.
    std::function<void(Run &)> run;
};

// The order of the table is the order of execution and carries meaning: a record is created,
// written, read and used before the removals at the end, and the shutdown comes last. Each call
// builds a new table; the state lives in Run, not here.
std::vector<Row> rows() {
    return {
        // lifecycle, status, events, window size, releases
        {"app_events__create_app_event_stream",
         [](Run &r) {
             // Subscribed ahead of the row that initializes the engine, so the list is already
             // being filled when the engine starts. The callback holds a reference to the Run,
             // which must outlive the subscription.
             r.eventSubscription = createAppEventStream().listen(nullptr, [&r](const AppEvent &e) { r.events.push_back(e); });
         }},
        {"initialize__initialize_engine", [](Run &) { blockOn(initializeEngine()); }},
        {"engine_status__get_engine_status",
         [](Run &) { expectEqual(blockOn(getEngineStatus()), EngineStatus(EngineStatus_Running{}), "status"); }},
        {"ui__ui_config_write", [](Run &) { blockOn(UIConfig(1024.5, 0.1).write()); }},
        {"ui__ui_config_read",
         [](Run &) { expectEqual(blockOn(UIConfig::read()), UIConfig(1024.5, f32(0.1)), "window size"); }},
        {"app_releases__is_new_release", [](Run &) { expect(blockOn(isNewRelease()), QStringLiteral("a fresh data directory has seen no release")); }},
        {"app_releases__get_latest_release_version",
         [](Run &) { expect(!blockOn(getLatestReleaseVersion()).isEmpty(), QStringLiteral("no version")); }},
        {"app_releases__get_new_release_notes",
         [](Run &) { expect(!blockOn(getNewReleaseNotes()).isEmpty(), QStringLiteral("no notes")); }},
        {"app_releases__acknowledge_release",
         [](Run &) {
             // Depends on the earlier row that saw the release as new: the same question must now
             // get the opposite answer.
             blockOn(acknowledgeRelease());
             expect(!blockOn(isNewRelease()), QStringLiteral("still new after acknowledging"));
         }},

        // colours
        {"effect_color__effect_color_scheme_create",
         [](Run &r) {
             // Only the id of the fresh scheme is kept. A second one is created just to show that
             // ids are not repeated.
             const EffectColorScheme fresh = EffectColorScheme::create();
             expect(!fresh.id().isEmpty(), QStringLiteral("a new scheme without id"));
             expect(EffectColorScheme::create().id() != fresh.id(), QStringLiteral("two new schemes share an id"));
             r.scheme = scheme(fresh.id());
         }},
        {"effect_color__effect_color_scheme_write", [](Run &r) { blockOn(r.scheme->write()); }},
        {"effect_color__effect_color_scheme_read_all",
         [](Run &r) {
             // Kept in a variable because the pointer from withId leads into it.
             const auto all = blockOn(EffectColorScheme::readAll());
             const EffectColorScheme *stored = withId(all, r.scheme->id());
             // Throws when the pointer is null, so the comparison after it never dereferences one.
             expect(stored, QStringLiteral("the stored scheme is not listed"));
             expectEqual(*stored, *r.scheme, "scheme");
         }},
        {"effect_color__effect_color_scheme_get_color",
         [](Run &r) {
             // Resolved from the scheme built by scheme(), where primary is 255, 0, 128.
             const RgbColor c = r.scheme->getColor(ColorReference(ColorRole::primary));
             expect(c == rgb(255, 0, 128), QStringLiteral("primary resolved to %1,%2,%3").arg(c.r).arg(c.g).arg(c.b));
             const RgbColor missing = r.scheme->getColor(ColorReference(ColorRole::strobe));
             expect(missing == rgb(0, 0, 0), QStringLiteral("a missing role is not black"));
         }},
        {"effect_color__effect_color_from_rgb",
         [](Run &) {
             const EffectColor c = blockOn(EffectColor::fromRgb(300, 2, 3)); // 300 travels as 44
             // 300 is 256 + 44, so when only the low eight bits are kept, 44 is left; 2 and 3 fit
             // and stay as they are.
             expectEqual(c, EffectColor(EffectColor_RgbColor{rgb(44, 2, 3)}), "colour");
         }},

        // effects
        {"effect__effect_create",
         [](Run &r) {
             const Effect fresh = Effect::create();
             expect(!fresh.id().isEmpty(), QStringLiteral("a new effect without id"));
             // The engine supplies the id and richEffect the rest, so the record that is written
             // covers the parameter and colour cases, not the defaults of a new effect.
             r.effect = richEffect(fresh);
         }},
        {"effect__effect_write", [](Run &r) { blockOn(r.effect->write()); }},
        {"effect__effect_read", [](Run &r) { expectEqual(blockOn(Effect::read(r.effect->id())), *r.effect, "effect"); }},
        {"effect__effect_list",
         [](Run &r) {
             // The items must stay alive while the iterator into them is used, also for the JSON
             // call further down.
             const auto items = blockOn(Effect::list());
             auto it = std::find_if(items.begin(), items.end(), [&](const EffectItem &i) { return i.id == r.effect->id(); });
             expect(it != items.end() && it->name == r.effect->name(), QStringLiteral("the stored effect is not listed"));
             // The item goes back as it came, its times to the microsecond.
             const QString json = blockOn(it->toJson());
             // Looks for the times as plain decimal digits. A time rounded to milliseconds would
             // have other last digits and fail here.
             expect(json.contains(r.effect->id()) && json.contains(QString::number(it->firstTime.microsecondsSinceEpoch)) &&
                        json.contains(QString::number(it->secondTime.microsecondsSinceEpoch)),
                    QStringLiteral("the item's JSON is ") + json);
         }},
        {"effect__effect_item_to_json", [](Run &) {}}, // checked with the list above
        {"effect__effect_to_json",
         [](Run &r) {
             const QString json = blockOn(r.effect->toJson());
             // Searching for the accented name also demands that the JSON carries the letter
             // itself and not an escape sequence.
             expect(json.contains(QStringLiteral("Étoiles")) && json.contains(QStringLiteral("palette")),
                    QStringLiteral("the JSON lacks the name or a parameter: ") + json);
         }},
        {"effect__effect_embed",
         [](Run &r) {
             const Effect copy = blockOn(r.effect->embed());
             // An embedded copy has an id of its own and remembers the effect it was made from.
             expect(copy.id() != r.effect->id() && copy.embeddedFrom() == r.effect->id(),
                    QStringLiteral("the embedded copy is ") + copy.toString());
             // Undoes the two differences and expects the rest to be equal. The wrapped empty
             // optional clears the origin; leaving the argument out of the copy would keep it, and
             // the comparison would fail.
             expectEqual(copy.copyWith(r.effect->id(), OptionalUpdate<QString>(std::optional<QString>())), *r.effect,
                         "embedded copy apart from its id");
         }},
        {"effect__effect_update_embedded_instances",
         [](Run &r) {
             // No mix that holds this effect has been stored at this point, so the row asks only
             // that the counts are not negative.
             const EmbeddedInstanceCounts counts = blockOn(r.effect->updateEmbeddedInstances());
             expect(counts.first >= 0 && counts.second >= 0, QStringLiteral("negative counts"));
         }},
        {"effect__effect_get_data_documentation",
         [](Run &r) { expect(!r.effect->getDataDocumentation(*r.scheme).isEmpty(), QStringLiteral("no documentation")); }},
        {"effect__effect_write_to_file", [](Run &r) { blockOn(r.effect->writeToFile(fileIn(r, "stars.gleffect"))); }},
        {"effect__effect_read_from_file",
         [](Run &r) {
             // The library holds this id already, so the import gets a fresh one.
             const Effect imported = blockOn(Effect::readFromFile(fileIn(r, "stars.gleffect")));
             // The id is put back before comparing, so the check covers everything except the id
             // the import chose.
             expectEqual(imported.copyWith(r.effect->id()), *r.effect, "effect read from its file");
             // A missing file must be an error that names the file, not an empty effect.
             expectCallError(failureOf([&] { blockOn(Effect::readFromFile(fileIn(r, "missing.gleffect"))); }),
                             QStringLiteral("missing.gleffect"));
         }},
        {"effect__create_effect_error_stream",
         [](Run &) {
             // Nothing fails here, so the stream stays silent; it must not end with an error.
             (void)firstItem(createEffectErrorStream(), 300);
         }},

        // transforms and curves
        {"transform__layer_transform_create",
         [](Run &) {
             for (const CurveParameters &p : {CurveParameters(CurveParameters_Custom{}),
                                              CurveParameters(CurveParameters_LowPass{0.25, 0.5, 0.0, 1.0}),
                                              CurveParameters(CurveParameters_HighPass{0.75, 0.125, 0.25, 0.75}),
                                              CurveParameters(CurveParameters_BandPass{0.25, 0.125, 0.75, 0.25, 0.0, 0.5})}) {
                 const LayerTransform t = blockOn(LayerTransform::create(p));
                 // The parameters go to the engine and come back inside the transform. Their
                 // values have exact 32-bit forms, so == is fair here.
                 expectEqual(t.curveParameters(), p, "parameters of a new transform");
                 expect(!t.curve().field0().empty(), QStringLiteral("a new transform without keys"));
             }
         }},
        {"transform__curve_parameters_from_type",
         [](Run &) {
             // Casts 0 up to kCurveTypeCount - 1 to the enumeration, which needs its values to be
             // consecutive from 0. Each type must survive the way to its default parameters and
             // back.
             for (int i = 0; i < kCurveTypeCount; ++i) {
                 const CurveType type = CurveType(i);
                 expectEqual(CurveParameters::fromType(type).curveType(), type, "type of the parameters of a type");
             }
         }},
        {"transform__curve_parameters_curve_type",
         [](Run &) { expectEqual(CurveParameters(CurveParameters_Custom{}).curveType(), CurveType::custom, "type"); }},
        {"transform__curve_from_parameters",
         [](Run &) {
             const Curve c = Curve::fromParameters(CurveParameters_LowPass{0.5, 0.25, 0.0, 1.0});
             expect(c.field0().size() >= 2, QStringLiteral("a low pass of ") + c.toString());
         }},
        {"transform__curve_interpolate",
         [](Run &) {
             const auto samples = blockOn(richTransforms()[0].curve().interpolate());
             // The number of samples is fixed and does not follow the number of keys: the curve
             // used here has six.
             expect(samples.size() == Curve::kSampleCount, QStringLiteral("%1 samples").arg(samples.size()));
             // Starts at 1 because each sample is compared with the one before it. The comparison
             // is strict, so two samples at the same time fail as well.
             for (size_t i = 1; i < samples.size(); ++i)
                 expect(samples[i].t > samples[i - 1].t, QStringLiteral("samples out of order"));
         }},

        // effect mixes
        {"effect_mix__effect_mix_create",
         [](Run &r) {
             const EffectMix fresh = EffectMix::create();
             expect(!fresh.id().isEmpty(), QStringLiteral("a new mix without id"));
             r.mix = fresh;
         }},
        {"effect_mix__layer_create",
         [](Run &r) {
             // One engine-made layer is the base of both layers below; copyWith replaces the name,
             // effect, transforms and blend, and the rest is taken over from the fresh one.
             const Layer fresh = blockOn(Layer::create());
             const Layer withEffect = fresh.copyWith(QStringLiteral("Première"), OptionalUpdate<Effect>(*r.effect),
                                                     richTransforms(), Blend::screen);
             // The opposite extreme to the first layer: no name, no effect and no transforms. It
             // shows that empty values come back empty and that the layer is not dropped.
             const Layer empty = fresh.copyWith(QString(), OptionalUpdate<Effect>(std::optional<Effect>()),
                                                ReadOnlyList<LayerTransform>(), Blend::darken);
             // The id stays, as the first argument is empty. The 0 is a real value and must not
             // come back as absent. The fixture id is stored as text here, before the device it
             // belongs to is added further down.
             r.mix = r.mix->copyWith(std::nullopt, QStringLiteral("Mélange"), ReadOnlyList<Layer>({withEffect, empty}),
                                     OptionalUpdate<int64_t>(int64_t(0)), OptionalUpdate<QString>(QStringLiteral("dev-test#0")));
         }},
        {"effect_mix__effect_mix_write", [](Run &r) { blockOn(r.mix->write()); }},
        {"effect_mix__effect_mix_read",
         [](Run &r) { expectEqual(blockOn(EffectMix::read(r.mix->id())), *r.mix, "effect mix"); }},
        {"effect_mix__effect_mix_list",
         [](Run &r) {
             const auto items = blockOn(EffectMix::list());
             auto it = std::find_if(items.begin(), items.end(), [&](const EffectMixItem &i) { return i.id == r.mix->id(); });
             expect(it != items.end() && it->name == r.mix->name(), QStringLiteral("the stored mix is not listed"));
             const QString json = blockOn(it->toJson());
             expect(json.contains(r.mix->id()) && json.contains(QString::number(it->secondTime.microsecondsSinceEpoch)),
                    QStringLiteral("the item's JSON is ") + json);
         }},
        {"effect_mix__effect_mix_item_to_json", [](Run &) {}}, // checked with the list above
        {"effect_mix__effect_mix_to_json",
         [](Run &r) { expect(blockOn(r.mix->toJson()).contains(QStringLiteral("Mélange")), QStringLiteral("the JSON lacks the name")); }},
        {"effect_mix__effect_mix_duplicate",
         [](Run &r) {
             const EffectMix copy = r.mix->duplicate();
             // A duplicate is a new record, so it must not share the id; of its layers only the
             // number is compared.
             expect(copy.id() != r.mix->id(), QStringLiteral("the duplicate kept the id"));
             expect(copy.layers().size() == r.mix->layers().size(), QStringLiteral("the duplicate lost layers"));
         }},
        {"effect_mix__effect_mix_write_to_file", [](Run &r) { blockOn(r.mix->writeToFile(fileIn(r, "mix.glmix"))); }},
        {"effect_mix__effect_mix_read_from_file",
         [](Run &r) {
             const EffectMix imported = blockOn(EffectMix::readFromFile(fileIn(r, "mix.glmix")));
             // As with effects, the id is set back to the stored one before the comparison,
             // because the import may not keep it.
             expectEqual(imported.copyWith(r.mix->id()), *r.mix, "effect mix read from its file");
             // The JSON breaks off after a key, so reading it must fail in the parser and the
             // error must still name the file.
             QFile damaged(fileIn(r, "damaged.glmix"));
             expect(damaged.open(QIODevice::WriteOnly) && damaged.write("{\"format\": ") > 0, QStringLiteral("cannot write"));
             // Closed before the engine opens the file: QFile buffers its writes, and the text
             // might otherwise not be on disk yet.
             damaged.close();
             expectCallError(failureOf([&] { blockOn(EffectMix::readFromFile(damaged.fileName())); }),
                             QStringLiteral("damaged.glmix"));
             // A file of the other kind is refused, naming the file.
             expectCallError(failureOf([&] { blockOn(Effect::readFromFile(fileIn(r, "mix.glmix"))); }),
                             QStringLiteral("mix.glmix"));
         }},

        // fixture devices and fixtures
        {"fixture_device__fixture_device_add",
         [](Run &r) {
             // The segments meet at 20 and this is accepted, so a segment runs from its start up
             // to but not including its end: lights 0 to 19, then 20 to 59. The second has no
             // name, which must also survive. The index in this list gives the fixture ids
             // dev-test#0 and dev-test#1.
             r.device = FixtureDevice(QStringLiteral("dev-test"), QStringLiteral("Bandeau"), QStringLiteral("Strip 60"), 60,
                                      30, FixtureHealth_Ok{}, QStringLiteral("extra"),
                                      makeSharedList<SegmentDefinition>({SegmentDefinition(QStringLiteral("Gauche"), 0, 20),
                                                                         SegmentDefinition(QString(), 20, 60)}));
             // Later rows need the device in the engine, not only in Run: the fixtures that the
             // scene rows add come from it.
             blockOn(r.device->add());
         }},
        {"fixture_device__fixture_device_all",
         [](Run &r) {
             const auto all = blockOn(FixtureDevice::all());
             const FixtureDevice *stored = withId(all, r.device->id());
             expect(stored, QStringLiteral("the added device is not listed"));
             expect(sameDevice(*stored, *r.device), QStringLiteral("the device came back changed"));
             // Records that the equality of devices is not an equality of content, although
             // sameDevice has just found the same content. Code that needs to recognise a device
             // must compare its id.
             expect(!(*stored == *r.device), QStringLiteral("a device read again equals the one sent"));
         }},
        {"fixture_device__fixture_device_update",
         [](Run &r) {
             // Changes the segment inside the device held by Run, so the update sends the new name
             // and the comparison below expects it.
             r.device->segments()->at(0).setName(QStringLiteral("Links"));
             blockOn(r.device->update());
             const auto all = blockOn(FixtureDevice::all());
             expect(std::any_of(all.begin(), all.end(), [&](const FixtureDevice &d) { return sameDevice(d, *r.device); }),
                    QStringLiteral("the update was not stored"));
             // Segments 0 to 30 and 20 to 60 share the lights 20 to 29, unlike the stored pair
             // that only touches. The update has to be refused, and the device in Run is left as
             // it was.
             const FixtureDevice overlapping(r.device->id(), r.device->name(), r.device->model(), 60, 30, FixtureHealth_Ok{},
                                             QString(),
                                             makeSharedList<SegmentDefinition>({SegmentDefinition(QString(), 0, 30),
                                                                                SegmentDefinition(QString(), 20, 60)}));
             expectCallError(failureOf([&] { blockOn(overlapping.update()); }), QStringLiteral("overlaps"));
         }},
        {"fixture__fixture_all",
         [](Run &r) {
             // A fixture is a segment of a device, named by the device id, a # and the segment's
             // index, so two segments must give two fixtures.
             const auto fixtures = blockOn(Fixture::all());
             for (const char *id : {"dev-test#0", "dev-test#1"})
                 expect(std::any_of(fixtures.begin(), fixtures.end(), [&](const Fixture &f) { return f.id() == QLatin1String(id); }),
                        QStringLiteral("no fixture %1").arg(QLatin1String(id)));
             (void)r;
         }},
        {"fixture_device__fixture_device_network_address",
         [](Run &r) { (void)r.device->networkAddress(); }},
        {"fixture_device__fixture_device_set_segment_edit_mode",
         [](Run &r) {
             // The device has segments 0 and 1, so 1 is the last valid index and 5 must be
             // refused. The next row but one clears the mode set here.
             blockOn(r.device->setSegmentEditMode(1));
             expectCallError(failureOf([&] { blockOn(r.device->setSegmentEditMode(5)); }), QStringLiteral("does not exist"));
         }},
        {"fixture_device__fixture_device_clear_segment_edit_mode", [](Run &r) { blockOn(r.device->clearSegmentEditMode()); }},
        {"fixture_device__fixture_device_refresh_config", [](Run &r) { (void)blockOn(r.device->refreshConfig()); }},

        // scenes
        {"scene__scene_create",
         [](Run &r) {
             r.scene = blockOn(Scene::create(QStringLiteral("Soirée"), *r.scheme));
             expect(r.scene->name() == QStringLiteral("Soirée"), QStringLiteral("the new scene is ") + r.scene->toString());
             // The scene carries the whole scheme, not just its id, so the two are compared in
             // full.
             expectEqual(r.scene->colorScheme(), *r.scheme, "scheme of the new scene");
         }},
        {"scene__scene_add_fixture",
         [](Run &r) {
             // Scene calls return the changed scene and the result has to be assigned. Without
             // that, the next call would start from the old state and lose the first fixture.
             r.scene = blockOn(r.scene->addFixture(QStringLiteral("dev-test#0")));
             r.scene = blockOn(r.scene->addFixture(QStringLiteral("dev-test#1")));
             expect(r.scene->fixtures().contains(QStringLiteral("dev-test#1")), QStringLiteral("no fixture added"));
         }},
        {"scene__scene_update_fixture_effect_mix",
         [](Run &r) {
             r.scene = blockOn(r.scene->updateFixtureEffectMix(QStringLiteral("dev-test#0"), *r.mix));
             expect(r.scene->effectMixes().contains(QStringLiteral("dev-test#0")), QStringLiteral("no mix set"));
         }},
        {"scene__scene_remove_fixture",
         [](Run &r) {
             // Takes the second fixture out again and leaves the first, whose mix was set in the
             // previous row.
             r.scene = blockOn(r.scene->removeFixture(QStringLiteral("dev-test#1")));
             expect(!r.scene->fixtures().contains(QStringLiteral("dev-test#1")), QStringLiteral("the fixture stayed"));
         }},
        {"scene__scene_write",
         [](Run &r) {
             // States of every kind, in an order of their own; brightness travels as a float.
             const Scene::Fixtures fixtures = Scene::Fixtures::fromEntries(
                 {{QStringLiteral("dev-test#1"), FixtureState(std::nullopt, f32(0.1), false)},
                  {QStringLiteral("dev-test#0"), FixtureState(r.mix->id(), 1.0, true)}});
             // Replaces the fixture states as a whole, which brings back dev-test#1 after its
             // removal and puts it ahead of dev-test#0. The empty first two arguments keep the id
             // and the name.
             r.scene = r.scene->copyWith(std::nullopt, std::nullopt, fixtures);
             blockOn(r.scene->write());
         }},
        {"scene__scene_read",
         [](Run &r) {
             const Scene back = blockOn(Scene::read(r.scene->id()));
             expectEqual(back, *r.scene, "scene");
             // Equal values must have equal hashes, or the scene could not be found again in a
             // hashed container.
             expect(back.hash() == r.scene->hash(), QStringLiteral("equal scenes hash differently"));
         }},
        {"scene__scene_list",
         [](Run &r) {
             const auto items = blockOn(Scene::list());
             expect(std::any_of(items.begin(), items.end(), [&](const SceneItem &i) { return i.id == r.scene->id() && i.name == r.scene->name(); }),
                    QStringLiteral("the stored scene is not listed"));
         }},
        {"scene__scene_reorder",
         [](Run &r) {
             // Only this scene is named; whatever else is stored has to come after it.
             blockOn(Scene::reorder({r.scene->id()}));
             expect(blockOn(Scene::list()).front().id == r.scene->id(), QStringLiteral("the scene is not first"));
         }},
        {"scene__scene_run", [](Run &r) { blockOn(r.scene->run()); }},
        {"scene__scene_activate_by_id",
         [](Run &r) {
             // The activation is reported through the event stream, apart from the call's own
             // result, so the row has to wait for the event after the call returned.
             blockOn(Scene::activateById(r.scene->id()));
             (void)QTest::qWaitFor([&] {
                 return std::any_of(r.events.begin(), r.events.end(),
                                    [](const AppEvent &e) { return std::holds_alternative<AppEvent_SceneChanged>(e); });
             }, test::kHangGuardMs);
             // The wait above accepts a change to whichever scene; here the event must carry the
             // id of this one. This check also reports a timeout, which is why the result of the
             // wait is dropped.
             expect(std::any_of(r.events.begin(), r.events.end(),
                                [&](const AppEvent &e) { return e == AppEvent(AppEvent_SceneChanged{r.scene->id()}); }),
                    QStringLiteral("no scene-changed event for the activated scene"));
         }},
        {"scene__scene_active_scene_id",
         [](Run &r) { expect(blockOn(Scene::activeSceneId()) == r.scene->id(), QStringLiteral("another scene is active")); }},
        {"scene__scene_load", [](Run &r) { blockOn(r.scene->load()); }},
        {"scene__scene_duplicate",
         [](Run &r) {
             const Scene copy = blockOn(r.scene->duplicate(QStringLiteral("Copie")));
             // The copy takes the given name and a new id, and keeps the scheme of its source.
             expect(copy.id() != r.scene->id() && copy.name() == QStringLiteral("Copie"), QStringLiteral("the copy is ") + copy.toString());
             expectEqual(copy.colorScheme(), r.scene->colorScheme(), "scheme of the copy");
         }},

        // MIDI
        {"midi__midi_port_id_available",
         [](Run &) { expect(blockOn(MidiPortId::available()).empty(), QStringLiteral("a MIDI port without hardware")); }},
        {"midi__midi_port_id_connect",
         [](Run &) {
             // These ports do not exist, as the row before found none available, yet connecting
             // must succeed. The next row expects both to be listed as in use, so being in use
             // does not mean being present.
             for (const MidiPortId &p : midiPorts()) blockOn(p.connect());
         }},
        {"midi__midi_port_id_connected",
         [](Run &) {
             const auto ports = blockOn(MidiPortId::connected());
             for (const MidiPortId &sent : midiPorts())
                 expect(std::any_of(ports.begin(), ports.end(), [&](const MidiPortId &p) { return p == sent; }),
                        QStringLiteral("the port in use %1 is not listed").arg(toString(sent.uniqueId())));
         }},
        {"midi__midi_port_id_disconnect",
         [](Run &) {
             // Ends what the connect row began. The list must then be empty, not merely free of
             // these two ports.
             for (const MidiPortId &p : midiPorts()) blockOn(p.disconnect());
             expect(blockOn(MidiPortId::connected()).empty(), QStringLiteral("a port is still in use"));
         }},
        {"midi__midi_binding_add",
         [](Run &r) {
             // The rows for list, for_event and remove build the same event again and rely on
             // equality by value. A change to the port or to one of the numbers has to be made in
             // all four places.
             const MidiEvent event(MidiPortId(QStringLiteral("Pad"), MidiPortUniqueId_String{QStringLiteral("usb-1")}), 9, 36);
             blockOn(MidiBinding(event, MidiAction_ActivateScene{r.scene->id()}).add());
         }},
        {"midi__midi_binding_list",
         [](Run &r) {
             const auto all = blockOn(MidiBinding::list());
             const MidiEvent event(MidiPortId(QStringLiteral("Pad"), MidiPortUniqueId_String{QStringLiteral("usb-1")}), 9, 36);
             expect(std::any_of(all.begin(), all.end(),
                                [&](const MidiBinding &b) { return b == MidiBinding(event, MidiAction_ActivateScene{r.scene->id()}); }),
                    QStringLiteral("the binding is not listed"));
         }},
        {"midi__midi_binding_for_event",
         [](Run &r) {
             const MidiEvent event(MidiPortId(QStringLiteral("Pad"), MidiPortUniqueId_String{QStringLiteral("usb-1")}), 9, 36);
             const auto found = blockOn(MidiBinding::forEvent(event));
             expect(found && found->action() == MidiAction(MidiAction_ActivateScene{r.scene->id()}), QStringLiteral("no binding found"));
             // Differs from the bound event in the last number alone, 37 against 36, so a lookup
             // that ignores it would wrongly find the binding.
             const MidiEvent other(event.port(), 9, 37);
             expect(!blockOn(MidiBinding::forEvent(other)), QStringLiteral("a binding for another note"));
         }},
        {"midi__midi_binding_remove",
         [](Run &r) {
             const MidiEvent event(MidiPortId(QStringLiteral("Pad"), MidiPortUniqueId_String{QStringLiteral("usb-1")}), 9, 36);
             // The binding is built anew and not taken from the list, so the engine has to find
             // the stored one by its content.
             blockOn(MidiBinding(event, MidiAction_ActivateScene{r.scene->id()}).remove());
             expect(!blockOn(MidiBinding::forEvent(event)), QStringLiteral("the binding stayed"));
         }},
        {"midi__create_midi_event_stream", [](Run &) { expect(!firstItem(createMidiEventStream(), 300), QStringLiteral("an event without hardware")); }},

        // audio
        {"audio__audio_device_list",
         [](Run &r) {
             const auto devices = blockOn(audioDeviceList());
             // The machine that runs the test must offer at least one audio device; it is the one
             // that the following rows select.
             expect(!devices.empty(), QStringLiteral("no audio device"));
             r.audio = devices.front();
         }},
        {"audio__set_audio_device", [](Run &r) { blockOn(setAudioDevice(*r.audio)); }},
        {"audio__audio_device",
         [](Run &r) {
             const AudioConfig now = blockOn(audioDevice());
             // Compares id, name and number of channels, and leaves the state of the individual
             // channels out.
             expect(now.id() == r.audio->id() && now.name() == r.audio->name() &&
                        now.channels()->size() == r.audio->channels()->size(),
                    QStringLiteral("another device is in use: ") + now.name());
         }},
        {"audio__set_channel_enabled",
         [](Run &) {
             blockOn(setChannelEnabled(0, false));
             expect(!blockOn(audioDevice()).channels()->at(0).enabled(), QStringLiteral("channel 0 is still enabled"));
             // Enabled again before the rows for levels and signal data, which listen to the same
             // device.
             blockOn(setChannelEnabled(0, true));
             expectCallError(failureOf([] { blockOn(setChannelEnabled(999, true)); }), QStringLiteral("no channel 999"));
         }},
        {"audio_levels__create_levels_stream",
         [](Run &) {
             const auto levels = firstItem(createLevelsStream());
             // A first item has to arrive, and its two lists must have one entry for each other's.
             expect(levels && levels->levels()->size() == levels->otherLevels()->size(), QStringLiteral("no levels"));
         }},
        {"signal_data__create_signal_stream",
         [](Run &) { expect(firstItem(createSignalStream()).has_value(), QStringLiteral("no signal data")); }},

        // discovery
        {"fixture_discovery__start_discovery",
         [](Run &) {
             auto stream = startDiscovery();
             // Stopped before anyone listens, so nothing should be delivered. If the stream did
             // not end, firstItem would still return empty, but only after its full timeout.
             blockOn(stopDiscovery());
             expect(!firstItem(std::move(stream)), QStringLiteral("a fixture found without network"));
         }},
        {"fixture_discovery__stop_discovery", [](Run &) { blockOn(stopDiscovery()); }},
        {"fixture_discovery__fixture_result_pair",
         [](Run &) {
             const FixtureResult found(QStringLiteral("id-1"), FixtureType::wled,
                                       FixtureAddress(QStringLiteral("a"), QStringLiteral("Hall"), QStringLiteral("c"),
                                                      QStringLiteral("127.0.0.1"), 1)); // nothing listens there
             const PairingResult result = blockOn(found.pair());
             // A failed pairing is a result with an error in it and no device, not an exception,
             // so both halves of the result are checked.
             expect(!result.device() && result.error() && std::holds_alternative<PairingError_PairingFailed>(*result.error()),
                    QStringLiteral("pairing did not fail honestly"));
         }},

        // preview
        {"fixture_preview__FixturePreview_create",
         [](Run &r) {
             // No error decoder: the engine's refusal still reaches the caller, with its text.
             const Failure none = failureOf([] { blockOn(FixturePreview::create(0)); });
             // Only the fact of a failure and its text are checked, not the type of the error.
             expect(none.type != QLatin1String("none") && none.message.contains(QStringLiteral("at least one light")),
                    QStringLiteral("a preview of no lights: ") + describe(none));
             // The three lights asked for here are the three colours that the stream row expects
             // in a frame.
             r.preview = blockOn(FixturePreview::create(3));
         }},
        {"fixture_preview__FixturePreview_set_color_scheme", [](Run &r) { blockOn(r.preview->setColorScheme(*r.scheme)); }},
        {"fixture_preview__FixturePreview_run_effect_mix", [](Run &r) { blockOn(r.preview->runEffectMix(*r.mix)); }},
        {"fixture_preview__FixturePreview_run_effect",
         [](Run &r) {
             blockOn(r.preview->runEffect(*r.effect));
             // Only the source is replaced, by one that breaks off in the parameter list; id, name
             // and the rest stay, so the source is the sole reason for the failure.
             const Effect broken = r.effect->copyWith(std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                      QStringLiteral("function render( {"));
             bool compileError = false;
             // Catches just the typed effect error. The flag stays false when nothing is thrown or
             // another case is reported, and an exception of another type passes through and fails
             // the row by itself.
             try {
                 blockOn(r.preview->runEffect(broken));
             } catch (const EffectError &e) {
                 compileError = std::holds_alternative<EffectError_CompileError>(e.value());
             }
             expect(compileError, QStringLiteral("a broken effect did not fail with its compile error"));
         }},
        {"fixture_preview__FixturePreview_stream",
         [](Run &r) {
             const auto frame = firstItem(r.preview->stream());
             // The rows before have set a scheme and started a mix and an effect on this preview,
             // so a frame is due. It needs one colour for each light.
             expect(frame && frame->colors->size() == 3, QStringLiteral("no frame of three lights"));
         }},
        {"fixture_preview__FixturePreview_delete",
         [](Run &r) {
             // Two separate steps: the first deletes the preview in the engine, the second gives
             // up the handle on this side. After that a call must be refused as a wrong state.
             blockOn(r.preview->deleteOnEngine());
             r.preview->dispose();
             expect(failureOf([&] { blockOn(r.preview->runEffect(*r.effect)); }).type == QLatin1String("EngineStateError"),
                    QStringLiteral("a disposed handle was used"));
         }},

        // removals, then the end
        {"scene__scene_delete",
         [](Run &r) {
             // The scene goes first, while the mix, effect and scheme it was built from still
             // exist. It was activated earlier, so its removal must also leave no scene active.
             blockOn(r.scene->remove());
             expect(!blockOn(Scene::activeSceneId()), QStringLiteral("a deleted scene stayed active"));
             expectCallError(failureOf([&] { blockOn(Scene::read(r.scene->id())); }), QString());
         }},
        {"effect_mix__effect_mix_delete_by_id",
         [](Run &r) {
             blockOn(EffectMix::deleteById(r.mix->id()));
             expectCallError(failureOf([&] { blockOn(EffectMix::read(r.mix->id())); }), QString());
         }},
        {"effect__effect_delete_by_id",
         [](Run &r) {
             blockOn(Effect::deleteById(r.effect->id()));
             expectCallError(failureOf([&] { blockOn(Effect::read(r.effect->id())); }), QString());
         }},
        {"effect_color__effect_color_scheme_delete",
         [](Run &r) {
             blockOn(r.scheme->remove());
             expect(!withId(blockOn(EffectColorScheme::readAll()), r.scheme->id()), QStringLiteral("the scheme stayed"));
         }},
        {"fixture_device__fixture_device_delete",
         [](Run &r) {
             blockOn(r.device->deleteDevice());
             expect(!withId(blockOn(FixtureDevice::all()), r.device->id()), QStringLiteral("the device stayed"));
         }},
        {"initialize__shutdown_engine",
         [](Run &r) {
             // The subscription ends while the engine is still running, so its callback adds
             // nothing more to the Run once the shutdown begins.
             r.eventSubscription.cancel();
             blockOn(shutdownEngine());
         }},
    };
}

// Rows whose failure ends the run, because what follows needs the engine they start or the record
// they make. A new row that fills a field of Run which others dereference belongs here. The names
// must equal Row::entry exactly: a misspelled one is simply never matched.
const QSet<QString> kMakers = {
    QStringLiteral("initialize__initialize_engine"), QStringLiteral("effect_color__effect_color_scheme_create"),
    QStringLiteral("effect__effect_create"), QStringLiteral("effect_mix__effect_mix_create"),
    QStringLiteral("effect_mix__layer_create"), QStringLiteral("fixture_device__fixture_device_add"),
    QStringLiteral("scene__scene_create"), QStringLiteral("audio__audio_device_list"),
    QStringLiteral("fixture_preview__FixturePreview_create")};

// The call entry points the engine header declares.
QSet<QString> declaredCalls() {
    // The path comes from a macro set by the build. An unreadable header gives an empty set, which
    // the fixed count in tableNamesEveryCall turns into a failure.
    QFile header(QStringLiteral(GL_ENGINE_HEADER));
    if (!header.open(QIODevice::ReadOnly)) return {};
    QSet<QString> out;
    // Matches the prefix followed by a name and an opening parenthesis and keeps the name:
    // engine_wire__scene__scene_run( gives scene__scene_run. A name without a parenthesis is
    // passed over, and repeats collapse in the set.
    const QRegularExpression name(QStringLiteral("\\bengine_wire__(\\w+)\\s*\\("));
    for (auto it = name.globalMatch(QString::fromUtf8(header.readAll())); it.hasNext();) out.insert(it.next().captured(1));
    return out;
}

} // namespace

// Qt Test runs initTestCase first and then the other slots in the order of their declaration: the
// first compares the table with the header without calling the engine, the second runs the rows
// one after another against it in the data directory owned by this object.
class EngineCallsTest : public QObject {
    Q_OBJECT

    QTemporaryDir data_;

private slots:
    void initTestCase() {
        const Failure f = gl::test::startBridgeOn(data_);
        // A failure in initTestCase makes Qt Test skip the other slots, so no row runs without the
        // bridge.
        QVERIFY2(f.type == QLatin1String("none"), qPrintable(describe(f)));
    }

    void tableNamesEveryCall() {
        const QSet<QString> declared = declaredCalls();
        // The number is fixed on purpose of the check and must be changed along with the header.
        // It also catches a header that could not be read or a pattern that stopped matching,
        // where comparing sets alone could mislead.
        QCOMPARE(declared.size(), 92);
        QSet<QString> listed;
        for (const Row &row : rows()) listed.insert(QLatin1String(row.entry));
        // A name that appears twice takes one place in the set, so the set is then smaller than
        // the table.
        QVERIFY2(listed.size() == int(rows().size()), "a call has two rows");
        // Looks both ways: calls that have no row, and rows whose call the header no longer
        // declares.
        const QStringList missing = QStringList((declared - listed).values());
        const QStringList unknown = QStringList((listed - declared).values());
        QVERIFY2(missing.isEmpty() && unknown.isEmpty(),
                 qPrintable(QStringLiteral("without a row: %1; not declared: %2")
                                .arg(missing.join(QStringLiteral(", ")), unknown.join(QStringLiteral(", ")))));
    }

    void everyCallAgainstTheEngine() {
        // One Run for the whole table; it lives until the slot returns, so its directory outlasts
        // the rows that use it.
        Run run;
        QVERIFY(run.files.isValid());
        QStringList wrong;
        for (const Row &row : rows()) {
            const Failure f = failureOf([&] {
                try {
                    row.run(run);
                } catch (const Wrong &w) {
                    // Turns the file's own exception into a plain std::runtime_error with the same
                    // text before failureOf sees it. Other exceptions pass unchanged, so their
                    // type still appears in the report.
                    throw std::runtime_error(w.what());
                }
            });
            if (f.type == QLatin1String("none")) continue;
            // A failed row is noted and the loop goes on, so one run can list several failures.
            wrong << QLatin1String(row.entry) + QStringLiteral(": ") + describe(f);
            // Later rows work on the records these rows make.
            if (kMakers.contains(QLatin1String(row.entry))) break;
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
    }
};

int main(int argc, char **argv) {
    // Needed before the tests start: the waits process Qt events, which takes an application
    // object. It is declared ahead of the test and therefore destroyed after it.
    QCoreApplication app(argc, argv);
    EngineCallsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "engine_calls_test.moc"
