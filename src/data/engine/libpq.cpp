/*
 * Fills one table of function pointers from the shared library at run time, all or nothing: a
 * missing library or symbol throws before any caller sees the table.
 */
#include "data/engine/libpq.h"

#include <dlfcn.h>

#include <string>

#include "data/engine/storage_engine.h"

namespace kostra::engine {
namespace {

constexpr const char* LibraryName = "libpq.so.5";

Libpq load() {
  // The handle stays open, since the pointers are valid only while the library is loaded.
  void* library = ::dlopen(LibraryName, RTLD_NOW | RTLD_LOCAL);
  if (!library) throw EngineFailure(std::string(LibraryName) + " cannot be loaded: " + ::dlerror());
  Libpq pq;
// PQclear, for example, becomes both the member pq.PQclear and the symbol looked up, "PQclear".
#define KOSTRA_LIBPQ_LOOKUP(name)                                                           \
  pq.name = reinterpret_cast<decltype(pq.name)>(::dlsym(library, #name));                  \
  if (!pq.name) throw EngineFailure(std::string(LibraryName) + " has no " + #name);
  KOSTRA_LIBPQ_FUNCTIONS(KOSTRA_LIBPQ_LOOKUP)
#undef KOSTRA_LIBPQ_LOOKUP
  return pq;
}

}  // namespace

const Libpq& libpq() {
  static const Libpq pq = load();  // a failed load throws, and is tried again on the next call
  return pq;
}

}  // namespace kostra::engine
