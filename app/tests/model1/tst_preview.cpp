// The preview handle's counting against a stand-in engine library that keeps the
// preview object's reference count: every call hands over one count right before
// its entry point, the handle gives back its own exactly once, and a disposed
// handle sends nothing. Also the reply path of a few calls end to end.
#include "engine/api/effect_color.h"
#include "engine/api/fixture_preview.h"
#include "engine/api/scene.h"
#include "engine/engine_lib.h"

#include "core/async.h"
#include "reply_builders.h"

#include <QDir>
#include "../waits.h"

#include <dlfcn.h>

using namespace gl;
using namespace gl::test;

class PreviewTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void everyCallHandsOverOneCount();
    void disposedHandleSendsNothing();
    void droppedHandleGivesItsCountBack();
    void runEffectFailsWithTheCompileError();
    void handleReplyForms();
    void scenesReadTwiceAreEqual();
    void syncCallReturnsItsValue();
    void effectErrorsArriveAsItems();

private:
    // Reading also empties the log, and the tests build on that: after "create" has been read, the
    // next read starts with the calls that followed. Some tests call it just to discard entries.
    QString log() const { return QString::fromLatin1(takeLog_()); }
    std::shared_ptr<FixturePreview> create(int64_t lights) { return blockOn(FixturePreview::create(lights)); }

    // These stay null until initTestCase() has filled them in. This one takes the address of a
    // preview object and returns its current count.
    int (*previewCount_)(uintptr_t) = nullptr;
    int (*allocations_)() = nullptr;
    int (*appDecrements_)() = nullptr;
    const char *(*takeLog_)() = nullptr;
    void (*setRunEffectFails_)(bool) = nullptr;
};

namespace {

EffectColorScheme scheme() {
    return EffectColorScheme("s", "S", EffectColorScheme::Roles::fromEntries({{ColorRole::primary, {1, 2, 3}}}));
}
Effect effect() {
    return Effect("fx", std::nullopt, "Wave", EffectRuntime::wgsl, "src",
                  {EffectParameter_Palette{"p", {EffectColor_ColorReference{ColorReference(ColorRole::spot, ColorModifier{0.5, {}, {}})}}}});
}
EffectMix mix() {
    return EffectMix("m", "Mix", {Layer("Layer 1", effect(), {}, Blend::add)}, 3, std::nullopt);
}

// The address has to be fetched while the handle still exists, because the tests ask for the
// object's count after the handle was reset. The cast is unchecked and expects the handle to be a
// FixturePreviewImpl.
uintptr_t addressOf(const std::shared_ptr<FixturePreview> &p) {
    return static_cast<const FixturePreviewImpl &>(*p).address();
}

} // namespace

void PreviewTest::initTestCase() {
    const QByteArray dir = qgetenv("GLIMMERLOOM_ENGINE_DIR");
    QVERIFY2(!dir.isEmpty(), "GLIMMERLOOM_ENGINE_DIR names the stand-in engine's directory");
    blockOn(EngineLib::instance().init());
    // The bridge loaded the stand-in; reach its read-back functions through the same handle.
    const QByteArray path = QDir(QString::fromLocal8Bit(dir)).filePath(EngineLib::libraryFileName()).toLocal8Bit();
    // RTLD_NOLOAD returns a handle only if the library is already in the process, so init() must
    // come first. It yields the same loaded instance the bridge uses, and with it the same
    // counters. The handle is not closed, which keeps the function pointers valid.
    void *handle = dlopen(path.constData(), RTLD_NOW | RTLD_NOLOAD);
    QVERIFY(handle);
    previewCount_ = reinterpret_cast<int (*)(uintptr_t)>(dlsym(handle, "fake_preview_count"));
    allocations_ = reinterpret_cast<int (*)()>(dlsym(handle, "fake_allocations"));
    appDecrements_ = reinterpret_cast<int (*)()>(dlsym(handle, "fake_app_decrements"));
    takeLog_ = reinterpret_cast<const char *(*)()>(dlsym(handle, "fake_take_log"));
    setRunEffectFails_ = reinterpret_cast<void (*)(bool)>(dlsym(handle, "fake_set_run_effect_fails"));
    // dlsym gives null for a symbol it cannot find. Checking here stops the run before a test
    // calls through a null pointer.
    QVERIFY(previewCount_ && allocations_ && appDecrements_ && takeLog_ && setRunEffectFails_);
}

