/*
 * Finds the libzip shared library at run time and fills a table of pointers to its functions,
 * through which callers reach it. The first call of loadLibZip() runs load(), which opens the
 * library and looks up each function by name; the outcome is kept in a static for later calls.
 * libZip() hands out the same table as a reference, for code that runs after a successful load.
 */
#include "archive/libzip.h"

#include <dlfcn.h>

#include <cassert>
#include <optional>

namespace quorvel {
namespace {

// Function is deduced from the table's member, so the cast takes its type from there; dlsym checks
// no types, so name and member must be paired correctly by hand.
template <typename Function>
bool resolve(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

std::optional<LibZip> load() {
  void* library = nullptr;
  // The first name that opens wins: with libzip.so.4 present, the other two are not tried, even if
  // a function is then missing from it.
  for (const char* name : {"libzip.so.4", "libzip.so.5", "libzip.so"}) {
    library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (library != nullptr) break;
  }
  if (library == nullptr) return std::nullopt;
  LibZip zip{};
  // All or nothing: the chain stops at the first missing name, and a partly filled table is not
  // returned.
  const bool all =
      resolve(library, "zip_close", zip.close) &&
      resolve(library, "zip_delete", zip.delete_index) &&
      resolve(library, "zip_discard", zip.discard) &&
      resolve(library, "zip_error_code_system", zip.error_code_system) &&
      resolve(library, "zip_error_code_zip", zip.error_code_zip) &&
      resolve(library, "zip_error_fini", zip.error_fini) &&
      resolve(library, "zip_error_init", zip.error_init) &&
      resolve(library, "zip_error_init_with_code", zip.error_init_with_code) &&
      resolve(library, "zip_error_set", zip.error_set) &&
      resolve(library, "zip_error_system_type", zip.error_system_type) &&
      resolve(library, "zip_error_to_data", zip.error_to_data) &&
      resolve(library, "zip_fclose", zip.fclose) &&
      resolve(library, "zip_file_add", zip.file_add) &&
      resolve(library, "zip_file_get_external_attributes", zip.file_get_external_attributes) &&
      resolve(library, "zip_file_replace", zip.file_replace) &&
      resolve(library, "zip_fopen_index", zip.fopen_index) &&
      resolve(library, "zip_fread", zip.fread) &&
      resolve(library, "zip_get_error", zip.get_error) &&
      resolve(library, "zip_get_name", zip.get_name) &&
      resolve(library, "zip_get_num_entries", zip.get_num_entries) &&
      resolve(library, "zip_name_locate", zip.name_locate) &&
      resolve(library, "zip_open", zip.open) &&
      resolve(library, "zip_open_from_source", zip.open_from_source) &&
      resolve(library, "zip_set_file_compression", zip.set_file_compression) &&
      resolve(library, "zip_source_buffer", zip.source_buffer) &&
      resolve(library, "zip_source_filep_create", zip.source_filep_create) &&
      resolve(library, "zip_source_free", zip.source_free) &&
      resolve(library, "zip_source_function", zip.source_function) &&
      resolve(library, "zip_source_function_create", zip.source_function_create) &&
      resolve(library, "zip_stat_index", zip.stat_index);
  if (!all) return std::nullopt;
  return zip;  // the library stays loaded for the rest of the run
}

}  // namespace

const LibZip* loadLibZip() {
  // Initialised once, even with several threads calling; a failure is kept too, so later calls
  // return null without another try.
  static const std::optional<LibZip> loaded = load();
  return loaded ? &*loaded : nullptr;
}

const LibZip& libZip() {
  const LibZip* zip = loadLibZip();
  assert(zip != nullptr);
  return *zip;
}

}  // namespace quorvel
