// The application tests' one engine double: an EngineApi that answers the calls a test
// scripts (a value, a failure, a stream it feeds, or a coroutine of its own) and hands every
// other call on: to the script it replaced (one of an enclosing scope), else to the real
// engine library when one is loaded. It logs every call with its arguments. While it lives,
// every call function asks it (engineCalls()).
//
// Pages are tested against the real engine library; a script is for what the library cannot
// be made to do: fail a call, hold an answer back, stream on cue.
//
//     ScriptedEngineApi engine;
//     engine.fails(&EngineApi::apiSceneSceneWrite, EngineCallError("disk full"));
//     engine.answer(&EngineApi::apiUiUiConfigRead, [&]() -> QCoro::Task<UIConfig> {
//         co_await gate.wait();
//         co_return UIConfig(900, 700);
//     });
#pragma once

#include "engine/engine_api.h"
#include "engine/engine_errors.h"
#include "engine/engine_lib.h"

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <any>
#include <coroutine>
#include <exception>
#include <functional>
#include <iterator>
#include <list>
#include <memory>
#include <optional>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

namespace gl::test {

namespace scripted {

template <typename R>
struct Result {
    using Value = R; // a sync call
    static constexpr bool async = false;
};
template <typename T>
struct Result<QCoro::Task<T>> {
    using Value = T;
    static constexpr bool async = true;
};

template <typename T>
QCoro::Task<T> ready(T value) {
    co_return value;
}
inline QCoro::Task<void> ready() { co_return; }
// A task that fails with `error` when awaited, as an engine call's does.
template <typename T>
QCoro::Task<T> failed(std::exception_ptr error) {
    co_await std::suspend_never{};
    std::rethrow_exception(error);
}

// An argument as the call log shows it.
template <typename T>
QString text(const T &value) {
    using V = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<V, QString>) return value;
    else if constexpr (std::is_same_v<V, bool>) return value ? QStringLiteral("true") : QStringLiteral("false");
    else if constexpr (std::is_enum_v<V>) return QString::number(static_cast<int>(value));
    else if constexpr (std::is_arithmetic_v<V>) return QString::number(value);
    else if constexpr (requires { value.toString(); }) return value.toString();
    else if constexpr (requires { toString(value); }) return toString(value);
    else if constexpr (requires { value.has_value(); *value; }) return value ? text(*value) : QStringLiteral("null");
    else if constexpr (requires { value.begin(); value.end(); }) {
        QStringList items;
        for (const auto &item : value) items << text(item);
        return QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']');
    } else return QStringLiteral("<%1>").arg(QLatin1String(typeid(V).name()));
}

} // namespace scripted

// The items of a scripted stream call, fed by the test: every stream the call opened gets them.
template <typename T>
class ScriptedStream {
public:
    EngineStream<T> open() {
        EngineStream<T> stream;
        opened_.push_back(stream.state());
        return stream;
    }
    void add(const T &item) {
        for (auto &s : live()) s->add(item);
    }
    template <typename E>
    void fail(E error) {
        for (auto &s : live()) s->addError(std::make_exception_ptr(std::move(error)));
    }
    void close() {
        for (auto &s : live()) s->close();
    }
    int openedCount() const { return static_cast<int>(opened_.size()); }
    // Streams opened and not yet ended (a listener that cancels ends its stream).
    int liveCount() const { return static_cast<int>(live().size()); }

private:
    std::vector<std::shared_ptr<typename EngineStream<T>::State>> live() const {
        std::vector<std::shared_ptr<typename EngineStream<T>::State>> out;
        for (const auto &weak : opened_)
            if (auto s = weak.lock(); s && !s->ended()) out.push_back(s);
        return out;
    }
    std::vector<std::weak_ptr<typename EngineStream<T>::State>> opened_;
};

class ScriptedEngineApi : public EngineApi {
public:
    struct Call {
        QString name;
        QStringList arguments;
    };

    ScriptedEngineApi() : replaced_(EngineLib::instance().replaceApiForTesting(this)) {}
    ~ScriptedEngineApi() override { EngineLib::instance().replaceApiForTesting(replaced_); }
    ScriptedEngineApi(const ScriptedEngineApi &) = delete;
    ScriptedEngineApi &operator=(const ScriptedEngineApi &) = delete;

