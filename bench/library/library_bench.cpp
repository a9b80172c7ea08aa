// The cost of the sync calls (answered on the caller's thread) and of listing a
// library of 1,000 scenes.
#include "model/encode.hpp"
#include "reply_capture.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

namespace m = gl::model;

namespace {

// Roles are cast straight from 0 to 6, so this depends on ColorRole having those seven values. The
// same scheme serves as an argument in two benchmarks and as part of every scene that main writes.
m::EffectColorScheme scheme() {
    m::EffectColorScheme s{"s", "S", {}};
    for (int i = 0; i < 7; ++i) s.roles.emplace_back(static_cast<m::ColorRole>(i), m::RgbColor{10, 20, 30});
    return s;
}

// The free is inside the timed loop along with the call: every call hands back a reply that the
// caller has to release, and without that memory would grow with the iteration count. It fits only
// calls without arguments; the others write their own loop so that encoding happens once per call.
void run(benchmark::State &state, gl_reply_object *(*call)()) {
    for (auto _ : state) engine_free_sync_reply(call());
}

void BM_EffectCreate(benchmark::State &state) { run(state, engine_wire__effect__effect_create); }
void BM_EffectMixCreate(benchmark::State &state) { run(state, engine_wire__effect_mix__effect_mix_create); }
void BM_ColorSchemeCreate(benchmark::State &state) { run(state, engine_wire__effect_color__effect_color_scheme_create); }

// The reference is built once, but the scheme is rebuilt and encoded on every iteration, so the
// figure covers building, encoding, the call and the free.
void BM_GetColor(benchmark::State &state) {
    const m::ColorReference ref{m::ColorRole::wash, m::ColorModifier{std::nullopt, 0.2, 120.0}};
    for (auto _ : state)
        engine_free_sync_reply(engine_wire__effect_color__effect_color_scheme_get_color(m::test::encode(scheme()),
                                                                                       m::test::encode(ref)));
}

void BM_CurveFromParameters(benchmark::State &state) {
    const m::CurveParameters p = m::CurveParameters_BandPass{0.3, 0.2, 0.7, 0.2, 0, 1};
    for (auto _ : state) engine_free_sync_reply(engine_wire__transform__curve_from_parameters(m::test::encode(p)));
}

void BM_CurveType(benchmark::State &state) {
    const m::CurveParameters p = m::CurveParameters_LowPass{0.5, 0.3, 0, 1};
    for (auto _ : state) engine_free_sync_reply(engine_wire__transform__curve_parameters_curve_type(m::test::encode(p)));
}

void BM_CurveFromType(benchmark::State &state) {
    for (auto _ : state) engine_free_sync_reply(engine_wire__transform__curve_parameters_from_type(1));
}

void BM_DataDocumentation(benchmark::State &state) {
    const m::Effect e{"e", std::nullopt, "E", m::EffectRuntime::javascript, "function render(f) {}",
                      {m::EffectParameter_Float{"speed", 0.5, 0, 1}}};
    for (auto _ : state)
        engine_free_sync_reply(engine_wire__effect__effect_get_data_documentation(m::test::encode(e), m::test::encode(scheme())));
}

// The three-layer mix is built before the loop, so only its encoding, the duplication and the free
// are timed.
void BM_EffectMixDuplicate(benchmark::State &state) {
    m::EffectMix mix{"m", "M", {}, std::nullopt, std::nullopt};
    for (int i = 0; i < 3; ++i) mix.layers.push_back(m::Layer{"Layer", std::nullopt, {}, m::Blend::screen});
    for (auto _ : state) engine_free_sync_reply(engine_wire__effect_mix__effect_mix_duplicate(m::test::encode(mix)));
}

void BM_NetworkAddress(benchmark::State &state) {
    const m::FixtureDevice d{"d", "Strip", "WLED", 300, 60, m::FixtureHealth_Ok{}, "", {{"all", 0, 300}}};
    for (auto _ : state) engine_free_sync_reply(engine_wire__fixture_device__fixture_device_network_address(m::test::encode(d)));
}

// Depends on main having written the 1,000 scenes. The wait for the reply is part of the time, and
// DoNotOptimize keeps the compiler from dropping the read of the item count.
void BM_SceneList1000(benchmark::State &state) {
    for (auto _ : state) {
        const auto reply = gltest::callAndWait(engine_wire__scene__scene_list);
        benchmark::DoNotOptimize(reply.items.size());
    }
}

BENCHMARK(BM_EffectCreate)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EffectMixCreate)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ColorSchemeCreate)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetColor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CurveFromParameters)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CurveType)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CurveFromType)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DataDocumentation)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EffectMixDuplicate)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NetworkAddress)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SceneList1000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    gltest::installCapture();
    // mkdtemp overwrites the six X characters in place, so dir holds the real path afterwards. On
    // failure it returns null, and the bench ends before the engine is initialized.
    std::string dir = (std::filesystem::temp_directory_path() / "gl-bench-XXXXXX").string();
    if (!mkdtemp(dir.data())) return 1;
    setenv("GLIMMERLOOM_DATA_DIR", dir.c_str(), 1);
    gltest::callAndWait(engine_wire__initialize__initialize_engine);
    // Each write is waited for before the next, so all 1,000 scenes are answered before any timing
    // starts. Every scene carries the fixtures fixture-0 to fixture-3.
    for (int64_t id = 1; id <= 1000; ++id) {
        m::Scene s{id, "Scene " + std::to_string(id), {}, {}, scheme()};
        for (int f = 0; f < 4; ++f) s.fixtures.emplace_back("fixture-" + std::to_string(f), m::FixtureState{std::nullopt, 1, true});
        gltest::callAndWait([&](int64_t p) { engine_wire__scene__scene_write(p, m::test::encode(s)); });
    }
    // Initialize takes the benchmark library's own flags out of argc and argv. Seeding comes
    // earlier, so it runs even when a filter leaves out the scene list.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::filesystem::remove_all(dir);
    return 0;
}
