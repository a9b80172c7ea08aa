// Loading the engine library maps no sound or MIDI system and no secret store: RtAudio and
// libpulse come with the audio module at the first use of audio, RtMidi and JACK with the MIDI
// module at the first use of MIDI, libsecret with the first device token. A process of its
// own that links none of the engine.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include <dlfcn.h>

namespace {

TEST(EngineLoad, MapsNoSoundOrMidiSystemAndNoSecretStore) {
    void *engine = dlopen(GL_ENGINE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(engine, nullptr) << dlerror();
    std::ifstream in("/proc/self/maps");
    std::stringstream maps;
    maps << in.rdbuf();
    for (const char *library : {"/librtaudio.so", "/libpulse.so", "/libsecret-1.so", "/libglimmerloom_audio.so",
                                "/librtmidi.so", "/libjack.so", "/libglimmerloom_midi.so"})
        EXPECT_EQ(maps.str().find(library), std::string::npos) << library << " came with the engine library";
}

} // namespace
