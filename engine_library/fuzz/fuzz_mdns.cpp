// Any datagram on the mDNS port, from any of a few senders: the parser rejects what is
// malformed, the discovery cache keeps its rule. A device is listed only at the address
// its datagram came from, and a datagram of goodbyes (TTL 0) never lists one.
#include "fixtures/discovery.hpp"
#include "fixtures/dns.hpp"
#include "fixtures/net.hpp"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

[[noreturn]] void finding(const char *what) {
    std::fprintf(stderr, "fuzz_mdns: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Datagrams separated by "\xff\xfe\xfd", each behind one byte that names its sender 127.0.0.<byte>.
    gl::fixtures::MdnsCache cache;
    const std::vector<uint8_t> bytes(data, data + size);
    size_t at = 0;
    while (at < bytes.size()) {
        size_t end = at;
        while (end + 2 < bytes.size() && !(bytes[end] == 0xff && bytes[end + 1] == 0xfe && bytes[end + 2] == 0xfd)) ++end;
        if (end + 2 >= bytes.size()) end = bytes.size();
        const std::vector<uint8_t> datagram(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(end));
        at = end + 3;
        if (datagram.empty()) continue;
        const uint32_t from = static_cast<uint32_t>(127) | static_cast<uint32_t>(datagram[0]) << 24;
        const std::vector<uint8_t> packet(datagram.begin() + 1, datagram.end());
        const auto message = gl::fixtures::dns::parse(packet);
        if (!message) continue;
        bool goodbyesOnly = true;
        for (const auto &r : message->records) {
            if (r.ttl != 0) goodbyesOnly = false;
            gl::fixtures::dns::nameKey(r.name);
        }
        const auto update = cache.add(*message, from);
        if (goodbyesOnly && !update.found.empty()) finding("a goodbye listed a device");
        for (const auto &r : update.found) {
            if (r.address.ipAddress != gl::fixtures::ipv4Text(from)) finding("a device listed at an address its sender did not send from");
            if (r.address.port == 0) finding("a device listed without a port");
        }
    }
    return 0;
}