    // `call` runs `answer` from now on: a function of the call's arguments (or of none)
    // that returns what the call returns (for an async call, a task: a coroutine of its own).
    // The answer lives as long as the script, also once replaced, so a coroutine lambda may
    // keep its captures across a suspension; its reference parameters are the caller's
    // values: copy what is used after one.
    template <typename R, typename... P, typename F>
    void answer(R (EngineApi::*call)(P...), F answer) {
        std::function<R(P...)> fn;
        if constexpr (std::is_invocable_v<F &, P...>) fn = std::move(answer);
        else fn = [answer = std::move(answer)](P...) mutable -> R { return answer(); };
        script(call, std::move(fn));
    }
    // `call` completes with `value` (an async call's task is ready at once).
    template <typename R, typename... P, typename V>
    void returns(R (EngineApi::*call)(P...), V value) {
        using Value = typename scripted::Result<R>::Value;
        answer(call, [value = Value(std::move(value))]() -> R {
            if constexpr (scripted::Result<R>::async) return scripted::ready<Value>(value);
            else return value;
        });
    }
    // An async call without a result completes.
    template <typename... P>
    void returns(QCoro::Task<void> (EngineApi::*call)(P...)) {
        answer(call, [] { return scripted::ready(); });
    }
    // `call` fails with `error`: an async call's task, a sync call at once.
    template <typename R, typename... P, typename E>
    void fails(R (EngineApi::*call)(P...), E error) {
        answer(call, [error = std::make_exception_ptr(std::move(error))]() -> R {
            if constexpr (scripted::Result<R>::async)
                return scripted::failed<typename scripted::Result<R>::Value>(error);
            else std::rethrow_exception(error);
        });
    }
    // Every stream `call` opens is fed from `stream`, which must outlive the script.
    template <typename T, typename... P>
    void streams(EngineStream<T> (EngineApi::*call)(P...), ScriptedStream<T> &stream) {
        answer(call, [&stream] { return stream.open(); });
    }
    // Hands `call` to the engine library again.
    template <typename R, typename... P>
    void forget(R (EngineApi::*call)(P...)) {
        for (auto it = answers_.begin(); it != answers_.end();) {
            auto next = std::next(it);
            if (it->is(call)) retired_.splice(retired_.end(), answers_, it);
            it = next;
        }
    }

    // The engine library's calls, for an answer that hands on after all.
    EngineApi &library() { return EngineLib::instance().api(); }

    // Every call so far, scripted or handed on, in order.
    const std::vector<Call> &calls() const { return calls_; }
    QStringList callNames() const {
        QStringList names;
        for (const Call &c : calls_) names << c.name;
        return names;
    }
    int count(const QString &name) const {
        return static_cast<int>(
            std::count_if(calls_.begin(), calls_.end(), [&](const Call &c) { return c.name == name; }));
    }
    void clearCalls() { calls_.clear(); }

private:
    // The call's own answer, else the replaced script's, else the library's.
    template <typename R, typename... P>
    auto respond(R (EngineApi::*call)(P...), const char *name) {
        return [this, call, name](P... args) -> R {
            calls_.push_back(Call{QString::fromLatin1(name), QStringList{scripted::text(args)...}});
            for (const Answer &a : answers_)
                if (a.is(call)) return std::any_cast<const std::function<R(P...)> &>(a.fn)(std::forward<P>(args)...);
            if (replaced_) return (replaced_->*call)(std::forward<P>(args)...);
            if (!EngineLib::instance().isInitialized()) {
                const EngineCallError error(QStringLiteral("%1 is not scripted and no engine is loaded").arg(name));
                if constexpr (scripted::Result<R>::async)
                    return scripted::failed<typename scripted::Result<R>::Value>(std::make_exception_ptr(error));
                else if constexpr (requires { typename R::State; }) return R(); // a stream that stays silent
                else throw error;
            }
            return (EngineLib::instance().api().*call)(std::forward<P>(args)...);
        };
    }

public:
#define GL_API_METHOD(result, name, parameters, arguments, ...)                                                        \
    result name parameters override { return respond(&EngineApi::name, #name) arguments; }
#include "engine/api/initialize.calls.inc"
#include "engine/api/engine_status.calls.inc"
#include "engine/api/app_events.calls.inc"
#include "engine/api/ui.calls.inc"
#include "engine/api/app_releases.calls.inc"
#include "engine/api/scene.calls.inc"
#include "engine/api/fixture_state.calls.inc"
#include "engine/api/effect_mix.calls.inc"
#include "engine/api/effect.calls.inc"
#include "engine/api/effect_parameter.calls.inc"
#include "engine/api/transform.calls.inc"
#include "engine/api/audio.calls.inc"
#include "engine/api/audio_levels.calls.inc"
#include "engine/api/signal_data.calls.inc"
#include "engine/api/effect_color.calls.inc"
#include "engine/api/midi.calls.inc"
#include "engine/api/fixture.calls.inc"
#include "engine/api/fixture_device.calls.inc"
#include "engine/api/fixture_discovery.calls.inc"
#include "engine/api/fixture_preview.calls.inc"
#undef GL_API_METHOD

private:
    struct Answer {
        std::any call; // the member pointer
        std::any fn;   // std::function of its signature
        template <typename M>
        bool is(M member) const {
            const M *m = std::any_cast<M>(&call);
            return m && *m == member;
        }
    };

    template <typename R, typename... P>
    void script(R (EngineApi::*call)(P...), std::function<R(P...)> fn) {
        forget(call);
        answers_.push_back(Answer{call, std::move(fn)});
    }

    EngineApi *replaced_; // a script of an enclosing scope
    std::list<Answer> answers_; // nodes: an answer running a coroutine never moves
    std::list<Answer> retired_;
    std::vector<Call> calls_;
};

} // namespace gl::test
