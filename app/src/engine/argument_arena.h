// The argument memory of one call step. The encoders take every argument struct, list and text
// from the engine's allocators and fill it in place; the engine owns all of it once the entry
// point is called. A step that fails before that (a failed allocation, an entry point the
// library lacks) gives back what it took, instead of leaking it: the allocators take their
// memory from the C heap, so it goes back with free().
#pragma once

#include <cstdlib>
#include <vector>

namespace gl {

class ArgumentArena {
public:
    using Release = void (*)(void *block);
    explicit ArgumentArena(Release release = std::free) : release_(release) {}
    ArgumentArena(const ArgumentArena &) = delete;
    ArgumentArena &operator=(const ArgumentArena &) = delete;

    // An allocator's block, held while a step is open (outside one, the caller owns it).
    void hold(void *block) {
        if (open_ && block) blocks_.push_back(block);
    }

    // A call step: what it holds goes back when the step ends without handedOver().
    class Step {
    public:
        explicit Step(ArgumentArena &arena) : arena_(arena) {
            arena_.open_ = true;
            arena_.blocks_.clear();
        }
        ~Step() {
            if (!handedOver_)
                for (auto it = arena_.blocks_.rbegin(); it != arena_.blocks_.rend(); ++it) arena_.release_(*it);
            arena_.blocks_.clear();
            arena_.open_ = false;
        }
        Step(const Step &) = delete;
        Step &operator=(const Step &) = delete;
        // The entry point was called: the engine owns every block now.
        void handedOver() { handedOver_ = true; }

    private:
        ArgumentArena &arena_;
        bool handedOver_ = false;
    };

private:
    Release release_;
    std::vector<void *> blocks_;
    bool open_ = false;
};

} // namespace gl
