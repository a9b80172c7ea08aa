// glimmerloom_effect_host: the process the engine runs its JavaScript and WGSL effects in, so
// that no fault of V8, Dawn or Mesa (a fatal out-of-memory, a crash in a driver) can end the
// application. It sets up both runtimes, drops what it does not need (confine.cpp), then
// serves its channel: JavaScript starts on threads of their own, WGSL starts and stops on a
// worker thread, ticks read on the main thread (every instance the engine began is begun there,
// then finished by the frame runners: JavaScript frames on a few threads that take over from one
// another when a frame runs long, WGSL frames in order on one; each frame's colours written into
// its slot as it ends, the engine's futex word raised once the whole tick is back).
#include "core/log.hpp"
#include "core/thread_name.hpp"
#include "core/thread_priority.hpp"
#include "confine.hpp"

#include "render/effect_errors.hpp"
#include "host/effect_host_channel.hpp"
#include "render/js_loader.hpp"
#include "render/js_runtime.hpp"
#include "render/wgsl_runtime.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include <cerrno>

#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/mman.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

using namespace gl;
using namespace gl::model;
using namespace gl::render;
using namespace gl::render::host;

namespace {

ControlPage *g_page = nullptr;
std::mutex g_sendMutex;

void toEngine(const Header &header, std::string_view text = {}) {
    std::lock_guard lock(g_sendMutex);
    send(kChannelFd, header, text);
}

void forwardError(const EffectError &error) noexcept {
    try {
        toEngine(Header{Kind::Error}, encodeError(error));
    } catch (...) {
        logError({"an effect error is lost: ", currentFailure()});
    }
}

// The effect whose program runs on this thread; what a fatal signal on it blames.
thread_local char t_effect[sizeof(ControlPage::fatalEffect)];

void noteEffectThread(const char *effectId) noexcept {
    if (effectId) std::strncpy(t_effect, effectId, sizeof t_effect - 1);
}

void blame(const char *effectId, Fatal why) noexcept {
    uint32_t none = 0;
    if (!effectId || !*effectId || !g_page->fatal.compare_exchange_strong(none, static_cast<uint32_t>(why))) return;
    for (size_t i = 0; i + 1 < sizeof g_page->fatalEffect && effectId[i]; ++i) g_page->fatalEffect[i] = effectId[i];
}

// V8's last words: which effect exhausted memory, for the engine to read once this process is gone.
void noteOutOfMemory(const char *effectId) noexcept { blame(effectId, Fatal::OutOfMemory); }

// A program thread its runtime could not stop runs on unchecked: the host ends, blaming its effect.
void noteUnstoppable(const char *effectId) noexcept {
    blame(effectId, Fatal::Unstoppable);
    logError({"effect ", effectId, " could not be stopped; the host ends"});
    ::_exit(3);
}

// A fatal signal on a program's thread (V8's own aborts trap) names its effect, then the process ends as it would have.
void onFatalSignal(int signal) {
    blame(t_effect, Fatal::Crashed);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

struct Instance {
    std::unique_ptr<EffectInstance> effect;
    int memory = -1;
    SlotHeader *slot = nullptr;
    size_t mapped = 0; // lights
    bool inTick = false;
    bool gpu = false; // a WGSL instance: its frames end in the order the GPU thread ran them
    std::optional<Message> update; // came while a frame ran: taken once it ends (under g_mutex)
    std::vector<Rgb> colors;
    std::string effectId;

    ~Instance() {
        effect.reset();
        if (slot) ::munmap(slot, slotBytes(mapped));
        if (memory >= 0) ::close(memory);
    }

    // Follows the engine's growth of the slot; false when the memory is not what it claims.
    bool follow() {
        const size_t capacity = slot->capacity.load();
        if (capacity == mapped) return true;
        struct stat st{};
        if (capacity > (size_t(1) << 28) || ::fstat(memory, &st) != 0 || static_cast<size_t>(st.st_size) < slotBytes(capacity))
            return false;
        void *p = mapMemory(memory, slotBytes(capacity));
        if (!p) return false;
        ::munmap(slot, slotBytes(mapped));
        slot = static_cast<SlotHeader *>(p);
        mapped = capacity;
        return true;
    }
};

std::mutex g_mutex;
std::condition_variable g_idle;
std::map<uint64_t, std::unique_ptr<Instance>> g_instances;
std::map<uint64_t, bool> g_starting; // instance -> stopped before its start ended

// WGSL starts and every stop, one at a time, off the thread that serves ticks.
class Worker {
public:
    Worker() : thread_([this] { run(); }) {}
    void post(std::function<void()> job) {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        wake_.notify_one();
    }

private:
    void run() {
        while (true) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return !jobs_.empty(); });
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
        }
    }
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    std::thread thread_;
};

