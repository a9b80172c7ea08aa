#include "host/effect_host.hpp"

#include "core/clock.hpp"
#include "core/log.hpp"
#include "core/thread_name.hpp"
#include "render/effect_errors.hpp"
#include "host/effect_host_channel.hpp"
#include "core/runtime_library.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace gl::render::host {

using namespace model;
using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t kFirstCapacity = 64;                          // lights a slot holds before it grows
// A host not ready after this failed to start; a sanitizer build's host sets up V8 and Dawn many times
// slower, and on a busy machine that alone has taken over half a minute.
#if defined(__SANITIZE_ADDRESS__)
constexpr auto kSpawnWait = std::chrono::seconds(90);
#else
constexpr auto kSpawnWait = std::chrono::seconds(30);
#endif
constexpr auto kIdleRetire = std::chrono::seconds(30);        // hosts with no effect to run for this long end
constexpr auto kTickMargin = std::chrono::milliseconds(300); // beyond the host's own waits
constexpr auto kRestartHead = std::chrono::milliseconds(500); // restarts go before a new spare's set-up, at most this long
constexpr auto kGiveUp = std::chrono::seconds(3);             // what the JavaScript watchdog grants a stopped frame beyond its hang limit

std::string culpritKey(const Effect &effect) { return std::string(enumName(effect.runtime)) + '\n' + effect.source; }

std::string crashMessage(EffectRuntime runtime) {
    return runtime == EffectRuntime::wgsl ? "the WGSL runtime crashed" : "the JavaScript runtime crashed";
}

double sane(double v) { return v > 0 ? (v < 1 ? v : 1) : 0; } // also NaN to 0

// The wait status a dying process will have: its main thread's exit code (the last field of its
// stat), which the kernel sets before that thread releases its robust mutexes. Nullopt while it
// reads 0 (running, or an exit with 0, which waitpid tells soon enough).
std::optional<int> dyingStatus(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    char text[1024];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return std::nullopt;
    std::string_view stat(text, static_cast<size_t>(n));
    while (!stat.empty() && (stat.back() == '\n' || stat.back() == ' ')) stat.remove_suffix(1);
    const size_t name = stat.rfind(')'), last = stat.rfind(' ');
    if (name == std::string_view::npos || last == std::string_view::npos || last < name) return std::nullopt;
    int code = 0;
    for (char c : stat.substr(last + 1)) {
        if (c < '0' || c > '9' || code > 1 << 20) return std::nullopt;
        code = code * 10 + (c - '0');
    }
    return code != 0 ? std::optional<int>(code) : std::nullopt;
}

// One host process and what the engine holds of it.
struct Host {
    pid_t pid = 0;
    int socket = -1, pidfd = -1, controlFd = -1;
    ControlPage *page = nullptr;
    std::string path;
    Clock::time_point launched{};
    bool ready = false; // its Ready came (keeper thread only)
    std::atomic<bool> dead{false};
    std::atomic<bool> guardReleased{false}; // its main thread ended: it is dying, its status is readable
    std::atomic<bool> killedHere{false}; // the engine found it hung and killed it
    std::vector<uint64_t> hungTick;      // the tick it did not answer (under the client's mutex)
    std::mutex sendMutex;
    uint32_t seq = 0; // the last tick sent (under sendMutex)
    // Since when its queue has had no room for a tick (under sendMutex): a host that reads nothing is hung.
    std::optional<Clock::time_point> fullSince;
    std::atomic<std::chrono::milliseconds> longestTick{std::chrono::milliseconds(0)}; // what a tick sent to it may take
    // Its latest answer to a start, on the engine's clock (under the client's mutex): starts queue in
    // the host, so one is waited for from there, not from when it was sent.
    clock::TimePoint startAnswered{};

    ~Host() {
        if (page) ::munmap(page, sizeof(ControlPage));
        for (int fd : {socket, pidfd, controlFd})
            if (fd >= 0) ::close(fd);
    }

    // Waits for room in the host's queue outside the send lock, so that a tick never waits behind it.
    bool send(const Header &header, std::string_view text = {}, const std::vector<int> &fds = {}) {
        while (true) {
            Sent sent;
            {
                std::lock_guard lock(sendMutex);
                sent = sendNow(header, text, fds);
            }
            if (sent != Sent::full) return sent == Sent::done;
            if (dead) return false;
            pollfd room{socket, POLLOUT, 0};
            ::poll(&room, 1, 100);
        }
    }
    // Under sendMutex; never waits. Counted once it is in the socket, for a host that waits awake for it.
    Sent sendNow(const Header &header, std::string_view text = {}, const std::vector<int> &fds = {}) {
        const Sent sent = host::sendNow(socket, header, text, fds);
        if (sent == Sent::done) {
            page->posted.fetch_add(1, std::memory_order_release);
            fullSince.reset();
        }
        return sent;
    }
};

class Client;

class HostEffect final : public EffectInstance {
public:
    HostEffect(Client &client, uint64_t id, const Effect &effect, const EffectColorScheme &scheme,
               const RuntimeLimits &limits, int memory, SlotHeader *slot)
        : id_(id), effect_(effect), limits_(limits), client_(client), memory_(memory), slot_(slot), scheme_(scheme) {}
    ~HostEffect() override;
    HostEffect(const HostEffect &) = delete;
    HostEffect &operator=(const HostEffect &) = delete;

    void setScheme(const EffectColorScheme &scheme) override;
    bool update(const Effect &effect, const EffectColorScheme &scheme) override;
    void begin(const FrameInput &input) override;
    void finish(std::vector<Rgb> &out) override;
    bool parked() const override { return parked_.load(); }
    // Takes the colours of the frame now in the slot, of `count` lights.
    void takeColors(std::vector<Rgb> &out, size_t count);

