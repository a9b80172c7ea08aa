/*
 * Carries messages, payloads and shared memory between two processes. A message is one packet: a
 * fixed header, then its text inline or in a memfd passed ahead of the caller's descriptors. The
 * encode functions build the texts and the decode functions read them back, so each pair must
 * change together. Frame inputs skip the socket: writeInput lays them out in a mapped slot and
 * readInput takes them out in the same order. The futex calls sleep on shared words, and Pace
 * decides how long a waiter spins before it sleeps.
 */
#include "host/effect_host_channel.hpp"

#include "model/json.hpp"

#include <algorithm>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <linux/futex.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace gl::render::host {

using namespace model;
using nlohmann::json;

namespace {

// Counts the text's memfd too, so a message with long text has room for three descriptors of the
// caller's.
constexpr int kMaxFds = 4;

// Resumes after a short write or a signal, and reports success only when the last byte is in.
// Empty text succeeds without a write.
bool writeAll(int fd, std::string_view text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Clears the list as well, so that a second call cannot close a number the process has since
// reused.
void closeAll(std::vector<int> &fds) {
    for (int fd : fds) ::close(fd);
    fds.clear();
}

} // namespace

// The slot's fields here are plain memory, so the tick must be handed over only after this
// returns.
void writeInput(SlotHeader &slot, const FrameInput &input) {
    slot.count = input.count;
    slot.now = input.now;
    auto put = [&](int at, const Bands &b) {
        slot.bands[at] = b.high;
        slot.bands[at + 1] = b.midHigh;
        slot.bands[at + 2] = b.midLow;
        slot.bands[at + 3] = b.low;
    };
    put(0, input.audio.instant);
    // Average k starts at 4 + 4k: k = 0 fills bands 4 to 7 and k = 4 fills 20 to 23, the last of
    // the 24.
    for (int k = 0; k < 5; ++k) put(4 + 4 * k, input.audio.averages[static_cast<size_t>(k)]);
    slot.beat = input.audio.beat;
    slot.downbeat = input.audio.downbeat;
}

FrameInput readInput(const SlotHeader &slot) {
    FrameInput input;
    input.count = slot.count;
    input.now = slot.now;
    auto get = [&](int at) { return Bands{slot.bands[at], slot.bands[at + 1], slot.bands[at + 2], slot.bands[at + 3]}; };
    input.audio.instant = get(0);
    for (int k = 0; k < 5; ++k) input.audio.averages[static_cast<size_t>(k)] = get(4 + 4 * k);
    // The slot holds the flags as 32-bit numbers; anything but 0 reads as true.
    input.audio.beat = slot.beat != 0;
    input.audio.downbeat = slot.downbeat != 0;
    return input;
}

namespace {

// Takes the header by value, so the text fields set here stay out of the caller's copy. The
// descriptors in `fds` remain the caller's to close, whatever the result.
Sent sendMessage(int socket, Header header, std::string_view text, const std::vector<int> &fds, int flags) {
    std::vector<int> attached;
    int textFd = -1;
    header.textSize = text.size();
    // Text of exactly 32768 bytes still goes inline; one byte more goes in a memfd. The buffer in
    // receive is sized by the same limit.
    header.textInFd = text.size() > kInlineText;
    if (header.textInFd) {
        // Made with size 0 because writeAll grows it; the seal put on it bars only shrinking.
        textFd = makeMemory("glimmerloom-text", 0);
        if (textFd < 0 || !writeAll(textFd, text)) {
            if (textFd >= 0) ::close(textFd);
            return Sent::failed;
        }
        // It must be the first descriptor: receive takes the text from fds[0] and leaves the
        // others to its caller.
        attached.push_back(textFd);
        text = {};
    }
    attached.insert(attached.end(), fds.begin(), fds.end());
    std::string packet(sizeof header + text.size(), '\0');
    std::memcpy(packet.data(), &header, sizeof header);
    if (!text.empty()) std::memcpy(packet.data() + sizeof header, text.data(), text.size());
    iovec iov{packet.data(), packet.size()};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    // A char array has no alignment of its own, and the kernel interface reads cmsghdr structures
    // from it.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxFds)] = {};
    if (!attached.empty()) {
        msg.msg_control = control;
        // CMSG_SPACE includes the padding after the data, while cmsg_len below takes CMSG_LEN,
        // which leaves it out; the receiver works out the number of descriptors from the latter.
        msg.msg_controllen = CMSG_SPACE(sizeof(int) * attached.size());
        cmsghdr *c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int) * attached.size());
        std::memcpy(CMSG_DATA(c), attached.data(), sizeof(int) * attached.size());
    }
    ssize_t n;
    // MSG_NOSIGNAL turns a closed peer into an error return; without it SIGPIPE could end the
    // process.
    do n = ::sendmsg(socket, &msg, MSG_NOSIGNAL | flags);
    while (n < 0 && errno == EINTR);
    // Worked out before the close below, which may change errno.
    const bool full = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    // The queued message holds its own reference to the memfd, so closing ours loses nothing.
    // After `full` the memfd is gone, and another try builds a new one.
    if (textFd >= 0) ::close(textFd);
    return n == static_cast<ssize_t>(packet.size()) ? Sent::done : full ? Sent::full : Sent::failed;
}

} // namespace

