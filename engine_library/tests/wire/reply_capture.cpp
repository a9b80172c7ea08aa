/*
 * Plays the host side of the engine: a post function turns each reply into a Node tree that owns
 * its data and files it under its port, where tests wait for it or read it back. A port has to be
 * open before the call that posts to it, since other posts are refused and only counted. Engine
 * threads post while tests wait, so one mutex guards the store and a condition variable wakes the
 * waiters. Waits are bounded: on a timeout they return what has arrived or an invalid node, and
 * the caller has to check.
 */
#include "reply_capture.hpp"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>

namespace gltest {

namespace {

// Closing a port only takes it out of the open set; its replies stay readable. The attempts
// include refused posts, whereas order gets one entry per accepted reply, so a port can appear
// there many times.
struct Capture {
    std::mutex mutex;
    std::condition_variable changed;
    std::set<int64_t> open;
    std::map<int64_t, std::vector<Node>> replies;
    std::map<int64_t, size_t> attempts;
    std::vector<int64_t> order;
};

Capture &capture() {
    // Never destroyed: the engine's worker may still post while the process exits.
    static Capture *c = new Capture();
    return *c;
}

// Numbers are not reused, so a late post to a closed port cannot land among another call's
// replies.
std::atomic<int64_t> g_nextPort{1000};

Node typedNode(int32_t kind, int64_t count, const uint8_t *data) {
    Node n;
    n.kind = Node::Kind::Typed;
    n.typedKind = kind;
    n.typedCount = count;
    // The count is in elements, not bytes: 3 elements of 4 bytes copy 12. Null data is accepted
    // only with a count of 0, and an element size of 0 makes the node invalid.
    const size_t size = gl_typed_element_size(kind);
    if (size == 0 || count < 0 || (count > 0 && !data)) {
        n.kind = Node::Kind::Invalid;
        n.text = "bad typed data";
        return n;
    }
    n.bytes.assign(data, data + static_cast<size_t>(count) * size);
    return n;
}

using PostObserver = std::function<void(int64_t, const Node &)>;
std::mutex g_observerMutex;
std::shared_ptr<const PostObserver> g_observer;

bool capturePost(int64_t port, gl_reply_object *reply) {
    Node node = toNode(reply);
    std::shared_ptr<const PostObserver> observer;
    {
        // The pointer is copied under the lock and called outside it, so an observer may replace
        // itself or read the capture without a deadlock, and it stays alive while it runs. It also
        // sees replies that are then refused.
        std::lock_guard lock(g_observerMutex);
        observer = g_observer;
    }
    if (observer) (*observer)(port, node);
    auto &c = capture();
    {
        std::lock_guard lock(c.mutex);
        ++c.attempts[port];
        if (!c.open.count(port)) return false;
        c.replies[port].push_back(std::move(node));
        c.order.push_back(port);
    }
    c.changed.notify_all();
    return true;
}

} // namespace

bool Node::isMessage(int64_t action) const {
    return kind == Kind::List && !items.empty() && items[0].kind == Kind::Int && items[0].integer == action;
}

const Node &Node::payload() const {
    // It is static so that the returned reference stays valid; in the other case the reference
    // points into this node and must not outlive it.
    static const Node none{Kind::Invalid, false, 0, 0, "no payload", {}, 0, 0, {}};
    return kind == Kind::List && items.size() > 1 ? items[1] : none;
}

std::string Node::toString() const {
    std::ostringstream out;
    switch (kind) {
    case Kind::Null: out << "null"; break;
    case Kind::Bool: out << (boolean ? "true" : "false"); break;
    case Kind::Int: out << integer; break;
    case Kind::Double: out << number; break;
    case Kind::Text: out << '"' << text << '"'; break;
    case Kind::List: {
        out << '[';
        for (size_t i = 0; i < items.size(); ++i) out << (i ? ", " : "") << items[i].toString();
        out << ']';
        break;
    }
    case Kind::Typed: out << "typed(" << typedKind << ", " << typedCount << ")"; break;
    case Kind::Invalid: out << "<invalid: " << text << ">"; break;
    }
    return out.str();
}

Node toNode(const gl_reply_object *o) {
    Node n;
    if (!o) {
        n.kind = Node::Kind::Invalid;
        n.text = "null reply object";
        return n;
    }
    switch (o->kind) {
    case GL_REPLY_NULL: break;
    case GL_REPLY_BOOL:
        n.kind = Node::Kind::Bool;
        n.boolean = o->value.as_bool != 0;
        break;
    case GL_REPLY_INT32:
        n.kind = Node::Kind::Int;
        n.integer = o->value.as_int32;
        break;
    case GL_REPLY_INT64:
        n.kind = Node::Kind::Int;
        n.integer = o->value.as_int64;
        break;
    case GL_REPLY_DOUBLE:
        n.kind = Node::Kind::Double;
        n.number = o->value.as_double;
        break;
    case GL_REPLY_STRING:
        if (!o->value.as_string) {
            n.kind = Node::Kind::Invalid;
            n.text = "null string";
        } else {
            n.kind = Node::Kind::Text;
            n.text = o->value.as_string;
        }
        break;
    case GL_REPLY_ARRAY:
        n.kind = Node::Kind::List;
        if (o->value.as_array.length < 0 || (o->value.as_array.length > 0 && !o->value.as_array.values)) {
            n.kind = Node::Kind::Invalid;
            n.text = "bad array";
            break;
        }
        // A null element becomes an invalid node in its place, so the positions of the others are
        // kept.
        for (int64_t i = 0; i < o->value.as_array.length; ++i) n.items.push_back(toNode(o->value.as_array.values[i]));
        break;
    case GL_REPLY_TYPED_DATA:
        n = typedNode(o->value.as_typed_data.type, o->value.as_typed_data.length, o->value.as_typed_data.values);
        break;
    case GL_REPLY_EXTERNAL_TYPED_DATA: {
        const auto &ext = o->value.as_external_typed_data;
        n = typedNode(ext.type, ext.length, ext.data);
        // This gives the external buffer back to its owner, so it has to come after typedNode has
        // copied the bytes. It also runs when the data was found bad.
        if (ext.callback) ext.callback(static_cast<intptr_t>(ext.length), ext.peer);
        break;
    }
    default:
        n.kind = Node::Kind::Invalid;
        n.text = "kind " + std::to_string(o->kind);
        break;
    }
    return n;
}

void setPostObserver(std::function<void(int64_t port, const Node &reply)> observer) {
    // An empty function removes the observer. A post already under way may still call the old one
    // after this returns.
    auto shared = observer ? std::make_shared<const PostObserver>(std::move(observer)) : nullptr;
    std::lock_guard lock(g_observerMutex);
    g_observer = std::move(shared);
}

void installCapture() { engine_store_post_function(&capturePost); }

int64_t openPort() {
    const int64_t port = g_nextPort.fetch_add(1);
    auto &c = capture();
    std::lock_guard lock(c.mutex);
    c.open.insert(port);
    return port;
}

void closePort(int64_t port) {
    auto &c = capture();
    std::lock_guard lock(c.mutex);
    c.open.erase(port);
}

void closeAllPorts() {
    auto &c = capture();
    std::lock_guard lock(c.mutex);
    c.open.clear();
}

std::vector<Node> waitFor(int64_t port, size_t count, std::chrono::milliseconds guard) {
    return waitUntil(port, [count](const std::vector<Node> &replies) { return replies.size() >= count; }, guard);
}

// The predicate runs with the capture's mutex held, so it must not call functions that lock it,
// such as received. On a timeout the list comes back as it is.
std::vector<Node> waitUntil(int64_t port, const std::function<bool(const std::vector<Node> &)> &done,
                            std::chrono::milliseconds guard) {
    auto &c = capture();
    std::unique_lock lock(c.mutex);
    c.changed.wait_for(lock, guard, [&] { return done(c.replies[port]); });
    return c.replies[port];
}

Node waitForNewest(int64_t port, size_t count, std::chrono::milliseconds guard) {
    auto &c = capture();
    std::unique_lock lock(c.mutex);
    // References into a std::map survive insertions of other keys, so this one holds while the
    // wait gives up the lock.
    const auto &replies = c.replies[port];
    if (!c.changed.wait_for(lock, guard, [&] { return replies.size() >= count && !replies.empty(); })) {
        Node none;
        none.kind = Node::Kind::Invalid;
        return none;
    }
    return replies.back();
}

std::vector<Node> received(int64_t port) {
    auto &c = capture();
    std::lock_guard lock(c.mutex);
    auto it = c.replies.find(port);
    return it == c.replies.end() ? std::vector<Node>{} : it->second;
}

std::vector<Node> receivedFrom(int64_t port, size_t first) {
    auto &c = capture();
    std::lock_guard lock(c.mutex);
    auto it = c.replies.find(port);
    if (it == c.replies.end() || first >= it->second.size()) return {};
    // The start is an index: with 5 replies and first at 3, the last two come back.
    return {it->second.begin() + static_cast<std::ptrdiff_t>(first), it->second.end()};
}

size_t receivedCount(int64_t port) {
    auto &c = capture();
    std::lock_guard lock(c.mutex);
    auto it = c.replies.find(port);
    return it == c.replies.end() ? 0 : it->second.size();
}

size_t postAttempts(int64_t port) {
    auto &c = capture();
    std::lock_guard lock(c.mutex);
    auto it = c.attempts.find(port);
    return it == c.attempts.end() ? 0 : it->second;
}

std::vector<int64_t> arrivalOrder() {
    auto &c = capture();
    std::lock_guard lock(c.mutex);
    return c.order;
}

void drainWorker() {
    // The worker runs jobs in arrival order, so the reply of a job queued now comes
    // after every reply of the jobs before it.
    const int64_t port = openPort();
    engine_wire__app_releases__get_latest_release_version(port);
    waitFor(port, 1);
    closePort(port);
}

Node callAndWait(const std::function<void(int64_t port)> &call) {
    const int64_t port = openPort();
    // The call runs on this thread before the wait, so it may capture locals by reference. The
    // port closes after the wait, and later posts to it are refused.
    call(port);
    auto replies = waitFor(port, 1);
    closePort(port);
    if (replies.empty()) {
        Node timedOut;
        timedOut.kind = Node::Kind::Invalid;
        timedOut.text = "no reply within the timeout";
        return timedOut;
    }
    return replies.front();
}

} // namespace gltest
