// Arbitrary reply-object trees, as a faulty engine library could post or return
// them, through conversion and every decoder layer. Invalid trees must fail with
// a bridge error; nothing may crash, leak, or release external data other than
// exactly once.
#include "glimmerloom_engine.h"

#include "engine/api/app_events.h"
#include "engine/api/engine_status.h"
#include "engine/api/ui.h"
#include "engine/call_handler.h"
#include "engine/decoders.h"
#include "engine/engine_errors.h"
#include "engine/port_registry.h"
#include "engine/reply_value.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

// One external block: what the release callback saw.
struct Peer {
    int calls = 0;
    intptr_t lengthSeen = 0;
};

void countRelease(intptr_t length, void *peer) {
    auto *p = static_cast<Peer *>(peer);
    ++p->calls;
    p->lengthSeen = length;
}

[[noreturn]] void finding(const char *what) {
    std::fprintf(stderr, "fuzz_reply_conversion: %s\n", what);
    std::abort();
}

// Owns every allocation of one tree, so that the tree itself can be as wrong as
// the converter must tolerate while staying memory-consistent: counts match the
// blocks behind them, except where the pointer is NULL.
class TreeBuilder {
public:
    explicit TreeBuilder(FuzzedDataProvider &in) : in_(in) {}

    gl_reply_object *build(int depth = 0) {
        if (++nodes_ > kMaxNodes || in_.remaining_bytes() == 0) return leaf();
        auto *o = object();
        const uint8_t choice = in_.ConsumeIntegral<uint8_t>();
        switch (choice % 12) {
        case 0: o->kind = GL_REPLY_NULL; break;
        case 1:
            o->kind = GL_REPLY_BOOL;
            o->value.as_bool = in_.ConsumeIntegral<uint8_t>();
            break;
        case 2:
            o->kind = GL_REPLY_INT32;
            o->value.as_int32 = in_.ConsumeIntegral<int32_t>();
            break;
        case 3:
            o->kind = GL_REPLY_INT64;
            o->value.as_int64 = in_.ConsumeIntegral<int64_t>();
            break;
        case 4:
            o->kind = GL_REPLY_DOUBLE;
            o->value.as_double = in_.ConsumeFloatingPoint<double>();
            break;
        case 5:
            o->kind = GL_REPLY_STRING;
            o->value.as_string = in_.ConsumeBool() ? nullptr : string(in_.ConsumeRandomLengthString(64));
            break;
        case 6:
        case 7: array(o, depth); break;
        case 8: typed(o, false); break;
        case 9: typed(o, true); break;
        case 10:
            if (in_.ConsumeIntegral<uint8_t>() < 8) chain(o);
            else typed(o, true);
            break;
        default:
            // Kinds the ABI does not know.
            o->kind = in_.ConsumeBool() ? in_.ConsumeIntegralInRange<int32_t>(9, 12) : in_.ConsumeIntegral<int32_t>();
            if (o->kind >= 0 && o->kind <= 8) o->kind = -1;
            break;
        }
        return o;
    }

    const std::vector<std::unique_ptr<Peer>> &peers() const { return peers_; }

private:
    static constexpr int kMaxNodes = 1000;
    static constexpr int kMaxDepth = 24;

    gl_reply_object *object() {
        objects_.push_back(std::make_unique<gl_reply_object>());
        std::memset(objects_.back().get(), 0, sizeof(gl_reply_object));
        return objects_.back().get();
    }

    gl_reply_object *leaf() {
        auto *o = object();
        o->kind = GL_REPLY_INT64;
        return o;
    }

    template <typename T>
    T *block(size_t count) {
        auto &b = blocks_.emplace_back(std::max<size_t>(count * sizeof(T), 1));
        return reinterpret_cast<T *>(b.data());
    }

    char *string(const std::string &s) {
        char *p = block<char>(s.size() + 1);
        std::memcpy(p, s.c_str(), s.size() + 1); // ends at the first NUL, like the engine's
        return p;
    }

