// Fixture devices, the fixtures derived from them, and discovery and pairing.
// Stand-in: no network layer is wired in yet, so discovery finds nothing and ends
// after its time, and pairing reports that it is not available.
#include "core/stream_hub.hpp"
#include "model/read.hpp"
#include "model/replies.hpp"
#include "modules/library_documents.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

using gl::wire::Reply;
namespace model = gl::model;
namespace lib = gl::library;

namespace {

Reply unit() { return Reply::success(Reply::null()); }

// Segments must lie within the device, in order and without overlap.
void validateSegments(const model::FixtureDevice &d) {
    int32_t previousEnd = 0;
    for (size_t i = 0; i < d.segments.size(); ++i) {
        const auto &s = d.segments[i];
        const std::string which = "segment " + std::to_string(i + 1) + " of " + d.name;
        if (s.start < 0 || s.end > d.lightCount)
            throw gl::EngineFailure(which + " lies outside the device's " + std::to_string(d.lightCount) + " lights");
        if (s.start >= s.end) throw gl::EngineFailure(which + " is empty or reversed");
        if (s.start < previousEnd) throw gl::EngineFailure(which + " overlaps the segment before it");
        previousEnd = s.end;
    }
}

// The network address, kept beside the device; answered from memory by the sync call.
struct Addresses {
    std::mutex mutex;
    std::unordered_map<std::string, model::FixtureAddress> byDevice;
};
Addresses &addresses() {
    static Addresses *a = new Addresses();
    return *a;
}

model::FixtureAddress addressFrom(const nlohmann::json &j, const model::FixtureDevice &d) {
    model::FixtureAddress a;
    a.name = d.name;
    if (!j.is_object()) return a;
    a.firstText = j.value("firstText", std::string());
    a.name = j.value("name", d.name);
    a.thirdText = j.value("thirdText", std::string());
    a.ipAddress = j.value("ipAddress", std::string());
    a.port = j.value("port", uint16_t{0});
    return a;
}

void rememberAddresses() {
    std::lock_guard lock(addresses().mutex);
    addresses().byDevice.clear();
    for (const auto &s : lib::allStored<model::FixtureDevice>(lib::kFixtureDevices))
        addresses().byDevice[s.value.id] = addressFrom(s.document.value("address", nlohmann::json()), s.value);
}

void storeDevice(const model::FixtureDevice &d) {
    nlohmann::json extra = nlohmann::json::object();
    if (auto old = lib::findStored<model::FixtureDevice>(lib::kFixtureDevices, d.id))
        extra["address"] = old->document.value("address", nlohmann::json());
    lib::put(lib::kFixtureDevices, d.id, d, extra);
    rememberAddresses();
}

template <typename Job>
void withDevice(int64_t port, gl_fixture_device *device, Job job) {
    gl::entry(port, [&] {
        auto d = model::takeFixtureDevice(device);
        gl::runAsync(port, [d = std::move(d), job]() mutable { return job(std::move(d)); });
    });
}

// Fixtures as scenes use them: one per device, and one per segment of a device split
// into several. Their ids derive from the device's id, so they stay stable.
std::vector<model::Fixture> fixtures() {
    std::vector<model::Fixture> out;
    for (const auto &d : lib::all<model::FixtureDevice>(lib::kFixtureDevices)) {
        const auto whole = static_cast<uint64_t>(std::max(d.lightCount, 0));
        out.push_back(model::Fixture{d.id, d.name, whole, 0, {model::MappedDevice{d.id, {0, 0, whole, 1}, {0, 0, whole, 1}}}});
        if (d.segments.size() < 2) continue;
        for (size_t i = 0; i < d.segments.size(); ++i) {
            const auto &s = d.segments[i];
            const auto start = static_cast<uint64_t>(std::max(s.start, 0));
            const auto end = static_cast<uint64_t>(std::max(s.end, 0));
            const std::string name = s.name.empty() ? "Segment " + std::to_string(i + 1) : s.name;
            out.push_back(model::Fixture{d.id + "#" + std::to_string(i), d.name + " – " + name, end - start, start,
                                         {model::MappedDevice{d.id, {start, 0, end, 1}, {start, 0, end, 1}}}});
        }
    }
    return out;
}

// Discovery: each search ends 5 s after it started, or when stopped.
struct Discovery {
    std::mutex mutex;
    std::condition_variable wake;
    std::thread thread;
    bool stopping = false;
    bool hooked = false;
    std::vector<std::pair<int64_t, std::chrono::steady_clock::time_point>> running;

