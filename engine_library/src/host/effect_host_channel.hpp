// What the engine and its effect host (glimmerloom_effect_host, a child process that runs the
// JavaScript and WGSL effects) share: the messages of their channel, a SOCK_SEQPACKET socket
// pair, and the layouts of the shared memory each side maps (memfds handed over with
// SCM_RIGHTS). Both sides are built from this tree together; the host refuses a channel
// whose layout tag is not its own.
#pragma once

#include "gl_spin_wait.h"
#include "model/types.hpp"
#include "render/colors.hpp"
#include "render/effect_runtime.hpp"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <pthread.h>

namespace gl::render::host {

inline constexpr const char *kHostFileName = "glimmerloom_effect_host";
inline constexpr const char *kHostOverride = "GLIMMERLOOM_EFFECT_HOST"; // a path that replaces the search
inline constexpr int kChannelFd = 3; // the host's end of the socket pair
inline constexpr int kControlFd = 4; // the control page's memfd

// Threads of the engine that wait for ticks at the same time (renderers, previews); each
// waits on a word of its own in the control page.
inline constexpr int kWaiters = 64;
// The host's JavaScript frame runners at most (started as frames run long; they stay).
inline constexpr size_t kScriptRunners = 8;
// Instances a tick handed over in memory lists at most (more go through the socket).
inline constexpr int kBoxIds = 32;
// Text longer than this goes in a memfd of its own beside the message.
inline constexpr size_t kInlineText = 32 * 1024;
// An error's message as the host forwards it at most (a thrown string can be any size).
inline constexpr size_t kMaxErrorText = 16 * 1024;

enum class Kind : uint32_t {
    // engine -> host
    Start = 1, // instance, the slot's memfd; text: {"effect", "scheme", "limits"}
    Scheme,    // instance; text: the scheme
    Stop,      // instance
    Tick,      // waiter, seq; text: the instances begun, as 8-byte ids (each answers in its slot)
    // host -> engine
    Ready,   // the runtimes are set up and the filter is on; text: what failed to set up, if anything
    Started, // instance; text: empty, or the start's error
    Error,   // instance; text: an error one of its frames posted
    // engine -> host
    Update = 16, // instance, seq; text: as Start's (its limits unused), the new version of the effect
    // host -> engine
    Updated, // instance, seq of the Update; text: "1" when the running instance took it, empty when not
};

struct Header {
    Kind kind{};
    uint32_t waiter = 0;
    uint64_t instance = 0;
    uint64_t seq = 0;
    uint64_t textSize = 0;
    uint32_t textInFd = 0; // the text is in the first attached memfd instead of inline
    uint32_t reserved = 0;
};

// Why the host died, as far as it could tell before it did.
enum class Fatal : uint32_t { None = 0, OutOfMemory = 1, Crashed = 2, Unstoppable = 3 };

enum Box : uint32_t { kBoxIdle = 0, kBoxListening = 1, kBoxPosted = 2 };

struct ControlPage {
    uint64_t layoutTag = 0;
    // Futex words, per waiter: counts the ticks answered whole, so that the engine sleeps until all
    // of a tick is back; which instance answered is in its slot (`answered`).
    std::atomic<uint32_t> done[kWaiters];
    std::atomic<uint64_t> starting;       // the instance whose start runs, 0 when none
    std::atomic<uint32_t> fatal;          // a Fatal
    char fatalEffect[256];                // the effect whose thread ran out of memory or crashed
    // Messages the engine has sent, counted after each send: a host waiting awake for the next
    // tick watches this instead of sleeping in its socket. Apart from the words the host writes.
    alignas(64) std::atomic<uint32_t> posted;
    // The box: one tick handed over in memory, without a message, to a host that waits awake. The
    // host sets it Listening before it spins and Idle when it stops; only the engine (under its send
    // lock) fills it, then turns Listening into Posted, or sends a message when it is too late. The
    // tick follows the `boxAfter` messages sent before it (a scheme, say): the host reads those first.
    alignas(64) std::atomic<uint32_t> box;
    uint32_t boxWaiter, boxCount, boxAfter;
    uint64_t boxSeq;
    uint64_t boxIds[kBoxIds];
    // Robust and shared, held by the host's main thread for its whole life: the kernel releases it
    // as that thread exits, before it tears the address space down (which can take 100 ms).
    alignas(64) pthread_mutex_t alive;
};

// One instance's frame: the engine writes the inputs, the host the colours after them.
struct SlotHeader {
    std::atomic<uint64_t> capacity; // lights the memfd holds room for (the engine grows it)
    uint64_t count = 0;
    double now = 0;
    double bands[4 * 6] = {};       // instant, then the five averages: high, midHigh, midLow, low
    uint32_t beat = 0, downbeat = 0;
    std::atomic<uint32_t> running;  // the host: 1 from its frame's begin to its finish
    std::atomic<uint32_t> parked;   // the host: the instance parked itself
    std::atomic<uint32_t> answered; // the host: the seq of the tick whose frame it wrote last
    alignas(64) char end[1];
};
inline constexpr size_t kSlotColors = offsetof(SlotHeader, end);
inline size_t slotBytes(size_t capacity) { return kSlotColors + capacity * sizeof(Rgb); }
inline Rgb *slotColors(SlotHeader *slot) {
    return reinterpret_cast<Rgb *>(reinterpret_cast<char *>(slot) + kSlotColors);
}

void writeInput(SlotHeader &slot, const FrameInput &input);
FrameInput readInput(const SlotHeader &slot);

constexpr uint64_t channelLayoutTag() {
    constexpr uint64_t kVersion = 6;
    uint64_t h = 14695981039346656037ull;
    for (uint64_t v : {kVersion, uint64_t(sizeof(Header)), uint64_t(sizeof(ControlPage)), uint64_t(sizeof(SlotHeader)),
                       uint64_t(sizeof(Rgb)), uint64_t(kWaiters)})
        h = (h ^ v) * 1099511628211ull;
    return h;
}

// ------------------------------------------------------------------ messages

struct Message {
    Header header;
    std::string text;
    std::vector<int> fds; // received descriptors, owned by the receiver
};

// One message; false when the socket is gone or full beyond repair. Text longer than
// kInlineText travels in a memfd (extraFd first, then `fds`).
bool send(int socket, Header header, std::string_view text, const std::vector<int> &fds = {});
enum class Sent { done, full, failed };
// The same without waiting: `full` while the peer's queue has no room for it.
Sent sendNow(int socket, Header header, std::string_view text, const std::vector<int> &fds = {});
// Blocks for one message; nullopt when the peer is gone or sent something malformed.
std::optional<Message> receive(int socket);

// ------------------------------------------------------------------ payloads

std::string encodeError(const model::EffectError &error);
std::optional<model::EffectError> decodeError(std::string_view text);
std::string encodeStart(const model::Effect &effect, const model::EffectColorScheme &scheme,
                        const RuntimeLimits &limits);
struct StartRequest {
    model::Effect effect;
    model::EffectColorScheme scheme;
    RuntimeLimits limits;
};
std::optional<StartRequest> decodeStart(std::string_view text);
std::string encodeScheme(const model::EffectColorScheme &scheme);
std::optional<model::EffectColorScheme> decodeScheme(std::string_view text);

// A memfd of `bytes` (sealed against shrinking), or -1.
int makeMemory(const char *name, size_t bytes);
void *mapMemory(int fd, size_t bytes);

// Futex words shared across the two processes.
void futexWake(std::atomic<uint32_t> &word);
// Waits while word == expected, at most `timeout`.
void futexWait(std::atomic<uint32_t> &word, uint32_t expected, std::chrono::microseconds timeout);

// ------------------------------------------------------------------ waiting awake

// A wait across the two processes costs a wake of the other side's thread: 20-90 us here, most of
// it the hypervisor waking an idle processor. Waiting awake (spinning) is worth it only while
// ticks come back to back for a while (a renderer that renders as fast as it can), never at the
// application's 60 Hz, and only where processors are to spare: with one processor, or more threads
// runnable than processors, a spinning thread takes the time the other side needs (and the
// scheduler favours a thread that slept when it wakes).
bool spinningPays(int processors, int runnable);
// spinningPays for this thread's affinity and the tasks runnable now (-1 unknown: it does not pay).
bool spinningPaysHere();
// Opens what spinningPaysHere reads, for a process that cannot open files later.
void prepareSpinning();

// The environment the host's runtimes start in (Mesa's shader cache off, llvmpipe without its
// thread pool); also for whatever runs the same runtimes to compare with it.
void setRuntimeEnvironment();

class Pace {
public:
    using Clock = std::chrono::steady_clock;
    explicit Pace(bool (*pays)() = spinningPaysHere) : pays_(pays) {}
    static constexpr auto kClose = std::chrono::milliseconds(1);  // ticks this close belong to one run
    static constexpr auto kStreak = std::chrono::milliseconds(5); // a run this long is back to back
    static constexpr auto kMaxSpin = std::chrono::microseconds(200);

    // A tick came at `at`, `gap` after the wait for it began.
    void arrived(Clock::time_point at, Clock::duration gap) {
        if (gap > kClose || runFrom_ == Clock::time_point{}) runFrom_ = at; // the first tick starts a run too
        lastGap_ = gap;
    }
    Clock::duration lastGap() const { return lastGap_; }
    // How long to spin at `now` for what took `expected` last time; zero: sleep at once.
    Clock::duration spin(Clock::time_point now, Clock::duration expected);

private:
    Clock::time_point runFrom_{};
    Clock::duration lastGap_ = Clock::duration::max();
    bool (*pays_)();
    Clock::time_point checked_{};
    bool paid_ = false; // what pays_ said last (asked once a second)
};

} // namespace gl::render::host