bool send(int socket, Header header, std::string_view text, const std::vector<int> &fds) {
    return sendMessage(socket, header, text, fds, 0) == Sent::done;
}

// Only MSG_DONTWAIT differs from send: a full queue comes back as Sent::full, and the caller still
// has its text and descriptors to try again.
Sent sendNow(int socket, Header header, std::string_view text, const std::vector<int> &fds) {
    return sendMessage(socket, header, text, fds, MSG_DONTWAIT);
}

// On success the caller owns the descriptors in `fds`; on each refusal they are closed here, so
// none leak.
std::optional<Message> receive(int socket) {
    Message m;
    std::string packet(sizeof(Header) + kInlineText, '\0');
    iovec iov{packet.data(), packet.size()};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    // Zeroed so that after a failed recvmsg the loop below finds no SCM_RIGHTS entry and collects
    // no descriptors.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxFds)] = {};
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n;
    // MSG_CMSG_CLOEXEC sets close-on-exec as the descriptors arrive, leaving no moment in which
    // another thread's exec could inherit them.
    do n = ::recvmsg(socket, &msg, MSG_CMSG_CLOEXEC);
    while (n < 0 && errno == EINTR);
    // Runs before the packet is checked, because descriptors that have arrived are already open in
    // this process and must be closed even if the message is refused.
    for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        // CMSG_LEN(0) is the header alone: two descriptors add 8 bytes of data, and 8 / 4 gives 2.
        const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
            m.fds.push_back(fd);
        }
    }
    // Covers an error (-1), a closed peer (0), a packet shorter than a header, and text or
    // descriptors cut off for lack of room.
    if (n < static_cast<ssize_t>(sizeof(Header)) || (msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC))) {
        closeAll(m.fds);
        return std::nullopt;
    }
    std::memcpy(&m.header, packet.data(), sizeof(Header));
    const size_t inline_ = static_cast<size_t>(n) - sizeof(Header);
    if (!m.header.textInFd) {
        // The socket keeps packet boundaries, so the size in the header must match what came after
        // it exactly.
        if (m.header.textSize != inline_) {
            closeAll(m.fds);
            return std::nullopt;
        }
        m.text.assign(packet.data() + sizeof(Header), inline_);
        return m;
    }
    // The text's memfd comes first; it is read and closed here.
    struct stat st{};
    // The empty test comes first since fstat needs fds[0]. The size is checked against the file
    // and the 2 GiB bound before the resize below allocates that much.
    if (m.fds.empty() || inline_ != 0 || fstat(m.fds[0], &st) != 0 || static_cast<uint64_t>(st.st_size) != m.header.textSize ||
        m.header.textSize > (size_t(1) << 31)) {
        closeAll(m.fds);
        return std::nullopt;
    }
    m.text.resize(m.header.textSize);
    size_t done = 0;
    while (done < m.text.size()) {
        // The descriptor shares its file offset with the sender, whose writes left it at the end;
        // pread with its own offset starts at 0 regardless.
        const ssize_t r = ::pread(m.fds[0], m.text.data() + done, m.text.size() - done, static_cast<off_t>(done));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        done += static_cast<size_t>(r);
    }
    ::close(m.fds[0]);
    // What remains is the sender's `fds` in their order, as if the text had come inline.
    m.fds.erase(m.fds.begin());
    if (done != m.text.size()) {
        closeAll(m.fds);
        return std::nullopt;
    }
    return m;
}

// ------------------------------------------------------------------ payloads

std::string encodeError(const EffectError &error) {
    json j;
    // Counts bytes: a message of 20000 keeps its first 16384 and gains the ellipsis on top.
    auto cut = [](const std::string &s) {
        return s.size() <= kMaxErrorText ? s : s.substr(0, kMaxErrorText) + "…";
    };
    std::visit(
        [&](const auto &e) {
            using T = std::decay_t<decltype(e)>;
            j["effectId"] = e.effectId;
            if constexpr (std::is_same_v<T, EffectError_CompileError>) {
                j["type"] = "compileError";
                j["message"] = cut(e.message);
                j["lines"] = e.lineNumbers;
            } else if constexpr (std::is_same_v<T, EffectError_RuntimeError>) {
                j["type"] = "runtimeError";
                j["message"] = cut(e.message);
                j["lines"] = e.lineNumbers;
            } else if constexpr (std::is_same_v<T, EffectError_InternalError>) {
                j["type"] = "internalError";
                j["message"] = cut(e.message);
            } else if constexpr (std::is_same_v<T, EffectError_RuntimeExceeded>) {
                j["type"] = "runtimeExceeded";
            } else {
                // Takes whatever alternative is left, so a new kind of EffectError needs a branch
                // of its own above or it travels as effectParked.
                j["type"] = "effectParked";
            }
        },
        error);
    return dumpJson(j);
}

