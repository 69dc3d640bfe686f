// Owns a memory mapping and unmaps it once.
#ifndef KVISA_UNIQUE_MAPPING_H
#define KVISA_UNIQUE_MAPPING_H

#include <sys/mman.h>

#include <cstddef>
#include <utility>

namespace kvisa {

class UniqueMapping {
public:
    UniqueMapping() = default;
    // Takes ownership of an existing mapping. Only null counts as empty, so the caller must rule
    // out MAP_FAILED first.
    UniqueMapping(void* addr, size_t length) : addr_(addr), length_(length) {}
    ~UniqueMapping() { reset(); }
    // The source is left empty, so its destructor unmaps nothing.
    UniqueMapping(UniqueMapping&& o) noexcept
        : addr_(std::exchange(o.addr_, nullptr)), length_(std::exchange(o.length_, 0)) {}
    UniqueMapping& operator=(UniqueMapping&& o) noexcept {
        // Without this test a self-move would unmap the very memory it is meant to keep.
        if (this != &o) {
            reset();
            addr_ = std::exchange(o.addr_, nullptr);
            length_ = std::exchange(o.length_, 0);
        }
        return *this;
    }
    UniqueMapping(const UniqueMapping&) = delete;
    UniqueMapping& operator=(const UniqueMapping&) = delete;

    void* get() const { return addr_; }
    void reset() {
        if (addr_ != nullptr) ::munmap(addr_, length_);
        // Clearing the address makes a second reset, or the destructor after it, do nothing.
        addr_ = nullptr;
        length_ = 0;
    }

private:
    void* addr_ = nullptr;
    size_t length_ = 0;
};

}  // namespace kvisa

#endif
