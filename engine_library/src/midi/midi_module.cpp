// The MIDI module's side: everything that touches RtMidi and JACK.
#include "midi/midi_module.hpp"

#include "core/log.hpp"

#include <RtMidi.h>
#if GL_MIDI_HAVE_JACK
#include <jack/jack.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>

namespace gl::midi {

namespace {

// The MIDI APIs to try, in order: GLIMMERLOOM_MIDI_API (a comma-separated list of
// RtMidi's API names, e.g. "jack") when set, else the platform's own API first.
std::vector<RtMidi::Api> apiOrder() {
    std::vector<RtMidi::Api> order;
    if (const char *given = std::getenv("GLIMMERLOOM_MIDI_API"); given && *given) {
        std::stringstream names(given);
        for (std::string name; std::getline(names, name, ',');) {
            const RtMidi::Api api = RtMidi::getCompiledApiByName(name);
            if (api != RtMidi::UNSPECIFIED) order.push_back(api);
            else logWarning({"GLIMMERLOOM_MIDI_API names an unknown MIDI API '", name, "'"});
        }
        return order;
    }
#if defined(_WIN32)
    order = {RtMidi::WINDOWS_MM};
#elif defined(__APPLE__)
    order = {RtMidi::MACOSX_CORE, RtMidi::UNIX_JACK};
#else
    order = {RtMidi::LINUX_ALSA, RtMidi::UNIX_JACK};
#endif
    std::vector<RtMidi::Api> compiled;
    RtMidi::getCompiledApi(compiled);
    std::erase_if(order, [&](RtMidi::Api api) { return std::find(compiled.begin(), compiled.end(), api) == compiled.end(); });
    return order;
}

PortNaming namingOf(RtMidi::Api api) {
    switch (api) {
    case RtMidi::LINUX_ALSA: return PortNaming::alsa;
    case RtMidi::WINDOWS_MM: return PortNaming::windowsMm;
    default: return PortNaming::plain;
    }
}

// With an error callback set, RtMidi reports failures there instead of throwing (and
// instead of printing warnings); the last failure is kept to be checked after each call.
struct ErrorSink {
    std::string failure;

    static void callback(RtMidiError::Type type, const std::string &text, void *data) {
        if (type == RtMidiError::WARNING || type == RtMidiError::DEBUG_WARNING) return;
        static_cast<ErrorSink *>(data)->failure = text;
    }
    std::string take() { return std::exchange(failure, {}); }
};

#if GL_MIDI_HAVE_JACK
// JACK's client library prints every failed attempt to reach a server; while a port is
// awaited with no server running that would be a few lines every half second.
void jackMessageOnce(const char *text) {
    static std::mutex mutex;
    static std::set<std::string> seen;
    std::lock_guard lock(mutex);
    if (seen.size() > 64 || !seen.insert(text ? text : "").second) return;
    logWarning({"JACK: ", text ? text : ""});
}
#endif

} // namespace

struct MidiClient {
    RtMidi::Api api = RtMidi::UNSPECIFIED;
    ErrorSink errors;
    MidiBytes onBytes = nullptr;
    void *user = nullptr;
    std::unique_ptr<RtMidiIn> in; // last member: closed first, so no callback runs into the rest
};

namespace {

MidiClient *openSystem(const char *clientName, PortNaming &naming, std::string &error) {
#if GL_MIDI_HAVE_JACK
    jack_set_error_function(jackMessageOnce);
    jack_set_info_function(jackMessageOnce);
#endif
    error.clear();
    for (RtMidi::Api candidate : apiOrder()) {
        try {
            // RtMidi's constructor without an API throws when the first one it tries is
            // missing, so each is asked for by name.
            auto client = std::make_unique<MidiClient>();
            client->api = candidate;
            client->in = std::make_unique<RtMidiIn>(candidate, clientName);
            client->in->setErrorCallback(&ErrorSink::callback, &client->errors);
            naming = namingOf(candidate);
            error.clear();
            return client.release();
        } catch (const std::exception &e) {
            error += (error.empty() ? "" : "; ") + RtMidi::getApiDisplayName(candidate) + ": " + e.what();
        }
    }
    return nullptr;
}

std::vector<std::string> portNames(MidiClient *system) {
    std::vector<std::string> names;
    const unsigned n = system->in->getPortCount();
    for (unsigned i = 0; i < n; ++i) names.push_back(system->in->getPortName(i));
    system->errors.take();
    return names;
}

void onMessage(double, std::vector<unsigned char> *bytes, void *data) {
    auto *client = static_cast<MidiClient *>(data);
    if (bytes && client) client->onBytes(client->user, bytes->data(), bytes->size());
}

MidiClient *openInput(const MidiClient *system, const char *clientName, unsigned index, const std::string &localName,
                      MidiBytes onBytes, void *user) {
    auto client = std::make_unique<MidiClient>();
    client->api = system->api;
    client->onBytes = onBytes;
    client->user = user;
    client->in = std::make_unique<RtMidiIn>(system->api, clientName);
    client->in->setErrorCallback(&ErrorSink::callback, &client->errors);
    // SysEx comes through to the parser: RtMidi's JACK input holds every message after
    // a SysEx that lacks its end until the next end byte and then delivers them as one,
    // which the parser reads (a status byte ends a SysEx). Ignored, they would be lost.
    client->in->ignoreTypes(false, true, true);
    client->in->setCallback(&onMessage, client.get());
    client->in->openPort(index, localName);
    std::string failure = client->errors.take();
    if (failure.empty() && !client->in->isPortOpen()) failure = "the MIDI system refused it";
    if (!failure.empty()) throw std::runtime_error(failure);
    return client.release();
}

void close(MidiClient *client) noexcept { delete client; }

constexpr MidiModule kModule{&openSystem, &portNames, &openInput, &close};

} // namespace

} // namespace gl::midi

extern "C" __attribute__((visibility("default"))) const gl::midi::MidiModule *glimmerloom_midi_module(uint32_t layout) {
    return layout == gl::midi::kMidiModuleLayout ? &gl::midi::kModule : nullptr;
}
