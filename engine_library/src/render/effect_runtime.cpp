#include "render/effect_runtime.hpp"

#include "modules/effect_errors.hpp"

#include <duktape.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>
#include <variant>

#include <pthread.h>
#include <sched.h>

namespace gl::render {

using namespace model;

namespace {

double clamp01(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; }

Bands normalised(const FourBandEq &level, const FourBandEq &reference) {
    auto n = [](double v, double ref) { return ref > 0 ? clamp01(v / ref) : 0.0; };
    return {n(level.high, reference.high), n(level.midHigh, reference.midHigh), n(level.midLow, reference.midLow),
            n(level.low, reference.low)};
}

// ------------------------------------------------------------ the program's heap

constexpr const char *kFileName = "effect.js";

// Every allocation carries its size in front so the heap's total can be capped: a
// program that grows without end gets a catchable RangeError, not the process's memory.
struct HeapBudget {
    size_t used = 0;
    size_t limit = 0;
};
constexpr size_t kHeader = 16;

void *heapAlloc(void *udata, duk_size_t size) {
    auto *b = static_cast<HeapBudget *>(udata);
    if (b->used + size > b->limit) return nullptr;
    auto *p = static_cast<char *>(std::malloc(size + kHeader));
    if (!p) return nullptr;
    std::memcpy(p, &size, sizeof size);
    b->used += size;
    return p + kHeader;
}

void heapFree(void *udata, void *ptr) {
    if (!ptr) return;
    auto *b = static_cast<HeapBudget *>(udata);
    char *base = static_cast<char *>(ptr) - kHeader;
    size_t old;
    std::memcpy(&old, base, sizeof old);
    b->used -= old;
    std::free(base);
}

void *heapRealloc(void *udata, void *ptr, duk_size_t size) {
    if (!ptr) return size ? heapAlloc(udata, size) : nullptr;
    if (size == 0) {
        heapFree(udata, ptr);
        return nullptr;
    }
    auto *b = static_cast<HeapBudget *>(udata);
    char *base = static_cast<char *>(ptr) - kHeader;
    size_t old;
    std::memcpy(&old, base, sizeof old);
    if (b->used - old + size > b->limit) return nullptr;
    auto *n = static_cast<char *>(std::realloc(base, size + kHeader));
    if (!n) return nullptr;
    std::memcpy(n, &size, sizeof size);
    b->used = b->used - old + size;
    return n + kHeader;
}

// Only reached for errors outside a protected call, which this runtime never makes.
void heapFatal(void *, const char *msg) {
    std::fprintf(stderr, "effect runtime: fatal error: %s\n", msg ? msg : "?");
    std::abort();
}

// ------------------------------------------------------------------ built-ins

void pushColor(duk_context *ctx, double r, double g, double b) {
    duk_push_array(ctx);
    duk_push_number(ctx, r);
    duk_put_prop_index(ctx, -2, 0);
    duk_push_number(ctx, g);
    duk_put_prop_index(ctx, -2, 1);
    duk_push_number(ctx, b);
    duk_put_prop_index(ctx, -2, 2);
}

void pushColor(duk_context *ctx, const RgbColor &c) { pushColor(ctx, c.r, c.g, c.b); }

duk_ret_t jsRgb(duk_context *ctx) {
    pushColor(ctx, duk_to_number(ctx, 0), duk_to_number(ctx, 1), duk_to_number(ctx, 2));
    return 1;
}

duk_ret_t jsHsv(duk_context *ctx) {
    const double h = duk_to_number(ctx, 0), s = duk_to_number(ctx, 1), v = duk_to_number(ctx, 2);
    double turns = std::isfinite(h) ? h - std::floor(h) : 0;
    const Rgb c = fromHsv(Hsv{turns * 360, clamp01(s), clamp01(v)});
    pushColor(ctx, c.r * 255, c.g * 255, c.b * 255);
    return 1;
}

double channelOf(duk_context *ctx, duk_idx_t color, duk_uarridx_t i) {
    if (!duk_is_object(ctx, color)) return 0;
    duk_get_prop_index(ctx, color, i);
    const double v = duk_to_number(ctx, -1);
    duk_pop(ctx);
    return std::isfinite(v) ? v : 0;
}

duk_ret_t jsMix(duk_context *ctx) {
    const double t = clamp01(duk_to_number(ctx, 2));
    double out[3];
    for (duk_uarridx_t i = 0; i < 3; ++i) {
        const double a = channelOf(ctx, 0, i), b = channelOf(ctx, 1, i);
        out[i] = a + (b - a) * t;
    }
    pushColor(ctx, out[0], out[1], out[2]);
    return 1;
}

duk_ret_t jsClamp(duk_context *ctx) {
    const double x = duk_to_number(ctx, 0), lo = duk_to_number(ctx, 1), hi = duk_to_number(ctx, 2);
    duk_push_number(ctx, std::max(lo, std::min(hi, x)));
    return 1;
}

// ------------------------------------------------------------ errors and lines

// The user's line of an error: its lineNumber when it was raised in the program,
// else the first frame of the program in its stack.
std::vector<int32_t> errorLines(duk_context *ctx, duk_idx_t err) {
    std::vector<int32_t> lines;
    err = duk_normalize_index(ctx, err);
    if (!duk_is_object(ctx, err)) return lines;
    duk_get_prop_string(ctx, err, "fileName");
    const bool ours = duk_is_string(ctx, -1) && std::strcmp(duk_get_string(ctx, -1), kFileName) == 0;
    duk_pop(ctx);
    if (ours) {
        duk_get_prop_string(ctx, err, "lineNumber");
        if (duk_is_number(ctx, -1)) {
            const double n = duk_get_number(ctx, -1);
            if (n >= 1) lines.push_back(static_cast<int32_t>(n));
        }
        duk_pop(ctx);
        if (!lines.empty()) return lines;
    }
    duk_get_prop_string(ctx, err, "stack");
    if (duk_is_string(ctx, -1)) {
        const std::string stack = duk_get_string(ctx, -1);
        const std::string marker = std::string(kFileName) + ":";
        if (auto at = stack.find(marker); at != std::string::npos) {
            const int n = std::atoi(stack.c_str() + at + marker.size());
            if (n >= 1) lines.push_back(n);
        }
    }
    duk_pop(ctx);
    return lines;
}

// Without changing the value (a plain to-string would replace it with its text).
std::string errorMessage(duk_context *ctx, duk_idx_t err) {
    duk_dup(ctx, err);
    const char *s = duk_safe_to_string(ctx, -1);
    std::string text = s ? s : "unknown error";
    duk_pop(ctx);
    return text;
}

bool identifierChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// This JavaScript build predates block-scoped declarations; `let` is read as `var`
// (function-scoped), keyword for keyword, so every line and column stays where the
// user wrote it. Strings, comments and regular expressions are left alone.
std::string letAsVar(std::string source) {
    const size_t n = source.size();
    char previous = 0; // last significant character outside strings and comments
    for (size_t i = 0; i < n;) {
        const char c = source[i];
        if (c == '/' && i + 1 < n && source[i + 1] == '/') {
            while (i < n && source[i] != '\n') ++i;
            continue;
        }
        if (c == '/' && i + 1 < n && source[i + 1] == '*') {
            const size_t end = source.find("*/", i + 2);
            i = end == std::string::npos ? n : end + 2;
            continue;
        }
        const bool regex = c == '/' && (previous == 0 || std::strchr("(,=:[!&|?{};+-*%<>~^", previous));
        if (c == '"' || c == '\'' || c == '`' || regex) {
            const char quote = c;
            bool inClass = false;
            for (++i; i < n; ++i) {
                if (source[i] == '\\') {
                    ++i;
                    continue;
                }
                if (regex && source[i] == '[') inClass = true;
                else if (regex && source[i] == ']') inClass = false;
                else if (source[i] == quote && !inClass) break;
                else if (source[i] == '\n' && quote != '`') break;
            }
            ++i;
            previous = 'a';
            continue;
        }
        if (identifierChar(c)) {
            size_t end = i;
            while (end < n && identifierChar(source[end])) ++end;
            const bool dotted = i > 0 && source[i - 1] == '.';
            if (end - i == 3 && source.compare(i, 3, "let") == 0 && !dotted) source.replace(i, 3, "var");
            i = end;
            previous = 'a';
            continue;
        }
        if (!std::isspace(static_cast<unsigned char>(c))) previous = c;
        ++i;
    }
    return source;
}

// ------------------------------------------------------------ parameter values

using ParamValue = std::variant<double, bool, RgbColor, std::vector<RgbColor>>;

struct ResolvedInputs {
    std::vector<std::pair<std::string, ParamValue>> params;
    std::array<RgbColor, 7> colors{};
};

ResolvedInputs resolveInputs(const Effect &effect, const EffectColorScheme &scheme) {
    ResolvedInputs out;
    for (const auto &p : effect.parameters) {
        std::visit(
            [&](const auto &c) {
                using T = std::decay_t<decltype(c)>;
                if constexpr (std::is_same_v<T, EffectParameter_Color>)
                    out.params.emplace_back(c.name, resolve(scheme, c.value));
                else if constexpr (std::is_same_v<T, EffectParameter_Palette>) {
                    std::vector<RgbColor> colors;
                    for (const auto &color : c.colors) colors.push_back(resolve(scheme, color));
                    out.params.emplace_back(c.name, std::move(colors));
                } else if constexpr (std::is_same_v<T, EffectParameter_Boolean>)
                    out.params.emplace_back(c.name, c.value);
                else
                    out.params.emplace_back(c.name, static_cast<double>(c.value));
            },
            p);
    }
    for (int i = 0; i < 7; ++i) out.colors[i] = roleColor(scheme, static_cast<ColorRole>(i));
    return out;
}

// ------------------------------------------------------- the program's thread

// What the instance and its thread share. The thread holds it too, so an instance
// may be destroyed while its thread is still stuck in a frame.
struct Channel {
    enum class Job { None, Load, Frame, Stop };

