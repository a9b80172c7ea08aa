// Any SSDP answer or announcement: a Nanoleaf is listed only at its sender's address, from
// an http LOCATION of a plain IPv4 address, with a name fit to show.
#include "core/outside_name.hpp"
#include "fixtures/discovery.hpp"
#include "fixtures/net.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

[[noreturn]] void finding(const char *what) {
    std::fprintf(stderr, "fuzz_ssdp: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    const uint32_t sender = *gl::fixtures::parseIpv4("127.0.0.5");
    if (auto r = gl::fixtures::parseSsdp(text, sender)) {
        if (r->address.ipAddress != "127.0.0.5") finding("listed at another address than its sender's");
        if (r->address.port == 0) finding("listed without a port");
        if (gl::cleanName(r->address.name) != r->address.name) finding("a name not cleaned");
    }
    // The LOCATION rule alone, on the whole input as a URL.
    if (auto l = gl::fixtures::parseHttpLocation(text, 16021)) {
        if (text.find('\0') != std::string::npos) finding("a URL with a NUL byte accepted");
    }
    return 0;
}
