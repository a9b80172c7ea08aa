#include "render/wgsl_runtime.hpp"

#include "core/log.hpp"
#include "core/thread_name.hpp"
#include "render/effect_errors.hpp"
#include "core/runtime_library.hpp"
#include "render/webgpu_api.hpp"
#include "render/wgsl_program.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <dirent.h>
#include <unistd.h>

namespace gl::render::wgsl {

using namespace model;
namespace wg = webgpu;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char *kLibraryName = "libwebgpu_wrapper.so";
constexpr auto kStartTimeout = std::chrono::seconds(10); // adapter, device, self-check
constexpr uint32_t kMaxLights = 65535 * kWorkgroupSize;  // one dispatch
constexpr auto kCompileMargin = std::chrono::seconds(2); // a start's compile beyond the load limit
constexpr auto kAnswerTime = std::chrono::seconds(1);    // for a start's answer to reach the engine

// An asynchronous WebGPU answer: the callback fills it on the GPU thread, inside ProcessEvents.
struct Answer {
    bool done = false;
    uint32_t status = 0;
    uint32_t kind = 0;
    void *object = nullptr;
    std::string message;
    std::vector<Message> messages;
};

void onAdapter(uint32_t status, wg::Adapter adapter, wg::StringView message, void *a, void *) {
    auto *answer = static_cast<Answer *>(a);
    answer->status = status;
    answer->object = adapter;
    answer->message = message.str();
    answer->done = true;
}
void onDevice(uint32_t status, wg::Device device, wg::StringView message, void *a, void *) {
    auto *answer = static_cast<Answer *>(a);
    answer->status = status;
    answer->object = device;
    answer->message = message.str();
    answer->done = true;
}
void onCompilation(uint32_t status, const wg::CompilationInfo *info, void *a, void *) {
    auto *answer = static_cast<Answer *>(a);
    answer->status = status;
    if (info)
        for (size_t i = 0; i < info->messageCount; ++i) {
            const auto &m = info->messages[i];
            if (m.type == wg::kMessageError) answer->messages.push_back({m.lineNum, m.linePos, m.message.str()});
        }
    answer->done = true;
}
void onScope(uint32_t status, uint32_t type, wg::StringView message, void *a, void *) {
    auto *answer = static_cast<Answer *>(a);
    answer->status = status;
    answer->kind = type;
    answer->message = message.str();
    answer->done = true;
}
void onMap(uint32_t status, wg::StringView message, void *a, void *) {
    auto *answer = static_cast<Answer *>(a);
    answer->status = status;
    answer->message = message.str();
    answer->done = true;
}
void onDeviceError(const wg::Device *, uint32_t, wg::StringView message, void *, void *) {
    // Every call that can fail runs inside an error scope; what escapes one is only logged.
    logWarning({"WebGPU: ", message.str()});
}
void onDeviceLost(const wg::Device *, uint32_t reason, wg::StringView message, void *lost, void *) {
    if (reason != 2 /* destroyed */) static_cast<std::atomic<bool> *>(lost)->store(true);
    (void)message;
}

wg::CallbackInfo callback(void *fn, void *answer) {
    wg::CallbackInfo info;
    info.callback = fn;
    info.userdata1 = answer;
    return info;
}

// The threads of this process, or nothing where /proc cannot be read.
std::optional<std::vector<pid_t>> threadIds() {
    DIR *dir = ::opendir("/proc/self/task");
    if (!dir) return std::nullopt;
    std::vector<pid_t> ids;
    while (const dirent *entry = ::readdir(dir))
        if (entry->d_name[0] != '.') ids.push_back(static_cast<pid_t>(std::atol(entry->d_name)));
    ::closedir(dir);
    std::sort(ids.begin(), ids.end());
    return ids;
}

// The processor-time clock of another thread of this process (the kernel's MAKE_THREAD_CPUCLOCK,
// as glibc's pthread_getcpuclockid builds it): the driver's threads have no pthread_t of ours.
clockid_t threadClock(pid_t tid) { return static_cast<clockid_t>(~static_cast<unsigned>(tid) << 3) | 6; }

std::chrono::nanoseconds cpuTime(clockid_t clock) {
    timespec ts{};
    if (::clock_gettime(clock, &ts) != 0) return {};
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

// ------------------------------------------------------------------ the GPU thread

// A compiled pipeline and its bind group layout: what a shader's code makes, the same for every effect
// whose code is the same (each has buffers and a bind group of its own). Released with its last user,
// on the GPU thread.
struct Pipeline {
    wg::Api &api;
    wg::ComputePipeline pipeline;
    wg::BindGroupLayout layout;
    Pipeline(wg::Api &a, wg::ComputePipeline p) : api(a), pipeline(p), layout(a.ComputePipelineGetBindGroupLayout(p, 0)) {}
    ~Pipeline() {
        if (layout) api.BindGroupLayoutRelease(layout);
        api.ComputePipelineRelease(pipeline);
    }
    Pipeline(const Pipeline &) = delete;
    Pipeline &operator=(const Pipeline &) = delete;
};

class Gpu {
public:
    static Gpu &instance() {
        static Gpu *const gpu = [] {
            auto *g = new Gpu; // lives as long as the process; its thread is stopped at exit
            std::atexit([] { Gpu::instance().stop(); });
            return g;
        }();
        return *gpu;
    }

    // Runs `job` on the GPU thread.
    void post(std::function<void()> job) {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        wake_.notify_all();
    }

    // Runs `job` on the GPU thread and waits for it until `late()`, asked every `every`; false when
    // it did not end in time.
    template <typename Late>
    bool call(std::function<void()> job, Late late, std::chrono::milliseconds every) {
        auto finished = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
        auto flag = std::make_shared<bool>(false);
        post([job = std::move(job), finished, flag] {
            job();
            std::lock_guard lock(finished->first);
            *flag = true;
            finished->second.notify_all();
        });
        std::unique_lock lock(finished->first);
        while (!finished->second.wait_for(lock, every, [&] { return *flag; }))
            if (late()) return false;
        return true;
    }
    bool call(std::function<void()> job, std::chrono::milliseconds limit) {
        const auto deadline = Clock::now() + limit;
        return call(std::move(job), [deadline] { return Clock::now() >= deadline; }, limit);
    }

    // Empty once the device runs; the reason otherwise. The first call starts Dawn.
    std::string failure() {
        std::call_once(started_, [this] {
            if (!call([this] { start(); }, std::chrono::duration_cast<std::chrono::milliseconds>(kStartTimeout * 3)))
                fail("the WebGPU device did not start in time");
        });
        std::lock_guard lock(mutex_);
        if (failure_.empty() && lost_.load()) return "WGSL effects cannot run: the WebGPU device was lost";
        return failure_;
    }

    std::string description() {
        std::lock_guard lock(mutex_);
        return description_;
    }

    // GPU thread only: lets Dawn answer until `done` holds or `late()` does.
    template <typename Done, typename Late>
    bool pumpUntil(Done done, Late late) {
        for (int spins = 0; !done(); ++spins) {
            api.InstanceProcessEvents(instance_);
            if (done()) break;
            if (late()) return false;
            if (spins > 50) std::this_thread::sleep_for(std::chrono::microseconds(50));
            else std::this_thread::yield();
        }
        return true;
    }
    template <typename Done>
    bool pump(Done done, Clock::time_point deadline) {
        return pumpUntil(done, [deadline] { return Clock::now() > deadline; });
    }
    bool pump(const Answer &answer, Clock::time_point deadline) {
        return pump([&] { return answer.done; }, deadline);
    }

    // GPU thread only: answers still to come make the thread poll Dawn between jobs.
    void expect(int n) { outstanding_ += n; }

    // GPU thread only: the processor time this thread and the driver's threads have taken so far.
    // A frame is charged what they spend on it, not the time it waits for a processor on a busy
    // machine. Mesa's llvmpipe computes on a pool of threads it starts with the device, inside the
    // submission; a GPU computes after it, so there the wait for its answer counts as well.
    std::chrono::nanoseconds workTime() const { return workFrom(CLOCK_THREAD_CPUTIME_ID); }
    // Any thread: the same, where the GPU thread and the driver's threads do all the work (nothing
    // where a GPU computes: its own time is in no clock of ours). Their clocks are set before the
    // first effect starts and never change.
    std::optional<std::chrono::nanoseconds> threadsWork() const {
        return workOnThreads_ ? std::optional(workFrom(gpuClock_)) : std::nullopt;
    }
    // What of a frame's wall time is part of its cost besides that: the GPU's time after the
    // submission, or all of it where the software device's threads are not known.
    enum class Wall { none, afterSubmission, whole };
    Wall wallCounts() const { return workOnThreads_ ? Wall::none : cpuAdapter_ ? Wall::whole : Wall::afterSubmission; }

    wg::Api api;
    wg::Device device = nullptr;
    wg::Queue queue = nullptr;

    // The validation errors of what `create` made, as compiler messages and a scope message.
    struct Created {
        void *object = nullptr;
        std::vector<Message> messages;
        std::string scopeError;
    };

    // GPU thread only: a compute pipeline from WGSL, with the compiler's messages.
    Created pipeline(const std::string &code, Clock::time_point deadline) {
        return pipeline(code, [deadline] { return Clock::now() > deadline; });
    }
    template <typename Late>
    Created pipeline(const std::string &code, Late late) {
        Created out;
        api.DevicePushErrorScope(device, wg::kErrorFilterValidation);
        wg::ShaderSourceWGSL wgsl;
        wgsl.chain.sType = wg::kSTypeShaderSourceWGSL;
        wgsl.code = {code.data(), code.size()};
        wg::ShaderModuleDescriptor md;
        md.nextInChain = &wgsl.chain;
        wg::ShaderModule module = api.DeviceCreateShaderModule(device, &md);
        Answer info;
        api.ShaderModuleGetCompilationInfo(module, callback(reinterpret_cast<void *>(&onCompilation), &info));
        pumpUntil([&] { return info.done; }, late);
        out.messages = std::move(info.messages);
        wg::ComputePipeline pipeline = nullptr;
        if (out.messages.empty()) {
            wg::ComputePipelineDescriptor pd;
            pd.compute.module = module;
            pd.compute.entryPoint = {kEntryPoint, std::strlen(kEntryPoint)};
            pipeline = api.DeviceCreateComputePipeline(device, &pd);
        }
        api.ShaderModuleRelease(module);
        Answer scope;
        api.DevicePopErrorScope(device, callback(reinterpret_cast<void *>(&onScope), &scope));
        pumpUntil([&] { return scope.done; }, late);
        if (!scope.done) out.scopeError = "the WebGPU device did not answer";
        else if (scope.kind != wg::kErrorTypeNoError) out.scopeError = scope.message;
        if (!out.messages.empty() || !out.scopeError.empty()) {
            if (pipeline) api.ComputePipelineRelease(pipeline);
            pipeline = nullptr;
        }
        out.object = pipeline;
        return out;
    }

    // GPU thread only: the pipeline an effect of the same code compiled and still uses, if any. A
    // compile (Dawn's and the driver's first run of it) takes tens of milliseconds, and a show starts
    // the same shader on many fixtures at once, again on a new host after a kill. Only the very same
    // code shares one: what a pipeline holds is the program, never an effect's data.
    std::shared_ptr<Pipeline> compiledAlready(const std::string &code) {
        std::erase_if(pipelines_, [](const auto &entry) { return entry.second.expired(); });
        const auto it = pipelines_.find(code);
        return it == pipelines_.end() ? nullptr : it->second.lock();
    }
    std::shared_ptr<Pipeline> keep(const std::string &code, wg::ComputePipeline pipeline) {
        auto made = std::make_shared<Pipeline>(api, pipeline);
        pipelines_[code] = made;
        return made;
    }

    wg::Buffer buffer(uint64_t usage, uint64_t size) {
        wg::BufferDescriptor d;
        d.usage = usage;
        d.size = size;
        return api.DeviceCreateBuffer(device, &d);
    }

    // Starting an effect (compiling, the driver's first run) holds the GPU thread for a while;
    // frames of the effects already running that wait meanwhile are late through no fault
    // of their own. The count is odd while a start runs.
    uint64_t startEpoch() const { return startEpoch_.load(); }
    void startBegins() { ++startEpoch_; }
    void startEnds() { ++startEpoch_; }

private:
    Gpu() : thread_([this] { runThread("gl-wgsl-gpu", [this] { run(); }); }) {}

    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            wake_.notify_all();
        }
        if (thread_.joinable()) thread_.join();
    }

