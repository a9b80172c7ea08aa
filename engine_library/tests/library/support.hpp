// Calls and reply reading shared by the library tests.
#pragma once

#include "model/encode.hpp"
#include "reply_capture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace libtest {

using gltest::Node;
namespace m = gl::model;

// The payload of a success reply; fails the test otherwise.
inline Node ok(const Node &reply) {
    EXPECT_TRUE(reply.isMessage(GL_ACTION_SUCCESS)) << reply.toString();
    return reply.isMessage(GL_ACTION_SUCCESS) ? reply.payload() : Node{};
}

// The message of an error reply; empty (and a test failure) otherwise.
inline std::string error(const Node &reply) {
    EXPECT_TRUE(reply.isMessage(GL_ACTION_ERROR)) << reply.toString();
    return reply.isMessage(GL_ACTION_ERROR) ? reply.payload().text : std::string();
}

inline Node call(const std::function<void(int64_t)> &f) { return gltest::callAndWait(f); }

// A sync entry point's reply, converted and freed.
inline Node sync(gl_reply_object *reply) {
    Node n = gltest::toNode(reply);
    engine_free_sync_reply(reply);
    return n;
}

inline m::EffectColorScheme scheme(std::string id = "s1") {
    m::EffectColorScheme s;
    s.id = std::move(id);
    s.name = "Scheme";
    s.roles = {{m::ColorRole::primary, {10, 20, 30}}};
    return s;
}

inline m::Scene scene(int64_t id, std::string name) {
    m::Scene s;
    s.id = id;
    s.name = std::move(name);
    s.colorScheme = scheme();
    return s;
}

inline void writeScene(const m::Scene &s) {
    ok(call([&](int64_t p) { engine_wire__scene__scene_write(p, m::test::encode(s)); }));
}

// Ids and names of Scene.list.
inline std::vector<int64_t> sceneIds() {
    std::vector<int64_t> ids;
    for (const auto &item : ok(call(engine_wire__scene__scene_list)).items) ids.push_back(item.items.at(0).integer);
    return ids;
}

inline void removeAllScenes() {
    for (int64_t id : sceneIds()) {
        auto s = scene(id, "");
        ok(call([&](int64_t p) { engine_wire__scene__scene_delete(p, m::test::encode(s)); }));
    }
}

// The keys of a map reply (a list of [key, value] pairs).
inline std::vector<std::string> keys(const Node &map) {
    std::vector<std::string> out;
    for (const auto &pair : map.items) out.push_back(pair.items.at(0).text);
    return out;
}

} // namespace libtest
