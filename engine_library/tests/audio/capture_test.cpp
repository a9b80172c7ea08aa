// The audio input on the real capture path: a PulseAudio null sink of the test session
// (scripts/test_services/audio.sh), WAVs played into it with paplay, the engine capturing
// its monitor. Skipped where no such server was started.
#include "arguments_builder.hpp"
#include "audio/analysis.hpp"
#include "audio/audio_input.hpp"
#include "audio/audio_signal.hpp"
#include "captured.hpp"
#include "corpus.hpp"
#include "reply_capture.hpp"
#include "music.hpp"
#include "tracks.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <spawn.h>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;
namespace tracks = gltest::tracks;
namespace music = gltest::music;
using gltest::Node;
using namespace std::chrono_literals;

constexpr const char *kMonitorName = "Monitor of Null Output";

fs::path g_dir;

// Runs this test program again on a copy of the running engine's library, with only the named case, and
// gives its exit status. The running engine holds its own directory, so a second engine reads what was
// stored from a copy. One that does not end within a minute is taken for a hang: its threads' stacks
// (where gdb is installed) and its output are printed, and it is killed.
int rerunOnCopy(const char *testCase) {
    std::string pattern = (fs::temp_directory_path() / "gl-audio-copy-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return -1;
    const fs::path copy = pattern;
    for (const auto &entry : fs::directory_iterator(std::getenv("GLIMMERLOOM_DATA_DIR")))
        if (entry.path().filename() != ".lock")
            fs::copy(entry.path(), copy / entry.path().filename(), fs::copy_options::recursive);
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string log = (copy.parent_path() / (copy.filename().string() + ".log")).string();
    const std::string command = "GL_TEST_DATA_DIR='" + copy.string() + "' GLIMMERLOOM_DATA_DIR='" + copy.string() +
                                "' '" + self + "' --gtest_filter=" + testCase + " > '" + log +
                                "' 2>&1 & pid=$!; i=0; while kill -0 $pid 2>/dev/null && [ $i -lt 600 ]; do "
                                "sleep 0.1; i=$((i+1)); done; if kill -0 $pid 2>/dev/null; then "
                                "command -v gdb >/dev/null && gdb -p $pid -batch -ex 'thread apply all bt' >> '" +
                                log + "' 2>&1; kill -9 $pid; wait $pid; exit 124; fi; wait $pid";
    const int status = std::system(command.c_str());
    if (status != 0) {
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        ADD_FAILURE() << testCase << " in a second process ended with " << status << ":\n" << text.str();
    }
    std::error_code ec;
    fs::remove_all(copy, ec);
    fs::remove(log, ec);
    return status;
}

std::string shell(const std::string &command) {
    return "PULSE_SERVER='" + std::string(std::getenv("PULSE_SERVER")) + "' " + command;
}

bool run(const std::string &command) { return std::system(shell(command + " >/dev/null 2>&1").c_str()) == 0; }

class CaptureEnvironment : public testing::Environment {
public:
    void SetUp() override {
        const char *server = std::getenv("GL_TEST_PULSE_SERVER");
        if (!server || !*server) return;
        // Only this process talks to the test's sound server.
        setenv("PULSE_SERVER", server, 1);
        gltest::installCapture();
        std::string pattern = (fs::temp_directory_path() / "gl-audio-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        g_dir = pattern;
        const char *given = std::getenv("GL_TEST_DATA_DIR");
        setenv("GLIMMERLOOM_DATA_DIR", given && *given ? given : (g_dir / "data").c_str(), 1);
        const Node started = gltest::callAndWait(engine_wire__initialize__initialize_engine);
        ASSERT_TRUE(started.isMessage(GL_ACTION_SUCCESS)) << started.toString();
    }
    void TearDown() override {
        if (g_dir.empty()) return;
        gltest::drainWorker();
        std::error_code ec;
        fs::remove_all(g_dir, ec);
    }
};

[[maybe_unused]] testing::Environment *const g_environment = testing::AddGlobalTestEnvironment(new CaptureEnvironment);

Node ok(const Node &reply) {
    EXPECT_TRUE(reply.isMessage(GL_ACTION_SUCCESS)) << reply.toString();
    return reply.isMessage(GL_ACTION_SUCCESS) ? reply.payload() : Node{};
}

gl_audio_config *audioConfig(const std::string &id, const std::string &name,
                             const std::vector<std::pair<std::string, bool>> &channels) {
    auto *a = engine_cst_new_box_autoadd_audio_config();
    a->id = gltest::args::text(id);
    a->name = gltest::args::text(name);
    a->channels = engine_cst_new_list_channel(static_cast<int32_t>(channels.size()));
    for (size_t i = 0; i < channels.size(); ++i)
        a->channels->ptr[i] = {gltest::args::text(channels[i].first), static_cast<uint8_t>(channels[i].second)};
    return a;
}

Node activeDevice() { return ok(gltest::callAndWait(engine_wire__audio__audio_device)); }

// A stream's sink port, subscribed through the entry point.
int64_t subscribe(void (*entry)(int64_t, gl_text *)) {
    const int64_t sink = gltest::openPort();
    ok(gltest::callAndWait([&](int64_t port) { entry(port, gltest::args::text(std::to_string(sink))); }));
    return sink;
}

// The items a stream delivered from index `from` on, as payloads.
std::vector<Node> itemsFrom(int64_t sink, size_t from) {
    std::vector<Node> out;
    const auto all = gltest::received(sink);
    for (size_t i = from; i < all.size(); ++i) {
        EXPECT_TRUE(all[i].isMessage(GL_ACTION_SUCCESS)) << all[i].toString();
        out.push_back(all[i].payload());
    }
    return out;
}

std::vector<float> floats(const Node &typed) {
    std::vector<float> out(static_cast<size_t>(typed.typedCount));
    std::memcpy(out.data(), typed.bytes.data(), std::min(typed.bytes.size(), out.size() * sizeof(float)));
    return out;
}

// Plays a WAV into the sink and waits until it has played.
// The test's sound comes from a player at the sound server's own priority: a loaded machine that
// starved the player would feed the sink silence, which says nothing of the capture.
const std::string kPlayer = "nice -n -11 paplay -d gltest";

void play(const std::string &name, const std::vector<float> &mono, int onlyChannel = -1) {
    const auto path = (g_dir / (name + ".wav")).string();
    ASSERT_TRUE(tracks::writeWav(path, mono, 2, onlyChannel));
    ASSERT_TRUE(run(kPlayer + " '" + path + "'"));
}

// A WAV playing into the sink in the background while the object lives (stopped with it).
class Playing {
public:
    Playing(const std::string &name, const std::vector<float> &mono, int onlyChannel = -1) {
        const auto path = (g_dir / (name + ".wav")).string();
        if (!tracks::writeWav(path, mono, 2, onlyChannel)) {
            ADD_FAILURE() << "cannot write " << path;
            return;
        }
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
        const char *argv[] = {"nice", "-n", "-11", "paplay", "-d", "gltest", path.c_str(), nullptr};
        if (posix_spawnp(&pid_, "nice", &quiet, nullptr, const_cast<char **>(argv), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&quiet);
        EXPECT_GT(pid_, 0) << "paplay did not start";
    }
    ~Playing() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    Playing(const Playing &) = delete;
    Playing &operator=(const Playing &) = delete;

    // The whole sound has been played.
    bool finished() {
        if (pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = -1;
        return pid_ <= 0;
    }

private:
    pid_t pid_ = -1;
};

// Whether `until` holds for the newest levels item once it came (the time-out only guards against a hang).
template <typename F>
bool levelsBecome(int64_t levels, F until) {
    const auto all = gltest::waitUntil(levels, [&](const std::vector<Node> &items) {
        return !items.empty() && items.back().isMessage(GL_ACTION_SUCCESS) && until(floats(items.back().payload().items.at(0)));
    });
    return !all.empty() && all.back().isMessage(GL_ACTION_SUCCESS) && until(floats(all.back().payload().items.at(0)));
}

class Capture : public testing::Test {
protected:
    void SetUp() override {
        if (g_dir.empty()) GTEST_SKIP() << "no test sound server (GL_TEST_PULSE_SERVER)";
    }
};

TEST_F(Capture, ListsTheSystemsInputsAndTheDemoSignalAndChoosesARealOne) {
    const Node list = ok(gltest::callAndWait(engine_wire__audio__audio_device_list));
    std::vector<std::string> names;
    for (const auto &d : list.items) names.push_back(d.items.at(1).text);
    EXPECT_NE(std::find(names.begin(), names.end(), kMonitorName), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "Demo signal"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "Null Output"), names.end()) << "an output is not an input";
    const Node active = activeDevice();
    EXPECT_EQ(active.items.at(1).text, kMonitorName);
    EXPECT_EQ(active.items.at(2).items.size(), 2u);
}

// A frame while a 1-kHz tone sounds: mid-high far above the other bands.
bool toneSounds(const Node &frame) {
    const auto &instant = frame.items.at(3).items;
    const double high = instant.at(0).number, midHigh = instant.at(1).number, midLow = instant.at(2).number,
                 low = instant.at(3).number;
    return midHigh > 80 && midHigh > high + 20 && midHigh > midLow + 20 && midHigh > low + 20;
}

size_t loudFrames(const std::vector<Node> &frames) {
    return static_cast<size_t>(std::count_if(frames.begin(), frames.end(), [](const Node &f) {
        return f.isMessage(GL_ACTION_SUCCESS) && toneSounds(f.payload());
    }));
}

TEST_F(Capture, TheTonesBandIsTheLoudOne) {
    const int64_t signal = subscribe(engine_wire__signal_data__create_signal_stream);
    Playing tone("tone", tracks::tone(1000, 3));
    // (The sink's first sound after its start may come late, so this waits for half a second of
    // loud frames, or the tone's end.)
    const auto frames = gltest::waitUntil(signal, [&](const std::vector<Node> &all) { return loudFrames(all) >= 30 || tone.finished(); });
    EXPECT_GE(loudFrames(frames), 30u);
    gltest::closePort(signal);
}

// How long the capture is held back: far more than a loaded machine's own stalls move the frames by.
constexpr auto kHold = std::chrono::milliseconds(800);

// Holds the thread it lands on, as a loaded machine that gives it no processor would.
void holdTheThread(int) {
    const timespec held{0, static_cast<long>(std::chrono::nanoseconds(kHold).count())};
    ::nanosleep(&held, nullptr);
}

pid_t threadNamed(const std::string &name) {
    for (const auto &task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string named;
        if (std::getline(comm, named) && named == name) return static_cast<pid_t>(std::stol(task.path().filename().string()));
    }
    return 0;
}

// The sound test service's server (scripts/test_services/audio.sh): the one whose log is in its folder.
pid_t soundServer() {
    const char *dir = std::getenv("GL_TEST_PULSE_DIR");
    if (!dir || !*dir) return 0;
    for (const auto &entry : fs::directory_iterator("/proc")) {
        std::ifstream file(entry.path() / "cmdline");
        std::string cmdline((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (cmdline.rfind("pulseaudio", 0) == 0 && cmdline.find(dir) != std::string::npos)
            return static_cast<pid_t>(std::stol(entry.path().filename().string()));
    }
    return 0;
}

// Frames of a 4-s tone (and a second after it) with `hold` done once it sounds: they span its length.
void toneSpan(const std::function<void()> &hold) {
    const int64_t signal = subscribe(engine_wire__signal_data__create_signal_stream);
    constexpr double kSeconds = 4;
    auto sound = tracks::tone(1000, kSeconds);
    sound.resize(sound.size() + static_cast<size_t>(music::kRate), 0.0f);
    Playing tone("held", sound);
    gltest::waitUntil(signal, [&](const std::vector<Node> &all) { return loudFrames(all) >= 30 || tone.finished(); });
    hold();
    // Until a quarter of a second of frames came after the tone.
    const auto quietAfter = [](const std::vector<Node> &all) {
        int64_t lastLoud = -1, last = -1;
        for (const auto &f : all) {
            if (!f.isMessage(GL_ACTION_SUCCESS)) continue;
            last = f.payload().items.at(0).integer;
            if (toneSounds(f.payload())) lastLoud = last;
        }
        return lastLoud >= 0 && last - lastLoud >= 15;
    };
    const auto all = gltest::waitUntil(signal, [&](const std::vector<Node> &got) { return tone.finished() && quietAfter(got); });
    gltest::closePort(signal);
    int64_t first = -1, last = -1;
    for (const auto &f : all) {
        if (!f.isMessage(GL_ACTION_SUCCESS) || !toneSounds(f.payload())) continue;
        const int64_t n = f.payload().items.at(0).integer;
        if (first < 0) first = n;
        last = n;
    }
    ASSERT_GE(first, 0) << "the tone was never heard";
    // The hold lost, or counted twice, is 40 frames or more; a loaded machine's own stalls moved up to 11.
    EXPECT_NEAR(static_cast<double>(last - first + 1), kSeconds * gl::audio::kAnalysisFramesPerSecond, 20)
        << "frames from the tone's first to its last";
}

// A 4-s tone played while something holds the capture back 0.8 s: the frames keep the sound's
// timeline, so the tone's frames span its length and the beat clock loses no time. Held back in the
// analysis (its thread starved), the samples that waited for it are analysed when it runs again; held
// back in the sound server, which then makes up for the time at once, frames of silence stand in for
// the stall and the backlog that comes after it is not counted again.
TEST_F(Capture, AToneHeldBackKeepsItsLength) {
    const pid_t server = soundServer();
    ASSERT_GT(server, 0);
    const std::pair<const char *, std::function<void()>> holds[] = {
        {"the analysis", [] {
             const pid_t analysis = threadNamed("gl-analysis");
             ASSERT_GT(analysis, 0);
             struct sigaction hold{};
             hold.sa_handler = holdTheThread;
             hold.sa_flags = SA_RESTART;
             ASSERT_EQ(::sigaction(SIGRTMIN + 3, &hold, nullptr), 0);
             ASSERT_EQ(::syscall(SYS_tgkill, ::getpid(), analysis, SIGRTMIN + 3), 0);
         }},
        {"the sound server", [server] {
             ASSERT_EQ(::kill(server, SIGSTOP), 0);
             std::this_thread::sleep_for(kHold); // the stall itself
             ASSERT_EQ(::kill(server, SIGCONT), 0);
         }},
    };
    for (const auto &[held, hold] : holds) {
        SCOPED_TRACE(held);
        toneSpan(hold);
    }
}

// Where its bar starts is judged on the same clicks offline (engine_audio_analysis_test) and through this
// path by bench_audio_live_accuracy: a sound server stalled on a loaded machine may throw samples away,
// and an accent-less bar is then taken from what was lost.
TEST_F(Capture, AClickTrackAt120GivesTwoBeatsASecondAndDownbeats) {
    // A second of quiet first, as after every sound before it: the tracker starts afresh.
    play("quiet", tracks::silence(1));
    const int64_t signal = subscribe(engine_wire__signal_data__create_signal_stream);
    play("click120", tracks::clickTrack(120, 16));
    const auto frames = itemsFrom(signal, 0);
    gltest::closePort(signal);
    ASSERT_GT(frames.size(), 600u);
    // Beats once the tempo settled (the second half of the track).
    std::vector<uint64_t> beats, downbeats;
    const uint64_t from = static_cast<uint64_t>(frames.front().items.at(0).integer) + 360;
    const uint64_t to = static_cast<uint64_t>(frames.back().items.at(0).integer) - 90;
    for (const auto &f : frames) {
        const auto n = static_cast<uint64_t>(f.items.at(0).integer);
        if (n < from || n > to) continue;
        if (f.items.at(1).typedCount) beats.push_back(n);
        if (f.items.at(2).typedCount) downbeats.push_back(n);
    }
    ASSERT_GE(beats.size(), 8u);
#if !defined(__SANITIZE_ADDRESS__)
    // The instrumented analysis can fall behind a loaded machine's capture and lose a beat to it: the
    // rate is judged in the release build, the path runs in both.
    // A stall throws samples away and moves the clicks on the frames' timeline by its length, so the
    // interval across it is off the beat; the rate is that of the intervals within a quarter of the
    // median, and nearly all of them must be.
    std::vector<uint64_t> gaps;
    for (size_t i = 1; i < beats.size(); ++i) gaps.push_back(beats[i] - beats[i - 1]);
    std::vector<uint64_t> sorted = gaps;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const double median = static_cast<double>(sorted[sorted.size() / 2]);
    double onTheBeat = 0;
    size_t steady = 0;
    for (uint64_t g : gaps) {
        if (std::abs(static_cast<double>(g) - median) > median / 4) continue;
        onTheBeat += static_cast<double>(g);
        ++steady;
    }
    EXPECT_GE(steady + 2, gaps.size()) << "beats off the click's grid beyond what two stalls explain";
    const double perSecond = static_cast<double>(steady) * 60 / onTheBeat;
    EXPECT_NEAR(perSecond, 2.0, 0.04);
#endif
    EXPECT_GE(downbeats.size(), 2u);
    for (uint64_t d : downbeats) EXPECT_NE(std::find(beats.begin(), beats.end(), d), beats.end()) << "a downbeat off the beats";
}

TEST_F(Capture, MusicsBeatsAreMarkedAsTheySoundAndNoneIsDropped) {
#if defined(__SANITIZE_ADDRESS__)
    // It judges marks against the sound to the frame: the instrumented analysis falls behind the capture.
    GTEST_SKIP() << "timing of the live capture is judged in the release build";
#endif
    GLTEST_REQUIRE_RENDERING();
    // Kick and bass together on 1 and 3, the snare on 2 and 4: the frames where the low band's level
    // jumps are the beats' onsets, in the same frames as the marks (a stall of the capture moves both).
    const auto piece = music::backbeat(12);
    auto samples = music::render(piece, GL_TEST_MUSIC_DIR);
    ASSERT_FALSE(samples.empty());
    // Where the capture ran steadily (the span of the last four onsets on the beat's grid: a stall of a loaded
    // machine's sound server throws samples away, and the clock takes a few beats to find them
    // again), each onset a beat after the one before has its mark at most two frames before the frame
    // its level jumps in (a mark comes in the frame whose end is nearest the beat; the jump shows in
    // the frame the kick starts in or, starting late in it, the next). The level's jumps are found
    // by a plain threshold: now and then one is missed (two beats apart) or comes from the bass a few
    // frames off the beat, which says nothing of the capture; those onsets are not judged. A machine
    // too loaded to capture four beats steadily in a play gets the piece again, until three are judged.
    const int64_t period = 36; // 100 BPM
    const auto onTheGrid = [&](int64_t span) {
        const int64_t beatsApart = (span + period / 2) / period;
        return beatsApart >= 1 && std::abs(span - beatsApart * period) <= 1;
    };
    std::vector<int64_t> offsets;
    std::string gaps;
    const auto until = std::chrono::steady_clock::now() + gltest::kHangGuard;
    for (int plays = 0; offsets.size() < 3 && (plays == 0 || std::chrono::steady_clock::now() < until); ++plays) {
        const int64_t signal = subscribe(engine_wire__signal_data__create_signal_stream);
        play("backbeat", samples);
        const auto frames = itemsFrom(signal, 0);
        gltest::closePort(signal);
        std::vector<int64_t> kicks, marks;
        double previousLow = 100;
        for (const auto &f : frames) {
            const int64_t n = f.items.at(0).integer;
            const double low = f.items.at(3).items.at(3).number;
            if (low > previousLow + 8 && (kicks.empty() || n - kicks.back() > 30)) kicks.push_back(n);
            previousLow = low;
            if (f.items.at(1).typedCount) marks.push_back(n);
        }
        ASSERT_GE(kicks.size(), 8u);
        const int64_t from = kicks.front() + 240;
        for (size_t i = 4; i < kicks.size(); ++i) {
            if (kicks[i] < from) continue;
            if (std::abs(kicks[i] - kicks[i - 1] - period) > 1 || !onTheGrid(kicks[i] - kicks[i - 4])) continue;
            const auto nearest = std::min_element(marks.begin(), marks.end(), [&](int64_t a, int64_t b) {
                return std::abs(a - kicks[i]) < std::abs(b - kicks[i]);
            });
            ASSERT_NE(nearest, marks.end());
            offsets.push_back(*nearest - kicks[i]);
        }
        gaps += "\n play " + std::to_string(plays + 1) + ":";
        for (size_t i = 1; i < kicks.size(); ++i) gaps += " " + std::to_string(kicks[i] - kicks[i - 1]);
    }
    ASSERT_GE(offsets.size(), 3u) << "the capture never ran steadily for four beats; frames between onsets:" << gaps;
    const auto onTime = std::count_if(offsets.begin(), offsets.end(), [](int64_t o) { return o >= -2 && o <= 0; });
    std::string seen;
    for (int64_t o : offsets) seen += " " + std::to_string(o);
    EXPECT_GE(static_cast<double>(onTime), 0.8 * static_cast<double>(offsets.size()))
        << onTime << " of " << offsets.size() << " marks on time, frames from their onsets:" << seen;
}

TEST_F(Capture, CorpusMusicsBeatsAndBarsAreMarkedAsOffline) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "timing of the live capture is judged in the release build";
#endif
    GLTEST_REQUIRE_RENDERING();
    // A piece of each half of the corpus (corpus.hpp), 12 s of each, played into the sink: each
    // second of frames placed in the piece by its band levels (a stall of a loaded machine's sound
    // server leaves some unplaced, the clock takes two beats to find the music again after one and
    // the bar two bars), the marks there judged as offline. A machine too loaded to let half of a
    // play through, or to leave half of it to judge after its stalls, gets the piece again, until
    // one does.
    std::vector<gltest::corpus::Piece> pieces;
    for (const auto &piece : gltest::corpus::pieces())
        if (piece.name == "rock 104" || piece.name == "house 126") pieces.push_back(piece);
    ASSERT_EQ(pieces.size(), 2u);
    const auto samples = music::renderAll(pieces, GL_TEST_MUSIC_DIR);
    ASSERT_EQ(samples.size(), pieces.size());
    size_t downbeats = 0, onBar = 0;
    std::string detail;
    const auto until = std::chrono::steady_clock::now() + gltest::kHangGuard; // for the plays again
    for (size_t i = 0; i < pieces.size(); ++i) {
        auto piece = pieces[i];
        while (piece.timeOf(piece.beats) > 12) piece.beats -= piece.beatsPerBar;
        auto sound = samples[i];
        sound.resize(static_cast<size_t>((piece.timeOf(piece.beats) + 0.5) * music::kRate));
        auto played = sound;
        played.resize(played.size() + static_cast<size_t>(1.5 * music::kRate), 0.0f); // the next starts afresh
        // After a stall, the beats from two beats on; the bar (the beats counted on lost those thrown
        // away) from two bars on, as after the tempo is first held.
        const auto judged = [&](const gltest::captured::Placed &placed, double beatsAfterStall) {
            auto spans = placed.spans;
            for (size_t k = 1; k < spans.size(); ++k) spans[k].first += beatsAfterStall * 60 / piece.bpmAt(spans[k].first);
            return spans;
        };
        const auto seconds = [](const std::vector<std::pair<double, double>> &spans) {
            double sum = 0;
            for (const auto &[from, to] : spans) sum += std::max(0.0, to - from);
            return sum;
        };
        const double length = piece.timeOf(piece.beats);
        gltest::captured::Placed placed;
        double toJudge = 0; // seconds of the piece its beats are judged in
        std::string plays;
        do {
            const int64_t signal = subscribe(engine_wire__signal_data__create_signal_stream);
            play("corpus" + std::to_string(i), played);
            const auto frames = gltest::captured::frames(gltest::received(signal), GL_ACTION_SUCCESS);
            gltest::closePort(signal);
            placed = gltest::captured::place<gl::audio::SignalAnalyzer>(frames, sound, music::kRate);
            toJudge = seconds(judged(placed, 2));
            plays += " " + std::to_string(placed.placedFrames) + " of " + std::to_string(placed.pieceFrames) + " (" +
                     std::to_string(toJudge) + " s to judge)";
        } while ((placed.placedFrames * 2 < placed.pieceFrames || toJudge * 2 < length) && std::chrono::steady_clock::now() < until);
        ASSERT_GE(placed.placedFrames * 2, placed.pieceFrames) << piece.name << ": the capture hardly ran; frames placed:" << plays;
        ASSERT_GE(toJudge * 2, length) << piece.name << ": the capture hardly ran steadily; frames placed:" << plays;
        const auto spans = judged(placed, 2), barSpans = judged(placed, 2 * gltest::corpus::barBeats(piece));
        const auto f = gltest::corpus::judge(piece, {placed.beats, placed.downbeats}, spans);
        const auto bars = gltest::corpus::judge(piece, {placed.beats, placed.downbeats}, barSpans);
        std::string where = piece.name + ", placed in the piece (s):";
        for (const auto &[from, to] : placed.spans) where += " " + std::to_string(from) + "–" + std::to_string(to);
        EXPECT_GE(f.f, 0.8) << where;
        EXPECT_LE(std::fabs(f.meanError), 0.010) << where << ": mean mark − beat";
        detail += "\n" + where + ": " + std::to_string(bars.downbeatsOnBar) + " of " + std::to_string(bars.downbeats) +
                  " downbeats on a bar";
        downbeats += bars.downbeats;
        onBar += bars.downbeatsOnBar;
    }
    // A stall of a loaded machine leaves few bars to judge, and one bar counted on from lost beats
    // before the clock finds it again weighs much in them: one downbeat off is allowed beyond the
    // 85 % (the offline corpus test holds the share itself).
    EXPECT_GE(static_cast<double>(onBar + 1), 0.85 * static_cast<double>(downbeats)) << detail;
}

TEST_F(Capture, SilenceGivesNoBeats) {
    const int64_t signal = subscribe(engine_wire__signal_data__create_signal_stream);
    play("silence", tracks::silence(4));
    const auto frames = itemsFrom(signal, 0);
    gltest::closePort(signal);
    ASSERT_GT(frames.size(), 180u);
    // After a second of quiet the last track's beats have stopped, and none come.
    size_t beats = 0;
    for (size_t i = 90; i < frames.size(); ++i) beats += frames[i].items.at(1).typedCount > 0;
    EXPECT_EQ(beats, 0u);
}

TEST_F(Capture, TheRenderLoopHasEachSignalFrameBeforeTheStreamsDo) {
    // A stream's sink may take its time on the analysis thread (the application's live graph draws
    // there): the frame the lights read must already be the one being posted.
    struct Seen {
        std::atomic<int> posted{0}, behind{0};
    };
    const auto seen = std::make_shared<Seen>();
    const int64_t signal = subscribe(engine_wire__signal_data__create_signal_stream);
    gltest::setPostObserver([seen, signal](int64_t port, const Node &reply) {
        if (port != signal || !reply.isMessage(GL_ACTION_SUCCESS)) return;
        const auto frame = static_cast<uint64_t>(reply.payload().items.at(0).integer);
        seen->behind += gl::audio::AudioInput::instance().latest().data.frame != frame;
        ++seen->posted;
    });
    gltest::waitFor(signal, 60);
    gltest::setPostObserver({});
    gltest::closePort(signal);
    EXPECT_GE(seen->posted.load(), 30);
    EXPECT_EQ(seen->behind.load(), 0) << "of " << seen->posted.load() << " frames posted";
}

TEST_F(Capture, SwitchingAChannelOffSilencesItsLevel) {
    const int64_t levels = subscribe(engine_wire__audio_levels__create_levels_stream);
    Playing tone("tone-both", tracks::tone(440, 3));
    EXPECT_TRUE(levelsBecome(levels, [](const auto &l) { return l.size() == 2 && l[0] > -20 && l[1] > -20; }));
    ok(gltest::callAndWait([](int64_t p) { engine_wire__audio__set_channel_enabled(p, 1, false); }));
    EXPECT_EQ(activeDevice().items.at(2).items.at(1).items.at(1).boolean, false);
    EXPECT_TRUE(levelsBecome(levels, [](const auto &l) { return l.size() == 2 && l[0] > -20 && l[1] == -100; }));
    ok(gltest::callAndWait([](int64_t p) { engine_wire__audio__set_channel_enabled(p, 1, true); }));
    EXPECT_TRUE(levelsBecome(levels, [](const auto &l) { return l.size() == 2 && l[1] > -20; }));
    gltest::closePort(levels);
    // A level is never NaN or infinite, whatever came in.
    for (const auto &item : gltest::received(levels))
        for (float v : floats(item.payload().items.at(0))) EXPECT_TRUE(std::isfinite(v));
}

TEST_F(Capture, ChannelSwitchesAndTheChoiceSurviveARestart) {
    if (std::getenv("GL_TEST_DATA_DIR")) {
        const Node active = activeDevice();
        EXPECT_EQ(active.items.at(1).text, kMonitorName);
        EXPECT_EQ(active.items.at(2).items.at(0).items.at(1).boolean, false);
        EXPECT_EQ(active.items.at(2).items.at(1).items.at(1).boolean, true);
        return;
    }
    ok(gltest::callAndWait([](int64_t p) { engine_wire__audio__set_channel_enabled(p, 0, false); }));
    gltest::drainWorker();
    EXPECT_EQ(rerunOnCopy("Capture.ChannelSwitchesAndTheChoiceSurviveARestart"), 0);
    ok(gltest::callAndWait([](int64_t p) { engine_wire__audio__set_channel_enabled(p, 0, true); }));
}

// A process may end while its engine still lists the sound devices (a thread nobody stopped): once
// the process's exit has begun, the sound library's own tables are freed and nothing may read them.
TEST_F(Capture, AProcessEndsCleanlyWhileItsEngineListsTheDevices) {
    if (std::getenv("GL_TEST_DATA_DIR")) {
        ok(gltest::callAndWait(engine_wire__audio__audio_device_list)); // the sound module is loaded
        for (int i = 0; i < 200; ++i) engine_wire__audio__audio_device_list(gltest::openPort());
        std::exit(0); // the worker is listing as the process ends
    }
    EXPECT_EQ(rerunOnCopy("Capture.AProcessEndsCleanlyWhileItsEngineListsTheDevices"), 0);
}

TEST_F(Capture, ChoosingTheDemoSignalAndBackSwitchesTheInput) {
    const Node list = ok(gltest::callAndWait(engine_wire__audio__audio_device_list));
    auto pick = [&](const std::string &name) {
        for (const auto &d : list.items)
            if (d.items.at(1).text == name) {
                std::vector<std::pair<std::string, bool>> channels;
                for (const auto &c : d.items.at(2).items) channels.emplace_back(c.items.at(0).text, c.items.at(1).boolean);
                gl_audio_config *config = audioConfig(d.items.at(0).text, name, channels);
                ok(gltest::callAndWait([&](int64_t p) { engine_wire__audio__set_audio_device(p, config); }));
                return;
            }
        ADD_FAILURE() << name << " is not listed";
    };
    pick("Demo signal");
    EXPECT_EQ(activeDevice().items.at(0).text, "demo");
    pick(kMonitorName);
    EXPECT_EQ(activeDevice().items.at(1).text, kMonitorName);
    // A device that is not there is refused, and the choice stays.
    gl_audio_config *gone = audioConfig("pulse:Nowhere", "Nowhere", {});
    const Node refused = gltest::callAndWait([&](int64_t p) { engine_wire__audio__set_audio_device(p, gone); });
    EXPECT_TRUE(refused.isMessage(GL_ACTION_ERROR)) << refused.toString();
    EXPECT_EQ(activeDevice().items.at(1).text, kMonitorName);
}

// The sound server delivers nothing (its sink suspended) while the engine captures: reading the
// capture blocks in the sound library until the server delivers again, and a stop of the engine
// must not wait for it. The capture comes back with the server and the next start.
TEST_F(Capture, AStopNeverWaitsForASoundServerThatDeliversNothing) {
    const int64_t levels = subscribe(engine_wire__audio_levels__create_levels_stream);
    Playing tone("tone-held", tracks::tone(440, 6));
    ASSERT_TRUE(levelsBecome(levels, [](const auto &l) { return !l.empty() && l[0] > -20; }));
    ASSERT_TRUE(run("pactl suspend-sink gltest 1"));
    // No samples come in while the tone plays on: the meters fall to silence.
    const bool silent = levelsBecome(levels, [](const auto &l) { return !l.empty() && l[0] == -100; });
    gltest::closePort(levels);
    const Node stopped = silent ? gltest::callAndWait(engine_wire__initialize__shutdown_engine) : Node{};
    ASSERT_TRUE(run("pactl suspend-sink gltest 0"));
    ASSERT_TRUE(silent) << "the suspended sink still delivered";
    EXPECT_TRUE(stopped.isMessage(GL_ACTION_SUCCESS)) << stopped.toString();

    ASSERT_TRUE(gltest::callAndWait(engine_wire__initialize__initialize_engine).isMessage(GL_ACTION_SUCCESS));
    const int64_t again = subscribe(engine_wire__audio_levels__create_levels_stream);
    Playing back("tone-again", tracks::tone(440, 3));
    EXPECT_TRUE(levelsBecome(again, [](const auto &l) { return !l.empty() && l[0] > -20; }));
    gltest::closePort(again);
}

// Run by the next test, in a second process, while the sink is away.
TEST_F(Capture, StartedWhileTheStoredDeviceIsMissing) {
    if (!std::getenv("GL_TEST_DATA_DIR")) GTEST_SKIP() << "runs inside the sink-removal test";
    EXPECT_EQ(activeDevice().items.at(1).text, kMonitorName);
    // Reported missing once the capture tried to open it.
    std::string status;
    for (const auto until = std::chrono::steady_clock::now() + gltest::kHangGuard;
         status != "[2, [0]]" && std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(20ms)) // the next look
        status = ok(gltest::callAndWait(engine_wire__engine_status__get_engine_status)).toString();
    EXPECT_EQ(status, "[2, [0]]");
    std::vector<std::string> names;
    for (const auto &d : ok(gltest::callAndWait(engine_wire__audio__audio_device_list)).items)
        names.push_back(d.items.at(1).text);
    EXPECT_EQ(names, std::vector<std::string>{"Demo signal"});
}

// Runs last: takes the sink away and brings it back.
TEST_F(Capture, ZRemovingTheSinkReportsTheDeviceMissingAndReAddingItRecovers) {
    const int64_t events = subscribe(engine_wire__app_events__create_app_event_stream);
    const int64_t signal = subscribe(engine_wire__signal_data__create_signal_stream);
    const int64_t levels = subscribe(engine_wire__audio_levels__create_levels_stream);
    {
        Playing tone("tone-long", tracks::tone(440, 1.5));
        EXPECT_TRUE(levelsBecome(levels, [](const auto &l) { return !l.empty() && l[0] > -20; }));
    }

    ASSERT_TRUE(run("pactl unload-module module-null-sink"));
    auto statusIs = [&](const std::string &text) {
        const auto all = gltest::waitUntil(events, [&](const std::vector<Node> &items) {
            return std::any_of(items.begin(), items.end(), [&](const Node &e) {
                return e.isMessage(GL_ACTION_SUCCESS) && e.payload().toString() == text;
            });
        });
        return std::any_of(all.begin(), all.end(),
                           [&](const Node &e) { return e.isMessage(GL_ACTION_SUCCESS) && e.payload().toString() == text; });
    };
    // engineStatusChanged(error(audioDeviceNotFound))
    EXPECT_TRUE(statusIs("[1, [2, [0]]]")) << "no audioDeviceNotFound";
    EXPECT_EQ(ok(gltest::callAndWait(engine_wire__engine_status__get_engine_status)).toString(), "[2, [0]]");
    // The streams go on: frames keep coming, the meters fall to silence.
    const size_t before = gltest::receivedCount(signal);
    EXPECT_TRUE(levelsBecome(levels, [](const auto &l) { return !l.empty() && l[0] == -100; }));
    EXPECT_GT(gltest::waitFor(signal, before + 11).size(), before + 10);
    EXPECT_EQ(activeDevice().items.at(1).text, kMonitorName);
    // An engine started meanwhile on the same library keeps the stored choice and reports it missing.
    gltest::drainWorker();
    EXPECT_EQ(rerunOnCopy("Capture.StartedWhileTheStoredDeviceIsMissing"), 0);

    ASSERT_TRUE(run("pactl load-module module-null-sink sink_name=gltest rate=48000 channels=2"));
    if (const char *wake = std::getenv("GL_TEST_PULSE_WAKE")) run("paplay -d gltest '" + std::string(wake) + "'");
    EXPECT_TRUE(statusIs("[1, [1]]")) << "not running again";
    Playing back("tone-back", tracks::tone(440, 1.5));
    EXPECT_TRUE(levelsBecome(levels, [](const auto &l) { return !l.empty() && l[0] > -20; }));
    for (int64_t p : {events, signal, levels}) gltest::closePort(p);
}

} // namespace
