// The few WebGPU C types and functions the WGSL runtime uses, declared here rather than
// taken from a header: the Dawn build we load (libwebgpu_wrapper.so of bun-webgpu-linux-x64
// 0.1.7) ships none. Layouts follow that build's webgpu.h; every size is pinned so a change
// shows at compile time, and the start-up self-check refuses a library that disagrees.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace gl::render::webgpu {

using Instance = struct InstanceImpl *;
using Adapter = struct AdapterImpl *;
using Device = struct DeviceImpl *;
using Queue = struct QueueImpl *;
using ShaderModule = struct ShaderModuleImpl *;
using ComputePipeline = struct ComputePipelineImpl *;
using BindGroupLayout = struct BindGroupLayoutImpl *;
using BindGroup = struct BindGroupImpl *;
using Buffer = struct BufferImpl *;
using CommandEncoder = struct CommandEncoderImpl *;
using ComputePassEncoder = struct ComputePassEncoderImpl *;
using CommandBuffer = struct CommandBufferImpl *;

using Bool = uint32_t;
// Length value that marks a string as NUL-terminated instead of counted; `StringView::str` tests
// for it before using the length.
inline constexpr size_t kStrlen = SIZE_MAX;

// Enum values of this build.
inline constexpr uint32_t kSTypeShaderSourceWGSL = 2;
// In this mode a callback does not run by itself: the caller has to keep calling
// `InstanceProcessEvents` until the callback has fired, or the request never appears to finish.
inline constexpr uint32_t kCallbackModeAllowProcessEvents = 2;
inline constexpr uint32_t kFeatureLevelCompatibility = 1, kFeatureLevelCore = 2;
inline constexpr uint32_t kBackendNull = 1, kBackendVulkan = 6, kBackendOpenGL = 7, kBackendOpenGLES = 8;
inline constexpr uint32_t kAdapterTypeCpu = 3;
inline constexpr uint32_t kRequestSuccess = 1; // adapter, device, compilation info, map, pop error scope
inline constexpr uint32_t kErrorFilterValidation = 1;
// Popping an error scope yields a status and a type. The status says whether the pop itself
// worked, the type whether the scope caught something, so a clean result needs both to be 1.
inline constexpr uint32_t kErrorTypeNoError = 1;
inline constexpr uint32_t kMessageError = 1, kMessageWarning = 2;
// Usage bits, joined with `|`. WebGPU lets map-read go together with copy-dst alone, so shader
// output is read through a second buffer: storage plus copy-src is 128 + 4 = 132, and the readback
// buffer is 1 + 8 = 9.
inline constexpr uint64_t kBufferMapRead = 1 << 0, kBufferCopySrc = 1 << 2, kBufferCopyDst = 1 << 3,
                          kBufferUniform = 1 << 6, kBufferStorage = 1 << 7;
// The mode argument of `BufferMapAsync`, a different set of flags from the buffer usages although
// the value equals `kBufferMapRead`.
inline constexpr uint64_t kMapRead = 1;

// A borrowed string: the characters belong to someone else and must stay alive while the view is
// used. A default view has null data together with `kStrlen`, which webgpu.h treats as no string
// at all, as opposed to an empty one.
struct StringView {
    const char *data = nullptr;
    size_t length = kStrlen;
    // Copies the text, so the result may outlive a callback's arguments. Null data gives an empty
    // string whatever the length says; a counted view is read for exactly `length` bytes and needs
    // no terminator.
    std::string str() const { return data ? (length == kStrlen ? std::string(data) : std::string(data, length)) : std::string(); }
};
// An 8-byte pointer plus an 8-byte length: these checks hold on 64-bit targets only.
static_assert(sizeof(StringView) == 16);

// Header of an extension struct. The library reads `sType` to learn what the struct behind the
// pointer really is, so a wrong tag makes it misread the memory that follows.
struct ChainedStruct {
    const ChainedStruct *next = nullptr;
    uint32_t sType = 0;
};
// 8 + 4 bytes, then 4 of tail padding, so a member placed after an embedded chain starts at byte
// 16.
static_assert(sizeof(ChainedStruct) == 16);

