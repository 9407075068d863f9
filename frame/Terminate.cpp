// The shipped Windows module links the C++ runtime statically. Its default terminate handler prints the type of
// the exception that ended the program, and with it comes the runtime's whole symbol demangler (about a third of
// the module). No exception ever leaves PluginMain, and a host's window has no console to print to, so this
// module's handler just ends the process. The name replaces the runtime's own handler at link time.
#include <cstdlib>

#if defined(_WIN32) && defined(__GLIBCXX__)

namespace __gnu_cxx {
void __verbose_terminate_handler()
{
    std::abort();
}
}  // namespace __gnu_cxx
#endif
