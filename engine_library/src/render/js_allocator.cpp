// Built with -fno-rtti: it subclasses V8 classes, and V8 ships no type information.
#include "render/js_allocator.hpp"

#include <v8-array-buffer.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

namespace gl::render::js {

namespace {

struct CappedAllocator final : v8::ArrayBuffer::Allocator {
    explicit CappedAllocator(size_t cap) : limit(cap) {}

    void *Allocate(size_t length) override {
        void *p = AllocateUninitialized(length);
        if (p) std::memset(p, 0, length);
        return p;
    }
    void *AllocateUninitialized(size_t length) override {
        if (!reserve(length)) return nullptr;
        void *p = std::malloc(length ? length : 1);
        if (!p) used.fetch_sub(length);
        return p;
    }
    void Free(void *data, size_t length) override {
        std::free(data);
        used.fetch_sub(length);
    }

    bool reserve(size_t length) {
        size_t now = used.load();
        do {
            if (length > limit || now > limit - length) return false;
        } while (!used.compare_exchange_weak(now, now + length));
        return true;
    }

    const size_t limit;
    std::atomic<size_t> used{0};
};

// V8's own page allocator asks for every heap page at a random address: each page then lands in
// a region of the address space of its own and needs page tables of its own, written by the
// hypervisor on a virtual machine and freed again with the page. That made an isolate's start about
// twice as costly, and far more with many side by side. Placed by the kernel, pages lie next to one
// another (still at the process's randomized base) and share their tables. Otherwise as V8's own.
struct NearbyPages final : v8::PageAllocator {
    size_t AllocatePageSize() override { return pageSize; }
    size_t CommitPageSize() override { return pageSize; }
    void SetRandomMmapSeed(int64_t) override {}
    void *GetRandomMmapAddr() override { return nullptr; }

    void *AllocatePages(void *hint, size_t length, size_t alignment, Permission permission) override {
        alignment = alignment < pageSize ? pageSize : alignment;
        if (alignment & (alignment - 1) || length > SIZE_MAX - alignment) return nullptr;
        // Enough for an aligned start anywhere in it; what lies around that start is given back.
        const size_t request = length + alignment - pageSize;
        int flags = MAP_PRIVATE | MAP_ANONYMOUS;
        if (permission == kNoAccess || permission == kNoAccessWillJitLater) flags |= MAP_NORESERVE;
        hint = reinterpret_cast<void *>(reinterpret_cast<uintptr_t>(hint) & ~(alignment - 1));
        void *mapped = ::mmap(hint, request, protection(permission), flags, -1, 0);
        if (mapped == MAP_FAILED) return nullptr;
        const auto from = reinterpret_cast<uintptr_t>(mapped);
        const uintptr_t start = (from + alignment - 1) & ~(alignment - 1);
        if (start > from) ::munmap(mapped, start - from);
        if (const size_t after = request - (start - from) - length; after > 0)
            ::munmap(reinterpret_cast<void *>(start + length), after);
        return reinterpret_cast<void *>(start);
    }
    bool FreePages(void *address, size_t length) override { return ::munmap(address, length) == 0; }
    bool ReleasePages(void *address, size_t length, size_t newLength) override {
        return ::munmap(static_cast<char *>(address) + newLength, length - newLength) == 0;
    }
    bool SetPermissions(void *address, size_t length, Permission permission) override {
        if (::mprotect(address, length, protection(permission)) != 0) return false;
        if (permission == kNoAccess) DiscardSystemPages(address, length);
        return true;
    }
    // Gone at once, as with V8's own: pages freed lazily would still count to the host's memory.
    bool DiscardSystemPages(void *address, size_t length) override { return ::madvise(address, length, MADV_DONTNEED) == 0; }
    bool DecommitPages(void *address, size_t length) override {
        // A fresh mapping in its place: no access, and zero when it is committed again.
        return ::mmap(address, length, PROT_NONE, MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) == address;
    }

    static int protection(Permission permission) {
        switch (permission) {
        case kRead: return PROT_READ;
        case kReadWrite: return PROT_READ | PROT_WRITE;
        case kReadWriteExecute: return PROT_READ | PROT_WRITE | PROT_EXEC;
        case kReadExecute: return PROT_READ | PROT_EXEC;
        case kNoAccess:
        case kNoAccessWillJitLater: break;
        }
        return PROT_NONE;
    }

    const size_t pageSize = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
};

struct NearbyPagesPlatform final : v8::Platform {
    explicit NearbyPagesPlatform(v8::Platform &inner) : inner(inner) {}

    v8::PageAllocator *GetPageAllocator() override { return &pages; }
    v8::ZoneBackingAllocator *GetZoneBackingAllocator() override { return inner.GetZoneBackingAllocator(); }
    void OnCriticalMemoryPressure() override { inner.OnCriticalMemoryPressure(); }
    bool OnCriticalMemoryPressure(size_t length) override { return inner.OnCriticalMemoryPressure(length); }
    int NumberOfWorkerThreads() override { return inner.NumberOfWorkerThreads(); }
    std::shared_ptr<v8::TaskRunner> GetForegroundTaskRunner(v8::Isolate *isolate) override {
        return inner.GetForegroundTaskRunner(isolate);
    }
    void CallOnWorkerThread(std::unique_ptr<v8::Task> task) override { inner.CallOnWorkerThread(std::move(task)); }
    void CallBlockingTaskOnWorkerThread(std::unique_ptr<v8::Task> task) override {
        inner.CallBlockingTaskOnWorkerThread(std::move(task));
    }
    void CallLowPriorityTaskOnWorkerThread(std::unique_ptr<v8::Task> task) override {
        inner.CallLowPriorityTaskOnWorkerThread(std::move(task));
    }
    void CallDelayedOnWorkerThread(std::unique_ptr<v8::Task> task, double delay) override {
        inner.CallDelayedOnWorkerThread(std::move(task), delay);
    }
    bool IdleTasksEnabled(v8::Isolate *isolate) override { return inner.IdleTasksEnabled(isolate); }
    std::unique_ptr<v8::JobHandle> PostJob(v8::TaskPriority priority, std::unique_ptr<v8::JobTask> job) override {
        return inner.PostJob(priority, std::move(job));
    }
    double MonotonicallyIncreasingTime() override { return inner.MonotonicallyIncreasingTime(); }
    double CurrentClockTimeMillis() override { return inner.CurrentClockTimeMillis(); }
    StackTracePrinter GetStackTracePrinter() override { return inner.GetStackTracePrinter(); }
    v8::TracingController *GetTracingController() override { return inner.GetTracingController(); }
    void DumpWithoutCrashing() override { inner.DumpWithoutCrashing(); }
    v8::HighAllocationThroughputObserver *GetHighAllocationThroughputObserver() override {
        return inner.GetHighAllocationThroughputObserver();
    }

    v8::Platform &inner;
    NearbyPages pages;
};

} // namespace

std::unique_ptr<v8::ArrayBuffer::Allocator> newCappedAllocator(size_t limit) {
    return std::make_unique<CappedAllocator>(limit);
}

std::unique_ptr<v8::Platform> withNearbyPages(v8::Platform &inner) { return std::make_unique<NearbyPagesPlatform>(inner); }

} // namespace gl::render::js
