// A stand-in for the host: the post function the engine is handed, ports the
// test opens and closes, and the replies each port received as plain trees.
#pragma once

#include "glimmerloom_engine.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace gltest {

struct Node {
    enum class Kind { Null, Bool, Int, Double, Text, List, Typed, Invalid };
    Kind kind = Kind::Null;
    bool boolean = false;
    int64_t integer = 0;
    double number = 0;
    std::string text;
    std::vector<Node> items;
    int32_t typedKind = 0;
    int64_t typedCount = 0;
    std::vector<uint8_t> bytes;

    // Reply messages [action, payload].
    bool isMessage(int64_t action) const;
    const Node &payload() const; // items[1]
    std::string toString() const;
};

// Copies a reply-object tree; external typed data is released through its callback.
Node toNode(const gl_reply_object *object);

// Hands the capture's post function to the engine (once per process is enough).
void installCapture();

// A fresh port number that accepts replies until closed.
int64_t openPort();
void closePort(int64_t port);
// Closes every port opened so far, like a host whose listeners went away.
void closeAllPorts();

// The one time-out of a wait for the engine: it only ends a test that hangs (a loaded sanitizer
// build answers in seconds, never in a minute).
inline constexpr std::chrono::seconds kHangGuard{60};

// Waits until the port holds at least count replies (or the guard's time passed) and
// returns what it holds.
std::vector<Node> waitFor(int64_t port, size_t count, std::chrono::milliseconds guard = kHangGuard);
// Waits until `done` holds for what the port holds (or the guard's time passed) and returns it. `done`
// runs under the capture's lock: it must not call into the capture (received(), ...).
std::vector<Node> waitUntil(int64_t port, const std::function<bool(const std::vector<Node> &)> &done,
                            std::chrono::milliseconds guard = kHangGuard);
// Waits until the port holds at least count replies and returns the newest (an invalid node when the
// guard's time passed first): a poller of a stream's latest frame copies one reply, not all.
Node waitForNewest(int64_t port, size_t count, std::chrono::milliseconds guard = kHangGuard);
// What the port holds now.
std::vector<Node> received(int64_t port);
// The replies from the `first`-th on: a poller that copied all it holds every time would hold up
// the engine's posts for longer and longer.
std::vector<Node> receivedFrom(int64_t port, size_t first);
// How many replies it holds: no copy, so polling it does not hold up the engine's posts.
size_t receivedCount(int64_t port);
// Every post the engine made to the port, taken or refused.
size_t postAttempts(int64_t port);
// Sees every reply the engine posts, on the posting thread, before it is stored; empty: none. A call
// under way when it is replaced finishes with the observer it began with.
void setPostObserver(std::function<void(int64_t port, const Node &reply)> observer);
// Ports in the order their replies arrived (one entry per accepted reply).
std::vector<int64_t> arrivalOrder();

// Returns once every job queued on the engine's worker before this call has run
// and posted its reply.
void drainWorker();

// Calls an async entry point on a fresh port and returns its one reply; a node of
// kind Invalid, with the reason as its text, when none came in time.
Node callAndWait(const std::function<void(int64_t port)> &call);

} // namespace gltest
