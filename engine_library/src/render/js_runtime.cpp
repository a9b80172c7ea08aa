// The JavaScript runtime's module (libglimmerloom_js.so): effects on V8 (Debian's libnode, V8's
// own platform, no Node environment), opened by the engine when the first JavaScript effect starts.
// Every running effect has an isolate of its own on a thread of its own: a heap cap with
// a near-heap-limit callback that stops the effect instead of the process, a watchdog
// (the renderer waiting for the frame) that terminates a frame overrunning its budget,
// after which the isolate runs on. Colours come back in a Float64Array over engine memory.
// The context has no file, network, process, module, timer or WebAssembly access.
#include "core/thread_name.hpp"
#include "render/js_allocator.hpp"
#include "render/js_module.hpp"
#include "render/js_prelude.hpp"

#include <libplatform/libplatform.h>
#include <v8.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>
#include <thread>

#include <pthread.h>
#include <sched.h>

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

// What the engine handed the module at its entry.
const EngineServices *g_engine = nullptr;

v8::Platform &platform() {
    static v8::Platform *const instance = [] {
        // WebAssembly memories lie outside both caps, and effects have no use for them.
        const char flags[] = "--no-expose-wasm";
        v8::V8::SetFlagsFromString(flags, sizeof flags - 1);
        auto owned = v8::platform::NewDefaultPlatform(2);
        v8::V8::InitializePlatform(owned.get());
        v8::V8::Initialize();
        return owned.release(); // lives as long as the process: V8 cannot start twice
    }();
    return *instance;
}

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double seconds(std::chrono::microseconds d) { return std::chrono::duration<double>(d).count(); }

// ------------------------------------------------------------------ the channel

enum class Outcome { Done, Failed, Terminated, OutOfMemory };

// What an instance and its program's thread share. The thread holds it too, so an
// instance that has to abandon a thread (it never came back) leaves nothing dangling.
struct Channel {
    enum class Job { None, Load, Frame };

    std::mutex mutex;
    std::condition_variable wake;
    Job job = Job::None;
    bool busy = false;
    bool ready = false;    // the thread has made its isolate (or failed to)
    bool stopping = false; // the thread is to end
    bool exited = false;
    bool terminated = false; // TerminateExecution was called and not yet cancelled
    v8::Isolate *isolate = nullptr;
    bool cpuClockKnown = false;
    clockid_t cpuClock{};

    // Inputs, read by the thread when a job starts.
    std::string source;
    ResolvedInputs inputs;
    bool inputsChanged = true;
    size_t count = 0;
    std::array<double, kInputSize> input{};

    // Results.
    Outcome outcome = Outcome::Done;
    std::string message;
    std::vector<int32_t> lines;
    std::vector<Rgb> colors;
    bool exhausted = false; // the heap reached its cap: the effect cannot go on
    int exhaustedLine = 0;

    // Stops the running job from any thread; the thread cancels it before its next job.
    void terminate() {
        if (busy && isolate && !terminated) {
            terminated = true;
            isolate->TerminateExecution();
        }
    }

    double cpuSeconds() const {
        timespec ts{};
        if (!cpuClockKnown || clock_gettime(cpuClock, &ts) != 0) return 0;
        return ts.tv_sec + ts.tv_nsec * 1e-9;
    }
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
    Program(v8::Isolate *isolate, Channel &channel, size_t heapLimit)
        : isolate_(isolate), channel_(channel), heapLimitMb_(heapLimit >> 20), isolateScope_(isolate), handles_(isolate),
          context_(v8::Context::New(isolate)), contextScope_(context_) {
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
        if (!v8::Script::Compile(context_, string(isolate_, kPrelude), &origin).ToLocal(&script) ||
            !script->Run(context_).ToLocal(&factory) || !factory->IsFunction() ||
            !factory.As<v8::Function>()->Call(context_, v8::Undefined(isolate_), 3, args).ToLocal(&api) ||
            !api->IsObject())
            return;
        step_.Reset(isolate_, functionOf(api, "step"));
        hasRender_.Reset(isolate_, functionOf(api, "hasRender"));
    }

    bool ok() const { return !step_.IsEmpty() && !hasRender_.IsEmpty(); }

