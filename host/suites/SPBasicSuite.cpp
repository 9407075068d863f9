// The basic suite: suites by name and version, string equality, and blocks of memory.
#include <cstdlib>
#include <cstring>

#include "suites/SuiteKit.h"

namespace host {
namespace {
using namespace kit;

Op opAcquire(kBasicSuiteName, 0, "AcquireSuite");
Op opRelease(kBasicSuiteName, 0, "ReleaseSuite");
// Returns a truth value where the others return an error code, so its failure is a plain 0.
Op opIsEqual(kBasicSuiteName, 0, "IsEqual", FailMode::Null);
Op opAllocate(kBasicSuiteName, 0, "AllocateBlock");
Op opFree(kBasicSuiteName, 0, "FreeBlock");

ASErr AcquireSuite(const char* name, ASInt32 version, const void** suite) {
    Call c(opAcquire, {text(name), num(version)}, name, version);
    if (c.failed()) return c.code();
    if (name == nullptr || !outPtr(c, suite)) return c.result(kBadParameterErr);
    const SuiteDef* d = SuiteRegistry::instance().find(name, version);
    // Neither the caller's pointer nor the hold count changes when the suite is not found.
    if (d == nullptr) return c.result(kSPSuiteNotFoundError);
    *suite = d->tableFor(c.host.held[d->slot]);
    // Raised after the table is chosen, so tableFor sees the holds from before this call: 0 on a
    // first acquisition, 1 on a second.
    ++c.host.held[d->slot];
    return c.result(kNoErr);
}

ASErr ReleaseSuite(const char* name, ASInt32 version) {
    Call c(opRelease, {text(name), num(version)});
    if (c.failed()) return c.code();
    if (name == nullptr) return c.result(kBadParameterErr);
    const SuiteDef* d = SuiteRegistry::instance().find(name, version);
    if (d == nullptr) return c.result(kSPSuiteNotFoundError);
    // Keeps the count from going below zero: after one acquisition the first release brings it to
    // 0, and a second one is refused here.
    if (c.host.held[d->slot] == 0) {
        c.host.violate(std::string("released \"") + name + "\" " + std::to_string(version) +
                       " more often than it was acquired");
        return c.result(kBadParameterErr);
    }
    --c.host.held[d->slot];
    return c.result(kNoErr);
}

AIBoolean IsEqual(const char* a, const char* b) {
    Call c(opIsEqual, {text(a), text(b)});
    if (c.failed()) return 0;
    // Two null texts do not count as equal; the answer is 0 and a violation is recorded.
    if (a == nullptr || b == nullptr) {
        c.host.violate("null text");
        return c.value<AIBoolean>(0, num(0));
    }
    // Equal texts give the host's trueValue, which need not be 1, so a module should test for
    // non-zero.
    AIBoolean eq = std::strcmp(a, b) == 0 ? c.host.trueValue : 0;
    return c.value(eq, num(eq));
}

// Blocks come filled with 0xCD: the host's allocator does not clear them, and a module that relies on zeros
// should show it.
ASErr AllocateBlock(size_t size, void** block) {
    Call c(opAllocate, {num(static_cast<int64_t>(size))});
    if (c.failed()) return c.code();
    if (!outPtr(c, block)) return c.result(kBadParameterErr);
    void* p = c.host.allocateBlockMemory(size);
    // No bookkeeping has been done yet, so a failed allocation leaves the block records as they
    // were.
    if (p == nullptr) return c.result(-108);
    std::memset(p, 0xCD, size);
    c.host.blocks[p] = size;
    // Memory may come back at an address freed earlier. Dropping it from the freed set keeps each
    // address in one of the two records, live or freed.
    c.host.freedBlocks.erase(p);
    // Numbers go up with each block and are not reused, so a reused address gets a new one.
    c.host.blockNumbers[p] = ++c.host.blocksMade;
    *block = p;
    c.out(words(c.host.blockName(p)));
    return c.result(kNoErr);
}

ASErr FreeBlock(void* block) {
    // The name is needed to build the Call, before c.host can be reached, so the current host is
    // asked for directly, and only if there is one.
    Call c(opFree, {words(Host::currentOrNull() ? Host::current().blockName(block) : std::string())});
    if (c.failed()) return c.code();
    // The pointer is only looked up, not read through, so a wild value can be tested. Null has no
    // exemption, as AllocateBlock never records it.
    auto it = c.host.blocks.find(block);
    if (it == c.host.blocks.end()) {
        c.host.violate(c.host.freedBlocks.count(block) ? "block freed twice" : "freeing a block the host never allocated");
        return c.result(kBadParameterErr);
    }
    c.host.blocks.erase(it);
    // Remembering the address lets a second free be told apart from the free of a pointer that was
    // never handed out.
    c.host.freedBlocks.insert(block);
    c.host.releaseBlockMemory(block);
    return c.result(kNoErr);
}

const SPBasicSuite kSuite = {guarded<AcquireSuite>, guarded<ReleaseSuite>, guarded<IsEqual>,
                            guarded<AllocateBlock>, guarded<FreeBlock>};

}  // namespace

// The basic suite is not put in the registry in this file. Its table is static, so the pointer
// stays good for the whole run.
const SPBasicSuite* hostBasicSuite() { return &kSuite; }

}  // namespace host
