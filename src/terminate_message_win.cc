// What an exception that nothing catches leaves on standard error before the program aborts, in
// the Windows program. The C++ library's own handler writes the same lines, but first turns the
// exception's type into C++ text with a demangler of some 45 KiB, which the statically linked
// program would carry for a message nobody reads: a Windows GUI program has no standard error
// unless its starter redirects it. Here the type keeps the compiler's encoding (c++filt reads it
// back). Linked into the program itself, this definition stands in for the library's, which the
// library's default terminate handler names.
#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <typeinfo>

namespace __gnu_cxx {

void __verbose_terminate_handler() {
  static bool terminating = false;
  if (terminating) {
    std::fputs("terminate called recursively\n", stderr);
    std::abort();
  }
  terminating = true;
  if (const std::type_info* type = abi::__cxa_current_exception_type()) {
    const char* name = type->name();
    if (name[0] == '*') ++name;
    std::fprintf(stderr, "terminate called after throwing an instance of '%s'\n", name);
    try {
      throw;
    } catch (const std::exception& error) {
      std::fprintf(stderr, "  what():  %s\n", error.what());
    } catch (...) {
    }
  } else {
    std::fputs("terminate called without an active exception\n", stderr);
  }
  std::abort();
}

}  // namespace __gnu_cxx
