#include "platform/desktop/largebuffer.h"

#include <sys/mman.h>

#include <cstdint>

namespace zelto {

namespace {
constexpr std::size_t kHugePage = std::size_t{2} << 20;
}

LargeMapping::LargeMapping(std::size_t bytes, Pages kind) {
    if (bytes == 0) return;
    // Whole huge pages, and one more so that they can start on a huge page's
    // boundary; the slack around them is never touched, so never backed.
    if (bytes > ~std::size_t(0) - 2 * kHugePage) throw std::bad_alloc();
    const std::size_t pages = (bytes + kHugePage - 1) & ~(kHugePage - 1);
    const std::size_t mapped = pages + kHugePage;
    void* mapping = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) throw std::bad_alloc();
    mapping_ = mapping;
    mapped_ = mapped;
    const auto start = (reinterpret_cast<std::uintptr_t>(mapping) + kHugePage - 1) & ~(kHugePage - 1);
    data_ = reinterpret_cast<void*>(start);
    // Only advice: where huge pages are off or none is free, small ones serve.
    if (kind == Pages::Huge) (void)::madvise(data_, pages, MADV_HUGEPAGE);
}

LargeMapping::~LargeMapping() {
    if (mapping_) ::munmap(mapping_, mapped_);
}

}  // namespace zelto