    const uint64_t id_;
    Effect effect_; // the version it runs, for a restart: its id and source never change (under the client's mutex)
    const RuntimeLimits limits_;

private:
    friend class Client;
    Client &client_;
    const int memory_;
    SlotHeader *slot_;        // remapped by the renderer's thread under the client's mutex
    size_t mapped_ = kFirstCapacity;
    EffectColorScheme scheme_; // the latest, for a restart (under the client's mutex)
    // Counts its schemes; the one a restart went with (under the client's mutex): a scheme set while
    // the restart was on its way follows it.
    uint64_t schemeVersion_ = 0, restartVersion_ = 0;
    std::shared_ptr<Host> host_; // where it runs; null while it waits for a restart (under the client's mutex)
    std::atomic<bool> parked_{false};

    // The renderer's thread only.
    size_t count_ = 0;
    bool begun_ = false;
    uint32_t tickSeq_ = 0;
    bool late_ = false; // its frame was not back in time: it runs on in the host, and nothing is sent for it
    int waiter_ = 0;
    Clock::time_point tickDeadline_{}; // past this the host is taken for hung
    clock::TimePoint deadline_ = clock::TimePoint::max(); // of this frame, on the engine's clock
    std::shared_ptr<Host> tickHost_;
    std::vector<Rgb> last_;
};

// What a thread has begun and not yet handed to the host, and how its ticks have been coming.
struct ThreadTick {
    std::vector<HostEffect *> pending;
    int waiter = -1;
    Pace pace;
    uint32_t lastSeq = 0; // the last tick sent, until its answer is seen
    Clock::time_point sentAt{}, answeredAt{};
    Clock::duration answerTook = Clock::duration::max();
};
thread_local ThreadTick t_tick;
std::atomic<int> g_nextWaiter{0};

class Client {
public:
    static Client &instance() {
        static Client *client = new Client; // lives as long as the process, as its keeper thread does
        return *client;
    }

    StartedEffect start(const Effect &effect, const EffectColorScheme &scheme, const RuntimeLimits &limits);
    pid_t pid() {
        std::lock_guard lock(mutex_);
        return host_ ? host_->pid : 0;
    }

    std::mutex mutex_;

    void setScheme(HostEffect &fx, const EffectColorScheme &scheme) {
        std::shared_ptr<Host> host;
        {
            std::lock_guard lock(mutex_);
            fx.scheme_ = scheme;
            ++fx.schemeVersion_;
            host = fx.host_;
        }
        if (host) host->send(Header{Kind::Scheme, 0, fx.id_}, encodeScheme(scheme));
    }

    // The host's running instance takes the new version, or says it cannot; false too when no host
    // runs it or none answers within what a tick is given (the caller then starts it anew).
    bool update(HostEffect &fx, const Effect &effect, const EffectColorScheme &scheme) {
        std::unique_lock lock(mutex_);
        if (fx.parked_ || !sameProgram(fx.effect_, effect)) return false;
        std::shared_ptr<Host> host = fx.host_;
        if (!host || host->dead) return false;
        const std::string request = encodeStart(effect, scheme, fx.limits_);
        PendingUpdate pending;
        pending.host = host.get();
        const uint64_t token = nextUpdate_++;
        updates_[token] = &pending;
        lock.unlock();
        const bool sent = host->send(Header{Kind::Update, 0, fx.id_, token}, request);
        lock.lock();
        // The host takes it between ticks: after the longest tick it may be in.
        const auto deadline =
            clock::now() + std::max(host->longestTick.load(), fx.limits_.frameWaitLimit + fx.limits_.hangLimit + kGiveUp) +
            kTickMargin;
        if (sent) clock::waitUntil(changed_, lock, deadline, [&] { return pending.done || host->dead; }, kUpdateWait);
        updates_.erase(token);
        if (sent && !pending.done && !host->dead) {
            // It may still take the version late: the one the engine knows it runs follows, as its answer is not awaited.
            const std::string known = encodeStart(fx.effect_, fx.scheme_, fx.limits_);
            const uint64_t ignored = nextUpdate_++;
            lock.unlock();
            host->send(Header{Kind::Update, 0, fx.id_, ignored}, known);
            return false;
        }
        // A host that went meanwhile may have restarted it with the old version already.
        if (!pending.taken || fx.host_ != host || host->dead) return false;
        fx.effect_ = effect;
        fx.scheme_ = scheme;
        return true;
    }

    void stop(HostEffect &fx) {
        std::shared_ptr<Host> host;
        {
            std::lock_guard lock(mutex_);
            instances_.erase(fx.id_);
            host = fx.host_;
            fx.host_.reset();
        }
        if (host && !host->dead) host->send(Header{Kind::Stop, 0, fx.id_});
    }

    // Grows the slot for `count` lights; false when it cannot.
    bool ensureCapacity(HostEffect &fx, size_t count) {
        if (count <= fx.mapped_) return true;
        const size_t capacity = std::max(count, fx.mapped_ * 2);
        if (::ftruncate(fx.memory_, static_cast<off_t>(slotBytes(capacity))) != 0) return false;
        void *mapped = mapMemory(fx.memory_, slotBytes(capacity));
        if (!mapped) return false;
        auto *slot = static_cast<SlotHeader *>(mapped);
        slot->capacity.store(capacity);
        std::lock_guard lock(mutex_);
        ::munmap(fx.slot_, slotBytes(fx.mapped_));
        fx.slot_ = slot;
        fx.mapped_ = capacity;
        return true;
    }

    std::shared_ptr<Host> liveHost(HostEffect &fx) {
        std::lock_guard lock(mutex_);
        return fx.host_;
    }

