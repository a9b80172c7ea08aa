/*
 * Turns an effect's WGSL text into a full compute shader, fills the uniform buffer that shader
 * reads, and maps compiler messages back to the effect's own lines. `build` puts a generated
 * prelude before the source and an entry point after it, and records parameter offsets, line
 * counts and inserted guards in a `Program`. `writeUniform` and `locate` depend on those records,
 * so they need the `Program` built from the same effect. `sourceProblem` checks size and encoding
 * separately; `build` does not call it. `parameterNames` serves both `build` and `documentation`,
 * which keeps the described names equal to the compiled ones.
 */
#include "render/wgsl_program.hpp"

#include "render/colors.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <sstream>

namespace gl::render::wgsl {

using namespace model;

namespace {

// WGSL's keywords and reserved words: a parameter of such a name gets a trailing '_'.
const std::set<std::string> &reservedWords() {
    // Built on the first call and then shared by later ones.
    static const std::set<std::string> words = {
        "alias", "break", "case", "const", "const_assert", "continue", "continuing", "default", "diagnostic",
        "discard", "else", "enable", "false", "fn", "for", "if", "let", "loop", "override", "requires", "return",
        "struct", "switch", "true", "var", "while", "NULL", "Self", "abstract", "active", "alignas", "alignof", "as",
        "asm", "asm_fragment", "async", "attribute", "auto", "await", "become", "cast", "catch", "class", "co_await",
        "co_return", "co_yield", "coherent", "column_major", "common", "compile", "compile_fragment", "concept",
        "const_cast", "consteval", "constexpr", "constinit", "crate", "debugger", "decltype", "delete", "demote",
        "demote_to_helper", "do", "dynamic_cast", "enum", "explicit", "export", "extends", "extern", "external",
        "fallthrough", "filter", "final", "finally", "friend", "from", "fxgroup", "get", "goto", "groupshared",
        "highp", "impl", "implements", "import", "inline", "instanceof", "interface", "layout", "lowp", "macro",
        "macro_rules", "match", "mediump", "meta", "mod", "module", "move", "mut", "mutable", "namespace", "new",
        "nil", "noexcept", "noinline", "nointerpolation", "non_coherent", "noncoherent", "noperspective", "null",
        "nullptr", "of", "operator", "package", "packoffset", "partition", "pass", "patch", "pixelfragment",
        "precise", "precision", "premerge", "priv", "protected", "pub", "public", "readonly", "ref", "regardless",
        "register", "reinterpret_cast", "require", "resource", "restrict", "self", "set", "shared", "sizeof",
        "smooth", "snorm", "static", "static_assert", "static_cast", "std", "subroutine", "super", "target",
        "template", "this", "thread_local", "throw", "trait", "try", "type", "typedef", "typeid", "typename",
        "typeof", "union", "unless", "unorm", "unsafe", "unsized", "use", "using", "varying", "virtual", "volatile",
        "wgsl", "where", "with", "writeonly", "yield"};
    return words;
}

// Works byte by byte, so a two-byte UTF-8 letter becomes two underscores. "2x speed" gives
// `p2x_speed`, an empty name `p`, "gl_x" `p_gl_x` and "loop" `loop_`. Different names can end up
// equal, such as "a b" and "a-b"; `parameterNames` separates them.
std::string identifier(const std::string &name) {
    std::string id;
    for (unsigned char c : name) id += (std::isalnum(c) && c < 0x80) || c == '_' ? static_cast<char>(c) : '_';
    if (id.empty() || std::isdigit(static_cast<unsigned char>(id[0]))) id = "p" + id;
    if (id.rfind("__", 0) == 0) id = "p" + id; // a leading double underscore is reserved
    if (id == "_") id = "p_";
    if (id.rfind("gl_", 0) == 0) id = "p_" + id; // the engine's own names
    // Checked last, on the name as it will be emitted.
    if (reservedWords().count(id)) id += '_';
    return id;
}

const char *typeOf(Kind k) {
    switch (k) {
    case Kind::F32: return "f32";
    case Kind::I32: return "i32";
    case Kind::U32: return "u32";
    case Kind::Vec3: return "vec3f";
    case Kind::Vec3Array: return "vec3f"; // as the element type
    }
    // The switch has no default, so compilers can warn when a new `Kind` lacks a case; this return
    // covers values outside the enum.
    return "f32";
}

// Counts newlines, so text that does not end in one has one line more than the result.
size_t countLines(const std::string &s) { return static_cast<size_t>(std::count(s.begin(), s.end(), '\n')); }

// Member order matters here: `writeUniform` stores bands and colours by position. `hsv` turns a
// huge or non-finite hue into 0, and `% 6u` catches a fraction that rounds up to a full turn. For
// hsv(0.5, 1, 1): deg is 180, c and x are both 1, sector 3 gives (0, x, c), so the result is (0,
// 255, 255). The `default` branch is sector 5, already set in `o`. `gl_loops` is private, so each
// invocation counts its own loop passes.
constexpr const char *kPrelude = R"(struct Bands { high: f32, midHigh: f32, midLow: f32, low: f32 }
struct Colors { primary: vec3f, secondary: vec3f, tertiary: vec3f, strobe: vec3f, spot: vec3f, wash: vec3f, custom: vec3f }
fn rgb(r: f32, g: f32, b: f32) -> vec3f { return vec3f(r, g, b); }
fn hsv(h: f32, s: f32, v: f32) -> vec3f {
  let turns = select(0.0, fract(h), abs(h) < 3.0e38);
  let deg = turns * 360.0;
  let sat = clamp(s, 0.0, 1.0);
  let val = clamp(v, 0.0, 1.0);
  let c = val * sat;
  let x = c * (1.0 - abs((deg / 60.0) % 2.0 - 1.0));
  let m = val - c;
  var o = vec3f(c, 0.0, x);
  switch (u32(floor(deg / 60.0)) % 6u) {
    case 0u: { o = vec3f(c, x, 0.0); }
    case 1u: { o = vec3f(x, c, 0.0); }
    case 2u: { o = vec3f(0.0, c, x); }
    case 3u: { o = vec3f(0.0, x, c); }
    case 4u: { o = vec3f(x, 0.0, c); }
    default: {}
  }
  return (o + vec3f(m)) * 255.0;
}
var<private> gl_loops: u32;
@group(0) @binding(1) var<storage, read_write> gl_lights: array<vec4f>;
)";

// Puts a guard at the start of every loop body: the body of `loop`, `for (...)` and
// `while cond` is the first '{' after the keyword outside parentheses. Comments are skipped.
std::string guardLoops(const std::string &src, std::vector<Insertion> &insertions) {
    // One counter serves all loops of an invocation, nested or in sequence. Once it passes the
    // limit, any loop entered later breaks on its first pass too, so nesting cannot multiply the
    // budget. The guard must stay free of newlines: `locate` corrects columns for it but not
    // lines.
    static const std::string guard = "gl_loops += 1u; if gl_loops > " + std::to_string(kLoopLimit) + "u { break; } ";
    std::string out;
    out.reserve(src.size() + 256);
    // Both follow the position in `src`, not in `out`, so insertions are recorded in the effect's
    // own coordinates.
    size_t line = 1, lineStart = 0;
    bool awaitingBody = false;
    int depth = 0;
    size_t i = 0;
    const size_t n = src.size();
    while (i < n) {
        const char c = src[i];
        // Stops in front of the newline, which the main loop then copies and counts.
        if (c == '/' && i + 1 < n && src[i + 1] == '/') {
            while (i < n && src[i] != '\n') out += src[i++];
            continue;
        }
        if (c == '/' && i + 1 < n && src[i + 1] == '*') {
            int nest = 0;
            do {
                if (src[i] == '/' && i + 1 < n && src[i + 1] == '*') {
                    ++nest;
                    out += "/*";
                    i += 2;
                } else if (src[i] == '*' && i + 1 < n && src[i + 1] == '/') {
                    --nest;
                    out += "*/";
                    i += 2;
                } else {
                    // Newlines inside comments must count as well, or later insertions would be
                    // recorded on the wrong line.
                    if (src[i] == '\n') {
                        ++line;
                        lineStart = i + 1;
                    }
                    out += src[i++];
                }
            } while (i < n && nest > 0);
            continue;
        }
        // Takes the whole word at once, so the `for` in `before` or the `loop` in `loop_count` is
        // not mistaken for a keyword.
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            size_t j = i;
            while (j < n && (std::isalnum(static_cast<unsigned char>(src[j])) || src[j] == '_')) ++j;
            const std::string word = src.substr(i, j - i);
            if (word == "loop" || word == "for" || word == "while") {
                awaitingBody = true;
                // A new keyword starts a fresh parenthesis count, independent of what came before
                // it.
                depth = 0;
            }
            out += word;
            i = j;
            continue;
        }
        if (c == '\n') {
            ++line;
            lineStart = i + 1;
        }
        out += c;
        if (awaitingBody) {
            if (c == '(') ++depth;
            else if (c == ')') --depth;
            else if (c == '{' && depth <= 0) {
                awaitingBody = false;
                // Stores the 1-based byte column of the brace itself: for `loop {` at the start of
                // a line it is 6. The scan runs forward, so the list is ordered by line and
                // column, which `locate` needs.
                insertions.push_back({line, i + 1 - lineStart, guard.size()});
                out += guard;
            }
        }
        ++i;
    }
    return out;
}