    // Compiles and runs the effect's top-level code.
    Outcome load(const std::string &source, std::string &message, std::vector<int32_t> &lines) {
        v8::HandleScope scope(isolate_);
        v8::TryCatch tc(isolate_);
        v8::Local<v8::String> code;
        if (!v8::String::NewFromUtf8(isolate_, source.data(), v8::NewStringType::kNormal, static_cast<int>(source.size()))
                 .ToLocal(&code)) {
            message = "the effect's source is too long";
            lines = {1};
            return Outcome::Failed;
        }
        v8::ScriptOrigin origin(isolate_, string(isolate_, kFileName));
        v8::Local<v8::Script> script;
        if (!v8::Script::Compile(context_, code, &origin).ToLocal(&script)) {
            if (tc.HasTerminated()) return terminatedOutcome(message, lines);
            describe(tc, message, lines);
            if (auto m = tc.Message(); !m.IsEmpty())
                message += " (line " + std::to_string(std::max(1, m->GetLineNumber(context_).FromMaybe(1))) +
                           ", column " + std::to_string(m->GetStartColumn(context_).FromMaybe(0) + 1) + ")";
            return Outcome::Failed;
        }
        scriptId_ = script->GetUnboundScript()->GetId();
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
        std::lock_guard lock(channel_.mutex);
        if (!channel_.exhausted) return Outcome::Terminated;
        message = "out of memory: an effect may hold at most " + std::to_string(heapLimitMb_) + " MB";
        lines.clear();
        if (channel_.exhaustedLine >= 1) lines.push_back(channel_.exhaustedLine);
        return Outcome::OutOfMemory;
    }

    // The heap reached its cap: the effect is stopped where it stands (its line taken in an
    // interrupt, where V8 may be asked for a stack trace) and given room to unwind.
    static size_t nearHeapLimit(void *data, size_t current, size_t initial) {
        auto *self = static_cast<Program *>(data);
        bool first;
        {
            std::lock_guard lock(self->channel_.mutex);
            first = !self->channel_.exhausted;
            self->channel_.exhausted = true;
            self->channel_.terminated = true;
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
            std::lock_guard lock(self->channel_.mutex);
            if (!lines.empty()) self->channel_.exhaustedLine = lines[0];
        }
        isolate->TerminateExecution();
    }

    v8::Isolate *isolate_;
    Channel &channel_;
    const size_t heapLimitMb_;
    v8::Isolate::Scope isolateScope_;
    v8::HandleScope handles_;
    v8::Local<v8::Context> context_;
    v8::Context::Scope contextScope_;
    v8::Global<v8::Object> state_;
    v8::Global<v8::Function> step_, hasRender_;
    std::shared_ptr<v8::BackingStore> inputStore_, lightStore_;
    size_t lightCount_ = static_cast<size_t>(-1);
    int scriptId_ = -1;
};

// ------------------------------------------------------------ the program's thread

// The effect whose program runs on this thread, for V8's last words.
thread_local std::string t_effectId;

void fatalOutOfMemory(const char *, bool) { g_engine->outOfMemory(t_effectId.c_str()); }

void programThread(std::shared_ptr<Channel> channel, size_t heapLimit, std::string effectId) {
    t_effectId = std::move(effectId);
    g_engine->effectThread(t_effectId.c_str());
    Channel &ch = *channel;
    {
        std::lock_guard lock(ch.mutex);
        ch.cpuClockKnown = pthread_getcpuclockid(pthread_self(), &ch.cpuClock) == 0;
    }
    platform();
    auto allocator = newCappedAllocator(heapLimit);
    v8::Isolate::CreateParams params;
    params.array_buffer_allocator = allocator.get();
    params.constraints.ConfigureDefaultsFromHeapSize(0, heapLimit);
    v8::Isolate *isolate = v8::Isolate::New(params);
    isolate->SetOOMErrorHandler(fatalOutOfMemory);
    {
        auto program = std::make_unique<Program>(isolate, ch, heapLimit);
        std::vector<Rgb> colors;
        std::unique_lock lock(ch.mutex);
        if (program->ok()) ch.isolate = isolate;
        ch.ready = true;
        ch.wake.notify_all();
        while (ch.isolate) {
            ch.wake.wait(lock, [&] { return ch.job != Channel::Job::None || ch.stopping; });
            if (ch.stopping) break;
            if (ch.terminated) {
                isolate->CancelTerminateExecution();
                ch.terminated = false;
            }
            const auto job = ch.job;
            std::string source;
            std::optional<ResolvedInputs> inputs;
            if (job == Channel::Job::Load) source = ch.source;
            if (job == Channel::Job::Frame && ch.inputsChanged) {
                inputs = ch.inputs;
                ch.inputsChanged = false;
            }
            const size_t count = ch.count;
            const auto input = ch.input;
            colors.swap(ch.colors); // the buffer the last finish handed back, reused
            lock.unlock();

            std::string message;
            std::vector<int32_t> lines;
            Outcome outcome;
            if (job == Channel::Job::Load) {
                outcome = program->load(source, message, lines);
            } else {
                outcome = program->frame(count, input, inputs ? &*inputs : nullptr, colors, message, lines);
            }

            lock.lock();
            ch.outcome = outcome;
            ch.message = std::move(message);
            ch.lines = std::move(lines);
            ch.colors.swap(colors);
            ch.job = Channel::Job::None;
            ch.busy = false;
            ch.wake.notify_all();
        }
        ch.isolate = nullptr;
        lock.unlock();
        program.reset();
    }
    isolate->Dispose();
    std::lock_guard lock(ch.mutex);
    ch.ready = true;
    ch.exited = true;
    ch.wake.notify_all();
}

