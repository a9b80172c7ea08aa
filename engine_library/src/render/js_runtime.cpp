// The JavaScript runtime's module (libglimmerloom_js.so): effects on V8 (Debian's libnode, V8's
// own platform, no Node environment), opened by the engine when the first JavaScript effect starts.
// Every running effect has an isolate of its own, run on the thread that asks for its frames
// (no thread of its own, so a frame costs no wake): a heap cap with a near-heap-limit callback
// that stops the effect instead of the process, and one watchdog thread that terminates a
// frame overrunning its budget, after which the isolate runs on. Colours come back in a Float64Array over engine memory.
// The context has no file, network, process, module, timer or WebAssembly access.
#include "core/log.hpp"
#include "core/thread_name.hpp"
#include "render/js_allocator.hpp"
#include "render/js_module.hpp"
#include "render/js_prelude.hpp"

#include <libplatform/libplatform.h>
#include <v8.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>

#include <alloca.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

// Node 20's headers may lie in /usr/include/node on machines with a nodejs from outside
// Debian; compiled against them, this would break at run time in silence.
static_assert(V8_MAJOR_VERSION == 10 && V8_MINOR_VERSION == 2, "compile against the libnode prefix's V8 headers");

namespace gl::render::js {

using namespace model;

namespace {

constexpr const char *kFileName = "effect.js";
// What a heap at its cap is given to unwind after it was told to stop.
constexpr size_t kHeapGrace = size_t(16) << 20;
constexpr int kMaxHeapGrace = 8;
// Seconds a stopped frame may take to unwind beyond its hang limit before it is given up: a heap at
// its cap can collect for a long while on a loaded machine. A start is never given up here: it holds
// up no frame, and whoever waits for it has a limit of its own.
constexpr double kUnwindGrace = 3.0;

// How far below a frame's start V8 lets a recursion go (its default limit, 984 KiB), less a margin.
constexpr size_t kStackReach = size_t(960) << 10;

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23 // Linux 5.14
#endif

// What the engine handed the module at its entry.
const EngineServices *g_engine = nullptr;

v8::Platform &platform() {
    static v8::Platform *const instance = [] {
        // WebAssembly memories lie outside both caps, and effects have no use for them. The baseline
        // compiler would compile a function on the frame's thread as it warms up (with a new code page
        // and its protection flips), inside that frame's budget: the first frames of a fresh effect
        // took several times a later one's. The optimizing compiler works on the platform's threads.
        // The young generation is scavenged once a fifth of it is used, not four fifths: the scavenge
        // is a task, run after the frame that crossed the mark, when hardly anything of the frame lives;
        // the garbage of a few frames then stays within one page of each semi-space instead of all of
        // them (about 1 MiB less an effect, for four times as many scavenges of next to nothing).
        // The snapshot's checksum is V8's check of a snapshot read from a file; ours is built into
        // libnode, and summing it again took about a millisecond of every isolate's start.
        const char flags[] = "--no-expose-wasm --no-sparkplug --scavenge-task-trigger=20 --no-verify-snapshot-checksum";
        v8::V8::SetFlagsFromString(flags, sizeof flags - 1);
        // Both live as long as the process: V8 cannot start twice. V8 runs on the outer one, whose
        // pages are its own (`withNearbyPages`); tasks go to the default one, which pumps them.
        auto *owned = v8::platform::NewDefaultPlatform(2).release();
        v8::V8::InitializePlatform(withNearbyPages(*owned).release());
        v8::V8::Initialize();
        return owned;
    }();
    return *instance;
}

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Makes the stack a frame may recurse into resident, once per thread, before its first frame: a
// recursion down to V8's limit would otherwise take a fresh stack's page faults (some 250, over
// 10 ms of processor time on a loaded virtual machine) inside its budget. One call populates it;
// where the kernel cannot, the pages are touched one by one, still outside any budget.
__attribute__((noinline)) void residentStack() {
    thread_local bool done = false;
    if (done) return;
    done = true;
    // The range V8 may use anyway, within the thread's stack where it is known (the main thread's,
    // unknown once the host is locked down, grows as far as its limit); growing into it maps it.
    size_t reach = kStackReach;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        void *lowest = nullptr;
        size_t size = 0;
        const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
        if (pthread_attr_getstack(&attr, &lowest, &size) == 0 && here > reinterpret_cast<uintptr_t>(lowest))
            reach = std::min<size_t>(reach, (here - reinterpret_cast<uintptr_t>(lowest)) / 2);
        pthread_attr_destroy(&attr);
    }
    auto *bottom = static_cast<volatile char *>(alloca(reach));
    bottom[0] = 0;
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t from = (reinterpret_cast<uintptr_t>(bottom) + page - 1) & ~(page - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(bottom) + reach) & ~(page - 1);
    if (to > from && madvise(reinterpret_cast<void *>(from), to - from, MADV_POPULATE_WRITE) == 0) return;
    for (size_t at = 0; at < reach; at += page) bottom[at] = 0;
}

// ------------------------------------------------------------------ the channel

enum class Outcome { Done, Failed, Terminated, OutOfMemory };

// ------------------------------------------------------------------ the watchdog

double threadCpuSeconds(clockid_t clock) {
    timespec ts{};
    if (clock_gettime(clock, &ts) != 0) return 0;
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// One job of an effect (its top-level code or a frame) as the watchdog sees it while it runs on
// the caller's thread.
struct Job {
    v8::Isolate *isolate = nullptr;
    std::string effectId;
    bool cpuKnown = false;
    clockid_t cpuClock{};
    double cpuStart = 0, cpuBudget = 0;
    double wallStart = 0, wallCap = 0, hangLimit = 0;
    // Under the watchdog's mutex.
    bool terminated = false;
    bool abandoned = false;
    double terminatedAt = 0;
};

// A job is judged by its thread's processor time alone where that clock is known: on a loaded
// machine a frame or a start may wait long for a processor, which is no cost of its own (a frame
// that never comes back is the engine's to judge, by its tick's limit). The wall-time cap stands in
// where the clock is not known.
double capOf(const Job &job, double wallCap) { return job.cpuKnown ? std::numeric_limits<double>::infinity() : wallCap; }

// One thread for every effect of the process: it stops a job that has taken its budget of its
// thread's processor time or its wall-time cap (TerminateExecution may come from any thread), and
// gives up on a stopped job not back within its hang limit. Jobs arm and disarm it without a wake:
// it looks every kPeriod (sooner when a job could be over budget sooner), and sleeps for good only
// after kRest without a job.
class Watchdog {
public:
    static Watchdog &instance() {
        static auto *dog = new Watchdog; // lives as long as the process, as its thread does
        return *dog;
    }

    void arm(Job &job) {
        std::lock_guard lock(mutex_);
        job.terminated = job.abandoned = false;
        jobs_.push_back(&job);
        const double due = job.wallStart + std::min(job.cpuBudget, job.wallCap);
        if (asleep_ || due < planned_) wake_.notify_one();
    }

    // The job's budget and wall-time cap counted afresh from now.
    void restart(Job &job, double budget, double wallCap) {
        std::lock_guard lock(mutex_);
        job.wallStart = steadySeconds();
        job.cpuStart = job.cpuKnown ? threadCpuSeconds(job.cpuClock) : 0;
        job.cpuBudget = budget;
        job.wallCap = capOf(job, wallCap);
        if (asleep_ || job.wallStart + std::min(budget, wallCap) < planned_) wake_.notify_one();
    }

    // True when the job was stopped by the watchdog.
    bool disarm(Job &job) {
        std::lock_guard lock(mutex_);
        jobs_.erase(std::remove(jobs_.begin(), jobs_.end(), &job), jobs_.end());
        return job.terminated;
    }

private:
    Watchdog() {
        std::thread([this] { runThread("gl-js-watchdog", [this] { run(); }); }).detach();
    }

    void run() {
        std::unique_lock lock(mutex_);
        double lastJob = steadySeconds();
        while (true) {
            const double now = steadySeconds();
            double next = now + kPeriod;
            if (!jobs_.empty()) lastJob = now;
            std::vector<Job *> givenUp;
            for (Job *job : jobs_) {
                const double wall = now - job->wallStart;
                if (!job->terminated) {
                    const double spent = job->cpuKnown ? threadCpuSeconds(job->cpuClock) - job->cpuStart : wall;
                    if (spent >= job->cpuBudget || wall >= job->wallCap) {
                        job->terminated = true;
                        job->terminatedAt = now;
                        job->isolate->TerminateExecution();
                        next = std::min(next, now + job->hangLimit);
                    } else {
                        next = std::min(next, now + std::min(job->cpuBudget - spent, job->wallCap - wall));
                    }
                } else if (!job->abandoned) {
                    if (now - job->terminatedAt >= job->hangLimit) {
                        job->abandoned = true;
                        givenUp.push_back(job);
                    } else {
                        next = std::min(next, job->terminatedAt + job->hangLimit);
                    }
                }
            }
            for (Job *job : givenUp) {
                // The job's thread runs on unchecked: the effect host ends here, blaming its effect.
                const std::string id = job->effectId;
                lock.unlock();
                g_engine->abandoned(id.c_str());
                logError({"effect ", id, " did not stop; its frame is abandoned"});
                lock.lock();
            }
            if (jobs_.empty() && now - lastJob > kRest) {
                asleep_ = true;
                wake_.wait(lock, [&] { return !jobs_.empty(); });
                asleep_ = false;
                continue;
            }
            planned_ = std::max(next, now + 0.0002);
            wake_.wait_for(lock, std::chrono::duration<double>(planned_ - now));
        }
    }

    // Seconds. Shorter than any usual budget, so that an arm seldom has to wake it.
    static constexpr double kPeriod = 0.01, kRest = 1.0;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<Job *> jobs_;
    bool asleep_ = false;
    double planned_ = 0;
};

// What an instance and the heap-limit callback (on the job's thread) share.
struct HeapState {
    std::mutex mutex;
    bool terminated = false; // the callback terminated the job
    bool exhausted = false;  // the heap reached its cap: the effect cannot go on
    int exhaustedLine = 0;
};

// ------------------------------------------------------------------ the program

std::string text(v8::Isolate *isolate, v8::Local<v8::Value> value) {
    v8::String::Utf8Value utf8(isolate, value);
    return *utf8 ? std::string(*utf8, static_cast<size_t>(utf8.length())) : std::string("unknown error");
}

v8::Local<v8::String> string(v8::Isolate *isolate, std::string_view s) {
    return v8::String::NewFromUtf8(isolate, s.data(), v8::NewStringType::kNormal, static_cast<int>(s.size()))
        .ToLocalChecked();
}

// One effect's context on its thread: the prelude, the effect's code and its frames.
class Program {
public:
    // Under the isolate's lock, inside its scope and a handle scope.
    Program(v8::Isolate *isolate, HeapState &heap, size_t heapLimit)
        : isolate_(isolate), heap_(heap), heapLimitMb_(heapLimit >> 20), context_(v8::Context::New(isolate)) {
        persistent_.Reset(isolate_, context_);
        v8::Context::Scope contextScope(context_);
        isolate_->SetAllowAtomicsWait(false); // a wait nobody can end
        isolate_->SetCaptureStackTraceForUncaughtExceptions(true, 16);
        isolate_->AddNearHeapLimitCallback(nearHeapLimit, this);

        v8::TryCatch tc(isolate_);
        auto inputMemory = v8::ArrayBuffer::NewBackingStore(
            std::calloc(kInputSize, sizeof(double)), kInputSize * sizeof(double),
            [](void *data, size_t, void *) { std::free(data); }, nullptr);
        inputStore_ = std::move(inputMemory);
        auto inputArray = v8::Float64Array::New(v8::ArrayBuffer::New(isolate_, inputStore_), 0, kInputSize);
        state_.Reset(isolate_, v8::Object::New(isolate_));
        v8::ScriptOrigin origin(isolate_, string(isolate_, kPreludeName));
        v8::Local<v8::Script> script;
        v8::Local<v8::Value> factory, api;
        v8::Local<v8::Value> args[] = {inputArray, state_.Get(isolate_), context_->Global()};
        // Compiled whole now, as the effect's code is: its step runs in every frame.
        v8::ScriptCompiler::Source prelude(string(isolate_, kPrelude), origin);
        if (!v8::ScriptCompiler::Compile(context_, &prelude, v8::ScriptCompiler::kEagerCompile).ToLocal(&script) ||
            !script->Run(context_).ToLocal(&factory) || !factory->IsFunction() ||
            !factory.As<v8::Function>()->Call(context_, v8::Undefined(isolate_), 3, args).ToLocal(&api) ||
            !api->IsObject())
            return;
        step_.Reset(isolate_, functionOf(api, "step"));
        hasRender_.Reset(isolate_, functionOf(api, "hasRender"));
    }

    bool ok() const { return !step_.IsEmpty() && !hasRender_.IsEmpty(); }

    // The context for a job on this thread (under the lock and a handle scope of the job's).
    v8::Local<v8::Context> enter() {
        context_ = persistent_.Get(isolate_);
        return context_;
    }

    // Compiles and runs the effect's top-level code; `compiled` is called in between.
    template <typename Compiled>
    Outcome load(const std::string &source, std::string &message, std::vector<int32_t> &lines, Compiled compiled) {
        v8::HandleScope scope(isolate_);
        v8::TryCatch tc(isolate_);
        v8::Local<v8::String> code;
        if (!v8::String::NewFromUtf8(isolate_, source.data(), v8::NewStringType::kNormal, static_cast<int>(source.size()))
                 .ToLocal(&code)) {
            message = "the effect's source is too long";
            lines = {1};
            return Outcome::Failed;
        }
        // Every function is compiled with the text, before the budget counts: compiled lazily, a
        // function's compile would fall into the frame that first calls it.
        v8::ScriptOrigin origin(isolate_, string(isolate_, kFileName));
        v8::ScriptCompiler::Source text(code, origin);
        v8::Local<v8::Script> script;
        if (!v8::ScriptCompiler::Compile(context_, &text, v8::ScriptCompiler::kEagerCompile).ToLocal(&script)) {
            if (tc.HasTerminated()) return terminatedOutcome(message, lines);
            describe(tc, message, lines);
            if (auto m = tc.Message(); !m.IsEmpty())
                message += " (line " + std::to_string(std::max(1, m->GetLineNumber(context_).FromMaybe(1))) +
                           ", column " + std::to_string(m->GetStartColumn(context_).FromMaybe(0) + 1) + ")";
            return Outcome::Failed;
        }
        scriptId_ = script->GetUnboundScript()->GetId();
        compiled();
        if (script->Run(context_).IsEmpty()) {
            if (tc.HasTerminated()) return terminatedOutcome(message, lines);
            describe(tc, message, lines);
            return Outcome::Failed;
        }
        v8::Local<v8::Value> has;
        if (!hasRender_.Get(isolate_)->Call(context_, v8::Undefined(isolate_), 0, nullptr).ToLocal(&has)) {
            if (tc.HasTerminated()) return terminatedOutcome(message, lines);
            describe(tc, message, lines);
            return Outcome::Failed;
        }
        if (!has->IsTrue()) {
            message = "the effect defines no function render(frame)";
            lines.clear();
            return Outcome::Failed;
        }
        return Outcome::Done;
    }

    // One frame: the inputs into engine memory, the step, the colours out of engine memory.
    Outcome frame(size_t count, const std::array<double, kInputSize> &input, const ResolvedInputs *inputs,
                  std::vector<Rgb> &colors, std::string &message, std::vector<int32_t> &lines) {
        v8::HandleScope scope(isolate_);
        v8::TryCatch tc(isolate_);
        if (inputs) setInputs(*inputs);
        if (count != lightCount_) setLights(count);
        std::memcpy(inputStore_->Data(), input.data(), sizeof(double) * kInputSize);
        const bool ran = !step_.Get(isolate_)->Call(context_, v8::Undefined(isolate_), 0, nullptr).IsEmpty();
        if (!ran) {
            if (tc.HasTerminated()) return terminatedOutcome(message, lines);
            describe(tc, message, lines);
            return Outcome::Failed;
        }
        // Tasks V8 posted for this isolate (finalizers, memory reduction) run inside the job, under its budget.
        while (v8::platform::PumpMessageLoop(&platform(), isolate_)) {
        }
        const auto *lights = static_cast<const double *>(lightStore_->Data());
        colors.resize(count);
        for (size_t i = 0; i < count; ++i)
            colors[i] = Rgb{outputChannel(lights[3 * i]), outputChannel(lights[3 * i + 1]), outputChannel(lights[3 * i + 2])};
        return Outcome::Done;
    }

private:
    v8::Local<v8::Function> functionOf(v8::Local<v8::Value> object, const char *name) {
        v8::Local<v8::Value> f;
        if (!object.As<v8::Object>()->Get(context_, string(isolate_, name)).ToLocal(&f) || !f->IsFunction())
            return {};
        return f.As<v8::Function>();
    }

    v8::Local<v8::Value> colorValue(const RgbColor &c) {
        v8::Local<v8::Value> channels[] = {v8::Number::New(isolate_, c.r), v8::Number::New(isolate_, c.g),
                                           v8::Number::New(isolate_, c.b)};
        return v8::Array::New(isolate_, channels, 3);
    }

    // The parameters and scheme colours the step copies into every frame.
    void setInputs(const ResolvedInputs &inputs) {
        auto params = v8::Object::New(isolate_);
        std::vector<v8::Local<v8::Value>> paramNames;
        for (const auto &[name, value] : inputs.params) {
            v8::Local<v8::Value> v = std::visit(
                [&](const auto &x) -> v8::Local<v8::Value> {
                    using T = std::decay_t<decltype(x)>;
                    if constexpr (std::is_same_v<T, double>) return v8::Number::New(isolate_, x);
                    else if constexpr (std::is_same_v<T, bool>) return v8::Boolean::New(isolate_, x);
                    else if constexpr (std::is_same_v<T, RgbColor>) return colorValue(x);
                    else {
                        std::vector<v8::Local<v8::Value>> list;
                        for (const auto &c : x) list.push_back(colorValue(c));
                        return v8::Array::New(isolate_, list.data(), list.size());
                    }
                },
                value);
            auto key = string(isolate_, name);
            if (params->Set(context_, key, v).FromMaybe(false)) paramNames.push_back(key);
        }
        auto colors = v8::Object::New(isolate_);
        std::vector<v8::Local<v8::Value>> colorNames;
        for (int i = 0; i < 7; ++i) {
            auto key = string(isolate_, enumName(static_cast<ColorRole>(i)));
            colors->Set(context_, key, colorValue(inputs.colors[static_cast<size_t>(i)])).Check();
            colorNames.push_back(key);
        }
        auto state = state_.Get(isolate_);
        state->Set(context_, string(isolate_, "params"), params).Check();
        state->Set(context_, string(isolate_, "paramNames"), v8::Array::New(isolate_, paramNames.data(), paramNames.size()))
            .Check();
        state->Set(context_, string(isolate_, "colors"), colors).Check();
        state->Set(context_, string(isolate_, "colorNames"), v8::Array::New(isolate_, colorNames.data(), colorNames.size()))
            .Check();
    }

    void setLights(size_t count) {
        const size_t values = std::max<size_t>(count, 1) * 3;
        auto memory = v8::ArrayBuffer::NewBackingStore(
            std::calloc(values, sizeof(double)), values * sizeof(double), [](void *data, size_t, void *) { std::free(data); },
            nullptr);
        lightStore_ = std::move(memory);
        auto array = v8::Float64Array::New(v8::ArrayBuffer::New(isolate_, lightStore_), 0, count * 3);
        state_.Get(isolate_)->Set(context_, string(isolate_, "lights"), array).Check();
        lightCount_ = count;
    }

    // The line of the effect's code an exception concerns: where it was thrown when that
    // is in the effect's code, else the innermost frame of the effect's code.
    std::vector<int32_t> linesOf(v8::Local<v8::Message> m) {
        if (m.IsEmpty()) return {};
        if (m->GetScriptOrigin().ScriptId() == scriptId_ || scriptId_ < 0) {
            const int line = m->GetLineNumber(context_).FromMaybe(0);
            if (line >= 1) return {line};
        }
        return stackLine(m->GetStackTrace());
    }

    std::vector<int32_t> stackLine(v8::Local<v8::StackTrace> trace) {
        if (trace.IsEmpty()) return {};
        for (int i = 0; i < trace->GetFrameCount(); ++i) {
            auto frame = trace->GetFrame(isolate_, static_cast<uint32_t>(i));
            if (frame->GetScriptId() == scriptId_ && frame->GetLineNumber() >= 1) return {frame->GetLineNumber()};
        }
        return {};
    }

    void describe(const v8::TryCatch &tc, std::string &message, std::vector<int32_t> &lines) {
        auto m = tc.Message();
        message = m.IsEmpty() ? (tc.Exception().IsEmpty() ? "unknown error" : text(isolate_, tc.Exception()))
                              : text(isolate_, m->Get());
        if (message.rfind("Uncaught ", 0) == 0) message.erase(0, 9);
        lines = linesOf(m);
    }

    Outcome terminatedOutcome(std::string &message, std::vector<int32_t> &lines) {
        std::lock_guard lock(heap_.mutex);
        if (!heap_.exhausted) return Outcome::Terminated;
        message = "out of memory: an effect may hold at most " + std::to_string(heapLimitMb_) + " MB";
        lines.clear();
        if (heap_.exhaustedLine >= 1) lines.push_back(heap_.exhaustedLine);
        return Outcome::OutOfMemory;
    }

    // The heap reached its cap: the effect is stopped where it stands (its line taken in an
    // interrupt, where V8 may be asked for a stack trace) and given room to unwind.
    static size_t nearHeapLimit(void *data, size_t current, size_t initial) {
        auto *self = static_cast<Program *>(data);
        bool first;
        {
            std::lock_guard lock(self->heap_.mutex);
            first = !self->heap_.exhausted;
            self->heap_.exhausted = true;
            self->heap_.terminated = true;
        }
        if (first) {
            self->isolate_->RequestInterrupt(stopWhereItStands, self);
        } else {
            self->isolate_->TerminateExecution();
        }
        return current < initial + kMaxHeapGrace * kHeapGrace ? current + kHeapGrace : current;
    }

    static void stopWhereItStands(v8::Isolate *isolate, void *data) {
        auto *self = static_cast<Program *>(data);
        const auto lines = self->stackLine(v8::StackTrace::CurrentStackTrace(isolate, 16));
        {
            std::lock_guard lock(self->heap_.mutex);
            if (!lines.empty()) self->heap_.exhaustedLine = lines[0];
        }
        isolate->TerminateExecution();
    }

    v8::Isolate *isolate_;
    HeapState &heap_;
    const size_t heapLimitMb_;
    v8::Local<v8::Context> context_; // of the job that runs
    v8::Global<v8::Context> persistent_;
    v8::Global<v8::Object> state_;
    v8::Global<v8::Function> step_, hasRender_;
    std::shared_ptr<v8::BackingStore> inputStore_, lightStore_;
    size_t lightCount_ = static_cast<size_t>(-1);
    int scriptId_ = -1;
};

// ------------------------------------------------------------------ the instance

// The effect whose job runs on this thread, for V8's last words.
thread_local std::string t_effectId;

void fatalOutOfMemory(const char *, bool) { g_engine->outOfMemory(t_effectId.c_str()); }

// One effect: its isolate and context. Its jobs run on the thread that asks for them (the top-level
// code on the one that starts it, frames on the one that finishes them, one at a time), under the
// isolate's lock, watched by the watchdog.
class JsEffect {
public:
    JsEffect(const Effect &effect, const RuntimeLimits &limits)
        : effect_(effect), limits_(limits), allocator_(newCappedAllocator(limits.heapLimit)) {
        platform();
        v8::Isolate::CreateParams params;
        params.array_buffer_allocator = allocator_.get();
        params.constraints.ConfigureDefaultsFromHeapSize(0, limits.heapLimit);
        isolate_ = v8::Isolate::New(params);
        isolate_->SetOOMErrorHandler(fatalOutOfMemory);
        job_.isolate = isolate_;
        job_.effectId = effect.id;
        Scope scope(*this);
        program_ = std::make_unique<Program>(isolate_, heap_, limits.heapLimit);
        if (!program_->ok()) program_.reset();
    }

    ~JsEffect() {
        {
            v8::Locker locker(isolate_);
            v8::Isolate::Scope isolateScope(isolate_);
            program_.reset();
        }
        isolate_->Dispose();
    }

    JsEffect(const JsEffect &) = delete;
    JsEffect &operator=(const JsEffect &) = delete;

    // The top-level code, run once; an error when it fails or overruns.
    std::optional<EffectError> load(const ResolvedInputs &inputs) {
        if (!program_) return EffectError_InternalError{effect_.id, "cannot start the JavaScript runtime"};
        setInputs(inputs);
        std::string message;
        std::vector<int32_t> lines;
        // The budget and the cap are the effect's own code's: V8's compile of its text grows with the
        // text alone, cannot be stopped midway and takes the longer the busier the machine.
        const auto uncapped = std::chrono::hours(24);
        const Outcome outcome = run(uncapped, uncapped, false, [&] {
            return program_->load(effect_.source, message, lines, [&] {
                Watchdog::instance().restart(job_, std::chrono::duration<double>(limits_.loadBudget).count(),
                                             std::chrono::duration<double>(limits_.loadWaitLimit).count());
            });
        });
        switch (outcome) {
        case Outcome::Done: return std::nullopt;
        case Outcome::Terminated: return EffectError_RuntimeExceeded{effect_.id};
        case Outcome::Failed:
        case Outcome::OutOfMemory: break;
        }
        // Every failure to start names a line; one without a place of its own is on the first.
        return EffectError_CompileError{effect_.id, message, lines.empty() ? std::vector<int32_t>{1} : lines};
    }

    // From any thread; the next frame takes them.
    void setInputs(const ResolvedInputs &inputs) {
        auto copy = std::make_unique<ResolvedInputs>(inputs);
        std::lock_guard lock(inputsMutex_);
        inputs_ = std::move(copy);
    }

    bool parked() const { return parked_; }

    // Takes the frame's inputs; the frame runs in finish, on the caller's thread.
    void begin(const FrameInput &input) {
        count_ = input.count;
        dispatched_ = false;
        if (parked_) return;
        if (exhausted()) {
            outOfMemory({}, {});
            return;
        }
        if (!started_) {
            started_ = true;
            startTime_ = previousTime_ = input.now;
        }
        input_[kInputTime] = input.now - startTime_;
        input_[kInputDelta] = std::max(0.0, input.now - previousTime_);
        previousTime_ = input.now;
        auto putBands = [&](int at, const Bands &b) {
            input_[at] = b.high;
            input_[at + 1] = b.midHigh;
            input_[at + 2] = b.midLow;
            input_[at + 3] = b.low;
        };
        putBands(kInputBands, input.audio.instant);
        for (int k = 0; k < 5; ++k) putBands(kInputAverages + 4 * k, input.audio.averages[static_cast<size_t>(k)]);
        input_[kInputBeat] = input.audio.beat ? 1 : 0;
        input_[kInputDownbeat] = input.audio.downbeat ? 1 : 0;
        dispatched_ = true;
    }

    void finish(std::vector<Rgb> &out) {
        if (!dispatched_) {
            out.assign(count_, Rgb{});
            return;
        }
        dispatched_ = false;
        std::unique_ptr<ResolvedInputs> inputs;
        {
            std::lock_guard lock(inputsMutex_);
            inputs = std::move(inputs_);
        }
        std::string message;
        std::vector<int32_t> lines;
        const Outcome outcome = run(limits_.frameBudget, limits_.frameWaitLimit, true, [&] {
            return program_->frame(count_, input_, inputs.get(), out, message, lines);
        });
        if (outcome != Outcome::Done) out.assign(count_, Rgb{});
        switch (outcome) {
        case Outcome::Done:
            overruns_ = errors_ = 0;
            out.resize(count_);
            return;
        case Outcome::Terminated: overrun(); return;
        case Outcome::OutOfMemory: outOfMemory(message, lines); return;
        case Outcome::Failed: break;
        }
        overruns_ = 0;
        post(EffectError_RuntimeError{effect_.id, message, lines});
        if (++errors_ >= limits_.errorsBeforeParking) park();
    }

private:
    // The isolate locked and entered on this thread, with a handle scope.
    struct Scope {
        explicit Scope(JsEffect &fx) : locker(fx.isolate_), isolate(fx.isolate_), handles(fx.isolate_) {}
        v8::Locker locker;
        v8::Isolate::Scope isolate;
        v8::HandleScope handles;
    };

    // Runs one job on this thread under the watchdog: Terminated once it took `budget` of this
    // thread's processor time (or `wallCap` of wall time, `capOf`; also when it came back just after). A
    // frame that came back over its budget before the watchdog looked has overrun all the same.
    template <typename Budget, typename Cap, typename Body>
    Outcome run(Budget budget, Cap wallCap, bool frame, Body body) {
        if (frame) residentStack(); // a start's thread is new each time
        t_effectId = effect_.id;
        g_engine->effectThread(effect_.id.c_str());
        job_.cpuKnown = pthread_getcpuclockid(pthread_self(), &job_.cpuClock) == 0;
        job_.cpuStart = job_.cpuKnown ? threadCpuSeconds(job_.cpuClock) : 0;
        job_.cpuBudget = std::chrono::duration<double>(budget).count();
        job_.wallCap = capOf(job_, std::chrono::duration<double>(wallCap).count());
        job_.hangLimit = frame ? std::chrono::duration<double>(limits_.hangLimit).count() + kUnwindGrace
                               : std::numeric_limits<double>::infinity();
        job_.wallStart = steadySeconds();
        Outcome outcome;
        {
            Scope scope(*this);
            v8::Context::Scope contextScope(program_->enter());
            Watchdog::instance().arm(job_);
            // A test host's charge: its hold passes here, under the watchdog; its work is added below.
            const FrameCharge charge = frame ? g_engine->chargeFrame(effect_.id.c_str()) : FrameCharge{};
            outcome = body();
            const bool stopped = Watchdog::instance().disarm(job_);
            bool byHeap;
            {
                std::lock_guard lock(heap_.mutex);
                byHeap = heap_.terminated;
                heap_.terminated = false;
            }
            // A termination that came as the job ended would end the next one: it is taken back.
            if (stopped || byHeap || outcome == Outcome::Terminated) isolate_->CancelTerminateExecution();
            if (stopped && outcome != Outcome::OutOfMemory) outcome = exhausted() ? Outcome::OutOfMemory : Outcome::Terminated;
            else if (frame && outcome == Outcome::Done) {
                const double spent = job_.cpuKnown ? threadCpuSeconds(job_.cpuClock) - job_.cpuStart : steadySeconds() - job_.wallStart;
                if (spent + double(charge.workMicros) * 1e-6 >= job_.cpuBudget) outcome = Outcome::Terminated;
            }
        }
        g_engine->effectThread("");
        t_effectId.clear();
        return outcome;
    }

    bool exhausted() {
        std::lock_guard lock(heap_.mutex);
        return heap_.exhausted;
    }

    static void post(const EffectError &error) { g_engine->postEffectError(error); }

    void overrun() {
        post(EffectError_RuntimeExceeded{effect_.id});
        errors_ = 0;
        if (++overruns_ >= limits_.overrunsBeforeParking) park();
    }

    void outOfMemory(std::string message, std::vector<int32_t> lines) {
        if (lines.empty()) {
            std::lock_guard lock(heap_.mutex);
            if (heap_.exhaustedLine >= 1) lines = {heap_.exhaustedLine};
        }
        if (message.empty())
            message = "out of memory: an effect may hold at most " + std::to_string(limits_.heapLimit >> 20) + " MB";
        post(EffectError_RuntimeError{effect_.id, message, lines});
        park();
    }

    void park() {
        if (parked_) return;
        parked_ = true;
        post(EffectError_EffectParked{effect_.id});
    }

    Effect effect_;
    RuntimeLimits limits_;
    std::unique_ptr<v8::ArrayBuffer::Allocator> allocator_;
    v8::Isolate *isolate_ = nullptr;
    HeapState heap_;
    Job job_;
    std::unique_ptr<Program> program_;
    std::mutex inputsMutex_;
    std::unique_ptr<ResolvedInputs> inputs_; // new ones, not yet handed to the program
    std::array<double, kInputSize> input_{};
    std::atomic<bool> parked_{false};
    bool started_ = false;
    bool dispatched_ = false;
    size_t count_ = 0;
    double startTime_ = 0, previousTime_ = 0;
    int errors_ = 0, overruns_ = 0;
};

} // namespace

struct RunningEffect final : JsEffect {
    using JsEffect::JsEffect;
};

namespace {

// The table's functions: nothing that throws inside the module leaves it.

void failedToStart(std::optional<EffectError> &error, const std::string &effectId, const char *why) noexcept {
    try {
        error = EffectError_InternalError{effectId, std::string("the JavaScript runtime failed: ") + why};
    } catch (...) {
        logError({"effect ", effectId, " did not start: ", why});
    }
}

// A step that fails leaves the effect's frame black, as every failed frame does.
template <typename Step>
void guardedStep(const char *what, Step &&step) noexcept {
    try {
        step();
    } catch (...) {
        logError({"a JavaScript effect's ", what, " failed: ", currentFailure()});
    }
}

RunningEffect *start(const Effect &effect, const ResolvedInputs &inputs, const RuntimeLimits &limits,
                     std::optional<EffectError> &error) noexcept {
    try {
        auto running = std::make_unique<RunningEffect>(effect, limits);
        if (auto failure = running->load(inputs)) {
            error = std::move(failure);
            return nullptr;
        }
        return running.release();
    } catch (const std::exception &e) {
        failedToStart(error, effect.id, e.what());
    } catch (...) {
        failedToStart(error, effect.id, "unknown exception");
    }
    return nullptr;
}

void setInputs(RunningEffect *effect, const ResolvedInputs &inputs) noexcept {
    guardedStep("new inputs", [&] { effect->setInputs(inputs); });
}

void begin(RunningEffect *effect, const FrameInput &input) noexcept {
    guardedStep("frame start", [&] { effect->begin(input); });
}

void finish(RunningEffect *effect, std::vector<Rgb> &out) noexcept {
    guardedStep("frame", [&] { effect->finish(out); });
}

bool parked(const RunningEffect *effect) noexcept { return effect->parked(); }

void stop(RunningEffect *effect) noexcept { delete effect; }

} // namespace

} // namespace gl::render::js

extern "C" __attribute__((visibility("default"))) const gl::render::js::ModuleApi *
glimmerloom_js_runtime(uint64_t layoutTag, const gl::render::js::EngineServices *engine) noexcept {
    using namespace gl::render::js;
    if (layoutTag != moduleLayoutTag() || !engine || !engine->postEffectError || !engine->effectThread || !engine->outOfMemory ||
        !engine->abandoned || !engine->chargeFrame) return nullptr;
    g_engine = engine;
    static constexpr ModuleApi api{start, setInputs, begin, finish, parked, stop};
    return &api;
}

static_assert(std::is_same_v<decltype(&glimmerloom_js_runtime), gl::render::js::ModuleEntry>);
