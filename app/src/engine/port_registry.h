// Reply ports: the receive endpoints the engine posts to from its own threads.
// The post function converts each reply at once and queues it for the port's
// owner; the UI thread then takes every port's replies in the order posted.
#pragma once

#include "engine/reply_value.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace gl {

// One posted reply as the UI thread receives it: the converted value, or the
// conversion's failure.
struct Delivery {
    ReplyValue value;
    std::exception_ptr conversionError;
};

class PortRegistry {
public:
    using Handler = std::function<void(Delivery &&)>;
    // Sees each converted reply of a port on the posting thread, before it is queued; true
    // when the reply may wait for the UI thread's next wake instead of waking it.
    using Observer = std::function<bool(const ReplyValue &)>;
    // Replies a port holds back at most before its owner is woken anyway.
    static constexpr size_t kQuietLimit = 30;
    // Queued replies are held by pointer: queueing and recycling then move no trees.
    using Queue = std::vector<std::unique_ptr<Delivery>>;

    static PortRegistry &instance();

    // The UI thread: replies are delivered on the thread that owns this object.
    void setDeliveryThread(QThread *thread);

    // A port that closes with its first reply.
    int64_t openSingle(Handler handler);
    // A port that stays open until close().
    int64_t openStream(Handler handler);
    // Later replies to the port are dropped (the post function returns false).
    void close(int64_t port);
    // Sets (or with an empty one, removes) the port's observer.
    void observe(int64_t port, Observer observer);
    // Delivers the replies held back so far, on the next turn of the UI thread's loop.
    void requestDrain();
    bool isOpen(int64_t port) const;
    size_t openCount() const;

    // The host's post function, handed to the engine library.
    static bool post(int64_t port, gl_reply_object *reply);

private:
    struct Entry {
        enum class State { Idle, Ready, Delivering }; // guarded by the registry's mutex
        bool single = false;
        Handler handler;
        std::shared_ptr<const Observer> observer; // guarded by the registry's mutex
        Queue queue; // guarded by the registry's mutex
        State state = State::Idle;
        std::atomic<bool> closed{false};
    };
    class Dispatcher;

    PortRegistry();
    int64_t open(Handler handler, bool single);
    bool accept(int64_t port, std::unique_ptr<Delivery> &delivery, Queue &pool, bool quiet);
    std::shared_ptr<const Observer> observerOf(int64_t port) const;
    void drain();
    void requestDrainLocked(bool &post);
    void recycleLocked(Queue &batch);

    mutable std::mutex mutex_;
    std::unordered_map<int64_t, std::shared_ptr<Entry>> ports_;
    // Entries with queued replies no drain is delivering yet, in the order they got them.
    std::deque<std::shared_ptr<Entry>> ready_;
    bool drainPosted_ = false; // a drain event is queued and has not started
    bool lingering_ = false;   // a drain is watching for more replies: accept() need not wake it
    std::atomic<uint64_t> readyCount_{0}; // bumped when an entry becomes ready; watched without the lock
    int64_t nextPort_ = 1;
    Queue spare_; // the UI thread's batch buffer, kept between drains
    // Delivered trees handed back for the post function to convert into; guarded by the mutex.
    // A posting thread takes them all at once into a pool of its own.
    Queue recycled_;
    QObject *dispatcher_;
};

} // namespace gl