// ------------------------------------------------------------------ the instance

class JsEffect {
public:
    JsEffect(const Effect &effect, const RuntimeLimits &limits)
        : effect_(effect), limits_(limits), channel_(std::make_shared<Channel>()) {
        thread_ = std::thread([channel = channel_, heapLimit = limits.heapLimit, id = effect.id] {
            runThread("gl-js-effect", [&] { programThread(channel, heapLimit, id); });
            // Also after a failure the thread let out: whoever waits learns that it is gone.
            std::lock_guard lock(channel->mutex);
            channel->isolate = nullptr;
            channel->busy = false;
            channel->ready = true;
            channel->exited = true;
            channel->wake.notify_all();
        });
    }

    ~JsEffect() { stopThread(); }

    // The top-level code, run once; an error when it fails or overruns.
    std::optional<EffectError> load(const ResolvedInputs &inputs) {
        Channel &ch = *channel_;
        std::unique_lock lock(ch.mutex);
        ch.wake.wait(lock, [&] { return ch.ready; });
        if (!ch.isolate) return EffectError_InternalError{effect_.id, "cannot start the JavaScript runtime"};
        ch.source = effect_.source;
        ch.inputs = inputs;
        ch.inputsChanged = true;
        dispatch(ch, Channel::Job::Load);
        if (!await(lock, limits_.loadBudget, limits_.loadWaitLimit)) {
            ch.terminate();
            ch.wake.wait_for(lock, limits_.hangLimit, [&] { return !ch.busy; });
            return EffectError_RuntimeExceeded{effect_.id};
        }
        switch (ch.outcome) {
        case Outcome::Done: return std::nullopt;
        case Outcome::Terminated: return EffectError_RuntimeExceeded{effect_.id};
        case Outcome::Failed:
        case Outcome::OutOfMemory: break;
        }
        // Every failure to start names a line; one without a place of its own is on the first.
        return EffectError_CompileError{effect_.id, ch.message, ch.lines.empty() ? std::vector<int32_t>{1} : ch.lines};
    }

    void setInputs(const ResolvedInputs &inputs) {
        auto copy = inputs;
        std::lock_guard lock(channel_->mutex);
        channel_->inputs = std::move(copy);
        channel_->inputsChanged = true;
    }

    bool parked() const { return parked_; }

    void begin(const FrameInput &input) {
        count_ = input.count;
        dispatched_ = false;
        if (parked_) return;
        Channel &ch = *channel_;
        std::unique_lock lock(ch.mutex);
        if (ch.exhausted) {
            lock.unlock();
            outOfMemory();
            return;
        }
        if (ch.busy) {
            // A terminated frame that has not unwound yet; one that never does parks the effect.
            if (steadySeconds() - startedAt_ > seconds(limits_.frameWaitLimit) + seconds(limits_.hangLimit)) {
                lock.unlock();
                park();
            }
            return;
        }
        if (!started_) {
            started_ = true;
            startTime_ = previousTime_ = input.now;
        }
        ch.count = input.count;
        ch.input[kInputTime] = input.now - startTime_;
        ch.input[kInputDelta] = std::max(0.0, input.now - previousTime_);
        previousTime_ = input.now;
        auto putBands = [&](int at, const Bands &b) {
            ch.input[at] = b.high;
            ch.input[at + 1] = b.midHigh;
            ch.input[at + 2] = b.midLow;
            ch.input[at + 3] = b.low;
        };
        putBands(kInputBands, input.audio.instant);
        for (int k = 0; k < 5; ++k) putBands(kInputAverages + 4 * k, input.audio.averages[static_cast<size_t>(k)]);
        ch.input[kInputBeat] = input.audio.beat ? 1 : 0;
        ch.input[kInputDownbeat] = input.audio.downbeat ? 1 : 0;
        dispatch(ch, Channel::Job::Frame);
        dispatched_ = true;
    }

    void finish(std::vector<Rgb> &out) {
        out.assign(count_, Rgb{});
        if (!dispatched_) return;
        dispatched_ = false;
        Channel &ch = *channel_;
        std::unique_lock lock(ch.mutex);
        if (!await(lock, limits_.frameBudget, limits_.frameWaitLimit)) {
            ch.terminate(); // the watchdog: the frame is stopped, the isolate runs on
            lock.unlock();
            overrun();
            return;
        }
        switch (ch.outcome) {
        case Outcome::Done:
            overruns_ = errors_ = 0;
            out.swap(ch.colors);
            out.resize(count_);
            return;
        case Outcome::Terminated:
            lock.unlock();
            overrun();
            return;
        case Outcome::OutOfMemory:
            lock.unlock();
            outOfMemory();
            return;
        case Outcome::Failed: break;
        }
        EffectError error = EffectError_RuntimeError{effect_.id, ch.message, ch.lines};
        lock.unlock();
        overruns_ = 0;
        post(error);
        if (++errors_ >= limits_.errorsBeforeParking) park();
    }

private:
    static void post(const EffectError &error) { g_engine->postEffectError(error); }

