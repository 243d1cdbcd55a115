#pragma once

#include <cstddef>
#include <memory_resource>
#include <new>

// Memory from the heap until the test sets `fail`; from then on every allocation throws
// std::bad_alloc, as an exhausted heap would.
class FailingMemory : public std::pmr::memory_resource {
public:
    bool fail = false;

private:
    void* do_allocate(std::size_t bytes, std::size_t alignment) override
    {
        if (fail)
            throw std::bad_alloc();
        return std::pmr::new_delete_resource()->allocate(bytes, alignment);
    }
    void do_deallocate(void* p, std::size_t bytes, std::size_t alignment) override
    {
        std::pmr::new_delete_resource()->deallocate(p, bytes, alignment);
    }
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override
    {
        return this == &other;
    }
};
