/*
 * Blocks are cut from one fixed region by moving top_ upwards, and a freed block is kept for the
 * next request of the same rounded size, so blocks are never split or merged.
 */
#include "pe32/GuestHeap.h"

#include <cstring>

namespace host {
namespace pe32 {

namespace {
// Zero still takes 16 bytes, so two live blocks never share an address; 17 becomes 32.
uint32_t rounded(uint32_t size) { return size == 0 ? 16 : (size + 15) & ~15u; }
}  // namespace

GuestHeap::GuestHeap(std::shared_ptr<HostPages> pages, uint32_t base) : pages_(std::move(pages)), base_(base) {
    top_ = 16;  // no block at the region's first address
}

uint32_t GuestHeap::allocate(uint32_t size) {
    if (size > pages_->size()) return 0;
    uint32_t r = rounded(size), addr = 0;
    auto it = free_.find(r);
    if (it != free_.end() && !it->second.empty()) {
        addr = it->second.back();
        it->second.pop_back();
        // The address is live again, so its next release must count as the first one.
        freed_.erase(addr);
    } else {
        if (pages_->size() - top_ < r) return 0;
        addr = base_ + top_;
        top_ += r;
    }
    std::memset(host(addr), 0xCD, r);
    live_[addr] = size;
    return addr;
}

GuestHeap::Freed GuestHeap::release(uint32_t addr) {
    auto it = live_.find(addr);
    if (it == live_.end()) return freed_.count(addr) ? Freed::Twice : Freed::Unknown;
    uint32_t r = rounded(it->second);
    std::memset(host(addr), 0xDD, r);
    live_.erase(it);
    free_[r].push_back(addr);
    freed_.insert(addr);
    return Freed::Ok;
}

int64_t GuestHeap::sizeOf(uint32_t addr) const {
    auto it = live_.find(addr);
    return it == live_.end() ? -1 : it->second;
}

}  // namespace pe32
}  // namespace host
