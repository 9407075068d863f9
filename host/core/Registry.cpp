/*
 * Collects suite tables and operations as their constructors hand them in, then ties the two
 * together. A suite's slot is its position in the list, and finalize copies that slot into each
 * operation that names the suite by name and version. The registry stores pointers only, so what
 * is registered must stay alive as long as it is in use.
 */
#include "core/Registry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace host {

// Built on first call, so static objects in other source files can register before main in
// whatever order they are initialised.
SuiteRegistry& SuiteRegistry::instance() {
    static SuiteRegistry registry;
    return registry;
}

void SuiteRegistry::add(SuiteDef* def) {
    if (find(def->name, def->version) != nullptr) {
        std::fprintf(stderr, "simulated host: suite %s %d registered twice\n", def->name, def->version);
        std::abort();
    }
    def->slot = static_cast<int>(suites_.size());
    suites_.push_back(def);
    // The map key is a view of the characters behind def->name, not a copy, so that text must stay
    // in place unchanged.
    byName_[def->name].push_back(def);
    finalized_ = false;
}

void SuiteRegistry::addOp(Op* op) {
    op->index = static_cast<uint32_t>(ops_.size());
    ops_.push_back(op);
    finalized_ = false;
}

const SuiteDef* SuiteRegistry::find(const char* name, int32_t version) const {
    if (name == nullptr) return nullptr;
    auto it = byName_.find(std::string_view(name));
    if (it == byName_.end()) return nullptr;
    for (const SuiteDef* d : it->second)
        if (d->version == version) return d;
    return nullptr;
}

const Op* SuiteRegistry::findOp(const std::string& fullName) const {
    for (const Op* op : ops_)
        if (op->fullName() == fullName) return op;
    return nullptr;
}

void SuiteRegistry::finalize() {
    if (finalized_) return;
    for (Op* op : ops_) {
        if (std::strcmp(op->suite, kBasicSuiteName) == 0 || std::strcmp(op->suite, kUser32Name) == 0) {
            // No suite is looked up for these: -1 marks an operation that needs no acquisition.
            op->slot = -1;
            continue;
        }
        const SuiteDef* d = find(op->suite, op->version);
        if (d == nullptr) {
            std::fprintf(stderr, "simulated host: operation %s.%s belongs to no registered suite\n", op->suite,
                         op->name);
            std::abort();
        }
        op->slot = d->slot;
    }
    finalized_ = true;
}

Op::Op(const char* suite_, int32_t version_, const char* name_, FailMode fail_)
    : suite(suite_), version(version_), name(name_), fail(fail_), index(0) {
    SuiteRegistry::instance().addOp(this);
}

SuiteRegistration::SuiteRegistration(const char* name, int32_t version, const void* table)
    : def{name, version, table, -1} {
    SuiteRegistry::instance().add(&def);
}

// At least one table is needed, since tables[0] is read whatever count says. The array itself is
// kept by pointer.
SuiteRegistration::SuiteRegistration(const char* name, int32_t version, const void* const* tables, int count)
    : def{name, version, tables[0], -1, tables, count} {
    SuiteRegistry::instance().add(&def);
}

}  // namespace host
