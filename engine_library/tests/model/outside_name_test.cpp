// The rule every name from outside goes through before the application sees it.
#include "core/outside_name.hpp"

#include <gtest/gtest.h>

namespace {

TEST(OutsideNames, ControlCharactersAndBadBytesNeverReachTheScreen) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Kitchen", "Kitchen"},
        {"  Desk\x1b[31m lamp\n ", "Desk[31m lamp"},
        {"\x01\x02\x7f", ""},
        {"C1\xc2\x85\xc2\x9b control", "C1 control"},
        {"Caf\xc3\xa9", "Caf\xc3\xa9"},
        {"bad\xff", "bad\xef\xbf\xbd"},
        {"cut \xe2\x82", "cut \xef\xbf\xbd\xef\xbf\xbd"},
        {"overlong \xc0\xaf", "overlong \xef\xbf\xbd\xef\xbf\xbd"},
        {"surrogate \xed\xa0\x80", "surrogate \xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        {std::string("nul\0inside", 10), "nulinside"},
        {std::string(100, 'x'), std::string(64, 'x')},
        // The limit counts characters, and never cuts one in half.
        {[] { std::string s; for (int i = 0; i < 70; ++i) s += "\xc3\xa9"; return s; }(),
         [] { std::string s; for (int i = 0; i < 64; ++i) s += "\xc3\xa9"; return s; }()},
        {std::string(63, 'x') + "      y", std::string(63, 'x')},
    };
    for (const auto &[raw, shown] : cases) {
        SCOPED_TRACE(raw);
        EXPECT_EQ(gl::cleanName(raw), shown);
    }
}

} // namespace
