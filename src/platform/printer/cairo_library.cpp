/*
 * Loads cairo at run time with dlopen and fills a table of function pointers, one for each name in
 * KOSTRA_CAIRO_FUNCTIONS. loadCairo and cairo share one result, so call loadCairo first: after a
 * failure the table still holds null pointers.
 */
#include "platform/printer/cairo_library.h"

#include <dlfcn.h>

namespace kostra {
namespace {

constexpr const char* LibraryName = "libcairo.so.2";

struct Loaded {
  CairoLibrary library;
  std::string why;  // empty when loaded
};

Loaded load() {
  Loaded l;
  void* handle = ::dlopen(LibraryName, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    l.why = std::string(LibraryName) + " cannot be loaded: " + ::dlerror();
    return l;
  }
// The first missing symbol ends the load, leaving the pointers after it null.
#define KOSTRA_CAIRO_LOOKUP(name)                                                          \
  l.library.name = reinterpret_cast<decltype(l.library.name)>(::dlsym(handle, #name));     \
  if (!l.library.name) {                                                                   \
    l.why = std::string(LibraryName) + " has no " + #name;                                 \
    return l;                                                                              \
  }
  KOSTRA_CAIRO_FUNCTIONS(KOSTRA_CAIRO_LOOKUP)
#undef KOSTRA_CAIRO_LOOKUP
  return l;
}

const Loaded& loaded() {
  // Initialised once, so a failed load is remembered and not tried again.
  static const Loaded l = load();
  return l;
}

}  // namespace

bool loadCairo(std::string& why) {
  why = loaded().why;
  return why.empty();
}

const CairoLibrary& cairo() { return loaded().library; }

}  // namespace kostra
