// Any bytes a device may answer an HTTP request with, cut into reads at the input's
// choosing: the reader returns an answer within its limits or throws NetError, nothing else.
#include "fixtures/net.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

[[noreturn]] void finding(const char *what) {
    std::fprintf(stderr, "fuzz_http_response: %s\n", what);
    std::abort();
}

constexpr size_t kMaxBody = 4096; // small, so the limits are reached

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const size_t read = data[0] % 64 + 1; // bytes a recv returns
    const std::string_view bytes(reinterpret_cast<const char *>(data + 1), size - 1);
    try {
        gl::fixtures::HttpResponseReader reader("127.0.0.5:80", kMaxBody);
        for (size_t at = 0; at < bytes.size(); at += read)
            if (reader.feed(bytes.substr(at, std::min(read, bytes.size() - at)))) break;
        const auto answer = reader.finish();
        if (answer.status < 0 || answer.status > 999) finding("a status outside three digits");
        if (answer.body.size() > kMaxBody + gl::fixtures::HttpResponseReader::kMaxHeaders) finding("a body over the limit");
    } catch (const gl::fixtures::NetError &) {
    } catch (const std::exception &e) {
        std::fprintf(stderr, "fuzz_http_response: %s\n", e.what());
        finding("an error other than NetError");
    }
    return 0;
}
