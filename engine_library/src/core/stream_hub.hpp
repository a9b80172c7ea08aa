// The sinks of one kind of engine stream, fed from any thread. A sink whose port the
// host has closed is dropped at the next post.
#pragma once

#include "wire/post.hpp"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

namespace gl {

class StreamHub {
public:
    void add(int64_t port) {
        std::lock_guard lock(mutex_);
        sinks_.push_back(port);
    }
    bool empty() const {
        std::lock_guard lock(mutex_);
        return sinks_.empty();
    }
    // Posts one message to every sink.
    void post(const wire::Reply &message) {
        std::vector<int64_t> sinks;
        {
            std::lock_guard lock(mutex_);
            sinks = sinks_;
        }
        std::vector<int64_t> closed;
        for (int64_t port : sinks)
            if (!wire::post(port, message)) closed.push_back(port);
        if (closed.empty()) return;
        std::lock_guard lock(mutex_);
        std::erase_if(sinks_, [&](int64_t p) { return std::find(closed.begin(), closed.end(), p) != closed.end(); });
    }
    // Posts to one sink and forgets it.
    void finish(int64_t port, const wire::Reply &message) {
        {
            std::lock_guard lock(mutex_);
            std::erase(sinks_, port);
        }
        wire::post(port, message);
    }
    // Ends every stream with a close message.
    void closeAll() {
        std::vector<int64_t> sinks;
        {
            std::lock_guard lock(mutex_);
            sinks.swap(sinks_);
        }
        for (int64_t port : sinks) wire::post(port, wire::Reply::closeStream());
    }
    std::vector<int64_t> sinks() const {
        std::lock_guard lock(mutex_);
        return sinks_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<int64_t> sinks_;
};

} // namespace gl
