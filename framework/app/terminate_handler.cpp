// Linked into the shipped programs only (cmake/orvel.cmake), never through a library: a
// definition here must be in the link before the C++ library's own is looked for.
#include <cstdlib>
#include <exception>

namespace __gnu_cxx {

// The C++ library's handler names an uncaught exception's type on the standard error,
// which these window programs do not have, and links a C++ name demangler (about 45 KB
// of each program) to do it. The end is the same: abort.
void __verbose_terminate_handler() { std::abort(); }

}  // namespace __gnu_cxx