    void array(gl_reply_object *o, int depth) {
        o->kind = GL_REPLY_ARRAY;
        const uint8_t shape = in_.ConsumeIntegral<uint8_t>();
        if (shape < 16) {
            // A count with no elements behind it.
            o->value.as_array.length = shape < 8 ? -in_.ConsumeIntegralInRange<int64_t>(1, std::numeric_limits<int64_t>::max())
                                                 : in_.ConsumeIntegral<int64_t>();
            o->value.as_array.values = nullptr;
            return;
        }
        const int64_t n = depth >= kMaxDepth ? 0 : in_.ConsumeIntegralInRange<int64_t>(0, 12);
        o->value.as_array.length = n;
        o->value.as_array.values = n == 0 && in_.ConsumeBool() ? nullptr : block<gl_reply_object *>(static_cast<size_t>(n));
        for (int64_t i = 0; i < n; ++i)
            o->value.as_array.values[i] = in_.ConsumeIntegral<uint8_t>() < 8 ? nullptr : build(depth + 1);
    }

    // Nested one-element arrays, deeper than any real reply, with something at the bottom.
    void chain(gl_reply_object *o) {
        const int length = in_.ConsumeIntegralInRange<int>(gl::kMaxReplyDepth - 4, gl::kMaxReplyDepth + 4);
        gl_reply_object *current = o;
        for (int i = 0; i < length; ++i) {
            current->kind = GL_REPLY_ARRAY;
            current->value.as_array.length = 1;
            current->value.as_array.values = block<gl_reply_object *>(1);
            current->value.as_array.values[0] = object();
            current = current->value.as_array.values[0];
        }
        typed(current, true);
    }

    void typed(gl_reply_object *o, bool external) {
        static constexpr int32_t kKinds[] = {0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 3, 12, -1, 255};
        const int32_t kind = in_.ConsumeBool() ? in_.PickValueInArray(kKinds) : in_.ConsumeIntegral<int32_t>();
        int64_t length;
        uint8_t *data;
        if (in_.ConsumeIntegral<uint8_t>() < 24) {
            // A length with no block behind it: negative, huge, or simply unbacked.
            length = in_.ConsumeIntegral<int64_t>();
            data = nullptr;
        } else {
            length = in_.ConsumeIntegralInRange<int64_t>(0, 40);
            data = in_.ConsumeBool() && length == 0 ? nullptr : block<uint8_t>(static_cast<size_t>(length) * 8);
            if (data) {
                const auto bytes = in_.ConsumeBytes<uint8_t>(static_cast<size_t>(length) * 8);
                if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
            }
        }
        if (!external) {
            o->kind = GL_REPLY_TYPED_DATA;
            o->value.as_typed_data = {kind, length, data};
            return;
        }
        o->kind = GL_REPLY_EXTERNAL_TYPED_DATA;
        auto &ext = o->value.as_external_typed_data;
        ext.type = kind;
        ext.length = length;
        ext.data = data;
        ext.callback = in_.ConsumeIntegral<uint8_t>() < 16 ? nullptr : &countRelease;
        peers_.push_back(std::make_unique<Peer>());
        peers_.back()->calls = ext.callback ? 0 : -1; // -1: nothing to count
        ext.peer = peers_.back().get();
    }

    FuzzedDataProvider &in_;
    int nodes_ = 0;
    std::vector<std::unique_ptr<gl_reply_object>> objects_;
    std::vector<std::vector<unsigned char>> blocks_;
    std::vector<std::unique_ptr<Peer>> peers_;
};

// Runs a decoding step: a bridge error is the expected failure, anything else a finding.
template <typename Fn>
void expectBridgeErrorsOnly(Fn &&fn) {
    try {
        fn();
    } catch (const gl::EngineBridgeError &e) {
        (void)e.toString();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "unexpected exception: %s\n", e.what());
        finding("a decoder failed with something other than a bridge error");
    } catch (...) {
        finding("a decoder threw a non-exception");
    }
}

template <typename T>
void decodeAs(const gl::ReplyValue &value, const gl::Codec<T> &codec) {
    expectBridgeErrorsOnly([&] {
        if constexpr (std::is_void_v<T>) {
            gl::decodeReplyMessage(value, codec);
        } else {
            (void)gl::decodeReplyMessage(value, codec);
        }
    });
}

// Every decoding step a reply can meet. One input runs one of them (its first byte
// chooses), so expected failures cost one exception, not dozens; across the corpus
// every step is reached alike.
using DecodeStep = void (*)(const gl::ReplyValue &);