    void dispatch(Channel &ch, Channel::Job job) {
        ch.job = job;
        ch.busy = true;
        startedAt_ = steadySeconds();
        cpuStart_ = ch.cpuSeconds();
        ch.wake.notify_all();
    }

    // Waits for the job: false once it has taken `budget` of its thread's CPU time or
    // `wallCap` of wall time.
    template <typename Budget, typename Cap>
    bool await(std::unique_lock<std::mutex> &lock, Budget budget, Cap wallCap) {
        Channel &ch = *channel_;
        const double cpuBudget = std::chrono::duration<double>(budget).count();
        const double cap = std::chrono::duration<double>(wallCap).count();
        ch.wake.wait_for(lock, budget, [&] { return !ch.busy; });
        while (ch.busy) {
            const double wall = steadySeconds() - startedAt_;
            const bool spent = ch.cpuClockKnown ? ch.cpuSeconds() - cpuStart_ >= cpuBudget : wall >= cpuBudget;
            if (spent || wall >= cap) return false;
            ch.wake.wait_for(lock, std::chrono::milliseconds(1), [&] { return !ch.busy; });
        }
        return true;
    }

    void overrun() {
        post(EffectError_RuntimeExceeded{effect_.id});
        errors_ = 0;
        if (++overruns_ >= limits_.overrunsBeforeParking) park();
    }

    void outOfMemory() {
        std::string message;
        std::vector<int32_t> lines;
        {
            std::lock_guard lock(channel_->mutex);
            message = channel_->outcome == Outcome::OutOfMemory ? channel_->message : std::string();
            lines = channel_->lines;
            if (channel_->outcome != Outcome::OutOfMemory && channel_->exhaustedLine >= 1)
                lines = {channel_->exhaustedLine};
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
        stopThread();
    }

    // Ends the program's thread: a running job is terminated first. A thread that does not
    // come back (which V8 should never allow) is left to itself at idle priority.
    void stopThread() {
        if (!thread_.joinable()) return;
        Channel &ch = *channel_;
        std::unique_lock lock(ch.mutex);
        ch.stopping = true;
        ch.terminate();
        ch.wake.notify_all();
        const bool exited = ch.wake.wait_for(lock, limits_.hangLimit + std::chrono::seconds(1), [&] { return ch.exited; });
        lock.unlock();
        if (exited) {
            thread_.join();
            return;
        }
        g_engine->abandoned(effect_.id.c_str()); // the effect host ends here: a runaway thread goes with it
        std::fprintf(stderr, "glimmerloom engine: effect %s did not stop; its thread is abandoned\n", effect_.id.c_str());
        sched_param param{};
        pthread_setschedparam(thread_.native_handle(), SCHED_IDLE, &param);
        thread_.detach();
    }

    Effect effect_;
    RuntimeLimits limits_;
    std::shared_ptr<Channel> channel_;
    std::thread thread_;
    bool parked_ = false;
    bool started_ = false;
    bool dispatched_ = false;
    size_t count_ = 0;
    double cpuStart_ = 0;
    double startTime_ = 0, previousTime_ = 0, startedAt_ = 0;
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
    try {
        effect->setInputs(inputs);
    } catch (...) {
    }
}

void begin(RunningEffect *effect, const FrameInput &input) noexcept {
    try {
        effect->begin(input);
    } catch (...) {
    }
}

// A frame that fails here renders black, as every failed frame does.
void finish(RunningEffect *effect, std::vector<Rgb> &out) noexcept {
    try {
        effect->finish(out);
    } catch (...) {
    }
}

bool parked(const RunningEffect *effect) noexcept { return effect->parked(); }

void stop(RunningEffect *effect) noexcept { delete effect; }

} // namespace

} // namespace gl::render::js

extern "C" __attribute__((visibility("default"))) const gl::render::js::ModuleApi *
glimmerloom_js_runtime(uint64_t layoutTag, const gl::render::js::EngineServices *engine) noexcept {
    using namespace gl::render::js;
    if (layoutTag != moduleLayoutTag() || !engine || !engine->postEffectError || !engine->effectThread || !engine->outOfMemory ||
        !engine->abandoned) return nullptr;
    g_engine = engine;
    static constexpr ModuleApi api{start, setInputs, begin, finish, parked, stop};
    return &api;
}

static_assert(std::is_same_v<decltype(&glimmerloom_js_runtime), gl::render::js::ModuleEntry>);