// Copies four raw bytes and checks no bounds; `at + 4` must not exceed the size of `out`. memcpy
// avoids any alignment demand on the byte buffer.
void put32(std::vector<uint8_t> &out, uint32_t at, const void *v) { std::memcpy(out.data() + at, v, 4); }
void putF(std::vector<uint8_t> &out, uint32_t at, double v) {
    const float f = static_cast<float>(v);
    put32(out, at, &f);
}
// Writes 12 bytes. In the 16-byte slots of colours and palettes the last 4 bytes keep the zero
// they were filled with.
void putColor(std::vector<uint8_t> &out, uint32_t at, const RgbColor &c) {
    putF(out, at, c.r);
    putF(out, at + 4, c.g);
    putF(out, at + 8, c.b);
}

// A byte column of `line` (1-based) as a count of characters, 1-based.
uint64_t characterColumn(const std::string &line, uint64_t byteColumn) {
    uint64_t chars = 1;
    // Skips UTF-8 continuation bytes. In "é x" the x is at byte column 4: the loop sees the two
    // bytes of é and the space, counts two characters, and returns 3. A column of 0 gives 1, and
    // one past the end stops at the line's end.
    for (size_t i = 0; i + 1 < byteColumn && i < line.size(); ++i)
        if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) ++chars;
    return chars;
}