    void run() {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            if (!jobs_.empty()) {
                auto job = std::move(jobs_.front());
                jobs_.pop_front();
                lock.unlock();
                job();
                lock.lock();
                continue;
            }
            if (outstanding_ > 0 && instance_) {
                lock.unlock();
                api.InstanceProcessEvents(instance_);
                // Once every answer came (a software device's at the first look), no sleep before the next job.
                if (outstanding_ > 0) std::this_thread::sleep_for(std::chrono::microseconds(20));
                lock.lock();
                continue;
            }
            wake_.wait(lock);
        }
    }

    void fail(std::string why) {
        std::lock_guard lock(mutex_);
        failure_ = "WGSL effects cannot run: " + std::move(why);
    }

    // GPU thread: the library, an adapter on a backend that computes, a device, the self-check.
    void start() {
        const auto before = threadIds();
        const std::string why = startDevice();
        if (!why.empty()) return fail(why);
        const auto after = threadIds();
        if (!cpuAdapter_ || !before || !after) return;
        // Every thread born meanwhile is the driver's (or Dawn's, idle between tasks).
        const pid_t self = static_cast<pid_t>(::gettid());
        for (pid_t tid : *after)
            if (tid != self && !std::binary_search(before->begin(), before->end(), tid))
                driverClocks_.push_back(threadClock(tid));
        gpuClock_ = threadClock(self);
        workOnThreads_ = true;
    }

    // Empty once a device runs; why not otherwise.
    std::string startDevice() {
        std::string loadErrors;
        void *handle = nullptr;
        for (const auto &path : libraryCandidates("GLIMMERLOOM_WEBGPU_LIBRARY", kLibraryName)) {
            std::string error;
            if (wg::load(path, api, handle, error)) break;
            loadErrors += (loadErrors.empty() ? "" : "; ") + error;
        }
        if (!handle) return "the WebGPU library (" + std::string(kLibraryName) + ") is not usable: " + loadErrors;
        instance_ = api.CreateInstance(nullptr);
        if (!instance_) return "the WebGPU library cannot make an instance";

        // A real GPU through Vulkan first; Mesa's GL (llvmpipe included) through EGL without a window
        // after. Dawn's Null backend computes nothing and is never taken.
        struct Choice {
            uint32_t backend, level;
            const char *name;
        };
        const Choice choices[] = {{wg::kBackendVulkan, wg::kFeatureLevelCore, "Vulkan"},
                                  {wg::kBackendOpenGLES, wg::kFeatureLevelCompatibility, "OpenGL ES"},
                                  {wg::kBackendOpenGL, wg::kFeatureLevelCompatibility, "OpenGL"}};
        std::string reasons;
        for (const auto &choice : choices) {
            if (choice.backend != wg::kBackendVulkan) setenv("EGL_PLATFORM", "surfaceless", 0);
            std::string why = tryBackend(choice.backend, choice.level);
            if (why.empty()) return {};
            reasons += (reasons.empty() ? "" : "; ") + std::string(choice.name) + ": " + why;
        }
        return "no usable WebGPU backend (" + reasons + ")";
    }

    std::string tryBackend(uint32_t backend, uint32_t level) {
        const auto deadline = Clock::now() + kStartTimeout;
        wg::RequestAdapterOptions options;
        options.backendType = backend;
        options.featureLevel = level;
        Answer adapterAnswer;
        api.InstanceRequestAdapter(instance_, &options, callback(reinterpret_cast<void *>(&onAdapter), &adapterAnswer));
        if (!pump(adapterAnswer, deadline)) return "no answer";
        if (adapterAnswer.status != wg::kRequestSuccess || !adapterAnswer.object)
            return adapterAnswer.message.empty() ? "no adapter" : adapterAnswer.message;
        auto adapter = static_cast<wg::Adapter>(adapterAnswer.object);
        wg::AdapterInfo info;
        std::string description;
        uint32_t got = 0, type = 0;
        if (api.AdapterGetInfo(adapter, &info) == 1) {
            got = info.backendType;
            type = info.adapterType;
            description = info.device.str() + (info.description.length ? " (" + info.description.str() + ")" : "");
            api.AdapterInfoFreeMembers(info);
        }
        if (got != backend) {
            api.AdapterRelease(adapter);
            return got == wg::kBackendNull ? "only Dawn's Null backend, which computes nothing" : "another backend answered";
        }
        wg::DeviceDescriptor dd;
        dd.deviceLostCallbackInfo = callback(reinterpret_cast<void *>(&onDeviceLost), &lost_);
        dd.uncapturedErrorCallbackInfo.callback = reinterpret_cast<void *>(&onDeviceError);
        Answer deviceAnswer;
        api.AdapterRequestDevice(adapter, &dd, callback(reinterpret_cast<void *>(&onDevice), &deviceAnswer));
        const bool answered = pump(deviceAnswer, deadline);
        api.AdapterRelease(adapter);
        if (!answered) return "the device did not start";
        if (deviceAnswer.status != wg::kRequestSuccess || !deviceAnswer.object)
            return deviceAnswer.message.empty() ? "no device" : deviceAnswer.message;
        device = static_cast<wg::Device>(deviceAnswer.object);
        queue = api.DeviceGetQueue(device);
        if (std::string why = selfCheck(deadline); !why.empty()) {
            api.QueueRelease(queue);
            api.DeviceRelease(device);
            queue = nullptr;
            device = nullptr;
            return why;
        }
        // A software device on GL computes inside the submission, on threads of this process. Dawn
        // calls Mesa's llvmpipe an adapter of unknown type: it is known by its name.
        const bool software = type == wg::kAdapterTypeCpu || description.rfind("llvmpipe", 0) == 0 ||
                              description.rfind("softpipe", 0) == 0;
        cpuAdapter_ = software && backend != wg::kBackendVulkan;
        std::lock_guard lock(mutex_);
        description_ = description;
        return {};
    }

    // A tiny compute pass whose result is known: a library that lays its structs out
    // otherwise, or a backend that does not compute, fails here rather than in an effect.
    std::string selfCheck(Clock::time_point deadline) {
        const std::string code =
            "@group(0) @binding(0) var<storage, read_write> out: array<u32>;\n"
            "@compute @workgroup_size(64) fn gl_main(@builtin(global_invocation_id) id: vec3u) {\n"
            "  out[id.x] = id.x * 3u + 7u;\n}\n";
        Created made = pipeline(code, deadline);
        if (!made.object) {
            std::string why = made.scopeError;
            for (const auto &m : made.messages) why += (why.empty() ? "" : "; ") + m.text;
            return "the self-check shader did not compile: " + why;
        }
        auto pipe = static_cast<wg::ComputePipeline>(made.object);
        constexpr uint32_t n = 64;
        wg::Buffer storage = buffer(wg::kBufferStorage | wg::kBufferCopySrc, n * 4);
        wg::Buffer readback = buffer(wg::kBufferMapRead | wg::kBufferCopyDst, n * 4);
        wg::BindGroupLayout layout = api.ComputePipelineGetBindGroupLayout(pipe, 0);
        wg::BindGroupEntry entry;
        entry.buffer = storage;
        wg::BindGroupDescriptor bd;
        bd.layout = layout;
        bd.entryCount = 1;
        bd.entries = &entry;
        wg::BindGroup group = api.DeviceCreateBindGroup(device, &bd);
        wg::CommandEncoder enc = api.DeviceCreateCommandEncoder(device, nullptr);
        wg::ComputePassEncoder pass = api.CommandEncoderBeginComputePass(enc, nullptr);
        api.ComputePassEncoderSetPipeline(pass, pipe);
        api.ComputePassEncoderSetBindGroup(pass, 0, group, 0, nullptr);
        api.ComputePassEncoderDispatchWorkgroups(pass, 1, 1, 1);
        api.ComputePassEncoderEnd(pass);
        api.ComputePassEncoderRelease(pass);
        api.CommandEncoderCopyBufferToBuffer(enc, storage, 0, readback, 0, n * 4);
        wg::CommandBuffer commands = api.CommandEncoderFinish(enc, nullptr);
        api.CommandEncoderRelease(enc);
        api.QueueSubmit(queue, 1, &commands);
        api.CommandBufferRelease(commands);
        Answer mapped;
        api.BufferMapAsync(readback, wg::kMapRead, 0, n * 4, callback(reinterpret_cast<void *>(&onMap), &mapped));
        std::string why;
        if (!pump(mapped, deadline)) why = "the self-check did not finish";
        else if (mapped.status != wg::kRequestSuccess) why = "the self-check's result cannot be read: " + mapped.message;
        else {
            const auto *got = static_cast<const uint32_t *>(api.BufferGetConstMappedRange(readback, 0, n * 4));
            for (uint32_t i = 0; got && i < n && why.empty(); ++i)
                if (got[i] != i * 3 + 7) why = "the self-check computed a wrong result";
            if (!got) why = "the self-check's result cannot be read";
            api.BufferUnmap(readback);
        }
        api.BindGroupRelease(group);
        api.BindGroupLayoutRelease(layout);
        api.ComputePipelineRelease(pipe);
        api.BufferRelease(storage);
        api.BufferRelease(readback);
        return why;
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::once_flag started_;
    std::string failure_, description_;
    wg::Instance instance_ = nullptr;
    int outstanding_ = 0; // GPU thread only
    std::atomic<bool> lost_{false};
    std::atomic<uint64_t> startEpoch_{0};
    bool cpuAdapter_ = false, workOnThreads_ = false; // GPU thread only
    std::map<std::string, std::weak_ptr<Pipeline>, std::less<>> pipelines_; // by code, GPU thread only
    std::vector<clockid_t> driverClocks_;             // set by the GPU thread before the first effect
    clockid_t gpuClock_{};                            // the GPU thread's, likewise

    std::chrono::nanoseconds workFrom(clockid_t gpuThread) const {
        auto total = cpuTime(gpuThread);
        for (clockid_t clock : driverClocks_) total += cpuTime(clock);
        return total;
    }
    std::thread thread_;
};

