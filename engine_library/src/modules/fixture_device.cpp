// Fixture devices, the fixtures derived from them, and discovery and pairing. The
// network side (protocols, discovery, output, health) lives in fixtures/.
#include "core/stream_hub.hpp"
#include "fixtures/discovery.hpp"
#include "fixtures/protocols.hpp"
#include "fixtures/runtime.hpp"
#include "fixtures/segments.hpp"
#include "fixtures/secrets.hpp"
#include "model/read.hpp"
#include "model/replies.hpp"
#include "modules/library_documents.hpp"
#include "playback/playback.hpp"
#include "playback/scene_state.hpp"

#include <algorithm>
#include <cctype>
#include <future>
#include <map>
#include <set>

using gl::wire::Reply;
namespace model = gl::model;
namespace lib = gl::library;

namespace {


// A segment id goes into fixture ids and the store: short, and plain letters and digits.
bool wellFormedSegmentId(const std::string &id) {
    return !id.empty() && id.size() <= 32 && std::all_of(id.begin(), id.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
    });
}

// Segments must lie within the device, in order and without overlap, each under an id
// of its own. A segment sent without an id gets one: on an added device the number of
// its position (what its fixture was called before segments had ids); on an update the
// id of the stored segment over the same lights, else a fresh one, since the position
// may have named a segment that is gone.
enum class Arrival { added, updated };
void validateSegments(model::FixtureDevice &d, Arrival arrival,
                      const std::vector<model::SegmentDefinition> &stored = {}) {
    int32_t previousEnd = 0;
    std::set<std::string> ids;
    for (size_t i = 0; i < d.segments.size(); ++i) {
        const auto &s = d.segments[i];
        const std::string which = "segment " + std::to_string(i + 1) + " of " + d.name;
        if (s.start < 0 || s.end > d.lightCount)
            throw gl::EngineFailure(which + " lies outside the device's " + std::to_string(d.lightCount) + " lights");
        if (s.start >= s.end) throw gl::EngineFailure(which + " is empty or reversed");
        if (s.start < previousEnd) throw gl::EngineFailure(which + " overlaps the segment before it");
        previousEnd = s.end;
        if (s.id.empty()) continue;
        if (!wellFormedSegmentId(s.id))
            throw gl::EngineFailure(which + " has an unusable id (up to 32 letters, digits, '-' or '_')");
        if (!ids.insert(s.id).second) throw gl::EngineFailure(which + " has the id of another segment ('" + s.id + "')");
    }
    for (size_t i = 0; i < d.segments.size(); ++i) {
        auto &s = d.segments[i];
        if (!s.id.empty()) continue;
        const std::string position = std::to_string(i);
        const bool positionFree = std::none_of(d.segments.begin(), d.segments.end(),
                                               [&](const auto &o) { return o.id == position; });
        auto taken = [&](const std::string &id) {
            return std::any_of(d.segments.begin(), d.segments.end(), [&](const auto &o) { return o.id == id; });
        };
        const auto same = std::find_if(stored.begin(), stored.end(), [&](const auto &o) {
            return o.start == s.start && o.end == s.end && !o.id.empty() && !taken(o.id);
        });
        if (arrival == Arrival::added && positionFree) s.id = position;
        else if (same != stored.end()) s.id = same->id;
        else s.id = gl::fixtures::freshSegmentId(d.segments);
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
    for (const auto &s : lib::allStored<model::FixtureDevice>(lib::kFixtureDevices)) {
        try {
            addresses().byDevice[s.value.id] = addressFrom(s.document.value("address", nlohmann::json()), s.value);
        } catch (const std::exception &e) {
            // A damaged address leaves the device listed, as one that was never paired.
            lib::store().reportUnreadable(lib::kFixtureDevices, s.value.id, e.what());
            addresses().byDevice[s.value.id] = addressFrom(nlohmann::json(), s.value);
        }
    }
}

// Where a paired device is and how to reach it, kept beside the device's record:
// {"address": {...}, "type": "wled"|"nanoleaf", "panels": [...]}. The token is not here.
nlohmann::json linkJson(const gl::fixtures::DeviceLink &l) {
    const auto &a = l.address;
    return {{"address", {{"firstText", a.firstText}, {"name", a.name}, {"thirdText", a.thirdText},
                         {"ipAddress", a.ipAddress}, {"port", a.port}}},
            {"type", l.type == model::FixtureType::wled ? "wled" : "nanoleaf"},
            {"panels", l.panelIds}};
}

std::optional<gl::fixtures::DeviceLink> linkFrom(const nlohmann::json &doc, const model::FixtureDevice &d) {
    if (!doc.is_object() || !doc.contains("type") || !doc.contains("address")) return std::nullopt;
    try {
        gl::fixtures::DeviceLink l;
        l.type = doc.at("type") == "wled" ? model::FixtureType::wled : model::FixtureType::nanoleaf;
        l.address = addressFrom(doc.at("address"), d);
        if (doc.contains("panels")) l.panelIds = doc.at("panels").get<std::vector<uint16_t>>();
        return l;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// Devices paired but not added yet, by id (the app adds what pairing gave).
struct Pending {
    std::mutex mutex;
    std::map<std::string, gl::fixtures::DeviceLink> byDevice;
};
Pending &pending() {
    static auto *p = new Pending();
    return *p;
}

std::vector<model::Fixture> fixtures();

// Hands the stored devices to the output and health threads, and their fixtures' light
// counts to playback.
void reconfigure() {
    std::vector<gl::fixtures::ConfiguredDevice> devices;
    for (const auto &s : lib::allStored<model::FixtureDevice>(lib::kFixtureDevices)) {
        gl::fixtures::ConfiguredDevice c{s.value, linkFrom(s.document, s.value), {}};
        if (c.link && c.link->type == model::FixtureType::nanoleaf) c.token = gl::fixtures::secrets::lookup(s.value.id).value_or("");
        devices.push_back(std::move(c));
    }
    gl::fixtures::configure(std::move(devices));
    // Playback renders each fixture on as many lights as the device areas it maps.
    std::map<std::string, size_t> lights;
    for (const auto &f : fixtures()) {
        size_t count = 0;
        for (const auto &mapped : f.mappedDevices)
            count += static_cast<size_t>(mapped.firstRect.third > mapped.firstRect.first
                                             ? mapped.firstRect.third - mapped.firstRect.first
                                             : 0);
        lights[f.id] = count;
    }
    gl::playback::setFixtureLightCounts(std::move(lights));
}

void storeDevice(const model::FixtureDevice &d, const std::optional<gl::fixtures::DeviceLink> &link = std::nullopt) {
    nlohmann::json extra = nlohmann::json::object();
    if (link) {
        extra = linkJson(*link);
    } else if (auto old = lib::findStored<model::FixtureDevice>(lib::kFixtureDevices, d.id)) {
        for (const char *key : {"address", "type", "panels"})
            if (old->document.contains(key)) extra[key] = old->document.at(key);
    }
    lib::put(lib::kFixtureDevices, d.id, d, extra);
    rememberAddresses();
    reconfigure();
}

// Network calls (pairing, reading a device again) wait up to 2 s a request: they run on a
// lane of their own, so the library's calls do not queue behind them.
gl::SerialWorker &networkLane() {
    static auto *w = [] {
        auto *worker = new gl::SerialWorker();
        // Stopped with the engine's threads for good; a shutdownEngine keeps it for the next start.
        gl::Engine::instance().addShutdownHook([worker] {
            if (gl::Engine::instance().threadsStopped()) worker->stop();
        });
        return worker;
    }();
    return *w;
}

// A network call on the lane, refused like every other call while the engine is stopped.
void runOnNetworkLane(int64_t port, std::function<Reply()> job) noexcept {
    gl::runAsyncOn(networkLane(), port, [job = std::move(job)]() -> Reply {
        if (auto why = gl::Engine::instance().refusal()) return Reply::error(*why);
        return job();
    });
}

// Runs a job on the engine's serial worker (the library's one thread) and waits for it.
template <typename F>
auto onWorker(F f) -> decltype(f()) {
    auto task = std::make_shared<std::packaged_task<decltype(f())()>>(std::move(f));
    auto result = task->get_future();
    if (!gl::Engine::instance().worker().submit([task] { (*task)(); }))
        throw gl::EngineFailure("the engine library has been shut down");
    return result.get();
}

// The user's segments when they still fit the device, else the device's own.
bool fits(const std::vector<model::SegmentDefinition> &segs, int32_t lights) {
    int32_t at = 0;
    for (const auto &s : segs) {
        if (s.start != at || s.end <= s.start) return false;
        at = s.end;
    }
    return !segs.empty() && at == lights;
}

template <typename Job>
void withDevice(int64_t port, gl_fixture_device *device, Job job) {
    gl::entry(port, [&] {
        auto d = model::takeFixtureDevice(device);
        gl::runAsync(port, [d = std::move(d), job]() mutable { return job(std::move(d)); });
    });
}

// Fixtures as scenes use them: one per device, and one per segment of a device split
// into several. Their ids derive from the device's and the segment's ids, so they stay
// with the lights they name when segments are split, moved or removed.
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
            out.push_back(model::Fixture{gl::fixtures::segmentFixtureId(d, s), d.name + " – " + name, end - start, start,
                                         {model::MappedDevice{d.id, {start, 0, end, 1}, {start, 0, end, 1}}}});
        }
    }
    return out;
}