#ifdef GL_EFFECT_HOST_TEST_HOOKS
void holdFor(const char *name, std::string_view effectId);
#endif

void answerStart(uint64_t id, const std::optional<EffectError> &error) {
    toEngine(Header{Kind::Started, 0, id}, error ? encodeError(*error) : std::string());
}

void startInstance(uint64_t id, int memory, const std::optional<StartRequest> &request) {
    struct Settled {
        uint64_t id;
        ~Settled() {
            std::lock_guard lock(g_mutex);
            g_starting.erase(id);
        }
    } settled{id};
    auto instance = std::make_unique<Instance>();
    instance->memory = memory;
    struct stat st{};
    if (!request || memory < 0 || ::fstat(memory, &st) != 0 || static_cast<size_t>(st.st_size) < slotBytes(0)) {
        answerStart(id, EffectError_InternalError{"", "the effect host got an unreadable start"});
        return;
    }
    auto *header = static_cast<SlotHeader *>(mapMemory(memory, slotBytes(0)));
    if (!header) {
        answerStart(id, EffectError_InternalError{request->effect.id, "the effect host cannot map the frame memory"});
        return;
    }
    instance->slot = header;
    if (!instance->follow()) {
        answerStart(id, EffectError_InternalError{request->effect.id, "the effect host cannot map the frame memory"});
        return;
    }
    instance->slot->running.store(0);
    instance->slot->parked.store(0);
    instance->slot->answered.store(0); // a restart's slot holds the seq of the host before
    instance->effectId = request->effect.id;
    instance->gpu = request->effect.runtime == EffectRuntime::wgsl;

    // A JavaScript start runs its top-level code on this thread, which a fatal signal or V8's last
    // words name; a WGSL start compiles on the GPU thread, so the page says which one it is.
    const bool javascript = request->effect.runtime == EffectRuntime::javascript;
#ifdef GL_EFFECT_HOST_TEST_HOOKS
    holdFor("GL_TEST_HOST_START_HOLD", request->effect.id);
#endif
    if (!javascript) g_page->starting.store(id);
    StartedEffect started = javascript ? js::startEffect(request->effect, request->scheme, request->limits)
                                       : wgsl::startEffect(request->effect, request->scheme, request->limits);
    if (!javascript) g_page->starting.store(0);
    if (!started.instance) {
        answerStart(id, started.error ? *started.error
                                      : EffectError{EffectError_InternalError{request->effect.id, "the effect did not start"}});
        return;
    }
    instance->effect = std::move(started.instance);
    {
        std::lock_guard lock(g_mutex);
        if (g_starting[id]) return; // the engine let it go meanwhile: it ends here
        g_instances[id] = std::move(instance);
    }
    answerStart(id, std::nullopt);
}

void stopInstance(uint64_t id) {
    std::unique_ptr<Instance> gone;
    {
        std::unique_lock lock(g_mutex);
        if (auto s = g_starting.find(id); s != g_starting.end()) {
            s->second = true;
            return;
        }
        auto it = g_instances.find(id);
        if (it == g_instances.end()) return;
        g_idle.wait(lock, [&] { return !it->second->inTick; });
        gone = std::move(it->second);
        g_instances.erase(it);
    }
}