// ------------------------------------------------------------------ one effect

// What the GPU thread holds of an effect; released there.
struct Resources {
    std::string effectId; // for a test host's charge of its frames
    std::shared_ptr<Pipeline> compiled;
    wg::Buffer uniform = nullptr, lights = nullptr, readback = nullptr;
    wg::BindGroup group = nullptr;
    uint32_t capacity = 0; // lights the buffers hold

    void releaseBuffers(wg::Api &api) {
        if (group) api.BindGroupRelease(group);
        if (lights) api.BufferRelease(lights);
        if (readback) api.BufferRelease(readback);
        group = nullptr;
        lights = readback = nullptr;
        capacity = 0;
    }
    void release(wg::Api &api) {
        releaseBuffers(api);
        if (uniform) api.BufferRelease(uniform);
        uniform = nullptr;
        compiled.reset();
    }
};

// One frame between the effect and the GPU thread.
struct FrameSlot {
    std::mutex mutex;
    std::condition_variable done;
    bool busy = false;
    bool failed = false;
    std::chrono::nanoseconds cost{}; // the frame's own work (Gpu::workTime)
    std::string message;
    std::vector<float> values; // four a light
};

void finishFrame(FrameSlot &slot, bool failed, std::string message, std::vector<float> values = {},
                 std::chrono::nanoseconds cost = {}) {
    std::lock_guard lock(slot.mutex);
    slot.failed = failed;
    slot.message = std::move(message);
    slot.values = std::move(values);
    slot.cost = cost;
    slot.busy = false;
    slot.done.notify_all();
}