template <typename Fn>
void onPayloads(const gl::ReplyValue &v, Fn &&fn) {
    expectBridgeErrorsOnly([&] { fn(v); });
    if (v.kind() == gl::ReplyValue::Kind::List && v.list().size() > 1) expectBridgeErrorsOnly([&] { fn(v.list()[1]); });
}

const DecodeStep kDecodeSteps[] = {
    // As a whole reply message, with the codecs the calls use.
    [](const gl::ReplyValue &v) { decodeAs(v, gl::unitCodec()); },
    [](const gl::ReplyValue &v) { decodeAs(v, gl::unitCodec(gl::engineCallErrorDecoder())); },
    [](const gl::ReplyValue &v) { decodeAs(v, gl::codecOf<bool>(gl::decode::boolean, gl::engineCallErrorDecoder())); },
    [](const gl::ReplyValue &v) { decodeAs(v, gl::codecOf<QString>(gl::decode::text, gl::engineCallErrorDecoder())); },
    [](const gl::ReplyValue &v) { decodeAs(v, gl::codecOf<int64_t>(gl::decode::int64)); },
    [](const gl::ReplyValue &v) { decodeAs(v, gl::codecOf<double>(gl::decode::number)); },
    [](const gl::ReplyValue &v) { decodeAs(v, gl::codecOf<gl::EngineStatus>(gl::decodeEngineStatus)); },
    [](const gl::ReplyValue &v) { decodeAs(v, gl::codecOf<gl::AppEvent>(gl::decodeAppEvent, gl::engineCallErrorDecoder())); },
    [](const gl::ReplyValue &v) { decodeAs(v, gl::codecOf<gl::UIConfig>(gl::UIConfig::decode)); },
    [](const gl::ReplyValue &v) {
        decodeAs(v, gl::codecOf<std::vector<int64_t>>([](const gl::ReplyValue &p) { return gl::decode::list(p, gl::decode::int64); }));
    },
    [](const gl::ReplyValue &v) {
        decodeAs(v, gl::codecOf<std::optional<QString>>(
                        [](const gl::ReplyValue &p) { return gl::decode::optional(p, gl::decode::text); }));
    },
    // The value itself and the payload position through each decoder.
    [](const gl::ReplyValue &v) { onPayloads(v, [](const gl::ReplyValue &x) { (void)gl::decode::record(x, x.list().size() % 4); }); },
    [](const gl::ReplyValue &v) { onPayloads(v, [](const gl::ReplyValue &x) { (void)gl::decode::pair(x); }); },
    [](const gl::ReplyValue &v) {
        onPayloads(v, [](const gl::ReplyValue &x) {
            (void)gl::decode::unionTag(x);
            (void)gl::decode::unionField(x, 0);
        });
    },
    [](const gl::ReplyValue &v) { onPayloads(v, [](const gl::ReplyValue &x) { (void)gl::decode::unionField(x, 2); }); },
    [](const gl::ReplyValue &v) { onPayloads(v, [](const gl::ReplyValue &x) { (void)gl::decode::enumIndex(x, 7, "Fuzz"); }); },
    [](const gl::ReplyValue &v) { onPayloads(v, [](const gl::ReplyValue &x) { (void)gl::decode::enumIndex(x, 0, "Fuzz"); }); },
    [](const gl::ReplyValue &v) { onPayloads(v, [](const gl::ReplyValue &x) { (void)gl::decode::u64(x); }); },
    [](const gl::ReplyValue &v) { onPayloads(v, [](const gl::ReplyValue &x) { (void)gl::decode::time(x).toDateTime(); }); },
    [](const gl::ReplyValue &v) {
        onPayloads(v, [](const gl::ReplyValue &x) {
            (void)gl::decode::typedList(x, GL_TYPED_FLOAT32, "Float32List").values<float>();
        });
    },
    [](const gl::ReplyValue &v) {
        onPayloads(v, [](const gl::ReplyValue &x) {
            (void)gl::decode::typedList(x, GL_TYPED_UINT64, "Uint64List").values<uint64_t>();
        });
    },
    [](const gl::ReplyValue &v) {
        onPayloads(v, [](const gl::ReplyValue &x) {
            const gl::EngineStatus s = gl::decodeEngineStatus(x);
            (void)gl::toString(s);
            (void)gl::hashValue(s);
        });
    },
    [](const gl::ReplyValue &v) {
        onPayloads(v, [](const gl::ReplyValue &x) {
            const gl::EngineError e = gl::decodeEngineError(x);
            (void)gl::toString(e);
            (void)gl::hashValue(e);
        });
    },
    [](const gl::ReplyValue &v) {
        onPayloads(v, [](const gl::ReplyValue &x) {
            const gl::AppEvent e = gl::decodeAppEvent(x);
            (void)gl::toString(e);
            (void)gl::hashValue(e);
        });
    },
    [](const gl::ReplyValue &v) {
        onPayloads(v, [](const gl::ReplyValue &x) {
            const gl::UIConfig c = gl::UIConfig::decode(x);
            (void)c.toString();
            (void)c.hash();
        });
    },
    // Error messages render the tree.
    [](const gl::ReplyValue &v) { (void)v.toDebugString(); },
};