// Follows one handle from creation to release. Creation leaves a count of 1; each of the five
// calls adds one and the engine drops it again, so the count is back at 1 before dispose() brings
// it to 0.
void PreviewTest::everyCallHandsOverOneCount() {
    std::shared_ptr<FixturePreview> preview = create(1);
    const uintptr_t address = addressOf(preview);
    QCOMPARE(static_cast<const FixturePreviewImpl &>(*preview).externalSize(), 64);
    QCOMPARE(previewCount_(address), 1);
    QCOMPARE(log(), QStringLiteral("create"));

    std::vector<LightData> frames;
    bool done = false;
    QObject context;
    StreamSubscription subscription = preview->stream().listen(
        &context, [&](const LightData &frame) { frames.push_back(frame); }, {}, [&] { done = true; });
    // Waiting for each call before starting the next makes the order of the log entries
    // predictable.
    blockOn(preview->setColorScheme(scheme()));
    blockOn(preview->runEffectMix(mix()));
    blockOn(preview->runEffect(effect()));
    blockOn(preview->deleteOnEngine());
    // The count is added right before each entry point, never released by the application.
    QCOMPARE(log(), QStringLiteral("inc stream inc set_color_scheme inc run_effect_mix inc run_effect inc delete"));
    QCOMPARE(previewCount_(address), 1);

    // Stream events arrive through the event loop, which QTRY_VERIFY keeps running until done is
    // set or its timeout expires. The frames may be examined only after that.
    QTRY_VERIFY(done);
    QCOMPARE(frames.size(), size_t(2));
    QCOMPARE(frames[0].colors->size(), size_t(1));
    QCOMPARE((*frames[1].colors)[0], (RgbColor{4, 5, 6}));

    // The counter covers the whole process, so earlier tests have already raised it; just the
    // difference from here on counts.
    const int decrementsBefore = appDecrements_();
    preview->dispose();
    preview->dispose();
    QVERIFY(preview->isDisposed());
    QCOMPARE(appDecrements_() - decrementsBefore, 1);
    QCOMPARE(previewCount_(address), 0);
    preview.reset(); // a disposed handle is not released again
    QCOMPARE(appDecrements_() - decrementsBefore, 1);
    // Two dispose() calls and the destruction of the handle together leave a single release in the
    // log.
    QCOMPARE(log(), QStringLiteral("dec"));
}

void PreviewTest::disposedHandleSendsNothing() {
    std::shared_ptr<FixturePreview> preview = create(3);
    const uintptr_t address = addressOf(preview);
    preview->dispose();
    // Discards the entries from creating and disposing, so the log must still be empty after the
    // calls below.
    log();
    const int allocationsBefore = allocations_();

    // Each call raises at once (not from its task), before anything reaches the engine.
    const std::vector<std::pair<const char *, std::function<void()>>> calls = {
        {"runEffect", [&] { detach(preview->runEffect(effect())); }},
        {"runEffectMix", [&] { detach(preview->runEffectMix(mix())); }},
        {"setColorScheme", [&] { detach(preview->setColorScheme(scheme())); }},
        {"deleteOnEngine", [&] { detach(preview->deleteOnEngine()); }},
        {"stream", [&] { preview->stream(); }},
    };
    // The calls are not waited for with blockOn(), so what reaches the catch is an exception
    // thrown by the call itself. An EngineStateError with another message leaves raised false, and
    // the call's name is then reported.
    for (const auto &[name, call] : calls) {
        bool raised = false;
        try {
            call();
        } catch (const EngineStateError &e) {
            raised = e.message().contains(QStringLiteral("disposed"));
        }
        QVERIFY2(raised, name);
    }
    // An unchanged allocation count shows that the arguments were not even encoded before the call
    // was refused.
    QCOMPARE(allocations_(), allocationsBefore);
    QCOMPARE(log(), QString());
    QCOMPARE(previewCount_(address), 0);
}

// Releases without dispose(): resetting one of two shared pointers changes nothing, and resetting
// the last one destroys the handle, which gives its count back.
void PreviewTest::droppedHandleGivesItsCountBack() {
    std::shared_ptr<FixturePreview> preview = create(2);
    const uintptr_t address = addressOf(preview);
    std::shared_ptr<FixturePreview> alias = preview; // one handle, held twice
    const int decrementsBefore = appDecrements_();
    preview.reset();
    QCOMPARE(appDecrements_(), decrementsBefore);
    alias.reset();
    QCOMPARE(appDecrements_() - decrementsBefore, 1);
    QCOMPARE(previewCount_(address), 0);
    log();
}

