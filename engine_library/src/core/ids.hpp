// Fresh ids for records the engine creates but does not store yet: unique across the
// life of the process (and, being random, across processes), so two creates never
// hand out the same id even when neither result was written.
#pragma once

#include <string>
#include <string_view>

namespace gl {

std::string freshId(std::string_view prefix);

} // namespace gl
