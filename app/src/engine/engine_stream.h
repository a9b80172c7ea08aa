// The stream type of the bridge: items buffered from the moment the stream's port
// opens, one subscriber, pause and resume, cancel. Everything runs on the UI thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <variant>

namespace gl {

class StreamSubscription {
public:
    StreamSubscription() = default;
    void pause() {
        if (controls_) controls_->pause();
    }
    void resume() {
        if (controls_) controls_->resume();
    }
    // Ends the stream and closes its port; nothing more is delivered.
    void cancel() {
        if (controls_) controls_->cancel();
    }
    bool isPaused() const { return controls_ && controls_->isPaused(); }
    explicit operator bool() const { return static_cast<bool>(controls_); }

    struct Controls {
        virtual ~Controls() = default;
        virtual void pause() = 0;
        virtual void resume() = 0;
        virtual void cancel() = 0;
        virtual bool isPaused() const = 0;
    };
    explicit StreamSubscription(std::shared_ptr<Controls> controls) : controls_(std::move(controls)) {}

private:
    std::shared_ptr<Controls> controls_;
};

template <typename T>
class EngineStream {
public:
    using DataFn = std::function<void(const T &)>;
    using ErrorFn = std::function<void(std::exception_ptr)>;
    using DoneFn = std::function<void()>;

    // The producing side: what the bridge's sink (or a test) feeds in.
    class State : public StreamSubscription::Controls, public std::enable_shared_from_this<State> {
    public:
        std::function<void()> onEnd; // closes the port; run once when the stream ends
        int64_t port = 0;            // the reply port the engine posts the items to; 0 for none

        void add(T item) { push(Event{std::move(item)}); }
        void addError(std::exception_ptr error) {
            push(Event{error});
            push(Event{Done{}});
        }
        void close() { push(Event{Done{}}); }
        bool ended() const { return ended_; }

        void pause() override { paused_ = true; }
        void resume() override {
            if (!paused_) return;
            paused_ = false;
            scheduleFlush();
        }
        void cancel() override { finish(); }
        bool isPaused() const override { return paused_; }

        void subscribe(QObject *context, DataFn data, ErrorFn error, DoneFn done) {
            if (subscribed_ || everSubscribed_) throw std::logic_error("Stream has already been listened to.");
            subscribed_ = everSubscribed_ = true;
            data_ = std::move(data);
            error_ = std::move(error);
            done_ = std::move(done);
            if (context) {
                context_ = context;
                std::weak_ptr<State> weak = this->shared_from_this();
                QObject::connect(context, &QObject::destroyed, [weak] {
                    if (auto self = weak.lock()) self->cancel();
                });
            }
            scheduleFlush();
        }

    private:
        struct Done {};
        using Event = std::variant<T, std::exception_ptr, Done>;

        void push(Event event) {
            if (ended_ || queuedEnd_) return;
            const bool end = std::holds_alternative<Done>(event);
            events_.push_back(std::move(event));
            if (end) {
                queuedEnd_ = true;
                finishPort(); // later replies to the port are dropped from here on
            }
            flush();
        }

        void scheduleFlush() {
            if (flushScheduled_) return;
            flushScheduled_ = true;
            std::weak_ptr<State> weak = this->shared_from_this();
            QTimer::singleShot(0, [weak] {
                if (auto self = weak.lock()) {
                    self->flushScheduled_ = false;
                    self->flush();
                }
            });
        }

        void flush() {
            if (flushing_) return;
            flushing_ = true;
            auto keepAlive = this->shared_from_this();
            while (subscribed_ && !paused_ && !events_.empty()) {
                Event event = std::move(events_.front());
                events_.pop_front();
                if (auto *item = std::get_if<T>(&event)) {
                    if (data_) data_(*item);
                } else if (auto *error = std::get_if<std::exception_ptr>(&event)) {
                    if (error_) error_(*error);
                } else {
                    auto done = std::move(done_);
                    finish();
                    if (done) done();
                }
            }
            flushing_ = false;
            if (ended_) releaseCallbacks();
        }

        void releaseCallbacks() {
            data_ = {};
            error_ = {};
            done_ = {};
        }

        void finishPort() {
            if (portClosed_) return;
            portClosed_ = true;
            if (onEnd) onEnd();
        }

        void finish() {
            ended_ = true;
            subscribed_ = false;
            events_.clear();
            finishPort();
            // A callback may be running (cancel from inside onData): flush() releases them afterwards.
            if (!flushing_) releaseCallbacks();
        }

        std::deque<Event> events_;
        DataFn data_;
        ErrorFn error_;
        DoneFn done_;
        QPointer<QObject> context_;
        bool subscribed_ = false;
        bool everSubscribed_ = false;
        bool paused_ = false;
        bool ended_ = false;
        bool queuedEnd_ = false;
        bool portClosed_ = false;
        bool flushing_ = false;
        bool flushScheduled_ = false;
    };

    EngineStream() : state_(std::make_shared<State>()) {}
    explicit EngineStream(std::shared_ptr<State> state) : state_(std::move(state)) {}

    // Subscribes; items held so far are delivered from the next event-loop turn on.
    // The subscription ends by itself when context is destroyed.
    StreamSubscription listen(QObject *context, DataFn onData, ErrorFn onError = {}, DoneFn onDone = {}) const {
        state_->subscribe(context, std::move(onData), std::move(onError), std::move(onDone));
        return StreamSubscription(state_);
    }

    const std::shared_ptr<State> &state() const { return state_; }

private:
    std::shared_ptr<State> state_;
};

} // namespace gl