// The casts drop any fraction and make the channels print as numbers, even if their type is a
// character-sized integer.
std::string colorText(const RgbColor &c) {
    std::ostringstream s;
    s << "vec3f(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ")";
    return s.str();
}

} // namespace

// Returns the first problem found, or nothing if the text can be used. `line` is written in either
// case; it stays 1 when the source is fine or too long.
std::optional<std::string> sourceProblem(const std::string &source, int32_t &line) {
    line = 1;
    if (source.size() > kMaxSourceBytes)
        return "the program is " + std::to_string(source.size()) + " bytes long; a WGSL effect may be at most " +
               std::to_string(kMaxSourceBytes) + " bytes";
    int32_t at = 1;
    size_t i = 0;
    const size_t n = source.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(source[i]);
        // Checked ahead of the UTF-8 test, which would accept a zero byte as a valid one-byte
        // character.
        if (c == 0) {
            line = at;
            return "the program contains a NUL byte";
        }
        if (c == '\n') ++at;
        // The lead byte's high bits give the sequence length: 0xE2 >> 4 is 0xE, so 3 bytes. A
        // stray continuation byte matches no pattern and gets 0, which fails below.
        size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        // The length test comes first, so a sequence cut off by the end of the text is refused
        // without reading past it.
        bool ok = len > 0 && i + len <= n;
        for (size_t k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(source[i + k]) & 0xC0) == 0x80;
        if (ok && len > 1) {
            // The mask keeps the lead byte's payload: 0x1F for 2 bytes, 0x0F for 3, 0x07 for 4. E2
            // 82 AC becomes 0x2, then 0x82, then 0x20AC.
            uint32_t cp = c & (0x7F >> len);
            for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(source[i + k]) & 0x3F);
            const uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
            // Refuses overlong forms, surrogates and values beyond Unicode. C0 AF decodes to 0x2F,
            // below the least two-byte value 0x80, so it is rejected.
            ok = cp >= least[len] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
        }
        if (!ok) {
            line = at;
            return "the program is not valid UTF-8";
        }
        i += len;
    }
    return std::nullopt;
}