// Returned by the asynchronous calls. The function table has no wait call that would take it, so
// completion is learned from the callback.
struct Future {
    uint64_t id = 0;
};
static_assert(sizeof(Future) == 8);

// Every asynchronous call takes this by value; only the callback's signature differs.
struct CallbackInfo {
    const ChainedStruct *nextInChain = nullptr;
    uint32_t mode = kCallbackModeAllowProcessEvents;
    // Untyped, so the compiler cannot check it: the pointer must be cast from the callback type
    // that belongs to the call, because the library calls it with that signature. Both userdata
    // pointers come back as the last two arguments.
    void *callback = nullptr;
    void *userdata1 = nullptr;
    void *userdata2 = nullptr;
};
// 8 + 4 + 4 of padding + 3 * 8 = 40. As the struct is passed by value, a wrong size would also
// upset the arguments of the call.
static_assert(sizeof(CallbackInfo) == 40);

// Unlike `CallbackInfo` it carries no mode, which is why it is 8 bytes shorter; the two must not
// be swapped.
struct UncapturedErrorCallbackInfo {
    const ChainedStruct *nextInChain = nullptr;
    void *callback = nullptr;
    void *userdata1 = nullptr;
    void *userdata2 = nullptr;
};
static_assert(sizeof(UncapturedErrorCallbackInfo) == 32);

// Zero in the enum fields means undefined, which leaves the choice to the library; set
// `backendType` to one of the `kBackend` values to insist on a backend.
struct RequestAdapterOptions {
    const ChainedStruct *nextInChain = nullptr;
    uint32_t featureLevel = 0;
    uint32_t powerPreference = 0;
    Bool forceFallbackAdapter = 0;
    uint32_t backendType = 0;
    void *compatibleSurface = nullptr;
};
static_assert(sizeof(RequestAdapterOptions) == 32);

// Filled by `AdapterGetInfo`. The four strings are allocated by the library: copy them with
// `str()` first, then give them back through `AdapterInfoFreeMembers`, after which the views
// dangle.
struct AdapterInfo {
    const ChainedStruct *nextInChain = nullptr;
    StringView vendor, architecture, device, description;
    uint32_t backendType = 0, adapterType = 0, vendorID = 0, deviceID = 0, subgroupMinSize = 0, subgroupMaxSize = 0;
};
// 8 for the chain, 4 * 16 for the strings and 6 * 4 for the numbers make 96.
static_assert(sizeof(AdapterInfo) == 96);

struct QueueDescriptor {
    const ChainedStruct *nextInChain = nullptr;
    StringView label;
};
static_assert(sizeof(QueueDescriptor) == 24);

// The nested structs are stored inline, so a size change in one of them moves the members after
// it: 8 + 16 + 3 * 8 + 24 + 40 + 32 = 144.
struct DeviceDescriptor {
    const ChainedStruct *nextInChain = nullptr;
    StringView label;
    size_t requiredFeatureCount = 0;
    const uint32_t *requiredFeatures = nullptr;
    // Null asks for the default limits. The pointer is untyped because the limits struct is not
    // declared here.
    const void *requiredLimits = nullptr;
    QueueDescriptor defaultQueue;
    CallbackInfo deviceLostCallbackInfo;
    UncapturedErrorCallbackInfo uncapturedErrorCallbackInfo;
};
static_assert(sizeof(DeviceDescriptor) == 144);

// Holds no shader text itself. The code is attached by pointing `nextInChain` at the `chain`
// member of a `ShaderSourceWGSL`.
struct ShaderModuleDescriptor {
    const ChainedStruct *nextInChain = nullptr;
    StringView label;
};
static_assert(sizeof(ShaderModuleDescriptor) == 24);

struct ShaderSourceWGSL {
    // Has to stay the first member: the library receives a pointer to it and casts that back to
    // the whole struct. `sType` starts as 0 and must be set to `kSTypeShaderSourceWGSL` before
    // use.
    ChainedStruct chain;
    StringView code;
};
static_assert(sizeof(ShaderSourceWGSL) == 32);