// Structural equality, without rendering either tree.
bool sameTree(const gl::ReplyValue &a, const gl::ReplyValue &b) {
    using Kind = gl::ReplyValue::Kind;
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
    case Kind::Null: return true;
    case Kind::Bool: return a.boolValue() == b.boolValue();
    case Kind::Integer: return a.intValue() == b.intValue();
    case Kind::Double: return std::bit_cast<uint64_t>(a.doubleValue()) == std::bit_cast<uint64_t>(b.doubleValue());
    case Kind::Text: return a.text() == b.text();
    case Kind::Typed: return a.typed().kind == b.typed().kind && a.typed().count == b.typed().count && a.typed().bytes == b.typed().bytes;
    case Kind::List:
        if (a.list().size() != b.list().size()) return false;
        for (size_t i = 0; i < a.list().size(); ++i)
            if (!sameTree(a.list()[i], b.list()[i])) return false;
        return true;
    }
    return false;
}

void checkReleases(const TreeBuilder &tree, const char *stage) {
    for (const auto &peer : tree.peers()) {
        if (peer->calls == -1) continue;
        if (peer->calls != 1) {
            std::fprintf(stderr, "%s: release callback ran %d times\n", stage, peer->calls);
            finding("external typed data was not released exactly once");
        }
        peer->calls = 0; // ready for the next stage over the same tree
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    const DecodeStep decodeStep = kDecodeSteps[in.ConsumeIntegralInRange<size_t>(0, std::size(kDecodeSteps) - 1)];
    TreeBuilder tree(in);
    gl_reply_object *root = tree.build();

    // 1. Plain conversion, as the post function and sync calls do it.
    gl::ReplyValue value;
    bool converted = false;
    try {
        value = gl::convertReplyObject(root);
        converted = true;
    } catch (const gl::EngineDecodeError &) {
    } catch (...) {
        finding("conversion failed with something other than EngineDecodeError");
    }
    checkReleases(tree, "convertReplyObject");
    if (converted) decodeStep(value);

    // 1b. Into the tree left by the previous input, as the post function reuses delivered trees:
    // the same outcome as a fresh conversion, and nothing of the old tree left.
    static gl::ReplyValue used;
    bool convertedInto = false;
    try {
        gl::convertReplyObjectInto(used, root);
        convertedInto = true;
    } catch (const gl::EngineDecodeError &) {
        if (!used.isNull()) finding("a failed conversion left a tree behind");
    } catch (...) {
        finding("conversion failed with something other than EngineDecodeError");
    }
    checkReleases(tree, "convertReplyObjectInto");
    if (convertedInto != converted) finding("conversion into a used tree disagrees with a fresh one");
    if (converted && convertedInto && !sameTree(used, value))
        finding("conversion into a used tree kept something of the old one");
    if (!gl::isWorthRecycling(used)) used = {};

    // 2. The post function, to a port nobody listens on: converted and released all the same.
    if (gl::PortRegistry::post(-1, root)) finding("a reply to a closed port was taken");
    checkReleases(tree, "PortRegistry::post");

    // 3. A sync call whose entry point returns this tree: freed exactly once, whatever the outcome.
    int frees = 0;
    gl::CallHandler handler([&frees] { return gl::CallHandler::FreeSyncReply([&frees](gl_reply_object *) { ++frees; }); });
    expectBridgeErrorsOnly([&] { (void)handler.executeSync(gl::codecOf<gl::EngineStatus>(gl::decodeEngineStatus), [root] { return root; }); });
    if (frees != 1) finding("a sync reply was not freed exactly once");
    checkReleases(tree, "executeSync");
    return 0;
}