// The result is parallel to `effect.parameters`: the callers pair names and parameters by index.
std::vector<std::string> parameterNames(const Effect &effect) {
    std::vector<std::string> names;
    std::set<std::string> used;
    for (const auto &p : effect.parameters) {
        std::string id = identifier(parameterName(p));
        const std::string base = id;
        // Suffixes start at 2 and depend on the parameter order: "speed", "speed", "speed_2"
        // become `speed`, `speed_2`, `speed_2_2`. Reordering parameters can therefore rename them
        // in the shader.
        for (int k = 2; used.count(id); ++k) id = base + "_" + std::to_string(k);
        used.insert(id);
        names.push_back(id);
    }
    return names;
}

// Computes each parameter's byte offset by WGSL's uniform layout rules, then assembles prelude,
// guarded source and entry point. The struct text and the offsets are made separately and must
// agree, since the compiler never sees the offsets.
Program build(const Effect &effect) {
    Program p;
    const auto names = parameterNames(effect);
    uint32_t offset = 0;
    for (size_t i = 0; i < effect.parameters.size(); ++i) {
        Slot s;
        s.wgslName = names[i];
        std::visit(
            [&](const auto &c) {
                using T = std::decay_t<decltype(c)>;
                if constexpr (std::is_same_v<T, EffectParameter_Color>) s.kind = Kind::Vec3;
                else if constexpr (std::is_same_v<T, EffectParameter_Palette>) {
                    s.kind = Kind::Vec3Array;
                    // WGSL has no zero-length arrays, so an empty palette still gets one entry.
                    // `writeUniform` leaves it zero, which is black.
                    s.length = static_cast<uint32_t>(std::max<size_t>(1, c.colors.size()));
                } else if constexpr (std::is_same_v<T, EffectParameter_Float>) s.kind = Kind::F32;
                else if constexpr (std::is_same_v<T, EffectParameter_Integer>) s.kind = Kind::I32;
                else s.kind = Kind::U32;
            },
            effect.parameters[i]);
        const uint32_t align = s.kind == Kind::Vec3 || s.kind == Kind::Vec3Array ? 16 : 4;
        // Rounds up to the alignment. A float, a colour and an integer land at 0, 16 and 28: the
        // colour is moved from 4 to 16, and the integer fits in the 4 bytes after the colour's 12.
        // The end is then 32.
        offset = (offset + align - 1) / align * align;
        s.offset = kOffParams + offset;
        // Array elements take 16 bytes each, including the last, so nothing is packed into a
        // palette's tail as it is after a single colour.
        offset += s.kind == Kind::Vec3Array ? 16 * s.length : s.kind == Kind::Vec3 ? 12 : 4;
        p.params.push_back(s);
    }
    // Rounded up to 16 because `Frame` has that alignment, and so its size is a multiple of it. A
    // single float makes 16 bytes, no parameters make 0.
    const uint32_t paramsSize = (offset + 15) / 16 * 16;
    p.uniformSize = kOffParams + paramsSize;

    std::ostringstream pre;
    pre << kPrelude;
    // WGSL does not allow an empty struct, so without parameters both `Params` and the `params`
    // member are left out.
    if (!p.params.empty()) {
        pre << "struct Params {";
        for (const auto &s : p.params) {
            pre << " " << s.wgslName << ": ";
            if (s.kind == Kind::Vec3Array) pre << "array<vec3f, " << s.length << ">,";
            else pre << typeOf(s.kind) << ",";
        }
        pre << " }\n";
    }
    // The five scalars take 20 bytes, so the alignments put `bands` at 32, `averages` at 48,
    // `colors` at 128 and `params` at 240. The `kOff` constants used by `writeUniform` must match;
    // a new or moved member means changing both.
    pre << "struct Frame { count: u32, time: f32, delta: f32, beat: u32, downbeat: u32, @align(16) bands: Bands, "
           "@align(16) averages: array<Bands, 5>, @align(16) colors: Colors"
        << (p.params.empty() ? "" : ", @align(16) params: Params") << " }\n"
        << "@group(0) @binding(0) var<uniform> frame: Frame;\n";
    std::string code = pre.str();
    // Counted before the source is added, so the source's first line is `preludeLines` + 1.
    p.preludeLines = countLines(code);
    code += guardLoops(effect.source, p.insertions);
    // One more than the newlines, for the last line. If the source ends in a newline, this counts
    // an empty line that `locate` has to allow for.
    p.sourceLines = countLines(effect.source) + 1;
    // The leading newline ends a `//` comment on the source's last line, and it puts the entry
    // point just past `sourceLines`. Dispatches run whole workgroups, so surplus invocations
    // return early: with groups of 64, 70 lights would start 128 invocations and 58 would stop.
    // Since `frame` and `gl_lights` are both used here, a layout derived from the shader contains
    // both bindings, whatever the effect reads.
    code += "\n@compute @workgroup_size(" + std::to_string(kWorkgroupSize) + ") fn " + kEntryPoint +
            "(@builtin(global_invocation_id) gl_id: vec3u) { if gl_id.x >= frame.count { return; } "
            "gl_loops = 0u; gl_lights[gl_id.x] = vec4f(render(gl_id.x), 0.0); }\n";
    p.code = std::move(code);
    return p;
}