    // Hands the host every instance this thread began: one message, one wake.
    void flush() {
        auto &tick = t_tick;
        if (tick.waiter < 0) tick.waiter = g_nextWaiter.fetch_add(1) % kWaiters;
        while (!tick.pending.empty()) {
            std::shared_ptr<Host> host = tick.pending.front()->tickHost_;
            std::vector<HostEffect *> batch, rest;
            for (auto *fx : tick.pending) (fx->tickHost_ == host ? batch : rest).push_back(fx);
            tick.pending.swap(rest);
            std::string ids(batch.size() * sizeof(uint64_t), '\0');
            // The host runs the frames one after another: it answers within the sum of their frame wait
            // limits and the time a stopped frame may take to unwind (past that it ends itself).
            auto wait = std::chrono::milliseconds(0), unwind = std::chrono::milliseconds(0);
            for (size_t i = 0; i < batch.size(); ++i) {
                std::memcpy(ids.data() + i * sizeof(uint64_t), &batch[i]->id_, sizeof(uint64_t));
                wait += batch[i]->limits_.frameWaitLimit;
                unwind = std::max(unwind, batch[i]->limits_.hangLimit);
            }
            wait += unwind + kGiveUp;
            bool sent = false, unread = false;
            uint32_t seq = 0;
            {
                std::lock_guard lock(host->sendMutex);
                seq = host->seq + 1;
                if (seq == 0) seq = 1;
                Header h{Kind::Tick, static_cast<uint32_t>(tick.waiter), 0, seq};
                // A host whose queue is full is not waited for here: the frames hold. One that reads
                // nothing for as long as the tick may take is hung.
                if (!host->dead && !handOver(*host, h, batch)) {
                    const Sent s = host->sendNow(h, ids);
                    sent = s == Sent::done;
                    if (s == Sent::full) {
                        const auto now = Clock::now();
                        if (!host->fullSince) host->fullSince = now;
                        unread = now - *host->fullSince > wait + kTickMargin;
                    }
                } else {
                    sent = !host->dead;
                }
                if (sent) host->seq = seq;
            }
            if (unread) hung(host);
            if (sent) {
                const auto now = Clock::now();
                tick.pace.arrived(now, now - tick.answeredAt);
                tick.lastSeq = seq;
                tick.sentAt = now;
            }
            host->longestTick = std::max(host->longestTick.load(), wait);
            const auto deadline = Clock::now() + wait + kTickMargin;
            for (auto *fx : batch) {
                fx->tickSeq_ = sent ? seq : 0;
                fx->waiter_ = tick.waiter;
                fx->tickDeadline_ = deadline;
            }
            if (sent) {
                std::lock_guard lock(mutex_);
                lastTick_[host.get()] = {};
                for (auto *fx : batch) lastTick_[host.get()].push_back(fx->id_);
            }
        }
    }

    // Into the box of a host that waits awake for it (under its send lock); false: too late, or too many.
    static bool handOver(Host &host, const Header &h, const std::vector<HostEffect *> &batch) {
        ControlPage &page = *host.page;
        if (batch.size() > kBoxIds || page.box.load(std::memory_order_acquire) != kBoxListening) return false;
        page.boxWaiter = h.waiter;
        page.boxAfter = page.posted.load(std::memory_order_relaxed);
        page.boxSeq = h.seq;
        page.boxCount = static_cast<uint32_t>(batch.size());
        for (size_t i = 0; i < batch.size(); ++i) page.boxIds[i] = batch[i]->id_;
        uint32_t listening = kBoxListening;
        return page.box.compare_exchange_strong(listening, kBoxPosted, std::memory_order_acq_rel);
    }

    enum class Awaited { answered, late, lost };

    // Waits for the frame `fx` went with until the engine's clock reaches `deadline`: late then (it
    // runs on in the host, and is taken up once it answers); lost when the host did not answer it.
    Awaited awaitFrame(HostEffect &fx, clock::TimePoint deadline) {
        Host &host = *fx.tickHost_;
        auto &word = host.page->done[fx.waiter_];
        auto &tick = t_tick;
        auto answered = [&] { return fx.slot_->answered.load(std::memory_order_acquire) == fx.tickSeq_; };
        if (!answered()) {
            // Back-to-back ticks: the answer comes about as soon as it came last time.
            if (const auto budget = tick.pace.spin(Clock::now(), tick.answerTook); budget.count() > 0)
                spinFor(budget, [&] { return answered() || host.dead; });
        }
        // A test that stops the engine's time finds this wait by the effect's id.
        std::optional<clock::detail::Waiter> named;
        struct Leave {
            std::optional<clock::detail::Waiter> &w;
            ~Leave() {
                if (w) clock::detail::leave(*w);
            }
        } leave{named};
        const bool manual = clock::detail::manual();
        while (true) {
            const uint32_t seen = word.load(std::memory_order_acquire);
            if (answered()) {
                if (fx.tickSeq_ == tick.lastSeq) {
                    tick.answeredAt = Clock::now();
                    tick.answerTook = tick.answeredAt - tick.sentAt;
                    tick.lastSeq = 0;
                }
                return Awaited::answered;
            }
            if (host.dead) return Awaited::lost;
            const auto left = fx.tickDeadline_ - Clock::now();
            if (left <= Clock::duration::zero()) {
                hung(fx.tickHost_);
                return Awaited::lost;
            }
            const auto now = clock::now();
            if (now >= deadline) return Awaited::late;
            if (manual && !named && deadline != clock::TimePoint::max()) {
                named.emplace(clock::detail::Waiter{nullptr, deadline, fx.effect_.id});
                clock::detail::enter(*named);
            }
            auto wait = std::min<Clock::duration>(left, std::chrono::milliseconds(20));
            if (manual) wait = std::min<Clock::duration>(wait, clock::detail::kManualRecheck);
            else if (deadline != clock::TimePoint::max()) wait = std::min<Clock::duration>(wait, deadline - now);
            futexWait(word, seen, std::max(std::chrono::microseconds(1), std::chrono::duration_cast<std::chrono::microseconds>(wait)));
        }
    }