// An unknown type, a missing key or a value of the wrong kind all end in nullopt; the JSON library
// throws for the last two.
std::optional<EffectError> decodeError(std::string_view text) {
    try {
        const json j = json::parse(text);
        const std::string type = j.at("type").get<std::string>();
        std::string id = j.at("effectId").get<std::string>();
        if (type == "compileError")
            return EffectError_CompileError{id, j.at("message").get<std::string>(), j.at("lines").get<std::vector<int32_t>>()};
        if (type == "runtimeError")
            return EffectError_RuntimeError{id, j.at("message").get<std::string>(), j.at("lines").get<std::vector<int32_t>>()};
        if (type == "internalError") return EffectError_InternalError{id, j.at("message").get<std::string>()};
        if (type == "runtimeExceeded") return EffectError_RuntimeExceeded{id};
        if (type == "effectParked") return EffectError_EffectParked{id};
    } catch (const std::exception &) {
        // Text from the host that is no error: the caller says so or drops it.
    }
    return std::nullopt;
}

namespace {

// Durations travel as bare counts without units. limitsFrom reads frameBudget as microseconds and
// the other durations as milliseconds, so a change of a field's unit must be made there too.
json limitsJson(const RuntimeLimits &l) {
    return {{"frameBudget", l.frameBudget.count()},       {"frameWaitLimit", l.frameWaitLimit.count()},
            {"loadBudget", l.loadBudget.count()},         {"loadWaitLimit", l.loadWaitLimit.count()},
            {"hangLimit", l.hangLimit.count()},           {"errorsBeforeParking", l.errorsBeforeParking},
            {"overrunsBeforeParking", l.overrunsBeforeParking}, {"heapLimit", l.heapLimit}};
}

RuntimeLimits limitsFrom(const json &j) {
    RuntimeLimits l;
    l.frameBudget = std::chrono::microseconds(j.at("frameBudget").get<int64_t>());
    l.frameWaitLimit = std::chrono::milliseconds(j.at("frameWaitLimit").get<int64_t>());
    l.loadBudget = std::chrono::milliseconds(j.at("loadBudget").get<int64_t>());
    l.loadWaitLimit = std::chrono::milliseconds(j.at("loadWaitLimit").get<int64_t>());
    l.hangLimit = std::chrono::milliseconds(j.at("hangLimit").get<int64_t>());
    l.errorsBeforeParking = j.at("errorsBeforeParking").get<int>();
    l.overrunsBeforeParking = j.at("overrunsBeforeParking").get<int>();
    l.heapLimit = j.at("heapLimit").get<size_t>();
    return l;
}

} // namespace

// The effect's id and source follow the JSON as they are (after a NUL each): JSON text would
// replace invalid UTF-8, and the runtime must see the bytes it was given.
std::string encodeStart(const Effect &effect, const EffectColorScheme &scheme, const RuntimeLimits &limits) {
    Effect bare = effect;
    bare.id.clear();
    bare.source.clear();
    json j = {{"effect", bare}, {"scheme", scheme}, {"limits", limitsJson(limits)}};
    std::string text = dumpJson(j);
    // JSON escapes control characters, so the first raw NUL ends it. The id must contain no NUL,
    // or decodeStart would split it; the source comes last and may.
    text += '\0';
    text += effect.id;
    text += '\0';
    text += effect.source;
    return text;
}