// Rewrites the whole buffer on every call, at the offsets that `build` stored in `program`.
void writeUniform(const Program &program, const ResolvedInputs &inputs, uint32_t count, double time, double delta,
                  const AudioInput &audio, std::vector<uint8_t> &out) {
    // Zero is also the fallback: padding, parameters without an input and values whose type does
    // not fit their slot all stay 0.
    out.assign(program.uniformSize, 0);
    put32(out, kOffCount, &count);
    putF(out, kOffTime, time);
    putF(out, kOffDelta, delta);
    const uint32_t beat = audio.beat ? 1 : 0, downbeat = audio.downbeat ? 1 : 0;
    put32(out, kOffBeat, &beat);
    put32(out, kOffDownbeat, &downbeat);
    auto putBands = [&](uint32_t at, const Bands &b) {
        putF(out, at, b.high);
        putF(out, at + 4, b.midHigh);
        putF(out, at + 8, b.midLow);
        putF(out, at + 12, b.low);
    };
    putBands(kOffBands, audio.instant);
    // Each `Bands` is four floats, exactly the 16-byte stride a uniform array requires, so no
    // padding is needed between them.
    for (uint32_t k = 0; k < 5; ++k) putBands(kOffAverages + 16 * k, audio.averages[k]);
    // The stride is 16 although a colour fills 12. `inputs.colors` must follow the member order of
    // `Colors` in the prelude, from primary to custom.
    for (uint32_t k = 0; k < 7; ++k) putColor(out, kOffColors + 16 * k, inputs.colors[k]);
    // Matched by position; the name in `first` is not looked at. The inputs must therefore be in
    // the order of the effect's parameters.
    for (size_t i = 0; i < program.params.size() && i < inputs.params.size(); ++i) {
        const Slot &s = program.params[i];
        const ParamValue &v = inputs.params[i].second;
        switch (s.kind) {
        case Kind::F32:
            if (auto *d = std::get_if<double>(&v)) putF(out, s.offset, *d);
            break;
        case Kind::I32:
            if (auto *d = std::get_if<double>(&v)) {
                // Cuts off the fraction and keeps the low 32 bits, so values beyond the i32 range
                // wrap around: 2.9 gives 2, and 3000000000 gives -1294967296.
                const auto w = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(*d)));
                put32(out, s.offset, &w);
            }
            break;
        case Kind::U32:
            if (auto *b = std::get_if<bool>(&v)) {
                const uint32_t w = *b ? 1 : 0;
                put32(out, s.offset, &w);
            }
            break;
        case Kind::Vec3:
            if (auto *c = std::get_if<RgbColor>(&v)) putColor(out, s.offset, *c);
            break;
        case Kind::Vec3Array:
            // Colours beyond the slot's length are dropped, since they would overwrite the next
            // parameter or run off the buffer; missing ones stay black.
            if (auto *cs = std::get_if<std::vector<RgbColor>>(&v))
                for (size_t k = 0; k < cs->size() && k < s.length; ++k)
                    putColor(out, s.offset + 16 * static_cast<uint32_t>(k), (*cs)[k]);
            break;
        }
    }
}