    // A late frame that has answered since: its colours become the last frame, and it renders
    // again. False while it still runs (a host that stops answering is taken for hung then).
    bool takeLate(HostEffect &fx) {
        const bool answered = fx.slot_->answered.load(std::memory_order_acquire) == fx.tickSeq_;
        if (!answered && !fx.tickHost_->dead && Clock::now() < fx.tickDeadline_) return false;
        if (!answered && !fx.tickHost_->dead) hung(fx.tickHost_, {fx.id_});
        fx.late_ = false;
        if (answered && !fx.tickHost_->dead) {
            std::vector<Rgb> colors;
            fx.takeColors(colors, static_cast<size_t>(fx.slot_->count));
        }
        fx.tickHost_.reset();
        return true;
    }

    // A host that does not answer a tick is killed; its keeper then replaces it.
    // `culprits`: where it hung, when known (a late frame); else the last tick it was sent.
    void hung(const std::shared_ptr<Host> &host, std::vector<uint64_t> culprits = {}) {
        {
            std::lock_guard lock(mutex_);
            if (host->killedHere.exchange(true)) return;
            host->hungTick = culprits.empty() ? lastTick_[host.get()] : std::move(culprits);
        }
        logError({"the effect host (pid ", std::to_string(host->pid), ") stopped answering; it is replaced"});
        ::kill(host->pid, SIGKILL);
    }

    void forget(HostEffect &fx) {
        auto &pending = t_tick.pending;
        pending.erase(std::remove(pending.begin(), pending.end(), &fx), pending.end());
    }

private:
    struct PendingUpdate {
        const Host *host = nullptr;
        bool done = false, taken = false;
    };

    struct PendingStart {
        const Effect *effect = nullptr;
        std::shared_ptr<Host> host;
        bool done = false, retry = false;
        std::optional<EffectError> error;
    };

    Client() {
        wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        std::thread([this] { runThread("gl-effect-host", [this] { keep(); }); }).detach();
        std::thread([this] { runThread("gl-host-watch", [this] { watch(); }); }).detach();
    }

    void wakeKeeper() {
        const uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wake_, &one, sizeof one);
    }

    // The host of now, started by the keeper when there is none; null with `why` when it cannot start.
    std::shared_ptr<Host> waitForHost(std::unique_lock<std::mutex> &lock, Clock::time_point deadline, std::string &why) {
        const uint64_t asked = attempts_;
        while (true) {
            if (host_ && !host_->dead) return host_;
            if (attempts_ > asked && !host_) {
                why = failure_;
                return nullptr;
            }
            wanted_ = true;
            wakeKeeper();
            if (changed_.wait_until(lock, deadline) == std::cv_status::timeout && !(host_ && !host_->dead)) {
                why = "the effect host did not start in time";
                return nullptr;
            }
        }
    }

    void keep();
    void watch();
    void bury(pid_t pid);
    std::shared_ptr<Host> launch(std::string &why);
    void onSpareMessage(const std::shared_ptr<Host> &spare);
    void spareFailed(const std::shared_ptr<Host> &spare, const std::string &why);
    struct Restart {
        uint64_t id;
        Effect effect;
        EffectColorScheme scheme;
        RuntimeLimits limits;
        int memory; // a duplicate of the slot's memfd
    };
    std::vector<Restart> restartsFor(const std::shared_ptr<Host> &host);
    void sendOutbox();
    void publish(const std::shared_ptr<Host> &host, uint64_t id);
    void onMessage(const std::shared_ptr<Host> &host, Message &m);
    void onDeath(const std::shared_ptr<Host> &host);

    std::condition_variable changed_;
    std::shared_ptr<Host> host_;  // ready and running, or null
    std::shared_ptr<Host> spare_; // started beside it, to take over at once when it dies
    Clock::time_point lastFailure_{};
    Clock::time_point promoted_{}; // when the spare last took over
    bool wanted_ = false;
    uint64_t attempts_ = 0; // spawns tried
    std::string failure_;   // why the last one failed
    uint64_t nextId_ = 1;
    std::map<uint64_t, HostEffect *> instances_;
    std::map<uint64_t, PendingStart *> starts_;
    std::map<uint64_t, PendingUpdate *> updates_; // by the seq of their Update
    uint64_t nextUpdate_ = 1;
    std::map<const Host *, std::vector<uint64_t>> lastTick_;
    std::set<std::string> culprits_;
    std::map<std::string, std::string> failedStarts_; // effect id -> culprit key, of starts that failed lately
    std::vector<pid_t> buried_; // killed, not yet reaped (keeper thread only)
    // What the keeper sends as the host has room for it (keeper thread only): it reads the host's
    // answers meanwhile, and neither it nor a render waits on a host that reads slowly or not at all.
    struct Outgoing {
        std::shared_ptr<Host> host;
        Header header;
        std::string text;
        int memory = -1;      // a slot's memfd (a duplicate, closed once sent)
        uint64_t publishes = 0; // the instance that runs on the host once this is in its queue
    };
    std::deque<Outgoing> outbox_;
    int wake_ = -1;
};

// ------------------------------------------------------------------ the instance

HostEffect::~HostEffect() {
    client_.forget(*this);
    client_.stop(*this);
    ::munmap(slot_, slotBytes(mapped_));
    ::close(memory_);
}

void HostEffect::setScheme(const EffectColorScheme &scheme) { client_.setScheme(*this, scheme); }

bool HostEffect::update(const Effect &effect, const EffectColorScheme &scheme) {
    try {
        return client_.update(*this, effect, scheme);
    } catch (const std::exception &) {
        return false;
    }
}

void HostEffect::begin(const FrameInput &input) {
    count_ = input.count;
    deadline_ = input.deadline;
    begun_ = false;
    if (late_ && !client_.takeLate(*this)) return; // still running: its last frame holds
    if (parked_) return;
    auto host = client_.liveHost(*this);
    if (!host || host->dead || !client_.ensureCapacity(*this, input.count)) return;
    writeInput(*slot_, input);
    tickHost_ = std::move(host);
    tickSeq_ = 0;
    begun_ = true;
    t_tick.pending.push_back(this);
}

