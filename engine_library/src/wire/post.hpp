// Delivery of replies to the host through the post function it handed over.
#pragma once

#include "wire/reply.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace gl::wire {

void setPostFunction(gl_post_function post) noexcept;

// Posts a reply message to a port; false when the host no longer listens
// there (or no post function is set). The reply tree is freed afterwards.
bool post(int64_t port, const Reply &message) noexcept;

// A stream's sink port arrives as its number in decimal text.
std::optional<int64_t> parseSinkPort(const std::string &text) noexcept;

} // namespace gl::wire
