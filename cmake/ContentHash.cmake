# The content hash ties the application's bridge and the engine library to one
# version of the ABI header: both sides compile the value derived here from the
# header's bytes, so they only match when built from the same header.
set(GL_ABI_HEADER "${CMAKE_SOURCE_DIR}/abi/glimmerloom_engine.h")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${GL_ABI_HEADER}")
file(SHA256 "${GL_ABI_HEADER}" _gl_abi_sha)
string(SUBSTRING "${_gl_abi_sha}" 0 8 GL_CONTENT_HASH_HEX)
message(STATUS "Engine ABI content hash: 0x${GL_CONTENT_HASH_HEX}")