// Pairing: WLED needs no pairing beyond reading it; a Nanoleaf hands out a user token
// while it is in pairing mode. Nothing is stored for a failed pairing.
model::PairingResult pair(const model::FixtureResult &r) {
    model::PairingResult out;
    const std::string who = r.address.name.empty() ? r.address.ipAddress : r.address.name;
    try {
        gl::fixtures::DeviceReading reading;
        if (r.type == model::FixtureType::wled) {
            reading = gl::fixtures::readWled(r.address, r.id);
        } else {
            const std::string token = gl::fixtures::requestNanoleafToken(r.address);
            reading = gl::fixtures::readNanoleaf(r.address, token, r.id);
            gl::fixtures::secrets::store(reading.device.id, token);
        }
        {
            std::lock_guard lock(pending().mutex);
            pending().byDevice[reading.device.id] = reading.link;
        }
        out.device = reading.device;
    } catch (const gl::fixtures::NotInPairingMode &) {
        out.error = model::PairingError_NotInPairingMode{};
    } catch (const std::exception &e) {
        out.error = model::PairingError_PairingFailed{"cannot pair with " + who + ": " + e.what()};
    }
    return out;
}

} // namespace

namespace gl::fixtures {

// At engine start: the stored devices' output and health checks begin.
void startDevices() {
    reconfigure();
    lib::restorePlayingScene();
    startRuntime();
}

} // namespace gl::fixtures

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
        for (auto d : lib::all<model::FixtureDevice>(lib::kFixtureDevices)) {
            d.health = gl::fixtures::health(d.id);
            items.push_back(model::toReply(d));
        }
        rememberAddresses();
        return Reply::success(Reply::list(std::move(items)));
    });
}

