// The process's file system hook: the platform's, unless a test put a
// fault-injecting one in front of it.
#include "storage/file.h"

namespace vardello::storage {
namespace {

FileSystem* g_file_system = nullptr;

}  // namespace

FileSystem& file_system() { return g_file_system ? *g_file_system : platform_file_system(); }

FileSystem* set_file_system(FileSystem* fs) {
  FileSystem* previous = g_file_system;
  g_file_system = fs;
  return previous;
}

}  // namespace vardello::storage
