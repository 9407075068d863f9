// A source as the module's are compiled for the in-process fuzz target, with a function's static: the compiler
// keeps its guard outside the sections the target puts back between inputs. check_module_state.py must say so
// (ctest reliability.fuzz_module_state_check_fails).
#include <string>

int CountCalls()
{
    static std::string calls;
    calls += 'x';
    return static_cast<int>(calls.size());
}