void PreviewTest::runEffectFailsWithTheCompileError() {
    std::shared_ptr<FixturePreview> preview = create(1);
    const uintptr_t address = addressOf(preview);
    setRunEffectFails_(true);
    bool compileError = false;
    try {
        blockOn(preview->runEffect(effect()));
    } catch (const EffectError &e) {
        // get_if returns null if the error is of a different kind, so the pointer is tested before
        // the message and the line numbers are compared.
        const auto *c = std::get_if<EffectError_CompileError>(&e.value());
        compileError = c && c->message == QStringLiteral("expected ';'") && c->lineNumbers.vector() == std::vector<int32_t>{2, 5};
    } catch (const EngineCallError &) {
        QFAIL("an effect that does not compile fails with EffectError, not EngineCallError");
    }
    setRunEffectFails_(false);
    QVERIFY(compileError);
    // The failed call still handed over, and the engine dropped, exactly one count.
    QCOMPARE(previewCount_(address), 1);
    preview->dispose();
    QCOMPARE(previewCount_(address), 0);
    log();
}

// A decoded handle owns a count: leaving the inner block destroys it and adds one decrement. The
// malformed replies throw before a handle exists, so the difference is still 1 at the end.
void PreviewTest::handleReplyForms() {
    const int decrementsBefore = appDecrements_();
    {
        // A third element is ignored.
        std::shared_ptr<FixturePreview> handle = FixturePreviewImpl::decode(L({I(0x4242), I(16), I(9)}));
        QCOMPARE(addressOf(handle), uintptr_t(0x4242));
    }
    QCOMPARE(appDecrements_() - decrementsBefore, 1);
    QVERIFY_THROWS_EXCEPTION(EngineDecodeError, FixturePreviewImpl::decode(L({T("0x4242"), I(16)})));
    QVERIFY_THROWS_EXCEPTION(EngineDecodeError, FixturePreviewImpl::decode(L({I(1), D(16)})));
    QCOMPARE(appDecrements_() - decrementsBefore, 1);
    log();
}

// The two reads produce separate objects, so equality and hash must come from the contents. The
// different scene 5 guards against a comparison that accepts everything.
void PreviewTest::scenesReadTwiceAreEqual() {
    const Scene first = blockOn(Scene::read(4));
    const Scene second = blockOn(Scene::read(4));
    QVERIFY(first == second);
    QCOMPARE(first.hash(), second.hash());
    QCOMPARE(first.fixtures().keys(), (std::vector<QString>{"f1", "f2"}));
    QCOMPARE(first.effectMixes().find("f2")->sceneId(), std::optional<int64_t>(4));
    QVERIFY(!(first == blockOn(Scene::read(5))));
    log();
}

// The result is returned directly, with no blockOn(). The exact log comparison works because the
// preceding tests emptied the log.
void PreviewTest::syncCallReturnsItsValue() {
    const EffectColorScheme created = EffectColorScheme::create();
    QCOMPARE(created.id(), QStringLiteral("s1"));
    QCOMPARE(*created.roles().find(ColorRole::primary), (RgbColor{10, 20, 30}));
    QCOMPARE(log(), QStringLiteral("scheme_create"));
}

void PreviewTest::effectErrorsArriveAsItems() {
    std::vector<EffectError> items;
    std::vector<QString> errors;
    bool done = false;
    QObject context;
    createEffectErrorStream().listen(
        &context, [&](const EffectError &e) { items.push_back(e); },
        [&](std::exception_ptr e) { errors.push_back(describeException(e)); }, [&] { done = true; });
    // The done callback is expected even though this stream ends in an error, so waiting for it
    // covers both the items and the error.
    QTRY_VERIFY(done);
    // Items do not end the stream; its own error does, and nothing after it arrives.
    QCOMPARE(items.size(), size_t(2));
    QVERIFY(std::holds_alternative<EffectError_CompileError>(items[0].value()));
    QVERIFY(std::holds_alternative<EffectError_RuntimeExceeded>(items[1].value()));
    QCOMPARE(errors, (std::vector<QString>{QStringLiteral("EngineCallError(effect runner stopped)")}));
    log();
}

QTEST_GUILESS_MAIN(PreviewTest)
#include "tst_preview.moc"