void HostEffect::finish(std::vector<Rgb> &out) {
    auto holdLast = [&] {
        out = last_;
        out.resize(count_);
    };
    if (!begun_) {
        // Parked: black, as every runtime renders a parked effect. Between hosts, or late: the last frame holds.
        if (parked_) out.assign(count_, Rgb{});
        else holdLast();
        return;
    }
    begun_ = false;
    if (tickSeq_ == 0) client_.flush();
    const auto awaited = tickSeq_ == 0 ? Client::Awaited::lost : client_.awaitFrame(*this, deadline_);
    if (awaited == Client::Awaited::late) {
        late_ = true;
        return holdLast();
    }
    tickHost_.reset();
    if (awaited == Client::Awaited::lost) return holdLast();
    takeColors(out, count_);
}

void HostEffect::takeColors(std::vector<Rgb> &out, size_t count) {
    out.resize(count);
    const Rgb *colors = slotColors(slot_);
    for (size_t i = 0; i < count && i < mapped_; ++i) out[i] = Rgb{sane(colors[i].r), sane(colors[i].g), sane(colors[i].b)};
    last_ = out;
    if (slot_->parked.load()) parked_ = true;
}

// ------------------------------------------------------------------ starting

StartedEffect Client::start(const Effect &effect, const EffectColorScheme &scheme, const RuntimeLimits &limits) {
    StartedEffect started;
    const std::string key = culpritKey(effect);
    uint64_t id;
    {
        std::lock_guard lock(mutex_);
        if (culprits_.count(key)) {
            started.error = EffectError_RuntimeError{
                effect.id, "this effect took the effect runtime down before; edit it to run it again", {}};
            return started;
        }
        if (instances_.size() + starts_.size() >= kMaxInstances) {
            started.error = EffectError_InternalError{
                effect.id, "too many effects running: the engine runs at most " + std::to_string(kMaxInstances) + " at once"};
            return started;
        }
        id = nextId_++;
    }
    const int memory = makeMemory("glimmerloom-effect", slotBytes(kFirstCapacity));
    void *mapped = memory >= 0 ? mapMemory(memory, slotBytes(kFirstCapacity)) : nullptr;
    if (!mapped) {
        if (memory >= 0) ::close(memory);
        started.error = EffectError_InternalError{effect.id, std::string("cannot share memory with the effect host: ") +
                                                                 std::strerror(errno)};
        return started;
    }
    auto *slot = new (mapped) SlotHeader{};
    slot->capacity.store(kFirstCapacity);
    auto fx = std::make_unique<HostEffect>(*this, id, effect, scheme, limits, memory, slot);
    const std::string request = encodeStart(effect, scheme, limits);

    std::unique_lock lock(mutex_);
    while (true) {
        std::string why;
        auto host = waitForHost(lock, Clock::now() + kSpawnWait, why);
        if (!host) {
            started.error = EffectError_InternalError{effect.id, "cannot start the effect host: " + why};
            return started;
        }
        PendingStart pending;
        pending.effect = &fx->effect_;
        pending.host = host;
        starts_[id] = &pending;
        const auto wait = limits.loadWaitLimit + kStartWaitMargin;
        auto deadline = clock::now() + wait;
        lock.unlock();
        const bool sent = host->send(Header{Kind::Start, 0, id}, request, {memory});
        lock.lock();
        if (!sent) {
            // The host is going; its keeper answers this start once it has seen the end.
        }
        // A host that answers other starts meanwhile works through those queued before this one
        // (on a loaded machine, after a restart of every effect, that takes a while): it is given
        // the wait again from each answer.
        bool answered = false;
        while (!(answered = clock::waitUntil(changed_, lock, deadline, [&] { return pending.done; }, kStartWait)) &&
               !host->dead && host->startAnswered + wait > deadline)
            deadline = host->startAnswered + wait;
        starts_.erase(id);
        if (!answered) {
            culprits_.insert(key);
            lock.unlock();
            logError({"the effect host did not answer the start of ", effect.id, "; it is replaced"});
            ::kill(host->pid, SIGKILL);
            started.error = EffectError_RuntimeExceeded{effect.id};
            return started;
        }
        if (pending.retry) continue;
        if (pending.error) {
            if (failedStarts_.size() >= 64) failedStarts_.clear();
            failedStarts_[effect.id] = key;
            started.error = std::move(pending.error);
            return started;
        }
        fx->host_ = host;
        instances_[id] = fx.get();
        started.instance = std::move(fx);
        return started;
    }
}

// ------------------------------------------------------------------ the keeper