// A frame's map, from its request to its answer; it keeps the buffers alive meanwhile.
struct MapJob {
    std::shared_ptr<Resources> res;
    std::shared_ptr<FrameSlot> slot;
    uint32_t count = 0;
    std::chrono::nanoseconds cost{}; // of the submission
    std::optional<Clock::time_point> wallSince;
};

void onFrameMapped(uint32_t status, wg::StringView message, void *job, void *) {
    std::unique_ptr<MapJob> j(static_cast<MapJob *>(job));
    Gpu &gpu = Gpu::instance();
    gpu.expect(-1);
    const auto work = gpu.workTime();
    if (j->wallSince) j->cost += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - *j->wallSince);
    if (status != wg::kRequestSuccess || !j->res->readback)
        return finishFrame(*j->slot, true, "the frame's colours cannot be read: " + message.str());
    const size_t bytes = size_t(j->count) * 16;
    const auto *data = static_cast<const float *>(gpu.api.BufferGetConstMappedRange(j->res->readback, 0, bytes));
    std::vector<float> values;
    if (data) values.assign(data, data + size_t(j->count) * 4);
    gpu.api.BufferUnmap(j->res->readback);
    if (!data) return finishFrame(*j->slot, true, "the frame's colours cannot be read");
    finishFrame(*j->slot, false, {}, std::move(values), j->cost + (gpu.workTime() - work));
}