void engine_wire__fixture_device__fixture_device_add(int64_t port, gl_fixture_device *device) {
    withDevice(port, device, [](model::FixtureDevice d) {
        if (d.id.empty()) throw gl::EngineFailure("a fixture device needs an id");
        validateSegments(d, Arrival::added);
        std::optional<gl::fixtures::DeviceLink> link;
        {
            std::lock_guard lock(pending().mutex);
            if (auto it = pending().byDevice.find(d.id); it != pending().byDevice.end()) {
                link = it->second;
                pending().byDevice.erase(it);
            }
        }
        storeDevice(d, link);
        return Reply::unit();
    });
}

void engine_wire__fixture_device__fixture_device_update(int64_t port, gl_fixture_device *device) {
    withDevice(port, device, [](model::FixtureDevice d) {
        if (!lib::store().contains(lib::kFixtureDevices, d.id))
            throw gl::EngineFailure("there is no fixture device with the id '" + d.id + "'");
        const auto old = lib::findStored<model::FixtureDevice>(lib::kFixtureDevices, d.id);
        validateSegments(d, Arrival::updated, old ? old->value.segments : std::vector<model::SegmentDefinition>{});
        storeDevice(d);
        return Reply::unit();
    });
}

void engine_wire__fixture_device__fixture_device_delete(int64_t port, gl_fixture_device *device) {
    withDevice(port, device, [](model::FixtureDevice d) {
        lib::store().remove(lib::kFixtureDevices, d.id);
        gl::fixtures::secrets::remove(d.id);
        rememberAddresses();
        reconfigure();
        return Reply::unit();
    });
}