void setScheme(uint64_t id, const std::string &text) {
    auto scheme = decodeScheme(text);
    if (!scheme) return;
    std::lock_guard lock(g_mutex);
    if (auto it = g_instances.find(id); it != g_instances.end()) it->second->effect->setScheme(*scheme);
}

// Between two of its frames (under g_mutex), so a frame never sees half of it.
void applyUpdate(Instance *in, const Message &m) {
    bool taken = false;
    try {
        if (auto request = decodeStart(m.text); request && in) taken = in->effect->update(request->effect, request->scheme);
    } catch (const std::exception &) {
        taken = false; // the engine starts it anew
    }
    toEngine(Header{Kind::Updated, 0, m.header.instance, m.header.seq}, taken ? "1" : "");
}

// An instance whose frame runs takes the update when that frame ends, so the channel is not held for it.
void updateInstance(Message m) {
    std::lock_guard lock(g_mutex);
    auto it = g_instances.find(m.header.instance);
    Instance *in = it == g_instances.end() ? nullptr : it->second.get();
    if (in && in->inTick) {
        if (in->update) toEngine(Header{Kind::Updated, 0, in->update->header.instance, in->update->header.seq}, "");
        in->update = std::move(m);
        return;
    }
    applyUpdate(in, m);
}

#ifdef GL_EFFECT_HOST_TEST_HOOKS
// Test builds only: a frame of the effect GL_TEST_HOST_HOLD names is held in native code once it
// has run a while, where TerminateExecution cannot reach it, working on (as a bug in a runtime would).
void holdForever(int) {
    for (volatile uint64_t n = 0;; n = n + 1) {
    }
}

// Inside the frame once its thread has worked 2 ms in it: nothing else here takes that long. The
// thread's own processor-time timer signals it, so the hold lands in this frame however late a loaded
// machine would wake another thread, and never in a frame of another effect the runner took on since.
class HoldWhenRunning {
public:
    explicit HoldWhenRunning(const Instance &in) {
        static const char *const held = std::getenv("GL_TEST_HOST_HOLD");
        if (!held || in.effectId != held) return;
        ::signal(SIGUSR2, holdForever);
        sigevent event{};
        event.sigev_notify = SIGEV_THREAD_ID;
        event.sigev_signo = SIGUSR2;
        event._sigev_un._tid = static_cast<pid_t>(::gettid());
        if (::timer_create(CLOCK_THREAD_CPUTIME_ID, &event, &timer_) != 0) return;
        armed_ = true;
        const itimerspec after{{0, 0}, {0, 2'000'000}};
        ::timer_settime(timer_, 0, &after, nullptr);
    }
    ~HoldWhenRunning() {
        if (armed_) ::timer_delete(timer_);
    }
    HoldWhenRunning(const HoldWhenRunning &) = delete;
    HoldWhenRunning &operator=(const HoldWhenRunning &) = delete;

private:
    timer_t timer_{};
    bool armed_ = false;
};

// Test builds only: "id:ms,..." from the environment variable `name`, read once.
long millisFor(const char *name, std::string_view effectId) {
    static std::mutex mutex;
    static std::map<std::string, std::map<std::string, long, std::less<>>, std::less<>> read;
    std::lock_guard lock(mutex);
    auto [it, fresh] = read.try_emplace(name);
    if (fresh && std::getenv(name)) {
        for (std::string_view rest = std::getenv(name); !rest.empty();) {
            const auto item = rest.substr(0, rest.find(','));
            rest.remove_prefix(std::min(rest.size(), item.size() + 1));
            if (const size_t colon = item.find(':'); colon != std::string_view::npos)
                it->second[std::string(item.substr(0, colon))] = std::atol(std::string(item.substr(colon + 1)).c_str());
        }
    }
    const auto held = it->second.find(effectId);
    return held == it->second.end() ? 0 : held->second;
}

