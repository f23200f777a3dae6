// Writing the page of --view: a file that appears whole or not at all.
#pragma once

#include <string>
#include <string_view>

namespace mobstat {

// Writes `content` to a new file in the folder of `path` and renames it
// to `path` once it is complete, so a failed run leaves whatever was at
// `path` as it was. False with `error` set ("PATH: reason") on a failure.
bool writeWholeFile(const std::string& path, std::string_view content, std::string& error);

// Whether `output` names the same file as `input` (by device and inode).
bool sameFile(const std::string& output, const std::string& input);

} // namespace mobstat