std::shared_ptr<Host> Client::launch(std::string &why) {
    std::string path;
    for (const auto &candidate : libraryCandidates(kHostOverride, kHostFileName)) {
        if (::access(candidate.c_str(), X_OK) == 0) {
            path = candidate;
            break;
        }
        why += (why.empty() ? "" : "; ") + candidate + " is missing";
    }
    if (path.empty()) return nullptr;
    why.clear();

    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        why = std::string("cannot make its channel: ") + std::strerror(errno);
        return nullptr;
    }
    auto host = std::make_shared<Host>();
    host->socket = pair[0];
    // Above the descriptors the child gets, so that dup2 never meets its own number.
    const int childEnd = ::fcntl(pair[1], F_DUPFD_CLOEXEC, 10);
    ::close(pair[1]);
    const int control = makeMemory("glimmerloom-control", sizeof(ControlPage));
    const int childControl = control >= 0 ? ::fcntl(control, F_DUPFD_CLOEXEC, 10) : -1;
    host->controlFd = control;
    void *page = control >= 0 ? mapMemory(control, sizeof(ControlPage)) : nullptr;
    if (childEnd < 0 || childControl < 0 || !page) {
        why = std::string("cannot share memory with it: ") + std::strerror(errno);
        if (childEnd >= 0) ::close(childEnd);
        if (childControl >= 0) ::close(childControl);
        return nullptr;
    }
    host->page = new (page) ControlPage{};
    host->page->layoutTag = channelLayoutTag();
    pthread_mutexattr_t attr;
    ::pthread_mutexattr_init(&attr);
    ::pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    ::pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    ::pthread_mutex_init(&host->page->alive, &attr);
    ::pthread_mutexattr_destroy(&attr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, childEnd, kChannelFd);
    posix_spawn_file_actions_adddup2(&actions, childControl, kControlFd);
    const std::string parent = std::to_string(::getpid());
    char *argv[] = {const_cast<char *>(path.c_str()), const_cast<char *>(parent.c_str()), nullptr};
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(childEnd);
    ::close(childControl);
    if (rc != 0) {
        why = "cannot run " + path + ": " + std::strerror(rc);
        return nullptr;
    }
    host->pid = pid;
    host->pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));

    host->path = path;
    host->launched = Clock::now();
    return host; // it says Ready once its runtimes are set up and its filter is on
}

void Client::bury(pid_t pid) {
    ::kill(pid, SIGKILL);
    buried_.push_back(pid);
}

// Under the mutex: what every instance without a host needs to start again on `host`. They are
// encoded and sent after it is released (a render takes it for every frame).
std::vector<Client::Restart> Client::restartsFor(const std::shared_ptr<Host> &host) {
    std::vector<Restart> restarts;
    for (auto &[id, fx] : instances_) {
        if (fx->host_ || fx->parked_) continue;
        // The instance may stop before its start is sent: its memfd is kept open until then.
        const int memory = ::fcntl(fx->memory_, F_DUPFD_CLOEXEC, 0);
        if (memory < 0) {
            logError({"cannot restart ", fx->effect_.id, " on the effect host (pid ", std::to_string(host->pid), "): ",
                      std::strerror(errno)});
            continue;
        }
        fx->restartVersion_ = fx->schemeVersion_;
        restarts.push_back(Restart{id, fx->effect_, fx->scheme_, fx->limits_, memory});
    }
    return restarts;
}

// Sends what the host's queue has room for, in order; what a host that died was to get is dropped.
void Client::sendOutbox() {
    while (!outbox_.empty()) {
        Outgoing &o = outbox_.front();
        if (!o.host->dead) {
            Sent sent;
            {
                std::lock_guard lock(o.host->sendMutex);
                sent = o.memory >= 0 ? o.host->sendNow(o.header, o.text, {o.memory}) : o.host->sendNow(o.header, o.text);
            }
            if (sent == Sent::full) return;
            if (sent == Sent::done && o.publishes) publish(o.host, o.publishes);
        }
        if (o.memory >= 0) ::close(o.memory);
        outbox_.pop_front();
    }
}

// A restarted instance runs on `host` from now on, once the host has the scheme set while it
// started: that is sent first (again while another comes meanwhile), before any tick or scheme of
// the instance's own, which go only to the host it runs on.
void Client::publish(const std::shared_ptr<Host> &host, uint64_t id) {
    std::unique_lock lock(mutex_);
    if (host->dead) return;
    auto it = instances_.find(id);
    if (it == instances_.end()) {
        lock.unlock();
        outbox_.push_back(Outgoing{host, Header{Kind::Stop, 0, id}, {}}); // its proxy went meanwhile
        return;
    }
    HostEffect &fx = *it->second;
    if (fx.schemeVersion_ == fx.restartVersion_) {
        fx.host_ = host;
        return;
    }
    fx.restartVersion_ = fx.schemeVersion_;
    std::string scheme = encodeScheme(fx.scheme_);
    lock.unlock();
    outbox_.push_back(Outgoing{host, Header{Kind::Scheme, 0, id}, std::move(scheme), -1, id});
}

void Client::onMessage(const std::shared_ptr<Host> &host, Message &m) {
    for (int fd : m.fds) ::close(fd); // the host hands the engine no memory
    std::unique_lock lock(mutex_);
    switch (m.header.kind) {
    case Kind::Started: {
        host->startAnswered = clock::now();
        std::optional<EffectError> error;
        if (!m.text.empty()) {
            error = decodeError(m.text);
            if (!error) error = EffectError_InternalError{"", "the effect host sent an unreadable answer"};
        }
        if (auto s = starts_.find(m.header.instance); s != starts_.end() && s->second->host == host) {
            if (error) std::visit([&](auto &e) { e.effectId = s->second->effect->id; }, *error);
            s->second->error = std::move(error);
            s->second->done = true;
            changed_.notify_all();
            return;
        }
        // A restart on this host.
        auto it = instances_.find(m.header.instance);
        if (it == instances_.end() || !error) {
            lock.unlock();
            publish(host, m.header.instance);
            sendOutbox();
            return;
        }
        HostEffect &fx = *it->second;
        fx.parked_ = true;
        const std::string id = fx.effect_.id;
        lock.unlock();
        std::visit([&](auto &e) { e.effectId = id; }, *error);
        library::postEffectError(*error);
        library::postEffectError(EffectError_EffectParked{id});
        return;
    }
    case Kind::Updated: {
        if (auto u = updates_.find(m.header.seq); u != updates_.end() && u->second->host == host.get()) {
            u->second->taken = m.text == "1";
            u->second->done = true;
            changed_.notify_all();
        }
        return;
    }
    case Kind::Error: {
        // Only for an effect of this host, and under its own id.
        auto error = decodeError(m.text);
        if (!error) return;
        const std::string claimed = std::visit([](const auto &e) { return e.effectId; }, *error);
        bool known = false;
        for (const auto &[id, fx] : instances_) known = known || fx->effect_.id == claimed;
        for (const auto &[id, s] : starts_) known = known || s->effect->id == claimed;
        lock.unlock();
        if (known) library::postEffectError(*error);
        return;
    }
    default: return;
    }
}