// GPU thread: buffers for `count` lights, the frame written, dispatched, copied and mapped;
// the map's answer finishes the frame in a later ProcessEvents. `charged`: a test host's work on top.
void dispatchFrame(Gpu &gpu, const std::shared_ptr<Resources> &res, const std::shared_ptr<FrameSlot> &slot,
                   const std::vector<uint8_t> &uniform, uint32_t count,
                   std::chrono::nanoseconds charged = std::chrono::nanoseconds(0));

bool ensureCapacity(Gpu &gpu, Resources &res, uint32_t count) {
    if (count <= res.capacity && res.group) return true;
    res.releaseBuffers(gpu.api);
    const uint32_t capacity = std::max<uint32_t>(count, 64);
    res.lights = gpu.buffer(wg::kBufferStorage | wg::kBufferCopySrc, uint64_t(capacity) * 16);
    res.readback = gpu.buffer(wg::kBufferMapRead | wg::kBufferCopyDst, uint64_t(capacity) * 16);
    wg::BindGroupEntry entries[2];
    entries[0].binding = 0;
    entries[0].buffer = res.uniform;
    entries[1].binding = 1;
    entries[1].buffer = res.lights;
    wg::BindGroupDescriptor bd;
    bd.layout = res.compiled->layout;
    bd.entryCount = 2;
    bd.entries = entries;
    res.group = gpu.api.DeviceCreateBindGroup(gpu.device, &bd);
    res.capacity = capacity;
    return res.group != nullptr;
}

