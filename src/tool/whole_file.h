// Output files that appear whole or not at all: the bytes go to a temporary
// file beside the target, reach the disk, and only then replace the target in
// one rename, which is put on the disk in turn (the folder synced). A failure
// before the rename leaves the target as it was; a folder that cannot be
// synced after it is reported as a failure too.
#pragma once

#include <string>
#include <string_view>

namespace vardello::tool {

// Writes `bytes` to `path` as described above; throws a ToolError naming
// `path` when it cannot.
void write_whole_file(const std::string& path, std::string_view bytes);

}  // namespace vardello::tool