std::optional<StartRequest> decodeStart(std::string_view text) {
    try {
        const size_t idAt = text.find('\0');
        // With 10 bytes of JSON and the id "ab", idAt is 10 and sourceAt 13: the id is the 2 bytes
        // from 11, the source starts at 14. A missing first NUL passes npos on to the check below.
        const size_t sourceAt = idAt == std::string_view::npos ? idAt : text.find('\0', idAt + 1);
        if (sourceAt == std::string_view::npos) return std::nullopt;
        const json j = json::parse(text.substr(0, idAt));
        StartRequest request{fromJson<Effect>(j.at("effect")), fromJson<EffectColorScheme>(j.at("scheme")),
                             limitsFrom(j.at("limits"))};
        request.effect.id = std::string(text.substr(idAt + 1, sourceAt - idAt - 1));
        request.effect.source = std::string(text.substr(sourceAt + 1));
        return request;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

std::string encodeScheme(const EffectColorScheme &scheme) { return dumpJson(json(scheme)); }

std::optional<EffectColorScheme> decodeScheme(std::string_view text) {
    try {
        return fromJson<EffectColorScheme>(json::parse(text));
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// ------------------------------------------------------------------ memory

int makeMemory(const char *name, size_t bytes) {
    // MFD_ALLOW_SEALING is needed for the seal below; a memfd made without it refuses new seals.
    const int fd = ::memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return -1;
    // Touching a mapped page past the end of a file raises SIGBUS, so neither process may shrink
    // what the other has mapped. Growing stays possible.
    if ((bytes && ::ftruncate(fd, static_cast<off_t>(bytes)) != 0) || ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void *mapMemory(int fd, size_t bytes) {
    void *p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // Callers test for nullptr, not MAP_FAILED, which is a different value.
    return p == MAP_FAILED ? nullptr : p;
}

// Uses the plain futex operation, not the private one: the word lies in memory mapped by two
// processes. Wakes every waiter on it.
void futexWake(std::atomic<uint32_t> &word) {
    ::syscall(SYS_futex, reinterpret_cast<uint32_t *>(&word), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

// May return early on a signal or a wake, or at once if the word has already changed, and does not
// say which; callers must read the word again.
void futexWait(std::atomic<uint32_t> &word, uint32_t expected, std::chrono::microseconds timeout) {
    // The timeout is relative: 1500000 us becomes 1 s and 500000000 ns.
    timespec ts{static_cast<time_t>(timeout.count() / 1000000), static_cast<long>(timeout.count() % 1000000) * 1000};
    ::syscall(SYS_futex, reinterpret_cast<uint32_t *>(&word), FUTEX_WAIT, expected, &ts, nullptr, 0);
}

namespace {

int loadFile() {
    // Opened once and kept for the life of the process. A failed open is kept as well, so
    // runnableNow then stays at -1.
    static const int fd = ::open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
    return fd;
}

// Tasks runnable system-wide now (the fourth field of /proc/loadavg: "runnable/all"), -1 unknown.
int runnableNow() {
    const int fd = loadFile();
    char text[128];
    // Reading at offset 0 each time gets fresh figures from the one open descriptor, and moves no
    // offset that threads would share.
    const ssize_t n = fd >= 0 ? ::pread(fd, text, sizeof text - 1, 0) : -1;
    if (n <= 0) return -1;
    text[n] = '\0';
    const char *p = text;
    // Skips three spaces: in "0.20 0.18 0.12 3/80 1206" p ends at "3/80", and atoi stops at the
    // slash with 3.
    for (int field = 0; field < 3 && p; ++field)
        if ((p = std::strchr(p, ' '))) ++p;
    return p && *p >= '0' && *p <= '9' ? std::atoi(p) : -1;
}

} // namespace

// With 4 processors, 4 runnable tasks pay and 5 do not. The caller's own thread is among those
// counted.
bool spinningPays(int processors, int runnable) { return processors > 1 && runnable >= 0 && runnable <= processors; }

bool spinningPaysHere() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // If the affinity cannot be read the count is 0, which makes spinningPays answer false.
    const int processors = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
    return spinningPays(processors, runnableNow());
}

void prepareSpinning() { loadFile(); }

// Call it before the graphics runtimes load and before other threads start: setenv is not
// thread-safe against readers of the environment.
void setRuntimeEnvironment() {
    // Mesa's shader cache would write under the user's home; the host's filter forbids it anyway.
    ::setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    // llvmpipe computes a frame's few workgroups on the thread that submits it, instead of waking a
    // pool of one thread per processor for each (unless the user asks for a pool).
    ::setenv("LP_NUM_THREADS", "0", 0);
}

Pace::Clock::duration Pace::spin(Clock::time_point now, Clock::duration expected) {
    // The second test also keeps the multiplication below from overflowing: lastGap_ starts at the
    // largest duration, and passing that in ends here.
    if (now - runFrom_ < kStreak || expected > kMaxSpin) return Clock::duration::zero();
    // pays_ may read a file and make system calls, too much for each tick, so its answer is reused
    // for a second.
    if (now - checked_ > std::chrono::seconds(1)) {
        paid_ = pays_();
        checked_ = now;
    }
    if (!paid_) return Clock::duration::zero();
    // Room for what varies from one tick to the next, within the bound.
    return std::min<Clock::duration>(kMaxSpin, 4 * expected + std::chrono::microseconds(20));
}

} // namespace gl::render::host