// Joins all messages into one text, one per line, and collects the source lines they point to.
// `source` must be the text as given to `build`, before the guards were added.
EffectError_CompileError locate(const Program &program, const std::string &source, const std::string &effectId,
                                const std::vector<Message> &messages) {
    std::vector<std::string> lines;
    {
        std::string cur;
        std::istringstream in(source);
        while (std::getline(in, cur)) lines.push_back(cur);
    }
    EffectError_CompileError error{effectId, "", {}};
    for (const auto &m : messages) {
        int32_t line = 1;
        std::string where;
        if (m.line > program.preludeLines && m.line <= program.preludeLines + program.sourceLines) {
            line = static_cast<int32_t>(m.line - program.preludeLines);
            uint64_t column = m.column;
            // Takes the guards out from left to right. This works because the insertions are
            // ordered: once the earlier guards are removed, `column` is comparable with the next
            // one's source column. With a 50-byte guard after a brace at column 6, column 60
            // becomes 10. A position inside the guard, such as 20, loses at most 19 and ends at 1,
            // never at 0.
            for (const auto &ins : program.insertions)
                if (ins.line == static_cast<size_t>(line) && ins.column < column) column -= std::min<uint64_t>(column - 1, ins.length);
            // `getline` yields no empty last line after a final newline, while `sourceLines`
            // counts it; an empty text stands in for it.
            const std::string &text = static_cast<size_t>(line) <= lines.size() ? lines[static_cast<size_t>(line) - 1] : std::string();
            where = "line " + std::to_string(line) + ", column " + std::to_string(characterColumn(text, column)) + ": ";
        } else if (m.line > program.preludeLines + program.sourceLines) {
            where = "the effect needs `fn render(index: u32) -> vec3f`: ";
        }
        if (!error.message.empty()) error.message += "\n";
        error.message += where + m.text;
        // Keeps each line number once, in the order the messages first name it.
        if (std::find(error.lineNumbers.begin(), error.lineNumbers.end(), line) == error.lineNumbers.end())
            error.lineNumbers.push_back(line);
    }
    // With no messages at all the error still carries one line number.
    if (error.lineNumbers.empty()) error.lineNumbers.push_back(1);
    return error;
}

