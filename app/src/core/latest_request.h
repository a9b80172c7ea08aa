// "The latest answer wins": a view that asks the engine again while an earlier
// answer is still on its way must not let the older answer land over the newer one.
// One LatestRequest per kind of request; each request takes a ticket, and only the
// ticket of the newest request (not invalidated since) is current:
//
//     auto ticket = reads_.begin();
//     auto scene = co_await Scene::read(id);
//     if (!guard || !ticket) co_return;   // destroyed, or a newer read was started
//
// or, where the answer is all that is wanted, `auto scene = co_await reads_.newest(this, Scene::read(id));`
// (none when destroyed or overtaken).
//
// Tickets outlive their LatestRequest safely (they are then never current).
#pragma once

#include "core/async.h"

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace gl {

class LatestRequest {
public:
    class Ticket {
    public:
        bool isCurrent() const {
            auto generation = generation_.lock();
            return generation && *generation == mine_;
        }
        explicit operator bool() const { return isCurrent(); }

    private:
        friend class LatestRequest;
        Ticket(std::weak_ptr<const std::uint64_t> generation, std::uint64_t mine)
            : generation_(std::move(generation)), mine_(mine) {}
        std::weak_ptr<const std::uint64_t> generation_;
        std::uint64_t mine_;
    };

    // Starts a request: every earlier ticket stops being current.
    Ticket begin() { return Ticket(generation_, ++*generation_); }
    // Drops every answer on its way (the view closes or changes subject).
    void invalidate() { ++*generation_; }

    // Awaits `read` as the newest request: its answer, or none once `owner` is gone or a newer request began.
    template <typename T>
    QCoro::Task<std::optional<T>> newest(const QObject *owner, QCoro::Task<T> read) {
        LifetimeGuard guard(owner);
        auto ticket = begin();
        T answer = co_await std::move(read);
        if (!guard || !ticket) co_return std::nullopt;
        co_return std::optional<T>(std::move(answer));
    }

private:
    std::shared_ptr<std::uint64_t> generation_ = std::make_shared<std::uint64_t>(0);
};

} // namespace gl
