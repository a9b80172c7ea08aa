// Preview objects through their entry points: handles and counts, frames, running
// effects and mixes, colour schemes and deletion.
#include "fake_effects.hpp"
#include "preview_support.hpp"
#include "core/clock.hpp"
#include "playback/playback.hpp"
#include "playback/scene_state.hpp"
#include "runtime_support.hpp"

#include <gmock/gmock.h>

#include <chrono>
#include <future>
#include <thread>

namespace {

using gltest::Node;
using gltest::callAndWait;
using gltest::args::text;
using namespace gltest::preview;

// Drives preview objects through the wire functions the host calls, and checks the replies, the
// streamed frames and the number of live objects. A typical test makes a handle, opens its stream
// on a port, starts an effect or a mix and reads the colours of frames rendered after that. The
// live count is recorded before each test, and tests that check for leaks compare against it at
// the end, once their handles have let go. The last test leaves previews aside and renders the
// process-wide playing scene directly, putting the earlier scene back afterwards.
class Preview : public testing::Test {
protected:
    void SetUp() override { baseline_ = gl::preview::liveCount(); }
    void TearDown() override { gltest::drainWorker(); }
    // Measured against the count at set-up, not zero, so objects from before the test do not
    // matter. A handle that still holds its count fails this, so dispose of it or leave its scope
    // first.
    void expectAllFreed() { EXPECT_EQ(gl::preview::liveCount(), baseline_); }
    size_t baseline_ = 0;
};

TEST_F(Preview, CreateNeedsAtLeastOneLight) {
    const Node reply = callAndWait([](int64_t port) { engine_wire__fixture_preview__FixturePreview_create(port, 0); });
    EXPECT_TRUE(reply.isMessage(GL_ACTION_ERROR)) << reply.toString();
    expectAllFreed();
}

TEST_F(Preview, FramesCarryOneColourPerLightOneAFramePeriod) {
    using namespace std::chrono;
    // The cast cuts the period to whole clock ticks. The steps below are compared with it exactly,
    // with no tolerance.
    const auto period = duration_cast<gl::clock::Duration>(duration<double>(1 / gl::playback::kFramesPerSecond));
    for (uint32_t lights : {1u, 37u}) {
        // From rest, the loop's schedule starts on the stopped time and moves only as it is stepped.
        for (const auto until = steady_clock::now() + gltest::kHangGuard; !gl::playback::resting();) {
            ASSERT_LT(steady_clock::now(), until) << "the loop renders with nothing to render";
            std::this_thread::sleep_for(milliseconds(2));
        }
        // Declared before the handle so that it is destroyed after it: time stays under the test's
        // control for as long as the preview exists.
        gl::clock::Manual clock;
        Handle h(lights);
        const int64_t sink = h.stream();
        auto due = clock.nextDeadline(gl::playback::kFrameWait);
        ASSERT_TRUE(due);
        // Read only once the loop has a deadline pending. With time stopped, no further frame
        // falls due before the first advance, so this count is a firm base for the total below.
        const size_t before = gltest::receivedCount(sink); // the frame of the wake
        EXPECT_GE(before, 1u);
        for (int step = 0; step < 30; ++step) {
            clock.advanceTo(*due);
            // Passing the deadline just met asks for the one after it, which also keeps the steps
            // in turn with the loop: the clock moves again only when the next wait is known.
            const auto next = clock.nextDeadline(gl::playback::kFrameWait, *due);
            ASSERT_TRUE(next);
            EXPECT_EQ(*next - *due, period);
            due = next;
        }
        const auto frames = gltest::received(sink);
        // One frame a step and no extras: with one frame from the wake, 30 steps make 31.
        EXPECT_EQ(frames.size(), before + 30);
        for (const Node &f : frames) {
            ASSERT_TRUE(f.isMessage(GL_ACTION_SUCCESS));
            // The payload wraps the colour list in a single outer item, so the lights are counted
            // one level further down.
            ASSERT_EQ(f.payload().items.size(), 1u);
            EXPECT_EQ(f.payload().items[0].items.size(), lights);
        }
        gltest::closePort(sink);
        EXPECT_TRUE(h.remove().isMessage(GL_ACTION_SUCCESS));
        clock.advanceTo(*due); // the loop finds nothing more and rests on the stopped time
    }
    expectAllFreed();
}

TEST_F(Preview, PlaysAnEffectAMixAndTheSchemeItIsGiven) {
    Handle h(3);
    const int64_t sink = h.stream();
    // Two colours for three lights: hsv(0, 1, 1) is full red, 255, 0, 0, and the light without an
    // answer is padded black.
    ASSERT_TRUE(h.runEffect("function render(f) { return [[10, 20, 30], hsv(0, 1, 1)]; }").isMessage(GL_ACTION_SUCCESS));
    EXPECT_THAT(colorsOf(frameRenderedAfterNow(sink)),
                testing::ElementsAre(std::array<int64_t, 3>{10, 20, 30}, std::array<int64_t, 3>{255, 0, 0},
                                     std::array<int64_t, 3>{0, 0, 0}));

    // Set before the mix starts, so the mix has to pick the scheme up at its start; the later
    // change has to reach it while it is running.
    ASSERT_TRUE(h.setScheme({1, 2, 3}).isMessage(GL_ACTION_SUCCESS));
    ASSERT_TRUE(h.runMix("function render(f) { return [f.colors.primary, f.colors.primary, f.colors.primary]; }")
                    .isMessage(GL_ACTION_SUCCESS));
    EXPECT_THAT(colorsOf(frameRenderedAfterNow(sink)), testing::Each(std::array<int64_t, 3>{1, 2, 3}));

    ASSERT_TRUE(h.setScheme({7, 8, 9}).isMessage(GL_ACTION_SUCCESS));
    EXPECT_THAT(colorsOf(frameRenderedAfterNow(sink)), testing::Each(std::array<int64_t, 3>{7, 8, 9}));
    gltest::closePort(sink);
}

TEST_F(Preview, AnEffectThatDoesNotCompileFailsWithACompileErrorAndTheOldOneKeepsPlaying) {
    Handle h(1);
    const int64_t sink = h.stream();
    ASSERT_TRUE(h.runEffect("function render(f) { return [[5, 5, 5]]; }").isMessage(GL_ACTION_SUCCESS));
    // The stray semicolon is on the third line of the source, after the opening line and a blank
    // one, hence the line number 3 expected below.
    const Node failed = h.runEffect("function render(f) {\n\n  return [[;\n}", "bad");
    ASSERT_TRUE(failed.isMessage(GL_ACTION_ERROR)) << failed.toString();
    const auto error = gltest::runtime::toItem(failed);
    EXPECT_EQ(error.tag, 0);
    EXPECT_EQ(error.effectId, "bad");
    EXPECT_THAT(error.lines, testing::ElementsAre(3));
    EXPECT_THAT(colorsOf(frameRenderedAfterNow(sink)), testing::ElementsAre(std::array<int64_t, 3>{5, 5, 5}));
    gltest::closePort(sink);
}

TEST_F(Preview, AnEndlessLoopInOnePreviewLeavesTheOthersRendering) {
    // Subscribed before the looping effect starts, so that its first error cannot be missed.
    gltest::runtime::ErrorStream errors;
    Handle stuck(2), other(2);
    const int64_t stuckSink = stuck.stream(), otherSink = other.stream();
    ASSERT_TRUE(other.runEffect("function render(f) { return [[0, 9, 0], [0, 9, 0]]; }").isMessage(GL_ACTION_SUCCESS));
    // Starting succeeds because the source compiles and the loop is only entered in a frame. The
    // overrun is therefore reported on the error stream, not in this reply.
    ASSERT_TRUE(stuck.runEffect("function render(f) {\n  for (;;) {}\n}", "stuck").isMessage(GL_ACTION_SUCCESS));
    const auto items = errors.items(1);
    ASSERT_GE(items.size(), 1u);
    EXPECT_EQ(items[0].tag, 3);
    EXPECT_EQ(items[0].effectId, "stuck");
    // Five more frames of the other preview while the stuck one is stopped again and again.
    const auto frames = gltest::waitFor(otherSink, gltest::receivedCount(otherSink) + 5);
    EXPECT_THAT(colorsOf(frames.back()), testing::Each(std::array<int64_t, 3>{0, 9, 0}));
    // The stopped preview still sends frames; they are black because its program never returns a
    // colour.
    EXPECT_THAT(colorsOf(gltest::received(stuckSink).back()), testing::Each(std::array<int64_t, 3>{0, 0, 0}));
    gltest::closePort(stuckSink);
    gltest::closePort(otherSink);
}

TEST_F(Preview, DeleteClosesTheStreamAndLaterCallsFail) {
    // The second preview keeps the render loop busy after the first is deleted, so its frames can
    // serve as a measure of rounds passed.
    Handle h(2), other(1);
    const int64_t sink = h.stream(), otherSink = other.stream();
    ASSERT_TRUE(h.remove().isMessage(GL_ACTION_SUCCESS));
    // Read without waiting: the closing message must already be there when the deletion is
    // answered.
    const auto frames = gltest::received(sink);
    ASSERT_FALSE(frames.empty());
    EXPECT_TRUE(frames.back().isMessage(GL_ACTION_CLOSE_STREAM));
    // Nothing rendered after deletion: two more rounds of the render loop, the other preview's frames.
    gltest::waitFor(otherSink, gltest::receivedCount(otherSink) + 2);
    EXPECT_EQ(gltest::receivedCount(sink), frames.size());

    const Node run = h.runEffect("function render(f) { return []; }");
    ASSERT_TRUE(run.isMessage(GL_ACTION_ERROR));
    EXPECT_EQ(gltest::runtime::toItem(run).tag, 2); // internal error: no such preview
    EXPECT_TRUE(h.setScheme({1, 1, 1}).isMessage(GL_ACTION_ERROR));
    // Deletion does not drop the handle's own count, so the object can still be addressed. A
    // stream opened on it now gets the closing message as its first.
    const int64_t late = h.stream();
    EXPECT_TRUE(gltest::waitFor(late, 1).at(0).isMessage(GL_ACTION_CLOSE_STREAM));
    gltest::closePort(sink);
    gltest::closePort(late);
    gltest::closePort(otherSink);
    EXPECT_TRUE(other.remove().isMessage(GL_ACTION_SUCCESS));
    // Both handles are still in scope, so their counts have to be dropped by hand before the leak
    // check.
    other.dispose();
    h.dispose();
    expectAllFreed();
}

// The host drops its last count on its finalizer thread, whatever the render loop is doing.
TEST_F(Preview, DroppingTheLastCountNeverWaitsForAFrameOrAStop) {
    gltest::fake::Starter fakes;
    auto h = std::make_unique<Handle>(2);
    const int64_t sink = h->stream();
    // The fake's frame and stop each wait at a gate that the test opens, which fixes the order of
    // events without sleeping.
    ASSERT_TRUE(h->runEffect("fake:5,5,5;slowframe;slowstop").isMessage(GL_ACTION_SUCCESS));
    ASSERT_TRUE(fakes->frame.awaited()); // the render loop is inside the preview's frame
    auto released = std::async(std::launch::async, [&] { h->dispose(); });
    // The frame is held until the test opens it: a release that waited for it would never end.
    EXPECT_EQ(released.wait_for(gltest::kHangGuard), std::future_status::ready) << "the release waited for the frame";
    // Reached even if the check above fails, as that is an expectation and not an assertion.
    // Otherwise the frame would stay held, and the future's destructor, which waits for its task,
    // could hang the test.
    fakes->frame.open();
    ASSERT_TRUE(fakes->stop.awaited()); // the effect's stop waits, on the reaper
    // The stop has begun but is held at its gate, so it must not be counted as done yet.
    EXPECT_EQ(fakes->stops, 0);
    fakes->stop.open();
    EXPECT_TRUE(gltest::fake::eventually([&] { return fakes->stops == 1; }));
    EXPECT_FALSE(fakes->stoppedOnCaller);
    // Nobody called remove here: dropping the last count must close the stream by itself. The
    // message comes from another thread at its own time, so it is polled for.
    EXPECT_TRUE(gltest::fake::eventually([&] {
        const auto frames = gltest::received(sink);
        return !frames.empty() && frames.back().isMessage(GL_ACTION_CLOSE_STREAM);
    }));
    gltest::closePort(sink);
    expectAllFreed();
}

TEST_F(Preview, AnotherVersionOfThePlayingEffectKeepsItsInstance) {
    Handle h(1);
    const int64_t sink = h.stream();
    // The counter lives at the top level of the program, so it survives only as long as the
    // instance does. Red shows the counter and green the parameter, which tells a kept instance
    // from a restarted one.
    const std::string counting = "let n = 0;\nfunction render(f) { n++; return [[n % 256, f.params.v, 0]]; }";
    auto run = [&](double v) {
        auto *e = effectArg(counting);
        e->parameters = engine_cst_new_list_effect_parameter(1);
        e->parameters->ptr[0].tag = 2; // float
        e->parameters->ptr[0].name = text("v");
        e->parameters->ptr[0].payload.float_.value = static_cast<float>(v);
        e->parameters->ptr[0].payload.float_.max = 10;
        return callAndWait([&](int64_t port) { engine_wire__fixture_preview__FixturePreview_run_effect(port, h.pass(), e); });
    };
    ASSERT_TRUE(run(1).isMessage(GL_ACTION_SUCCESS));
    // Five more frames lift the counter clear of the first values a restarted program would show,
    // so a restart could not pass for a continuation.
    const auto before = colorsOf(frameAfter(sink, gltest::receivedCount(sink) + 5)).at(0);
    ASSERT_TRUE(run(2).isMessage(GL_ACTION_SUCCESS));
    const auto after = colorsOf(frameRenderedAfterNow(sink)).at(0);
    // Green has gone from 1 to 2: the new parameter value reached the instance that was already
    // running.
    EXPECT_EQ(after[1], 2);
    EXPECT_GT(after[0], before[0]) << "the effect started again";
    gltest::closePort(sink);
}

TEST_F(Preview, CountsBalanceAndUnknownAddressesAreIgnored) {
    {
        Handle h(4);
        EXPECT_EQ(gl::preview::liveCount(), baseline_ + 1);
        // Counts the host adds and drops itself leave the object alive.
        for (int i = 0; i < 5; ++i) h.pass();
        // Each pass() above added one count, so five drops bring the object back to the handle's
        // own count and no lower.
        for (int i = 0; i < 5; ++i) engine_arc_decrement_strong_count_FixturePreview(reinterpret_cast<const void *>(h.address()));
        EXPECT_EQ(gl::preview::liveCount(), baseline_ + 1);
        EXPECT_TRUE(h.remove().isMessage(GL_ACTION_SUCCESS));
        EXPECT_EQ(gl::preview::liveCount(), baseline_ + 1); // the handle's own count holds it
        h.dispose();
        EXPECT_EQ(gl::preview::liveCount(), baseline_);
    }
    // The address of a local integer stands for a pointer that was never a preview. It must be
    // turned away without being written to, which the final check for 0 confirms.
    int stranger = 0;
    engine_arc_increment_strong_count_FixturePreview(&stranger);
    engine_arc_decrement_strong_count_FixturePreview(&stranger);
    engine_arc_decrement_strong_count_FixturePreview(nullptr);
    const Node run = callAndWait([&](int64_t port) {
        engine_wire__fixture_preview__FixturePreview_run_effect(port, reinterpret_cast<uintptr_t>(&stranger),
                                                                effectArg("function render(f) { return []; }"));
    });
    EXPECT_TRUE(run.isMessage(GL_ACTION_ERROR));
    const Node mix = callAndWait([&](int64_t port) {
        engine_wire__fixture_preview__FixturePreview_run_effect_mix(port, reinterpret_cast<uintptr_t>(&stranger),
                                                                    mixArg("function render(f) { return []; }"));
    });
    EXPECT_TRUE(mix.isMessage(GL_ACTION_ERROR));
    EXPECT_EQ(stranger, 0);
    expectAllFreed();
}

TEST_F(Preview, AThousandCreateRunDeleteCyclesFreeEverything) {
    // The engine's time stands: a start a loaded machine keeps waiting for the host is not taken
    // for a hung host at its wall-time limit (nothing here renders on that time).
    gl::clock::Manual clock;
    for (int i = 0; i < 1000; ++i) {
        Handle h(8);
        // The constant may follow the function that reads it: top-level code has finished before
        // the first frame calls render.
        const Node run = (i % 3 == 0) ? h.runMix("function render(f) { return [[i, 0, 0]]; }\nconst i = 1;")
                                      : h.runEffect(i % 3 == 1 ? "function render(f) { return [[1, 2, 3]]; }" : "syntax error here");
        // The remainder picks the case: 0 runs a mix, 1 a valid effect, 2 a syntax error. So i = 2
        // must be refused, and the deletion after it must still succeed.
        ASSERT_TRUE(run.isMessage(i % 3 == 2 ? GL_ACTION_ERROR : GL_ACTION_SUCCESS)) << i << " " << run.toString();
        ASSERT_TRUE(h.remove().isMessage(GL_ACTION_SUCCESS));
    }
    expectAllFreed();
}

TEST(PlayingScene, FixturesRenderTheirMixAtTheirBrightness) {
    using namespace gl::model;
    auto layer = [](const std::string &colour) {
        // The colour is a JavaScript expression pasted into the source, so it is evaluated for
        // each light, and a reference to the scheme is looked up anew in each frame.
        return Layer{"L", gltest::runtime::js("function render(f) { const o = []; for (let i = 0; i < f.count; i++) o.push(" +
                                              colour + "); return o; }"),
                     {}, Blend::normal};
    };
    Scene scene;
    scene.id = 77;
    scene.name = "Live";
    scene.colorScheme = gltest::runtime::scheme();
    scene.fixtures = {{"full", FixtureState{std::nullopt, 1.0, true}},
                      {"half", FixtureState{std::nullopt, 0.5, true}},
                      {"off", FixtureState{std::nullopt, 1.0, false}},
                      {"bare", FixtureState{std::nullopt, 1.0, true}}};
    scene.effectMixes = {{"full", EffectMix{"a", "A", {layer("f.colors.primary")}, 77, "full"}},
                         {"half", EffectMix{"b", "B", {layer("[200, 100, 50]")}, 77, "half"}},
                         {"off", EffectMix{"c", "C", {layer("[200, 100, 50]")}, 77, "off"}}};
    // Only this fixture is given a light count; "full" is expected to fall back to the default.
    gl::playback::setFixtureLightCount("half", 3);
    auto &playing = gl::library::PlayingScene::instance();
    const auto before = playing.scene();
    playing.set(scene);
    gl::playback::renderPlayingScene(gl::render::FrameInput{0.9, 0, {}}); // hands the starts over
    // Without this wait the next render could come before the effects have started, and the
    // colours below would not be there yet.
    gl::render::awaitEffectStarts();
    gl::playback::renderPlayingScene(gl::render::FrameInput{1.0, 0, {}});
    const auto full = gl::playback::fixtureFrame("full");
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(full->size(), gl::playback::kDefaultFixtureLights);
    EXPECT_THAT(*full, testing::Each(RgbColor{200, 10, 20}));
    // Half brightness scales each channel: 200, 100, 50 becomes 100, 50, 25, on the three lights
    // set above.
    EXPECT_EQ(gl::playback::fixtureFrame("half"), (std::vector<RgbColor>(3, RgbColor{100, 50, 25})));
    // A fixture that is switched off or has no mix still has a frame, a black one; only a name the
    // scene does not contain gives none.
    EXPECT_THAT(*gl::playback::fixtureFrame("off"), testing::Each(RgbColor{0, 0, 0}));
    EXPECT_THAT(*gl::playback::fixtureFrame("bare"), testing::Each(RgbColor{0, 0, 0}));
    EXPECT_FALSE(gl::playback::fixtureFrame("unknown").has_value());

    // A new scheme reaches the running mixes.
    scene.colorScheme.roles = {{ColorRole::primary, {1, 2, 3}}};
    // No wait for starts this time: the mixes are unchanged, so the very next render must already
    // show the new colours.
    playing.set(scene);
    gl::playback::renderPlayingScene(gl::render::FrameInput{1.1, 0, {}});
    EXPECT_THAT(*gl::playback::fixtureFrame("full"), testing::Each(RgbColor{1, 2, 3}));

    // The playing scene is shared by the whole process, so it is put back for later tests; the
    // render after it makes the change take effect on the fixtures' frames.
    playing.set(before);
    gl::playback::renderPlayingScene(gl::render::FrameInput{1.2, 0, {}});
    // Checked only if nothing was playing before, since an earlier scene might have a fixture of
    // the same name.
    if (!before) {
        EXPECT_FALSE(gl::playback::fixtureFrame("full").has_value());
    }
}

} // namespace