class WgslEffect final : public EffectInstance {
public:
    WgslEffect(const Effect &effect, const EffectColorScheme &scheme, const RuntimeLimits &limits)
        : effect_(effect), limits_(limits), program_(build(effect)), inputs_(resolveInputs(effect, scheme)),
          res_(std::make_shared<Resources>()), slot_(std::make_shared<FrameSlot>()) {
        res_->effectId = effect.id;
    }

    ~WgslEffect() override { releaseResources(); }

    std::optional<EffectError> load() {
        int32_t line = 1;
        if (auto problem = sourceProblem(effect_.source, line))
            return EffectError_CompileError{effect_.id, "line " + std::to_string(line) + ": " + *problem, {line}};
        Gpu &gpu = Gpu::instance();
        if (std::string why = gpu.failure(); !why.empty()) return EffectError_CompileError{effect_.id, why, {1}};
        if (program_.uniformSize > 65536)
            return EffectError_CompileError{effect_.id, "the parameters take more than 64 KiB", {1}};
        auto outcome = std::make_shared<std::optional<EffectError>>();
        auto res = res_;
        auto slot = slot_;
        const std::string id = effect_.id;
        const std::string source = effect_.source;
        const Program program = program_;
        std::vector<uint8_t> uniform;
        writeUniform(program_, inputs_, 1, 0, 0, AudioInput{}, uniform);
        // The compile may take the load limit and a margin. Where the GPU thread and the driver's do
        // all the work, that is the work they do from the handover: a loaded machine may leave them
        // without a processor far longer, which is no cost of the effect's. The answer still comes
        // before the engine would take the host for hung. Elsewhere (a GPU) it is wall time.
        const auto budget = limits_.loadWaitLimit + kCompileMargin;
        const auto handedAt = Clock::now();
        const auto handed = gpu.threadsWork();
        auto charged = std::make_shared<std::atomic<int64_t>>(0); // a test host's work, in µs
        auto late = [&gpu, handed, charged, budget,
                     wallCap = handedAt + (handed ? limits_.loadWaitLimit + kStartWaitMargin - kAnswerTime
                                                  : std::chrono::duration_cast<std::chrono::nanoseconds>(budget))](
                        std::chrono::milliseconds grace = {}) {
            if (Clock::now() > wallCap + grace) return true;
            if (!handed) return false;
            const auto worked = *gpu.threadsWork() - *handed + std::chrono::microseconds(charged->load());
            return worked > budget;
        };
        const bool inTime = gpu.call(
            [&gpu, outcome, res, slot, id, source, program, uniform = std::move(uniform), late, charged]() mutable {
                gpu.startBegins();
                struct Ended {
                    Gpu &gpu;
                    ~Ended() { gpu.startEnds(); }
                } ended{gpu};
                res->compiled = gpu.compiledAlready(program.code);
                if (!res->compiled) {
                    // A test host's hold is a compile the machine starved; its work, one that works long.
                    charged->store(chargeStart(id.c_str()).workMicros);
                    Gpu::Created made = gpu.pipeline(program.code, late);
                    if (!made.object) {
                        std::vector<Message> messages = made.messages;
                        if (messages.empty()) messages.push_back({0, 0, made.scopeError});
                        *outcome = locate(program, source, id, messages);
                        return;
                    }
                    res->compiled = gpu.keep(program.code, static_cast<wg::ComputePipeline>(made.object));
                }
                res->uniform = gpu.buffer(wg::kBufferUniform | wg::kBufferCopyDst, program.uniformSize);
                if (late()) {
                    *outcome = EffectError_RuntimeExceeded{id};
                    return;
                }
                // One light once: the driver compiles the shader on its first run, which is not a frame's cost.
                {
                    std::lock_guard lock(slot->mutex);
                    slot->busy = true;
                }
                dispatchFrame(gpu, res, slot, uniform, 1);
                auto idle = [&] {
                    std::lock_guard lock(slot->mutex);
                    return !slot->busy;
                };
                if (!gpu.pumpUntil(idle, late)) {
                    *outcome = EffectError_RuntimeExceeded{id};
                    return;
                }
                std::lock_guard lock(slot->mutex);
                if (slot->failed) *outcome = EffectError_InternalError{id, slot->message};
            },
            [&late] { return late(std::chrono::milliseconds(500)); }, std::chrono::milliseconds(50));
        if (!inTime) return EffectError_RuntimeExceeded{effect_.id};
        return *outcome;
    }

