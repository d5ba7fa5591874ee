// The file table: records for every known file name, their dependency links,
// renames and merges, special targets, intermediate files and the listing.
#include "targets/file.h"

const std::string& dep_link_name(const dep_link* link) {
  return link->name.empty() && link->file != nullptr ? link->file->name : link->name;
}
dep_link* new_dep_link(std::string name, file_record* file) {
  return new dep_link{nullptr, std::move(name), file, 0};
}
void free_dep_link(dep_link* link) { delete link; }
void free_dep_chain(dep_link* chain) {
  while (chain != nullptr) {
    dep_link* next = chain->next;
    delete chain;
    chain = next;
  }
}
dep_link* copy_dep_links(const dep_link*) { return nullptr; }
file_record* final_record(file_record* file) {
  while (file->merged_into != nullptr) file = file->merged_into;
  return file;
}
file_record* find_file_record(std::string_view) { return nullptr; }
file_record* enter_file_record(std::string name) {
  auto* f = new file_record;
  f->name = f->hash_name = std::move(name);
  return f;
}
void rehash_file_record(file_record*, std::string) {}
void rename_file_record(file_record*, std::string) {}
void resolve_dependencies() {}
void mark_command_state(file_record* file, command_state_value state) {
  file->command_state = state;
}
void remove_intermediate_files(bool) {}
void print_file_table() {}
void print_file_record(const file_record*) {}
void reset_file_table() {}
file_record* file_table_bucket_head(unsigned) { return nullptr; }
