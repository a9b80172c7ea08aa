// The test side of the scripted engine: TestEngine reaches the control API of the
// engine library the bridge has loaded; ReplyTree builds reply objects, well-formed
// or not, that stay alive as long as the tree does.
#pragma once

#include "test_engine_control.h"

#include <QByteArray>
#include <QDir>
#include <QString>

#include <dlfcn.h>

#include <bit>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

namespace gl::test {

inline QString testEngineDirectory(const char *variant) {
    return QDir(QStringLiteral(GL_TEST_ENGINE_ROOT)).filePath(QString::fromLatin1(variant));
}

class TestEngine {
public:
#define TE_CLIENT_MEMBER(result, name, parameters) result(*name) parameters = nullptr;
    TEST_ENGINE_CONTROL(TE_CLIENT_MEMBER)
#undef TE_CLIENT_MEMBER

    // Attaches to an already loaded library, by the path or name it was opened with.
    // False when no such library is loaded (the bridge has not opened it).
    bool attach(const QString &pathOrName) {
        void *handle = dlopen(pathOrName.toLocal8Bit().constData(), RTLD_NOW | RTLD_NOLOAD);
        if (!handle) return false;
        bool complete = true;
#define TE_CLIENT_RESOLVE(result, name, parameters)                                                                    \
    name = reinterpret_cast<result(*) parameters>(dlsym(handle, "test_engine_" #name));                                \
    complete = complete && name;
        TEST_ENGINE_CONTROL(TE_CLIENT_RESOLVE)
#undef TE_CLIENT_RESOLVE
        dlclose(handle); // drops only the count taken here
        return complete;
    }

    static bool isLoaded(const QString &pathOrName) {
        void *handle = dlopen(pathOrName.toLocal8Bit().constData(), RTLD_NOW | RTLD_NOLOAD);
        if (handle) dlclose(handle);
        return handle != nullptr;
    }

    // The reply port (first argument) of the last call of an entry point; -1 if none.
    int64_t lastPort(const char *entryPoint) const {
        const int call = last_call_of(entryPoint);
        return call < 0 ? -1 : static_cast<int64_t>(call_arg(call, 0));
    }

    template <typename T>
    T *argPointer(int call, int arg) const {
        return reinterpret_cast<T *>(static_cast<uintptr_t>(call_arg(call, arg)));
    }

    // The bytes of a text argument (a byte list in engine memory).
    QByteArray textArg(int call, int arg) const {
        const auto *text = argPointer<gl_text>(call, arg);
        if (!text) return {};
        return QByteArray(reinterpret_cast<const char *>(text->ptr), text->len);
    }

    // Names of the calls since the last reset, in order.
    std::vector<std::string> callNames() const {
        std::vector<std::string> names;
        for (int i = 0; i < call_count(); ++i) names.emplace_back(call_name(i));
        return names;
    }
    int callsOfEntryPoints() const {
        int n = 0;
        for (int i = 0; i < call_count(); ++i) n += std::strncmp(call_name(i), "engine_wire__", 13) == 0 ? 1 : 0;
        return n;
    }
};

class ReplyTree {
public:
    gl_reply_object *null() { return node(GL_REPLY_NULL); }
    gl_reply_object *boolean(uint8_t byte) {
        auto *n = node(GL_REPLY_BOOL);
        n->value.as_bool = byte;
        return n;
    }
    gl_reply_object *int32(int32_t v) {
        auto *n = node(GL_REPLY_INT32);
        n->value.as_int32 = v;
        return n;
    }
    gl_reply_object *int64(int64_t v) {
        auto *n = node(GL_REPLY_INT64);
        n->value.as_int64 = v;
        return n;
    }
    gl_reply_object *number(double v) {
        auto *n = node(GL_REPLY_DOUBLE);
        n->value.as_double = v;
        return n;
    }
    // Any bytes, valid UTF-8 or not; null for a NULL string pointer.
    gl_reply_object *text(const char *bytes) {
        auto *n = node(GL_REPLY_STRING);
        if (bytes) {
            strings_.emplace_back(bytes);
            n->value.as_string = strings_.back().data();
        } else {
            n->value.as_string = nullptr;
        }
        return n;
    }
    gl_reply_object *list(std::initializer_list<gl_reply_object *> items) { return listOf(std::vector(items)); }
    gl_reply_object *listOf(std::vector<gl_reply_object *> items) {
        arrays_.push_back(std::move(items));
        return rawArray(static_cast<int64_t>(arrays_.back().size()), arrays_.back().data());
    }
    // An array with any count and element pointer, consistent or not.
    gl_reply_object *rawArray(int64_t length, gl_reply_object **values) {
        auto *n = node(GL_REPLY_ARRAY);
        n->value.as_array.length = length;
        n->value.as_array.values = values;
        return n;
    }
    template <typename T>
    gl_reply_object *typed(int32_t kind, std::vector<T> values) {
        auto *n = node(GL_REPLY_TYPED_DATA);
        n->value.as_typed_data.type = kind;
        n->value.as_typed_data.length = static_cast<int64_t>(values.size());
        n->value.as_typed_data.values = buffer(values);
        return n;
    }
    gl_reply_object *rawTyped(int32_t kind, int64_t length, uint8_t *values) {
        auto *n = node(GL_REPLY_TYPED_DATA);
        n->value.as_typed_data.type = kind;
        n->value.as_typed_data.length = length;
        n->value.as_typed_data.values = values;
        return n;
    }
    // External typed data released through the engine's test_engine_release into a peer
    // that the tree owns (see peer()).
    template <typename T>
    gl_reply_object *external(const TestEngine &engine, int32_t kind, std::vector<T> values) {
        uint8_t *data = buffer(values);
        return rawExternal(engine, kind, static_cast<int64_t>(values.size()), data, values.size() * sizeof(T));
    }
    gl_reply_object *rawExternal(const TestEngine &engine, int32_t kind, int64_t length, uint8_t *data, size_t bytes) {
        auto *n = node(GL_REPLY_EXTERNAL_TYPED_DATA);
        peers_.push_back(test_engine_peer{data, bytes, 0, 0});
        n->value.as_external_typed_data.type = kind;
        n->value.as_external_typed_data.length = length;
        n->value.as_external_typed_data.data = data;
        n->value.as_external_typed_data.peer = &peers_.back();
        n->value.as_external_typed_data.callback = engine.release;
        return n;
    }
    gl_reply_object *raw(int32_t kind) { return node(kind); }

    // [action, payload] and [action].
    gl_reply_object *message(int64_t action, gl_reply_object *payload) { return list({int64(action), payload}); }
    gl_reply_object *message(int64_t action) { return list({int64(action)}); }
    gl_reply_object *success(gl_reply_object *payload) { return message(GL_ACTION_SUCCESS, payload); }

    static const test_engine_peer &peerOf(const gl_reply_object *external) {
        return *static_cast<const test_engine_peer *>(external->value.as_external_typed_data.peer);
    }

private:
    gl_reply_object *node(int32_t kind) {
        nodes_.emplace_back();
        std::memset(&nodes_.back(), 0, sizeof(gl_reply_object));
        nodes_.back().kind = kind;
        return &nodes_.back();
    }
    template <typename T>
    uint8_t *buffer(const std::vector<T> &values) {
        buffers_.emplace_back(values.size() * sizeof(T) + 1);
        if (!values.empty()) std::memcpy(buffers_.back().data(), values.data(), values.size() * sizeof(T));
        return buffers_.back().data();
    }

    std::deque<gl_reply_object> nodes_;
    std::deque<std::vector<gl_reply_object *>> arrays_;
    std::deque<std::string> strings_;
    std::deque<std::vector<uint8_t>> buffers_;
    std::deque<test_engine_peer> peers_;
};

} // namespace gl::test