// `type` is compared with `kMessageError` and `kMessageWarning`; a message does not by itself mean
// that compilation failed.
struct CompilationMessage {
    const ChainedStruct *nextInChain = nullptr;
    StringView message;
    uint32_t type = 0;
    uint64_t lineNum = 0, linePos = 0, offset = 0, length = 0; // counted from 1; linePos in UTF-8 bytes
};
// The offset check pins the 4 padding bytes after `type`: 8 + 16 + 4 + 4 = 32. The total size
// alone would not show where the padding sits.
static_assert(sizeof(CompilationMessage) == 64 && offsetof(CompilationMessage, lineNum) == 32);

// Belongs to the library and is valid during the callback only, so texts and positions must be
// copied out before it returns.
struct CompilationInfo {
    const ChainedStruct *nextInChain = nullptr;
    size_t messageCount = 0;
    const CompilationMessage *messages = nullptr;
};
static_assert(sizeof(CompilationInfo) == 24);

struct ComputeState {
    const ChainedStruct *nextInChain = nullptr;
    ShaderModule module = nullptr;
    // Must equal the name of the `@compute` function in the module, if it is set.
    StringView entryPoint;
    size_t constantCount = 0;
    const void *constants = nullptr;
};
static_assert(sizeof(ComputeState) == 48);

struct ComputePipelineDescriptor {
    const ChainedStruct *nextInChain = nullptr;
    StringView label;
    // With a derived layout the bind group's layout must come from
    // `ComputePipelineGetBindGroupLayout`, and it contains just the bindings that the entry point
    // really uses.
    void *layout = nullptr; // none: the layout is derived from the shader
    ComputeState compute;
};
static_assert(sizeof(ComputePipelineDescriptor) == 80);

// `size` is in bytes, and `usage` must name at creation each way the buffer will be used, since it
// cannot be changed later.
struct BufferDescriptor {
    const ChainedStruct *nextInChain = nullptr;
    StringView label;
    uint64_t usage = 0;
    uint64_t size = 0;
    Bool mappedAtCreation = 0;
};
static_assert(sizeof(BufferDescriptor) == 48);

// One entry fills one `@binding` with one resource: set `buffer`, `sampler` or `textureView` and
// leave the other two null.
struct BindGroupEntry {
    const ChainedStruct *nextInChain = nullptr;
    // Followed by 4 bytes of padding, which puts `buffer` at byte 16.
    uint32_t binding = 0;
    Buffer buffer = nullptr;
    uint64_t offset = 0;
    uint64_t size = UINT64_MAX; // the whole buffer
    void *sampler = nullptr;
    void *textureView = nullptr;
};
static_assert(sizeof(BindGroupEntry) == 56);

// `entries` is a borrowed array of `entryCount` items that must live until `DeviceCreateBindGroup`
// returns.
struct BindGroupDescriptor {
    const ChainedStruct *nextInChain = nullptr;
    StringView label;
    BindGroupLayout layout = nullptr;
    size_t entryCount = 0;
    const BindGroupEntry *entries = nullptr;
};
static_assert(sizeof(BindGroupDescriptor) == 48);

// Callback signatures.
using RequestAdapterCallback = void (*)(uint32_t status, Adapter adapter, StringView message, void *, void *);
using RequestDeviceCallback = void (*)(uint32_t status, Device device, StringView message, void *, void *);
using CompilationInfoCallback = void (*)(uint32_t status, const CompilationInfo *info, void *, void *);
using BufferMapCallback = void (*)(uint32_t status, StringView message, void *, void *);
using PopErrorScopeCallback = void (*)(uint32_t status, uint32_t type, StringView message, void *, void *);
using DeviceErrorCallback = void (*)(const Device *device, uint32_t kind, StringView message, void *, void *);