// Describes the environment that `build` generates, with this effect's parameters and the scheme's
// current colours filled in. It is written by hand alongside the prelude, so a change to `Frame`
// or the helpers has to be repeated here.
std::string documentation(const Effect &effect, const EffectColorScheme &scheme) {
    const auto names = parameterNames(effect);
    std::ostringstream out;
    out << "## WGSL effects\n\n"
        << "A WGSL effect defines `fn render(index: u32) -> vec3f`. The engine runs it on the GPU, once per light "
           "and frame, as a compute shader: `index` is the light (0 for the first), the result its colour "
           "`vec3f(r, g, b)` with channels 0 to 255 (clamped and rounded; not finite is 0). Every loop may run at "
           "most "
        << kLoopLimit
        << " times in all per light and frame; a longer loop ends there. Names beginning with `gl_` belong to "
           "the engine.\n\n"
        << "## frame\n\n"
        << "`frame` is a uniform every function can read:\n\n"
        << "- `frame.count: u32`: the number of lights\n"
        << "- `frame.time: f32`: seconds since the effect started; `frame.delta: f32`: seconds since the previous frame\n"
        << "- `frame.bands: Bands`: `high`, `midHigh`, `midLow`, `low` (each `f32`), the band levels now over their "
           "reference level, 0 to 1\n"
        << "- `frame.averages: array<Bands, 5>`: the same, averaged over longer and longer times\n"
        << "- `frame.beat: u32`, `frame.downbeat: u32`: 1 in the frame of a beat or a downbeat, else 0\n"
        << "- `rgb(r, g, b)` and `hsv(h, s, v)` (hue in turns, saturation and value 0 to 1) give colours 0 to 255; "
           "WGSL's own `mix`, `clamp`, `sin` and the rest work as usual\n\n"
        << "## frame.params\n\n";
    // Matches `build`, which omits the `params` member in this case.
    if (effect.parameters.empty()) out << "This effect has no parameters (`frame.params` does not exist).\n";
    for (size_t i = 0; i < effect.parameters.size(); ++i) {
        out << "- `frame.params." << names[i] << "`: ";
        std::visit(
            [&](const auto &c) {
                using T = std::decay_t<decltype(c)>;
                if constexpr (std::is_same_v<T, EffectParameter_Color>)
                    out << "`vec3f`, a colour, now " << colorText(render::resolve(scheme, c.value));
                else if constexpr (std::is_same_v<T, EffectParameter_Palette>)
                    out << "`array<vec3f, " << std::max<size_t>(1, c.colors.size()) << ">`, a palette of "
                        << c.colors.size() << " colours" << (c.colors.empty() ? " (one black entry)" : "");
                else if constexpr (std::is_same_v<T, EffectParameter_Float>)
                    out << "`f32` from " << c.min << " to " << c.max << ", now " << c.value;
                else if constexpr (std::is_same_v<T, EffectParameter_Integer>)
                    out << "`i32` from " << c.min << " to " << c.max << ", now " << c.value;
                else
                    out << "`u32`, 1 for true and 0 for false, now " << (c.value ? 1 : 0);
            },
            effect.parameters[i]);
        // Shown only when the name had to change: "Max Speed" is listed as `Max_Speed` with the
        // original after it.
        if (names[i] != parameterName(effect.parameters[i])) out << " (the parameter \"" << parameterName(effect.parameters[i]) << "\")";
        out << "\n";
    }
    out << "\n## frame.colors\n\nThe colours of the scene's colour scheme, as `vec3f` 0 to 255:\n\n";
    // Relies on the roles having the values 0 to 6 and on `enumName` giving the member names of
    // `Colors`; otherwise the listed names would not compile.
    for (int i = 0; i < 7; ++i) {
        const auto role = static_cast<ColorRole>(i);
        out << "- `frame.colors." << enumName(role) << "`: " << colorText(render::roleColor(scheme, role)) << "\n";
    }
    // Uses only names that exist for any effect, so it also compiles without parameters. At half a
    // strip per second, the wave crosses the strip in 2 seconds.
    out << "\n## Example\n\n"
        << "```wgsl\n"
           "// A wave of the primary colour running along the strip, brighter on the beat.\n"
           "fn render(index: u32) -> vec3f {\n"
           "  let x = f32(index) / f32(max(frame.count, 1u));\n"
           "  let wave = 0.5 + 0.5 * sin(6.2831853 * (x - frame.time * 0.5));\n"
           "  let boost = select(0.6, 1.0, frame.beat == 1u);\n"
           "  return frame.colors.primary * wave * boost;\n"
           "}\n"
           "```\n";
    return out.str();
}

} // namespace gl::render::wgsl
