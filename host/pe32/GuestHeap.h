// A heap in guest memory: the C runtime's malloc of the loaded code, and the host's blocks. Every block is
// accounted (its size by address), so a free of something that is no block, or of a block freed already, is
// recognised. Fresh blocks are filled with 0xCD and freed ones with 0xDD, as a debugging heap does, so that code
// relying on cleared or on freed memory shows it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "pe32/Machine.h"

namespace host {
namespace pe32 {

class GuestHeap {
public:
    // Manages `pages`, which are mapped at `base` in the guest.
    GuestHeap(std::shared_ptr<HostPages> pages, uint32_t base);
    const std::shared_ptr<HostPages>& pages() const { return pages_; }
    uint32_t base() const { return base_; }

    // The guest address of a new block, 0 when the heap is full.
    uint32_t allocate(uint32_t size);
    enum class Freed { Ok, Twice, Unknown };
    Freed release(uint32_t addr);
    // The block's size, or -1 when addr is not a live block.
    int64_t sizeOf(uint32_t addr) const;
    size_t liveBlocks() const { return live_.size(); }
    uint32_t used() const { return top_; }  // bytes from the start that blocks have ever taken
    uint8_t* host(uint32_t addr) const { return pages_->data() + (addr - base_); }
    bool contains(uint32_t addr) const { return addr - base_ < pages_->size(); }

private:
    std::shared_ptr<HostPages> pages_;
    uint32_t base_;
    uint32_t top_ = 0;                                   // bytes handed out from the start so far
    std::map<uint32_t, uint32_t> live_;                  // address -> size asked for
    std::map<uint32_t, std::vector<uint32_t>> free_;     // rounded size -> freed addresses
    std::set<uint32_t> freed_;
};

}  // namespace pe32
}  // namespace host
