// libzip, loaded when the first archive is opened rather than at start-up: it brings libcrypto,
// whose loading would be most of a short run that posts into a bare packet.
#pragma once

#include <zip.h>

namespace quorvel {

struct LibZip {
  decltype(&::zip_close) close;
  decltype(&::zip_delete) delete_index;
  decltype(&::zip_discard) discard;
  decltype(&::zip_error_code_system) error_code_system;
  decltype(&::zip_error_code_zip) error_code_zip;
  decltype(&::zip_error_fini) error_fini;
  decltype(&::zip_error_init) error_init;
  decltype(&::zip_error_init_with_code) error_init_with_code;
  decltype(&::zip_error_set) error_set;
  decltype(&::zip_error_system_type) error_system_type;
  decltype(&::zip_error_to_data) error_to_data;
  decltype(&::zip_fclose) fclose;
  decltype(&::zip_file_add) file_add;
  decltype(&::zip_file_get_external_attributes) file_get_external_attributes;
  decltype(&::zip_file_replace) file_replace;
  decltype(&::zip_fopen_index) fopen_index;
  decltype(&::zip_fread) fread;
  decltype(&::zip_get_error) get_error;
  decltype(&::zip_get_name) get_name;
  decltype(&::zip_get_num_entries) get_num_entries;
  decltype(&::zip_name_locate) name_locate;
  decltype(&::zip_open) open;
  decltype(&::zip_open_from_source) open_from_source;
  decltype(&::zip_set_file_compression) set_file_compression;
  decltype(&::zip_source_buffer) source_buffer;
  decltype(&::zip_source_filep_create) source_filep_create;
  decltype(&::zip_source_free) source_free;
  decltype(&::zip_source_function) source_function;
  decltype(&::zip_source_function_create) source_function_create;
  decltype(&::zip_stat_index) stat_index;
};

// The library, loaded on the first call; nothing when it cannot be loaded.
const LibZip* loadLibZip();
// The loaded library: only after loadLibZip() gave it.
const LibZip& libZip();

}  // namespace quorvel