// Test builds only: GL_TEST_HOST_LINGER keeps a runner that long in a frame of the effect after its
// answer, as a runner the machine takes the processor from there would be; GL_TEST_HOST_START_HOLD
// holds a start of the effect that long before it runs, as a slow compile would.
void holdFor(const char *name, std::string_view effectId) {
    if (const long ms = millisFor(name, effectId); ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Test builds only: GL_TEST_HOST_RESTART_READ_HOLD="id:ms" stops reading the channel that long when a
// start of the effect is a restart (its slot answered another host), as a host left without a
// processor would. The slot's mark is taken off, so the host after this one reads on.
void holdReadingOnRestart(int memory, std::string_view effectId) {
    const long ms = millisFor("GL_TEST_HOST_RESTART_READ_HOLD", effectId);
    if (ms <= 0 || memory < 0) return;
    auto *slot = static_cast<SlotHeader *>(mapMemory(memory, slotBytes(0)));
    if (!slot) return;
    const bool restart = slot->answered.exchange(0) != 0;
    ::munmap(slot, slotBytes(0));
    if (restart) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Test builds only: with GL_TEST_HOST_PATIENT set, the host gives every effect but the one
// GL_TEST_HOST_HOLD holds budgets a loaded machine never reaches, for tests that step the engine's
// clock and judge what the engine does with a late frame: on the host's own clock, which they cannot
// step, a bystander would overrun. The held one keeps its limits: its stop is what is judged.
void lendPatience(RuntimeLimits &limits, std::string_view effectId) {
    const char *held = std::getenv("GL_TEST_HOST_HOLD");
    if (!std::getenv("GL_TEST_HOST_PATIENT") || (held && effectId == held)) return;
    limits.frameBudget = limits.frameWaitLimit = limits.loadBudget = limits.loadWaitLimit = std::chrono::seconds(20);
}

// Test builds only: GL_TEST_HOST_FRAMES="id:work_us:held_ms[:every],..." charges the frames of each
// effect named that much work beyond what its runtime measured, and holds them that long without
// working: every frame, or with `every` only each every-th one (the first charged is the every-th).
// GL_TEST_HOST_COMPILE="id:work_us:held_ms,..." does the same to a WGSL start's compile.
struct Charge {
    FrameCharge charge;
    long every = 1;
    std::atomic<long> frames{0};
};
using Charges = std::map<std::string, Charge, std::less<>>;
Charges g_charges, g_startCharges;

template <Charges &charges>
FrameCharge chargeOf(const char *effectId) noexcept {
    const auto it = charges.find(std::string_view(effectId));
    if (it == charges.end()) return FrameCharge{};
    return (it->second.frames.fetch_add(1) + 1) % it->second.every == 0 ? it->second.charge : FrameCharge{};
}

void readCharges(const char *name, Charges &charges) {
    const char *given = std::getenv(name);
    if (!given) return;
    std::string_view rest(given);
    while (!rest.empty()) {
        const auto item = rest.substr(0, rest.find(','));
        rest.remove_prefix(std::min(rest.size(), item.size() + 1));
        std::vector<std::string> fields;
        for (std::string_view f = item; !f.empty();) {
            const auto colon = f.find(':');
            fields.emplace_back(f.substr(0, colon));
            f.remove_prefix(colon == std::string_view::npos ? f.size() : colon + 1);
        }
        if (fields.size() < 3) continue;
        auto &c = charges[fields[0]];
        c.charge = FrameCharge{std::atoll(fields[1].c_str()), std::atoll(fields[2].c_str())};
        c.every = fields.size() > 3 ? std::max(1L, std::atol(fields[3].c_str())) : 1;
    }
}

void readCharges() {
    readCharges("GL_TEST_HOST_FRAMES", g_charges);
    readCharges("GL_TEST_HOST_COMPILE", g_startCharges);
    setFrameChargeHook(chargeOf<g_charges>);
    setStartChargeHook(chargeOf<g_startCharges>);
}
#endif

// What a tick hands its runners: the waiter's word is raised once all of its frames have ended.
struct TickGroup {
    uint32_t waiter = 0;
    std::atomic<size_t> left{0};
};

void raise(uint32_t waiter) {
    if (waiter >= kWaiters) return;
    g_page->done[waiter].fetch_add(1, std::memory_order_release);
    futexWake(g_page->done[waiter]);
}

struct Frame {
    Instance *in = nullptr;
    size_t count = 0;
    uint32_t seq = 0;
    std::shared_ptr<TickGroup> group;
};

void runFrame(const Frame &f) {
    Instance *in = f.in;
    {
#ifdef GL_EFFECT_HOST_TEST_HOOKS
        const HoldWhenRunning hold(*in);
#endif
        in->effect->finish(in->colors);
    }
    const size_t n = std::min(f.count, in->colors.size());
    if (n) std::memcpy(slotColors(in->slot), in->colors.data(), n * sizeof(Rgb)); // an empty strip has no data
    std::memset(static_cast<void *>(slotColors(in->slot) + n), 0, (f.count - n) * sizeof(Rgb));
    in->slot->parked.store(in->effect->parked() ? 1 : 0);
    in->slot->running.store(0);
    {
        std::lock_guard lock(g_mutex);
        if (in->update) {
            applyUpdate(in, *in->update);
            in->update.reset();
        }
        in->inTick = false;
        // Only once it is out of the tick: the engine sends the next tick as soon as it sees the
        // answer, and a tick that found the instance still in this one would pass it by, unanswered.
        in->slot->answered.store(f.seq, std::memory_order_release);
    }
#ifdef GL_EFFECT_HOST_TEST_HOOKS
    holdFor("GL_TEST_HOST_LINGER", in->effectId);
#endif
    g_idle.notify_all();
    if (f.group->left.fetch_sub(1) == 1) raise(f.group->waiter);
}

// Runs frames off the thread that reads the channel. One runner works at a time, so frames of a
// tick run one after another as before (warm caches, no wake per frame); when every working runner
// has been in one frame for kStuck, an idle one takes the next frame, so a slow frame holds only
// its own effect. Runners start as they are first needed, at most `most`.
class Runners {
public:
    explicit Runners(size_t most) : most_(most) {}

    // A tick's frames, with one wake.
    void post(std::vector<Frame> frames) {
        if (frames.empty()) return;
        std::lock_guard lock(mutex_);
        for (auto &f : frames) frames_.push_back(std::move(f));
        if (sleeping_ > 0) wake_.notify_one();
        else if (busy_.size() == working_ && busy_.size() < most_) spawn();
    }

private:
    static constexpr auto kStuck = std::chrono::milliseconds(3);
    using Clock = std::chrono::steady_clock;

    void spawn() {
        const size_t self = busy_.size();
        busy_.emplace_back();
        std::thread([this, self] { runThread("gl-fx-frames", [this, self] { run(self); }); }).detach();
    }

    void run(size_t self) {
        raiseThreadPriority("the effect host's frames");
        std::unique_lock lock(mutex_);
        while (true) {
            const auto now = Clock::now();
            std::optional<Clock::time_point> freshUntil; // when the last working runner counts as stuck
            for (size_t i = 0; i < busy_.size(); ++i)
                if (i != self && busy_[i] && *busy_[i] + kStuck > now) freshUntil = std::max(freshUntil.value_or(now), *busy_[i] + kStuck);
            if (!frames_.empty() && !freshUntil) {
                Frame f = std::move(frames_.front());
                frames_.pop_front();
                busy_[self] = now;
                ++working_;
                // Someone watches the frames left behind this one, in case it runs long.
                if (!frames_.empty() && watching_ == 0) {
                    if (sleeping_ > 0) wake_.notify_one();
                    else if (busy_.size() < most_) spawn();
                }
                lock.unlock();
                runFrame(f);
                lock.lock();
                busy_[self].reset();
                --working_;
                continue;
            }
            if (frames_.empty()) {
                ++sleeping_;
                wake_.wait(lock);
                --sleeping_;
            } else {
                ++watching_;
                wake_.wait_until(lock, *freshUntil);
                --watching_;
            }
        }
    }

    const size_t most_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Frame> frames_;
    std::vector<std::optional<Clock::time_point>> busy_; // per runner: in a frame since
    size_t working_ = 0, sleeping_ = 0, watching_ = 0;
};

// JavaScript frames take over from one another; WGSL frames end in the order the one GPU thread
// runs them, so one thread waits for them in turn and a shader the GPU holds up holds no runner.
Runners &scriptRunners() {
    static auto *r = new Runners(kScriptRunners);
    return *r;
}
Runners &gpuRunner() {
    static auto *r = new Runners(1);
    return *r;
}

void tick(const Message &m) {
    std::vector<Instance *> running;
    {
        std::lock_guard lock(g_mutex);
        for (size_t at = 0; at + sizeof(uint64_t) <= m.text.size(); at += sizeof(uint64_t)) {
            uint64_t id;
            std::memcpy(&id, m.text.data() + at, sizeof id);
            auto it = g_instances.find(id);
            if (it == g_instances.end() || it->second->inTick) continue;
            it->second->inTick = true;
            running.push_back(it->second.get());
        }
    }
    const auto seq = static_cast<uint32_t>(m.header.seq);
    auto group = std::make_shared<TickGroup>();
    group->waiter = m.header.waiter;
    group->left = running.size();
    if (running.empty()) return raise(m.header.waiter);
    std::vector<Frame> scripts, shaders;
    for (Instance *in : running) {
        FrameInput input = readInput(*in->slot);
        if (!in->follow() || input.count > in->mapped) input.count = 0;
        in->slot->running.store(1);
        in->effect->begin(input);
        (in->gpu ? shaders : scripts).push_back(Frame{in, input.count, seq, group});
    }
    scriptRunners().post(std::move(scripts));
    gpuRunner().post(std::move(shaders));
}

// The tick the engine put in the box, served once the messages sent before it have been read.
struct BoxedTick {
    Message tick;
    uint32_t after = 0; // messages the engine had sent before it
};

// Takes the tick out of the box; the box is free again.
BoxedTick boxedTick(ControlPage &page) {
    BoxedTick boxed;
    boxed.tick.header = Header{Kind::Tick, page.boxWaiter, 0, page.boxSeq};
    const size_t count = std::min<size_t>(page.boxCount, kBoxIds);
    boxed.tick.text.assign(reinterpret_cast<const char *>(page.boxIds), count * sizeof(uint64_t));
    boxed.after = page.boxAfter;
    page.box.store(kBoxIdle, std::memory_order_release);
    return boxed;
}

// Both runtimes once, before the filter: what they open and load on a first effect is opened now.
std::string setUpRuntimes() {
    std::string notes;
    Effect warmJs{"warm-up", std::nullopt, "warm-up", EffectRuntime::javascript, "function render(frame) {}", {}};
    if (auto started = js::startEffect(warmJs, {}, {}); !started.instance) notes += "the JavaScript runtime did not start; ";
    if (std::string why = wgsl::gpuFailure(); why.empty()) {
        Effect warmWgsl{"warm-up", std::nullopt, "warm-up", EffectRuntime::wgsl,
                        "fn render(index: u32) -> vec3f { return vec3f(0.0); }", {}};
        if (auto started = wgsl::startEffect(warmWgsl, {}, {}); !started.instance) notes += "the WGSL runtime did not start; ";
    }
    return notes;
}

// Unmaps the pages of the libraries that the set-up read and no one wrote (code, read-only data):
// a spare runs little of them until it serves, and each such page counts to its PSS as long as it
// is mapped here. A later use maps it again from the page cache. Mappings with a page written (the
// relocations) stay. Before the filter, which forbids opening smaps.
void letGoOfUnwrittenLibraryPages() {
    FILE *smaps = std::fopen("/proc/self/smaps", "re");
    if (!smaps) return;
    std::vector<std::pair<uintptr_t, uintptr_t>> unwritten;
    std::optional<std::pair<uintptr_t, uintptr_t>> candidate;
    char *line = nullptr;
    size_t capacity = 0;
    while (::getline(&line, &capacity, smaps) > 0) {
        unsigned long long from = 0, to = 0, inode = 0;
        char perms[8] = {};
        int pathAt = 0;
        if (std::sscanf(line, "%llx-%llx %7s %*x %*s %llu %n", &from, &to, perms, &inode, &pathAt) == 4) {
            // Private, read-only and a library's (not a device's or a shared memory's).
            const bool library = inode != 0 && pathAt > 0 && line[pathAt] == '/' && std::strncmp(line + pathAt, "/dev/", 5) != 0;
            candidate.reset();
            if (library && perms[1] == '-' && perms[3] == 'p') candidate.emplace(uintptr_t(from), uintptr_t(to));
        } else if (candidate && std::strncmp(line, "Anonymous:", 10) == 0) {
            if (std::atol(line + 10) == 0) unwritten.push_back(*candidate);
            candidate.reset();
        }
    }
    std::free(line);
    std::fclose(smaps);
    for (const auto &[from, to] : unwritten) ::madvise(reinterpret_cast<void *>(from), to - from, MADV_DONTNEED);
}

// What the filter lets through, for tests: each step's errno, or 0 where it succeeded.
int probeConfinement(const char *file) {
    if (std::string why = host::stayOnItsProcessors() + host::confine(); !why.empty()) {
        std::printf("confine: %s\n", why.c_str());
        return 1;
    }
    auto outcome = [](bool ok) { return ok ? 0 : errno; };
    const int fd = ::open(file, O_RDONLY | O_CLOEXEC);
    std::printf("open %d\n", outcome(fd >= 0));
    const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    std::printf("socket %d\n", outcome(sock >= 0));
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    std::printf("fork %d\n", outcome(child > 0));
    cpu_set_t processors;
    CPU_ZERO(&processors);
    CPU_SET(0, &processors);
    std::printf("affinity %d\n", outcome(::sched_setaffinity(0, sizeof processors, &processors) == 0));
    std::thread([] {}).join();
    std::printf("thread 0\n");
    std::fflush(stdout);
    return 0;
}

} // namespace

namespace gl::library {
// What the runtimes post goes to the engine: the host has no streams of its own.
void postEffectError(const model::EffectError &error) noexcept { forwardError(error); }
} // namespace gl::library

int main(int argc, char **argv) {
    gl::setLogPrefix("glimmerloom_effect_host: ");
    // Each thread that allocates would get an arena of its own (the starts' threads, V8's, the
    // driver's), whose freed pages stay resident; two are enough for threads that mostly take turns.
    ::mallopt(M_ARENA_MAX, 2);
    // _exit: leak checkers run at exit, and they would need what the filter forbids.
    if (argc == 3 && std::strcmp(argv[1], "--probe-confinement") == 0) ::_exit(probeConfinement(argv[2]));
    // Never outlive the engine, and never serve another.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (argc < 2 || std::to_string(::getppid()) != argv[1]) {
        gl::logError("runs only as the engine's child");
        return 2;
    }
    ::signal(SIGPIPE, SIG_IGN);
    auto *page = static_cast<ControlPage *>(mapMemory(kControlFd, sizeof(ControlPage)));
    if (!page || page->layoutTag != channelLayoutTag()) {
        gl::logError("not the channel of this build");
        return 2;
    }
    g_page = page;
    // Held by this thread until the process ends: the engine learns of the end from it, early.
#ifdef GL_EFFECT_HOST_TEST_HOOKS
    if (!std::getenv("GL_TEST_HOST_UNGUARDED"))
#endif
        ::pthread_mutex_lock(&page->alive);
    setRuntimeEnvironment();
    js::setEffectHooks(noteEffectThread, noteOutOfMemory, noteUnstoppable);
#ifdef GL_EFFECT_HOST_TEST_HOOKS
    readCharges();
#endif
    for (int s : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGABRT}) ::signal(s, onFatalSignal);

    std::string notes;
    if (std::string why = host::stayOnItsProcessors(); !why.empty()) notes += "may move across processors: " + why + "; ";
    notes += setUpRuntimes();
    prepareSpinning();
    // What the set-up allocated and freed again (the warm-up effects, the driver's start) goes back.
    ::malloc_trim(0);
    letGoOfUnwrittenLibraryPages();
    if (std::string why = host::confine(); !why.empty()) notes += "not confined: " + why;
#ifdef GL_EFFECT_HOST_TEST_HOOKS
    // Test builds only: a host slow to get ready, as on a loaded machine.
    if (const char *delay = std::getenv("GL_TEST_HOST_READY_DELAY_MS"))
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(delay)));
#endif
    toEngine(Header{Kind::Ready}, notes);

    Worker worker;