    void start(int64_t sink) {
        std::lock_guard lock(mutex);
        running.emplace_back(sink, std::chrono::steady_clock::now() + std::chrono::seconds(5));
        if (!thread.joinable()) {
            if (!hooked) {
                hooked = true;
                gl::Engine::instance().addShutdownHook([this] { shutDown(); });
            }
            stopping = false;
            thread = std::thread([this] { run(); });
        }
        wake.notify_all();
    }
    void stopAll() {
        std::vector<int64_t> ended;
        {
            std::lock_guard lock(mutex);
            for (auto &[sink, until] : running) ended.push_back(sink);
            running.clear();
        }
        for (int64_t sink : ended) gl::wire::post(sink, Reply::closeStream());
    }
    void run() {
        std::unique_lock lock(mutex);
        while (!stopping) {
            const auto now = std::chrono::steady_clock::now();
            std::vector<int64_t> ended;
            std::erase_if(running, [&](const auto &r) {
                if (r.second > now) return false;
                ended.push_back(r.first);
                return true;
            });
            lock.unlock();
            for (int64_t sink : ended) gl::wire::post(sink, Reply::closeStream());
            lock.lock();
            if (running.empty()) wake.wait(lock, [this] { return stopping || !running.empty(); });
            else wake.wait_until(lock, running.front().second, [this] { return stopping; });
        }
    }
    void shutDown() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        if (thread.joinable()) thread.join();
        stopAll();
    }
};

Discovery &discovery() {
    static Discovery *d = new Discovery();
    return *d;
}

} // namespace

extern "C" {

void engine_wire__fixture__fixture_all(int64_t port) {
    gl::runAsync(port, [] {
        std::vector<Reply> items;
        for (const auto &f : fixtures()) items.push_back(model::toReply(f));
        return Reply::success(Reply::list(std::move(items)));
    });
}

void engine_wire__fixture_device__fixture_device_all(int64_t port) {
    gl::runAsync(port, [] {
        std::vector<Reply> items;
        for (const auto &d : lib::all<model::FixtureDevice>(lib::kFixtureDevices)) items.push_back(model::toReply(d));
        rememberAddresses();
        return Reply::success(Reply::list(std::move(items)));
    });
}

void engine_wire__fixture_device__fixture_device_add(int64_t port, gl_fixture_device *device) {
    withDevice(port, device, [](model::FixtureDevice d) {
        if (d.id.empty()) throw gl::EngineFailure("a fixture device needs an id");
        validateSegments(d);
        storeDevice(d);
        return unit();
    });
}

void engine_wire__fixture_device__fixture_device_update(int64_t port, gl_fixture_device *device) {
    withDevice(port, device, [](model::FixtureDevice d) {
        if (!lib::store().contains(lib::kFixtureDevices, d.id))
            throw gl::EngineFailure("there is no fixture device with the id '" + d.id + "'");
        validateSegments(d);
        storeDevice(d);
        return unit();
    });
}

void engine_wire__fixture_device__fixture_device_delete(int64_t port, gl_fixture_device *device) {
    withDevice(port, device, [](model::FixtureDevice d) {
        lib::store().remove(lib::kFixtureDevices, d.id);
        rememberAddresses();
        return unit();
    });
}

void engine_wire__fixture_device__fixture_device_set_segment_edit_mode(int64_t port, gl_fixture_device *device,
                                                                       uint32_t segment) {
    withDevice(port, device, [segment](model::FixtureDevice d) {
        if (segment >= d.segments.size())
            throw gl::EngineFailure("segment " + std::to_string(segment + 1) + " does not exist on " + d.name);
        return unit();
    });
}

void engine_wire__fixture_device__fixture_device_clear_segment_edit_mode(int64_t port, gl_fixture_device *device) {
    withDevice(port, device, [](model::FixtureDevice) { return unit(); });
}

gl_reply_object *engine_wire__fixture_device__fixture_device_network_address(gl_fixture_device *device) {
    return gl::runSync([&] {
        const auto d = model::takeFixtureDevice(device);
        model::FixtureAddress a;
        a.name = d.name;
        {
            std::lock_guard lock(addresses().mutex);
            if (auto it = addresses().byDevice.find(d.id); it != addresses().byDevice.end()) a = it->second;
        }
        return Reply::success(model::toReply(a));
    });
}

void engine_wire__fixture_device__fixture_device_refresh_config(int64_t port, gl_fixture_device *device) {
    withDevice(port, device, [](model::FixtureDevice d) {
        auto stored = lib::find<model::FixtureDevice>(lib::kFixtureDevices, d.id);
        return Reply::success(stored ? model::toReply(*stored) : Reply::null());
    });
}

void engine_wire__fixture_discovery__start_discovery(int64_t port, gl_text *sink) {
    gl::entry(port, [&] {
        const std::string text = model::takeText(sink);
        gl::runAsync(port, [text] {
            auto sinkPort = gl::wire::parseSinkPort(text);
            if (!sinkPort) throw gl::EngineFailure("unreadable stream sink port: '" + text + "'");
            discovery().start(*sinkPort);
            return unit();
        });
    });
}

void engine_wire__fixture_discovery__stop_discovery(int64_t port) {
    gl::runAsync(port, [] {
        discovery().stopAll();
        return unit();
    });
}

void engine_wire__fixture_discovery__fixture_result_pair(int64_t port, gl_fixture_result *result) {
    gl::entry(port, [&] {
        auto r = model::takeFixtureResult(result);
        gl::runAsync(port, [r] {
            model::PairingResult outcome;
            outcome.error = model::PairingError_PairingFailed{"pairing with " + r.address.name +
                                                              " is not available yet in this engine build"};
            return Reply::success(model::toReply(outcome));
        });
    });
}

} // extern "C"
