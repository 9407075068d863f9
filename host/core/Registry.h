// What the host serves: suites by name and version, and every operation the module can call through them.
// A suite file registers its table and its operations with static objects, so adding a suite is adding one file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace host {

struct SuiteDef {
    const char* name;
    int32_t version;
    const void* table;  // the suite's function table, handed out on acquisition
    int slot;           // index in the registry; reference counts are kept per slot
    // A suite the module holds more than once at a time may hand out one table per reference: the n-th reference
    // held gets tables[n] (the last one beyond), so the host knows through which reference each call came.
    const void* const* tables = nullptr;
    int tableCount = 0;
    const void* tableFor(int reference) const {
        if (tableCount == 0) return table;
        return tables[reference < tableCount ? reference : tableCount - 1];
    }
};

// How an operation fails under fault injection.
enum class FailMode : uint8_t {
    Code,   // returns the injected result code and writes no out-value
    Null,   // returns its null / zero value (the wrapper decides which)
};

// One host operation. Declared once, as a static object, next to the function that implements it.
struct Op {
    Op(const char* suite, int32_t version, const char* name, FailMode fail = FailMode::Code);
    const char* suite;
    int32_t version;
    const char* name;
    FailMode fail;
    uint32_t index;       // position among all operations
    int slot = -1;        // the suite's registry slot; -1 for operations the module may always call
    std::string fullName() const { return std::string(suite) + "." + name; }
};

// Operations of these pseudo-suites are callable without acquiring anything.
constexpr const char* kBasicSuiteName = "SP Basic Suite";
constexpr const char* kUser32Name = "USER32";

class SuiteRegistry {
public:
    static SuiteRegistry& instance();
    void add(SuiteDef* def);
    void addOp(Op* op);
    const SuiteDef* find(const char* name, int32_t version) const;
    const Op* findOp(const std::string& fullName) const;
    // Binds every operation to its suite's slot; run once all static registrations are done.
    void finalize();
    const std::vector<SuiteDef*>& suites() const { return suites_; }
    const std::vector<Op*>& ops() const { return ops_; }

private:
    std::vector<SuiteDef*> suites_;
    // The suites by name (each version of a name in the list): the module acquires and releases its whole table in
    // every message, and a hash and one comparison cost less than a comparison with every suite served.
    std::unordered_map<std::string_view, std::vector<const SuiteDef*>> byName_;
    std::vector<Op*> ops_;
    bool finalized_ = false;
};

struct SuiteRegistration {
    SuiteRegistration(const char* name, int32_t version, const void* table);
    // One table per reference (see SuiteDef::tables); the first is also the suite's table.
    SuiteRegistration(const char* name, int32_t version, const void* const* tables, int count);
    SuiteDef def;
};

}  // namespace host