    void setScheme(const EffectColorScheme &scheme) override {
        auto inputs = resolveInputs(effect_, scheme);
        std::lock_guard lock(inputsMutex_);
        inputs_ = std::move(inputs);
    }

    bool parked() const override { return parked_; }

    // New values fit the running pipeline only while the parameters keep their names,
    // types and sizes: the uniform's layout is compiled into it.
    bool update(const Effect &effect, const EffectColorScheme &scheme) override {
        if (!sameProgram(effect, effect_)) return false;
        Program next = build(effect);
        if (next.uniformSize != program_.uniformSize || next.params.size() != program_.params.size()) return false;
        for (size_t i = 0; i < next.params.size(); ++i) {
            const Slot &a = next.params[i], &b = program_.params[i];
            if (a.wgslName != b.wgslName || a.kind != b.kind || a.offset != b.offset || a.length != b.length) return false;
        }
        auto inputs = resolveInputs(effect, scheme);
        effect_ = effect;
        std::lock_guard lock(inputsMutex_);
        inputs_ = std::move(inputs);
        return true;
    }

    void begin(const FrameInput &input) override {
        count_ = std::min<size_t>(input.count, kMaxLights);
        outCount_ = input.count;
        dispatched_ = false;
        if (parked_ || count_ == 0) return;
        bool skipped = false;
        {
            std::lock_guard lock(slot_->mutex);
            if (slot_->busy) skipped = true; // the frame that overran is still on the GPU
            else slot_->busy = true;
        }
        if (skipped) {
            // This frame is late as well; a shader that keeps the GPU this long is parked.
            if (excused() || starved()) late_ = true;
            else overrun();
            return;
        }
        if (!started_) {
            started_ = true;
            startTime_ = previousTime_ = input.now;
        }
        std::vector<uint8_t> uniform;
        {
            std::lock_guard lock(inputsMutex_);
            writeUniform(program_, inputs_, static_cast<uint32_t>(count_), input.now - startTime_,
                         std::max(0.0, input.now - previousTime_), input.audio, uniform);
        }
        previousTime_ = input.now;
        submittedAt_ = Clock::now();
        submittedWork_ = Gpu::instance().threadsWork();
        submittedEpoch_ = Gpu::instance().startEpoch();
        Gpu &gpu = Gpu::instance();
        const auto count = static_cast<uint32_t>(count_);
        gpu.post([&gpu, res = res_, slot = slot_, uniform = std::move(uniform), count] {
            // A test host's charge holds the GPU thread as a slow device would.
            const FrameCharge charge = chargeFrame(res->effectId.c_str());
            dispatchFrame(gpu, res, slot, uniform, count, std::chrono::microseconds(charge.workMicros));
        });
        dispatched_ = true;
    }

    void finish(std::vector<Rgb> &out) override {
        if (late_) {
            // Held up by another effect's start: the last colours stand in.
            late_ = false;
            out = last_;
            out.resize(outCount_);
            return;
        }
        out.assign(outCount_, Rgb{});
        if (!dispatched_) return;
        dispatched_ = false;
        std::unique_lock lock(slot_->mutex);
        auto ready = [&] { return !slot_->busy; };
        // The GPU cannot be stopped mid-frame: the renderer waits for the colours at most its wait
        // limit. Over budget is judged by the frame's own work, never by how long it took to come.
        if (!slot_->done.wait_until(lock, submittedAt_ + limits_.frameWaitLimit, ready)) {
            // Not back at all: its fault unless another effect's start held the GPU thread
            // meanwhile (asked now, after the wait it would excuse) or the machine left it without
            // a processor.
            lock.unlock();
            if (excused() || starved()) {
                out = last_;
                out.resize(outCount_);
            } else {
                overrun();
            }
            return;
        }
        if (slot_->cost > limits_.frameBudget) {
            // Late colours still show.
            lock.unlock();
            overrun();
            lock.lock();
        } else {
            overruns_ = 0;
        }
        if (slot_->failed) {
            EffectError error = EffectError_RuntimeError{effect_.id, slot_->message, {}};
            lock.unlock();
            library::postEffectError(error);
            overruns_ = 0;
            if (++errors_ >= limits_.errorsBeforeParking) park();
            return;
        }
        errors_ = 0;
        const auto &v = slot_->values;
        for (size_t i = 0; i < count_ && 4 * i + 2 < v.size(); ++i)
            out[i] = Rgb{outputChannel(v[4 * i]), outputChannel(v[4 * i + 1]), outputChannel(v[4 * i + 2])};
        last_ = out;
    }

private:
    // Whether another effect's start held the GPU thread since this frame was handed over.
    bool excused() const {
        const uint64_t now = Gpu::instance().startEpoch();
        return now != submittedEpoch_ || (now & 1) != 0;
    }