void Client::onDeath(const std::shared_ptr<Host> &host) {
    host->dead = true;
    for (auto &word : host->page->done) futexWake(word);
    int status = 0;
    // Seen as it dies: its status is read now, and it is reaped once the kernel has torn it down.
    const std::optional<int> dying = host->guardReleased ? dyingStatus(host->pid) : std::nullopt;
    if (dying) {
        status = *dying;
        bury(host->pid);
    } else {
        ::kill(host->pid, SIGKILL); // a host that closed its channel is as good as dead
        ::waitpid(host->pid, &status, 0);
    }
    const bool killedHere = host->killedHere;
    const bool killedOutside = !killedHere && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    const uint32_t fatal = host->page->fatal.load();
    const uint64_t starting = host->page->starting.load();
    std::string fatalEffect(host->page->fatalEffect, strnlen(host->page->fatalEffect, sizeof host->page->fatalEffect));

    std::vector<std::pair<std::string, std::string>> blamed; // effect id, message
    std::unique_lock lock(mutex_);
    auto guilty = [&](const Effect &effect, uint64_t id, bool running) -> std::optional<std::string> {
        if (fatal == static_cast<uint32_t>(Fatal::OutOfMemory))
            return effect.id == fatalEffect ? std::optional<std::string>("the effect ran out of memory") : std::nullopt;
        if (fatal == static_cast<uint32_t>(Fatal::Unstoppable))
            return effect.id == fatalEffect ? std::optional<std::string>("the effect could not be stopped") : std::nullopt;
        if (fatal == static_cast<uint32_t>(Fatal::Crashed))
            return effect.id == fatalEffect ? std::optional(crashMessage(effect.runtime)) : std::nullopt;
        // A kill from outside is nobody's fault, whatever was starting or running.
        if (killedOutside) return std::nullopt;
        if (starting != 0) return id == starting ? std::optional(crashMessage(effect.runtime)) : std::nullopt;
        if (killedHere) {
            for (uint64_t hungId : host->hungTick)
                if (hungId == id) return std::optional<std::string>(effect.runtime == EffectRuntime::wgsl
                                                                       ? "the WGSL runtime stopped answering"
                                                                       : "the JavaScript runtime stopped answering");
            return std::nullopt;
        }
        if (!running) return std::nullopt;
        return crashMessage(effect.runtime);
    };
    if (killedHere) {
        // Of the tick it did not answer, the first instance still running is where it hung.
        std::vector<uint64_t> first;
        for (uint64_t id : host->hungTick)
            if (auto it = instances_.find(id); it != instances_.end() && it->second->slot_->running.load()) {
                first.push_back(id);
                break;
            }
        host->hungTick = first;
    }
    for (auto &[id, s] : starts_) {
        if (s->host != host) continue;
        if (auto message = guilty(*s->effect, id, false)) {
            culprits_.insert(culpritKey(*s->effect));
            s->error = EffectError_RuntimeError{s->effect->id, *message, {}};
        } else {
            s->retry = true;
        }
        s->done = true;
    }
    // V8 names the effect whose memory ran out even when its runtime had given up on it already
    // (parked it, or failed its start): it is not run again until edited.
    if (fatal != static_cast<uint32_t>(Fatal::None)) {
        if (auto it = failedStarts_.find(fatalEffect); it != failedStarts_.end()) culprits_.insert(it->second);
        for (auto &[id, fx] : instances_)
            if (fx->effect_.id == fatalEffect) culprits_.insert(culpritKey(fx->effect_));
    }
    for (auto &[id, fx] : instances_) {
        if (fx->host_ != host && fx->host_) continue;
        fx->host_.reset();
        if (fx->parked_) continue;
        const bool running = fx->slot_->running.exchange(0) != 0;
        if (auto message = guilty(fx->effect_, id, running)) {
            culprits_.insert(culpritKey(fx->effect_));
            fx->parked_ = true;
            blamed.emplace_back(fx->effect_.id, *message);
        }
    }
    if (host_ == host) host_.reset();
    lastTick_.erase(host.get());
    changed_.notify_all();
    lock.unlock();
    logError({"the effect host (pid ", std::to_string(host->pid), ") ended (",
              WIFSIGNALED(status) ? "signal " : "exit status ",
              std::to_string(WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status)), "); a new one starts"});
    for (const auto &[id, message] : blamed) {
        library::postEffectError(EffectError_RuntimeError{id, message, {}});
        library::postEffectError(EffectError_EffectParked{id});
    }
}

void Client::spareFailed(const std::shared_ptr<Host> &spare, const std::string &why) {
    int status = 0;
    if (spare->ready) {
        bury(spare->pid); // died idle: nothing to tell
    } else {
        ::kill(spare->pid, SIGKILL);
        ::waitpid(spare->pid, &status, 0);
    }
    std::string reason = why;
    if (reason.empty())
        reason = spare->path + (WIFSIGNALED(status) ? " ended with signal " + std::to_string(WTERMSIG(status))
                                                    : " ended before it was ready");
    std::lock_guard lock(mutex_);
    if (spare_ == spare) spare_.reset();
    lastFailure_ = Clock::now();
    if (spare->ready) return; // died idle: another comes
    ++attempts_;
    wanted_ = false;
    failure_ = reason;
    lastFailure_ = Clock::now();
    changed_.notify_all();
    logError({"cannot start the effect host: ", reason});
}

void Client::onSpareMessage(const std::shared_ptr<Host> &spare) {
    auto hello = receive(spare->socket);
    if (!hello || hello->header.kind != Kind::Ready) {
        if (hello)
            for (int fd : hello->fds) ::close(fd);
        return spareFailed(spare, {});
    }
    for (int fd : hello->fds) ::close(fd);
    if (!hello->text.empty()) logWarning({"effect host: ", hello->text});
    std::lock_guard lock(mutex_);
    spare->ready = true;
}