    std::mutex mutex;
    std::condition_variable wake;
    Job job = Job::None;
    bool busy = false;
    bool abandoned = false;
    bool cpuClockKnown = false;
    clockid_t cpuClock{};

    // Inputs (set while not busy).
    std::string source;
    ResolvedInputs inputs;
    size_t count = 0;
    double time = 0, delta = 0;
    AudioInput audio;

    // Results.
    std::vector<Rgb> colors;
    bool failed = false;
    std::string message;
    std::vector<int32_t> lines;
};

struct FrameCall {
    Channel *channel;
    const ResolvedInputs *inputs;
    size_t count;
    double time, delta;
    const AudioInput *audio;
};

void putBands(duk_context *ctx, const Bands &b) {
    duk_push_object(ctx);
    duk_push_number(ctx, b.high);
    duk_put_prop_string(ctx, -2, "high");
    duk_push_number(ctx, b.midHigh);
    duk_put_prop_string(ctx, -2, "midHigh");
    duk_push_number(ctx, b.midLow);
    duk_put_prop_string(ctx, -2, "midLow");
    duk_push_number(ctx, b.low);
    duk_put_prop_string(ctx, -2, "low");
}

double channelValue(duk_context *ctx, duk_idx_t color, duk_uarridx_t i) {
    duk_get_prop_index(ctx, color, i);
    double v = duk_is_number(ctx, -1) ? duk_get_number(ctx, -1) : 0;
    duk_pop(ctx);
    if (!std::isfinite(v)) v = 0;
    return std::round(std::clamp(v, 0.0, 255.0)) / 255.0;
}

// Runs inside a protected call: builds the frame, calls render, reads the colours.
duk_ret_t runFrame(duk_context *ctx, void *udata) {
    const auto &call = *static_cast<FrameCall *>(udata);
    duk_get_global_string(ctx, "render");
    if (!duk_is_callable(ctx, -1)) return duk_type_error(ctx, "render is not a function");

    duk_push_object(ctx);
    duk_push_uint(ctx, static_cast<duk_uint_t>(call.count));
    duk_put_prop_string(ctx, -2, "count");
    duk_push_number(ctx, call.time);
    duk_put_prop_string(ctx, -2, "time");
    duk_push_number(ctx, call.delta);
    duk_put_prop_string(ctx, -2, "delta");
    putBands(ctx, call.audio->instant);
    duk_put_prop_string(ctx, -2, "bands");
    duk_push_array(ctx);
    for (duk_uarridx_t i = 0; i < 5; ++i) {
        putBands(ctx, call.audio->averages[i]);
        duk_put_prop_index(ctx, -2, i);
    }
    duk_put_prop_string(ctx, -2, "averages");
    duk_push_boolean(ctx, call.audio->beat);
    duk_put_prop_string(ctx, -2, "beat");
    duk_push_boolean(ctx, call.audio->downbeat);
    duk_put_prop_string(ctx, -2, "downbeat");
    duk_push_object(ctx);
    for (const auto &[name, value] : call.inputs->params) {
        std::visit(
            [&](const auto &v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, double>) duk_push_number(ctx, v);
                else if constexpr (std::is_same_v<T, bool>) duk_push_boolean(ctx, v);
                else if constexpr (std::is_same_v<T, RgbColor>) pushColor(ctx, v);
                else {
                    duk_push_array(ctx);
                    for (size_t i = 0; i < v.size(); ++i) {
                        pushColor(ctx, v[i]);
                        duk_put_prop_index(ctx, -2, static_cast<duk_uarridx_t>(i));
                    }
                }
            },
            value);
        duk_put_prop_lstring(ctx, -2, name.data(), name.size());
    }
    duk_put_prop_string(ctx, -2, "params");
    duk_push_object(ctx);
    for (int i = 0; i < 7; ++i) {
        pushColor(ctx, call.inputs->colors[i]);
        const auto name = enumName(static_cast<ColorRole>(i));
        duk_put_prop_lstring(ctx, -2, name.data(), name.size());
    }
    duk_put_prop_string(ctx, -2, "colors");