// The functions, resolved by name from the loaded library.
#define GL_WEBGPU_FUNCTIONS(X)                                                                                      \
    X(CreateInstance, Instance, const void *)                                                                     \
    X(InstanceRequestAdapter, Future, Instance, const RequestAdapterOptions *, CallbackInfo)                      \
    X(InstanceProcessEvents, void, Instance)                                                                      \
    X(InstanceRelease, void, Instance)                                                                            \
    X(AdapterGetInfo, uint32_t, Adapter, AdapterInfo *)                                                           \
    X(AdapterInfoFreeMembers, void, AdapterInfo)                                                                  \
    X(AdapterRequestDevice, Future, Adapter, const DeviceDescriptor *, CallbackInfo)                              \
    X(AdapterRelease, void, Adapter)                                                                              \
    X(DeviceGetQueue, Queue, Device)                                                                              \
    X(DeviceCreateShaderModule, ShaderModule, Device, const ShaderModuleDescriptor *)                             \
    X(DeviceCreateComputePipeline, ComputePipeline, Device, const ComputePipelineDescriptor *)                    \
    X(DeviceCreateBindGroup, BindGroup, Device, const BindGroupDescriptor *)                                      \
    X(DeviceCreateBuffer, Buffer, Device, const BufferDescriptor *)                                               \
    X(DeviceCreateCommandEncoder, CommandEncoder, Device, const void *)                                           \
    X(DevicePushErrorScope, void, Device, uint32_t)                                                               \
    X(DevicePopErrorScope, Future, Device, CallbackInfo)                                                          \
    X(DeviceRelease, void, Device)                                                                                \
    X(QueueWriteBuffer, void, Queue, Buffer, uint64_t, const void *, size_t)                                      \
    X(QueueSubmit, void, Queue, size_t, const CommandBuffer *)                                                    \
    X(QueueRelease, void, Queue)                                                                                  \
    X(ShaderModuleGetCompilationInfo, Future, ShaderModule, CallbackInfo)                                         \
    X(ShaderModuleRelease, void, ShaderModule)                                                                    \
    X(ComputePipelineGetBindGroupLayout, BindGroupLayout, ComputePipeline, uint32_t)                              \
    X(ComputePipelineRelease, void, ComputePipeline)                                                              \
    X(BindGroupLayoutRelease, void, BindGroupLayout)                                                              \
    X(BindGroupRelease, void, BindGroup)                                                                          \
    X(BufferMapAsync, Future, Buffer, uint64_t, size_t, size_t, CallbackInfo)                                     \
    X(BufferGetConstMappedRange, const void *, Buffer, size_t, size_t)                                            \
    X(BufferUnmap, void, Buffer)                                                                                  \
    X(BufferDestroy, void, Buffer)                                                                                \
    X(BufferRelease, void, Buffer)                                                                                \
    X(CommandEncoderBeginComputePass, ComputePassEncoder, CommandEncoder, const void *)                           \
    X(CommandEncoderCopyBufferToBuffer, void, CommandEncoder, Buffer, uint64_t, Buffer, uint64_t, uint64_t)       \
    X(CommandEncoderFinish, CommandBuffer, CommandEncoder, const void *)                                          \
    X(CommandEncoderRelease, void, CommandEncoder)                                                                \
    X(ComputePassEncoderSetPipeline, void, ComputePassEncoder, ComputePipeline)                                   \
    X(ComputePassEncoderSetBindGroup, void, ComputePassEncoder, uint32_t, BindGroup, size_t, const uint32_t *)    \
    X(ComputePassEncoderDispatchWorkgroups, void, ComputePassEncoder, uint32_t, uint32_t, uint32_t)               \
    X(ComputePassEncoderEnd, void, ComputePassEncoder)                                                            \
    X(ComputePassEncoderRelease, void, ComputePassEncoder)                                                        \
    X(CommandBufferRelease, void, CommandBuffer)

// The function table. The same list declares the members here and drives the lookup in `load`, so
// a new entry in the list is also a new symbol the library must have. The pointers are usable only
// while the library's handle stays open.
struct Api {
// `CreateInstance`, for example, becomes `Instance (*CreateInstance)(const void *) = nullptr;`. A
// symbol lookup checks names, not types, so a wrong signature in the list goes unnoticed until the
// call.
#define GL_WEBGPU_MEMBER(name, ret, ...) ret (*name)(__VA_ARGS__) = nullptr;
    GL_WEBGPU_FUNCTIONS(GL_WEBGPU_MEMBER)
#undef GL_WEBGPU_MEMBER
};

// Opens the library at `path` and resolves every function; on failure the library is
// closed again and `error` says why.
bool load(const std::string &path, Api &api, void *&handle, std::string &error);

} // namespace gl::render::webgpu
