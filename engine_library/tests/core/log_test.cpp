// The engine's one logger: where lines go, what a failed check reports, and that a thread's
// escaping failure becomes a line instead of the end of the process.
#include "core/log.hpp"
#include "core/thread_name.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Takes the logger's lines for the length of a test.
class LogCapture {
public:
    LogCapture() {
        // The sink holds this object's address, so the object must stay in place while installed.
        // Each line is copied into a string and so outlives the call.
        gl::setLogSink([this](gl::LogLevel level, std::string_view line) { lines.emplace_back(level, line); });
    }
    // Removes the sink before the lines are destroyed. It does not bring back an earlier sink, so
    // captures must not be nested.
    ~LogCapture() { gl::setLogSink({}); }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    std::vector<std::pair<gl::LogLevel, std::string>> lines;
};

TEST(Log, ASinkTakesEachLineWithItsLevelAndWithoutThePrefix) {
    LogCapture log;
    gl::logInfo("one");
    gl::logWarning({"two ", std::to_string(2), std::string_view(" pieces")});
    gl::logError("three");
    const std::vector<std::pair<gl::LogLevel, std::string>> expected{
        {gl::LogLevel::info, "one"}, {gl::LogLevel::warning, "two 2 pieces"}, {gl::LogLevel::error, "three"}};
    EXPECT_EQ(log.lines, expected);
}

// Needs no LogCapture alive, since a sink would take the line instead.
TEST(Log, WithoutASinkWarningsGoToStandardErrorBehindThePrefix) {
    testing::internal::CaptureStderr();
    gl::logWarning("to the console");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "glimmerloom engine: to the console\n");
}

int checked(int value) {
    // The second argument runs inside this function, so a failed check returns -1 from here: 5
    // comes back as 5, 0 as -1.
    GL_CHECK(value > 0, return -1);
    return value;
}

TEST(Log, AFailedCheckLogsItsPlaceAndTakesTheAction) {
    LogCapture log;
    EXPECT_EQ(checked(5), 5);
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(checked(0), -1);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].first, gl::LogLevel::error);
    const std::string &line = log.lines[0].second;
    EXPECT_NE(line.find("value > 0"), std::string::npos) << line;
    // The line number after the colon is left open, so edits above do not break the test, but
    // renaming the file would.
    EXPECT_NE(line.find("log_test.cpp:"), std::string::npos) << line;
}

TEST(Log, AThreadsEscapingFailureIsLoggedWithItsName) {
    // One failure carries a message and the other, a plain int, has none. The lambdas capture
    // nothing, so they convert to function pointers.
    const struct {
        const char *name;
        void (*body)();
        const char *says;
    } cases[] = {
        {"gl-test-std", [] { throw std::runtime_error("the reason"); }, "thread gl-test-std stopped: the reason"},
        {"gl-test-other", [] { throw 42; }, "thread gl-test-other stopped: unknown failure"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each case keeps the count at one line.
        LogCapture log;
        // Joining first means the line is written before it is read, and that c outlives the
        // thread's use of it.
        std::thread([&c] { gl::runThread(c.name, c.body); }).join();
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_EQ(log.lines[0].second, c.says);
    }
}

} // namespace