void engine_wire__fixture_device__fixture_device_set_segment_edit_mode(int64_t port, gl_fixture_device *device,
                                                                       uint32_t segment) {
    withDevice(port, device, [segment](model::FixtureDevice d) {
        if (segment >= d.segments.size())
            throw gl::EngineFailure("segment " + std::to_string(segment + 1) + " does not exist on " + d.name);
        gl::fixtures::setEditMode(d.id, d.segments[segment]);
        return Reply::unit();
    });
}

void engine_wire__fixture_device__fixture_device_clear_segment_edit_mode(int64_t port, gl_fixture_device *device) {
    withDevice(port, device, [](model::FixtureDevice d) {
        gl::fixtures::setEditMode(d.id, std::nullopt);
        return Reply::unit();
    });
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
    gl::entry(port, [&] {
        auto d = model::takeFixtureDevice(device);
        runOnNetworkLane(port, [d] {
            struct Known {
                std::optional<lib::Stored<model::FixtureDevice>> stored;
                std::optional<gl::fixtures::DeviceLink> link;
            };
            auto known = onWorker([&] {
                Known k{lib::findStored<model::FixtureDevice>(lib::kFixtureDevices, d.id), {}};
                if (k.stored) k.link = linkFrom(k.stored->document, k.stored->value);
                return k;
            });
            if (!known.stored) return Reply::success(Reply::null());
            const auto &old = known.stored->value;
            if (!known.link) return Reply::success(Reply::null()); // nowhere to read it from: nothing new
            gl::fixtures::DeviceReading now;
            try {
                if (known.link->type == model::FixtureType::wled) {
                    now = gl::fixtures::readWled(known.link->address, old.id);
                } else {
                    const auto token = gl::fixtures::secrets::lookup(old.id);
                    if (!token) throw gl::EngineFailure("the pairing of " + old.name + " is missing; add the device again");
                    now = gl::fixtures::readNanoleaf(known.link->address, *token, old.id);
                }
            } catch (const gl::EngineFailure &) {
                throw;
            } catch (const std::exception &e) {
                throw gl::EngineFailure("cannot read " + old.name + " again: " + e.what());
            }
            auto fresh = now.device;
            fresh.id = old.id;
            fresh.extraText = old.extraText;
            if (fits(old.segments, fresh.lightCount)) {
                fresh.segments = old.segments;
            } else {
                // The device's own layout: ids the old segments never had, so no scene's
                // segment fixture moves onto other lights.
                std::vector<model::SegmentDefinition> taken = old.segments;
                for (auto &s : fresh.segments) {
                    s.id = gl::fixtures::freshSegmentId(taken);
                    taken.push_back(s);
                }
            }
            fresh.health = model::FixtureHealth_Ok{};
            now.link.address = known.link->address;
            onWorker([&] {
                if (!lib::store().contains(lib::kFixtureDevices, fresh.id)) return; // deleted meanwhile
                storeDevice(fresh, now.link);
            });
            return Reply::success(model::toReply(fresh));
        });
    });
}

void engine_wire__fixture_discovery__start_discovery(int64_t port, gl_text *sink) {
    gl::entry(port, [&] {
        const std::string text = model::takeText(sink);
        gl::runAsync(port, [text] {
            auto sinkPort = gl::wire::parseSinkPort(text);
            if (!sinkPort) throw gl::EngineFailure("unreadable stream sink port: '" + text + "'");
            gl::fixtures::startDiscovery(*sinkPort);
            return Reply::unit();
        });
    });
}

void engine_wire__fixture_discovery__stop_discovery(int64_t port) {
    gl::runAsync(port, [] {
        gl::fixtures::stopDiscovery();
        return Reply::unit();
    });
}

void engine_wire__fixture_discovery__fixture_result_pair(int64_t port, gl_fixture_result *result) {
    gl::entry(port, [&] {
        auto r = model::takeFixtureResult(result);
        runOnNetworkLane(port, [r] { return Reply::success(model::toReply(pair(r))); });
    });
}

} // extern "C"