    duk_call(ctx, 1);
    if (!duk_is_array(ctx, -1)) return duk_type_error(ctx, "render(frame) must return an array of colours");
    const duk_idx_t result = duk_get_top_index(ctx);
    auto &out = call.channel->colors;
    out.assign(call.count, Rgb{});
    const size_t n = std::min<size_t>(duk_get_length(ctx, result), call.count);
    for (size_t i = 0; i < n; ++i) {
        duk_get_prop_index(ctx, result, static_cast<duk_uarridx_t>(i));
        const duk_idx_t color = duk_get_top_index(ctx);
        if (duk_is_object(ctx, color))
            out[i] = Rgb{channelValue(ctx, color, 0), channelValue(ctx, color, 1), channelValue(ctx, color, 2)};
        duk_pop(ctx);
    }
    return 0;
}

void registerBuiltins(duk_context *ctx) {
    // The core has no file, network or process access; drop what a build may add.
    for (const char *name : {"print", "alert", "require", "Duktape"}) {
        duk_push_global_object(ctx);
        duk_del_prop_string(ctx, -1, name);
        duk_pop(ctx);
    }
    const std::pair<const char *, duk_c_function> builtins[] = {
        {"rgb", jsRgb}, {"hsv", jsHsv}, {"mix", jsMix}, {"clamp", jsClamp}};
    for (const auto &[name, fn] : builtins) {
        duk_push_c_function(ctx, fn, 3);
        duk_put_global_string(ctx, name);
    }
}

// Compiles and runs the top-level code; false with message and lines on failure.
bool load(duk_context *ctx, Channel &ch) {
    duk_push_lstring(ctx, ch.source.data(), ch.source.size());
    duk_push_string(ctx, kFileName);
    if (duk_pcompile(ctx, 0) != 0) {
        ch.lines = errorLines(ctx, -1);
        ch.message = errorMessage(ctx, -1);
        duk_pop(ctx);
        return false;
    }
    if (duk_pcall(ctx, 0) != DUK_EXEC_SUCCESS) {
        ch.lines = errorLines(ctx, -1);
        ch.message = errorMessage(ctx, -1);
        duk_pop(ctx);
        return false;
    }
    duk_pop(ctx);
    duk_get_global_string(ctx, "render");
    const bool callable = duk_is_callable(ctx, -1);
    duk_pop(ctx);
    if (!callable) {
        ch.message = "the effect defines no function render(frame)";
        ch.lines.clear();
        return false;
    }
    return true;
}

void programThread(std::shared_ptr<Channel> channel, size_t heapLimit) {
    Channel &ch = *channel;
    {
        std::lock_guard lock(ch.mutex);
        ch.cpuClockKnown = pthread_getcpuclockid(pthread_self(), &ch.cpuClock) == 0;
    }
    HeapBudget budget{0, heapLimit};
    duk_context *ctx = duk_create_heap(heapAlloc, heapRealloc, heapFree, &budget, heapFatal);
    if (ctx) registerBuiltins(ctx);
    std::unique_lock lock(ch.mutex);
    for (;;) {
        ch.wake.wait(lock, [&] { return ch.job != Channel::Job::None || ch.abandoned; });
        if (ch.abandoned || ch.job == Channel::Job::Stop) break;
        const auto job = ch.job;
        lock.unlock();
        bool ok = false;
        std::string message;
        std::vector<int32_t> lines;
        if (!ctx) {
            message = "cannot create the effect's heap";
        } else if (job == Channel::Job::Load) {
            ok = load(ctx, ch);
            message = ch.message;
            lines = ch.lines;
        } else {
            FrameCall call{&ch, &ch.inputs, ch.count, ch.time, ch.delta, &ch.audio};
            if (duk_safe_call(ctx, runFrame, &call, 0, 1) == DUK_EXEC_SUCCESS) {
                ok = true;
            } else {
                lines = errorLines(ctx, -1);
                message = errorMessage(ctx, -1);
            }
            duk_pop(ctx);
        }
        lock.lock();
        ch.failed = !ok;
        ch.message = std::move(message);
        ch.lines = std::move(lines);
        ch.job = Channel::Job::None;
        ch.busy = false;
        ch.wake.notify_all();
        if (ch.abandoned) break;
    }
    lock.unlock();
    if (ctx) duk_destroy_heap(ctx);
}

double cpuSeconds(const Channel &ch) {
    timespec ts{};
    if (!ch.cpuClockKnown || clock_gettime(ch.cpuClock, &ts) != 0) return 0;
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

class JsEffect final : public EffectInstance {
public:
    JsEffect(const Effect &effect, const RuntimeLimits &limits)
        : effect_(effect), limits_(limits), channel_(std::make_shared<Channel>()) {
        thread_ = std::thread(programThread, channel_, limits.heapLimit);
    }

    ~JsEffect() override { stopThread(); }

    // The top-level code, run once; an error when it fails or overruns.
    std::optional<EffectError> load(const EffectColorScheme &scheme) {
        std::unique_lock lock(channel_->mutex);
        channel_->source = letAsVar(effect_.source);
        channel_->inputs = resolveInputs(effect_, scheme);
        channel_->job = Channel::Job::Load;
        channel_->busy = true;
        channel_->wake.notify_all();
        if (!channel_->wake.wait_for(lock, limits_.loadBudget, [&] { return !channel_->busy; }))
            return EffectError_RuntimeExceeded{effect_.id};
        if (channel_->failed) return EffectError_CompileError{effect_.id, channel_->message, channel_->lines};
        return std::nullopt;
    }

    void setScheme(const EffectColorScheme &scheme) override {
        auto inputs = resolveInputs(effect_, scheme);
        std::lock_guard lock(channel_->mutex);
        if (channel_->busy) pendingInputs_ = std::move(inputs);
        else channel_->inputs = std::move(inputs);
    }

    bool parked() const override { return parked_; }

    void begin(const FrameInput &input) override {
        count_ = input.count;
        dispatched_ = false;
        if (parked_) return;
        Channel &ch = *channel_;
        std::unique_lock lock(ch.mutex);
        if (ch.busy) {
            // A frame that overran is still running: it may finish yet, or never.
            if (steadySeconds() - startedAt_ > std::chrono::duration<double>(limits_.hangLimit).count()) {
                lock.unlock();
                park();
            }
            return;
        }
        if (pendingInputs_) {
            ch.inputs = std::move(*pendingInputs_);
            pendingInputs_.reset();
        }
        if (!started_) {
            started_ = true;
            startTime_ = previousTime_ = input.now;
        }
        ch.count = input.count;
        ch.time = input.now - startTime_;
        ch.delta = std::max(0.0, input.now - previousTime_);
        previousTime_ = input.now;
        ch.audio = input.audio;
        ch.job = Channel::Job::Frame;
        ch.busy = true;
        startedAt_ = steadySeconds();
        cpuStart_ = cpuSeconds(ch);
        dispatched_ = true;
        ch.wake.notify_all();
    }

    void finish(std::vector<Rgb> &out) override {
        out.assign(count_, Rgb{});
        if (!dispatched_) return;
        dispatched_ = false;
        Channel &ch = *channel_;
        std::unique_lock lock(ch.mutex);
        const double cpuStart = cpuStart_;
        // The budget counts the program's own CPU time, so a loaded machine does not
        // make a sound effect look slow; the wall-time cap keeps other renders going.
        const double budget = std::chrono::duration<double>(limits_.frameBudget).count();
        const double wallCap = std::chrono::duration<double>(limits_.frameWaitLimit).count();
        ch.wake.wait_for(lock, limits_.frameBudget, [&] { return !ch.busy; });
        while (ch.busy) {
            const bool cpuSpent = ch.cpuClockKnown ? cpuSeconds(ch) - cpuStart >= budget
                                                   : steadySeconds() - startedAt_ >= budget;
            if (cpuSpent || steadySeconds() - startedAt_ >= wallCap) break;
            ch.wake.wait_for(lock, std::chrono::milliseconds(1), [&] { return !ch.busy; });
        }
        if (ch.busy) {
            lock.unlock();
            postEffectErrorSafely(EffectError_RuntimeExceeded{effect_.id});
            errors_ = 0;
            if (++overruns_ >= limits_.overrunsBeforeParking) park();
            return;
        }
        overruns_ = 0;
        if (ch.failed) {
            EffectError error = EffectError_RuntimeError{effect_.id, ch.message, ch.lines};
            lock.unlock();
            postEffectErrorSafely(error);
            if (++errors_ >= limits_.errorsBeforeParking) park();
            return;
        }
        errors_ = 0;
        out.swap(ch.colors);
        out.resize(count_);
    }

private:
    static void postEffectErrorSafely(const EffectError &error) {
        try {
            library::postEffectError(error);
        } catch (...) {
        }
    }

    void park() {
        if (parked_) return;
        parked_ = true;
        postEffectErrorSafely(EffectError_EffectParked{effect_.id});
        stopThread();
    }

    // Ends the program's thread: joined when idle, abandoned when stuck in a frame.
    void stopThread() {
        bool stuck;
        {
            std::lock_guard lock(channel_->mutex);
            stuck = channel_->busy;
            if (stuck) channel_->abandoned = true;
            else channel_->job = Channel::Job::Stop;
        }
        channel_->wake.notify_all();
        if (stuck) abandonThread();
        else if (thread_.joinable()) thread_.join();
    }

    // A program stuck in its code cannot be interrupted by this JavaScript build: its
    // thread is left to itself at idle priority and ends when (if) the code returns.
    void abandonThread() {
        if (!thread_.joinable()) return;
        sched_param param{};
        pthread_setschedparam(thread_.native_handle(), SCHED_IDLE, &param);
        thread_.detach();
    }

    Effect effect_;
    RuntimeLimits limits_;
    std::shared_ptr<Channel> channel_;
    std::thread thread_;
    std::optional<ResolvedInputs> pendingInputs_;
    bool parked_ = false;
    bool started_ = false;
    bool dispatched_ = false;
    size_t count_ = 0;
    double cpuStart_ = 0;
    double startTime_ = 0, previousTime_ = 0, startedAt_ = 0;
    int errors_ = 0, overruns_ = 0;
};

} // namespace

AudioInput audioInput(const SignalData &data, bool beat, bool downbeat) {
    AudioInput in;
    in.instant = normalised(data.instant, data.reference);
    const FourBandEq *averages[5] = {&data.average1, &data.average2, &data.average3, &data.average4, &data.average5};
    for (int i = 0; i < 5; ++i) in.averages[i] = normalised(*averages[i], data.reference);
    in.beat = beat;
    in.downbeat = downbeat;
    return in;
}

StartedEffect startEffect(const Effect &effect, const EffectColorScheme &scheme, const RuntimeLimits &limits) {
    StartedEffect started;
    if (effect.runtime == EffectRuntime::wgsl) {
        started.error = EffectError_CompileError{
            effect.id, "WGSL effects are not supported yet: this engine build runs JavaScript effects only", {}};
        return started;
    }
    auto js = std::make_unique<JsEffect>(effect, limits);
    if (auto error = js->load(scheme)) {
        started.error = std::move(error);
        return started;
    }
    started.instance = std::move(js);
    return started;
}

} // namespace gl::render