    // Whether the GPU thread and the driver's, computing on a loaded machine, worked less than the
    // wait since this frame was handed over: a frame not back then waited for a processor, and that
    // is not its cost.
    bool starved() const {
        const auto now = Gpu::instance().threadsWork();
        return submittedWork_ && now && *now - *submittedWork_ < limits_.frameWaitLimit;
    }

    void overrun() {
        library::postEffectError(EffectError_RuntimeExceeded{effect_.id});
        errors_ = 0;
        if (++overruns_ >= limits_.overrunsBeforeParking) park();
    }

    void park() {
        if (parked_) return;
        parked_ = true;
        library::postEffectError(EffectError_EffectParked{effect_.id});
        releaseResources();
    }

    // On the GPU thread, after whatever it still has of this effect: a frame in flight
    // keeps the buffers alive until its answer is in.
    void releaseResources() {
        if (!res_) return;
        Gpu::instance().post([res = res_] { res->release(Gpu::instance().api); });
        res_.reset();
    }

    Effect effect_;
    RuntimeLimits limits_;
    Program program_;
    std::mutex inputsMutex_; // setScheme may come from another thread than the frames
    ResolvedInputs inputs_;
    std::shared_ptr<Resources> res_;
    std::shared_ptr<FrameSlot> slot_;
    bool parked_ = false, started_ = false, dispatched_ = false, late_ = false;
    std::vector<Rgb> last_;
    uint64_t submittedEpoch_ = 0;
    size_t count_ = 0, outCount_ = 0;
    double startTime_ = 0, previousTime_ = 0;
    Clock::time_point submittedAt_{};
    std::optional<std::chrono::nanoseconds> submittedWork_; // of the GPU's threads, where they compute
    int errors_ = 0, overruns_ = 0;
};

void dispatchFrame(Gpu &gpu, const std::shared_ptr<Resources> &resources, const std::shared_ptr<FrameSlot> &slot,
                   const std::vector<uint8_t> &uniform, uint32_t count, std::chrono::nanoseconds charged) {
    auto &api = gpu.api;
    Resources &res = *resources;
    const auto work = gpu.workTime();
    const auto started = Clock::now();
    if (!res.compiled || !ensureCapacity(gpu, res, count))
        return finishFrame(*slot, true, "the WebGPU device cannot hold the frame");
    api.QueueWriteBuffer(gpu.queue, res.uniform, 0, uniform.data(), uniform.size());
    wg::CommandEncoder enc = api.DeviceCreateCommandEncoder(gpu.device, nullptr);
    wg::ComputePassEncoder pass = api.CommandEncoderBeginComputePass(enc, nullptr);
    api.ComputePassEncoderSetPipeline(pass, res.compiled->pipeline);
    api.ComputePassEncoderSetBindGroup(pass, 0, res.group, 0, nullptr);
    api.ComputePassEncoderDispatchWorkgroups(pass, (count + kWorkgroupSize - 1) / kWorkgroupSize, 1, 1);
    api.ComputePassEncoderEnd(pass);
    api.ComputePassEncoderRelease(pass);
    api.CommandEncoderCopyBufferToBuffer(enc, res.lights, 0, res.readback, 0, uint64_t(count) * 16);
    wg::CommandBuffer commands = api.CommandEncoderFinish(enc, nullptr);
    api.CommandEncoderRelease(enc);
    api.QueueSubmit(gpu.queue, 1, &commands);
    api.CommandBufferRelease(commands);
    gpu.expect(1);
    auto *job = new MapJob{resources, slot, count, gpu.workTime() - work, std::nullopt};
    switch (gpu.wallCounts()) {
    case Gpu::Wall::none: break;
    case Gpu::Wall::afterSubmission: job->wallSince = Clock::now(); break;
    case Gpu::Wall::whole: job->cost = {}, job->wallSince = started; break;
    }
    job->cost += charged;
    api.BufferMapAsync(res.readback, wg::kMapRead, 0, size_t(count) * 16,
                       callback(reinterpret_cast<void *>(&onFrameMapped), job));
}

} // namespace

std::string gpuFailure() { return Gpu::instance().failure(); }
std::string gpuDescription() { return Gpu::instance().description(); }

StartedEffect startEffect(const Effect &effect, const EffectColorScheme &scheme, const RuntimeLimits &limits) {
    StartedEffect started;
    auto fx = std::make_unique<WgslEffect>(effect, scheme, limits);
    if (auto error = fx->load()) {
        started.error = std::move(error);
        return started;
    }
    started.instance = std::move(fx);
    return started;
}

} // namespace gl::render::wgsl