#ifdef GL_EFFECT_HOST_TEST_HOOKS
    Pace pace(std::getenv("GL_TEST_HOST_SPIN") ? +[] { return true; } : spinningPaysHere);
#else
    Pace pace;
#endif
    uint32_t received = 0; // of the engine's messages, as it counts them in `posted`
    std::optional<BoxedTick> boxed;
    auto waitFrom = Pace::Clock::now();
    while (true) {
        // Ticks back to back: the next comes about as soon as it came last time, into the box or the socket.
        if (const auto budget = pace.spin(Pace::Clock::now(), pace.lastGap()); !boxed && budget.count() > 0) {
            page->box.store(kBoxListening, std::memory_order_release);
            spinFor(budget, [&] {
                return page->box.load(std::memory_order_acquire) == kBoxPosted ||
                       static_cast<int32_t>(page->posted.load(std::memory_order_acquire) - received) > 0;
            });
            uint32_t listening = kBoxListening;
            if (!page->box.compare_exchange_strong(listening, kBoxIdle, std::memory_order_acq_rel))
                boxed = boxedTick(*page);
        }
        if (boxed && static_cast<int32_t>(boxed->after - received) <= 0) {
            const auto now = Pace::Clock::now();
            pace.arrived(now, now - waitFrom);
            tick(boxed->tick);
            boxed.reset();
            waitFrom = Pace::Clock::now();
            continue;
        }
        auto m = receive(kChannelFd);
        if (!m) break; // the engine is gone
        ++received;
        const uint64_t id = m->header.instance;
        switch (m->header.kind) {
        case Kind::Start: {
            const int memory = m->fds.empty() ? -1 : m->fds[0];
            for (size_t i = 1; i < m->fds.size(); ++i) ::close(m->fds[i]);
            // JavaScript starts run side by side (a new host starts every effect of the old one at
            // once); WGSL starts take the GPU thread anyway and go one by one. Each is known as
            // starting before a stop can come for it.
            {
                std::lock_guard lock(g_mutex);
                g_starting.emplace(id, false);
            }
            auto request = decodeStart(m->text);
#ifdef GL_EFFECT_HOST_TEST_HOOKS
            if (request) {
                holdReadingOnRestart(memory, request->effect.id);
                lendPatience(request->limits, request->effect.id);
            }
#endif
            const bool javascript = request && request->effect.runtime == EffectRuntime::javascript;
            auto job = [id, memory, request = std::move(request)] { startInstance(id, memory, request); };
            if (javascript) std::thread([job = std::move(job)] { runThread("gl-fx-start", job); }).detach();
            else worker.post(std::move(job));
            continue;
        }
        case Kind::Stop: worker.post([id] { stopInstance(id); }); break;
        case Kind::Scheme: setScheme(id, m->text); break;
        case Kind::Update:
            for (int fd : m->fds) ::close(fd);
            m->fds.clear();
            updateInstance(std::move(*m));
            break;
        case Kind::Tick: {
            const auto now = Pace::Clock::now();
            pace.arrived(now, now - waitFrom);
            tick(*m);
            break;
        }
        default: break;
        }
        for (int fd : m->fds) ::close(fd);
        waitFrom = Pace::Clock::now();
    }
    std::fflush(stderr);
    ::_exit(0); // the runtimes' threads are not joined: nothing of theirs needs to outlive this
}