// Waits for the serving host's guard (held from before its Ready): the kernel hands it over as the
// host's main thread exits, before the host's memory is torn down and its socket closes.
void Client::watch() {
    std::shared_ptr<Host> host;
    while (true) {
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return host_ && host_ != host; });
            host = host_;
        }
        const int rc = ::pthread_mutex_lock(&host->page->alive);
        // Not kept: a thread that ends holding a robust mutex would have the kernel write to it.
        if (rc == 0 || rc == EOWNERDEAD) ::pthread_mutex_unlock(&host->page->alive);
        if (rc != EOWNERDEAD) continue; // it never held it: its socket and pidfd tell of its end
        host->guardReleased = true;
        host->dead = true;
        for (auto &word : host->page->done) futexWake(word);
        wakeKeeper();
    }
}

// The keeper: one spare host is kept set up beside the one that serves (as both V8 and Dawn
// take a while to start), so a host that dies is replaced at once; it also notices deaths,
// forwards the host's messages and restarts the instances on the new host.
void Client::keep() {
    auto busySince = Clock::now();
    while (true) {
        std::shared_ptr<Host> host, spare;
        std::vector<std::shared_ptr<Host>> retired;
        std::vector<Restart> restarts;
        bool launchNow = false;
        {
            std::lock_guard lock(mutex_);
            // Both hosts hold their runtimes' memory: with nothing to run for a while, they end.
            if (!instances_.empty() || !starts_.empty() || wanted_) busySince = Clock::now();
            else if ((host_ || spare_) && Clock::now() - busySince > kIdleRetire) {
                for (auto *h : {&host_, &spare_})
                    if (*h) retired.push_back(std::move(*h));
            }
            bool waiting = false; // instances wait to start again
            for (const auto &[id, fx] : instances_) waiting = waiting || (!fx->host_ && !fx->parked_);
            if (!host_ && spare_ && spare_->ready && (wanted_ || waiting)) {
                host_ = std::move(spare_);
                wanted_ = false;
                failure_.clear();
                promoted_ = Clock::now();
                restarts = restartsFor(host_);
                changed_.notify_all();
            }
            // A host that cannot start is tried again at once for a new start, once a second otherwise.
            const bool needed = host_ || wanted_ || waiting;
            // A new spare's set-up takes processors from the restarts on the host that just took over:
            // it starts once they have answered (or after kRestartHead).
            const bool restarting = host_ && waiting && Clock::now() - promoted_ < kRestartHead;
            launchNow = !spare_ && needed && !restarting &&
                        (wanted_ || Clock::now() - lastFailure_ > std::chrono::seconds(1));
            host = host_;
            spare = spare_;
        }
        for (const auto &h : retired) {
            h->dead = true;
            bury(h->pid);
        }
        for (auto &r : restarts) outbox_.push_back({host, Header{Kind::Start, 0, r.id}, encodeStart(r.effect, r.scheme, r.limits), r.memory});
        sendOutbox();
        std::erase_if(buried_, [](pid_t pid) {
            int status = 0;
            return ::waitpid(pid, &status, WNOHANG) != 0;
        });
        if (launchNow) {
            std::string why;
            auto made = launch(why);
            std::lock_guard lock(mutex_);
            if (made) {
                spare_ = made;
            } else {
                ++attempts_;
                wanted_ = false;
                failure_ = why;
                lastFailure_ = Clock::now();
                changed_.notify_all();
                logError({"cannot start the effect host: ", why});
            }
            continue;
        }
        pollfd fds[5] = {{wake_, POLLIN, 0}, {-1, POLLIN, 0}, {-1, POLLIN, 0}, {-1, POLLIN, 0}, {-1, POLLIN, 0}};
        if (host) {
            fds[1].fd = host->socket;
            fds[2].fd = host->pidfd;
            // Room in its queue for what waits to go to it.
            if (!outbox_.empty() && outbox_.front().host == host) fds[1].events |= POLLOUT;
        }
        if (spare) {
            fds[3].fd = spare->socket;
            fds[4].fd = spare->pidfd;
        }
        // A host whose guard came back is dying: what it sent before is read first, then its end.
        const bool dying = host && host->guardReleased;
        if (::poll(fds, 5, dying ? 0 : 100) < 0) continue;
        if (fds[0].revents & POLLIN) {
            uint64_t n;
            [[maybe_unused]] auto r = ::read(wake_, &n, sizeof n);
        }
        if (spare) {
            if (fds[3].revents & POLLIN) onSpareMessage(spare);
            else if ((fds[3].revents & (POLLHUP | POLLERR)) || (fds[4].revents & POLLIN)) spareFailed(spare, {});
            else if (!spare->ready && Clock::now() - spare->launched > kSpawnWait)
                spareFailed(spare, spare->path + " did not get ready in time");
        }
        if (!host) continue;
        if (fds[1].revents & POLLIN) {
            if (auto m = receive(host->socket)) onMessage(host, *m);
            else onDeath(host);
            continue;
        }
        if ((fds[1].revents & (POLLHUP | POLLERR)) || (fds[2].revents & POLLIN) || host->guardReleased) onDeath(host);
    }
}

} // namespace

StartedEffect startEffect(const Effect &effect, const EffectColorScheme &scheme, const RuntimeLimits &limits) {
    try {
        return Client::instance().start(effect, scheme, limits);
    } catch (const std::exception &e) {
        StartedEffect started;
        started.error = EffectError_InternalError{effect.id, std::string("cannot start the effect: ") + e.what()};
        return started;
    }
}

pid_t hostPid() { return Client::instance().pid(); }

} // namespace gl::render::host
