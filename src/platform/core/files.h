// Files in the program's own folders (its data, its stores, its desktop entries). A folder is taken as
// given; nothing beneath it may lead elsewhere: no symbolic link below the folder is followed, on read or
// on write, and only regular files are read.
//
// Threads: any.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace wendro {

// The bytes of `relative` beneath `folder`, or nothing when it does not exist. Refused: a symbolic link
// at any component below the folder, anything but a regular file (a named pipe does not block), a file
// of more than `max_bytes`.
Result<std::optional<std::string>> read_file_beneath(const std::filesystem::path& folder,
                                                     const std::filesystem::path& relative,
                                                     std::size_t max_bytes);

// Replaces `relative` beneath `folder` whole, with permissions `mode`: the bytes go to a temporary file at
// the top of the folder, flushed to disk, then renamed over the target, so a reader sees the old content or
// the new, never a part. The folder and the subfolders on the way are created; a symbolic link among them,
// or a target that is one, is refused. On failure the target is untouched and the temporary file removed.
Result<void> replace_file_beneath(const std::filesystem::path& folder, const std::filesystem::path& relative,
                                  std::string_view bytes, mode_t mode);

// Removes what interrupted writes of replace_file_beneath left at the top of `folder`; answers how many.
std::size_t remove_interrupted_writes(const std::filesystem::path& folder);

// Whether a file name is one of those temporary files.
bool is_interrupted_write_name(std::string_view name);

// Opens `relative` beneath the folder descriptor `dir` with open(2) `flags` without following any symbolic
// link: the kernel's openat2 resolution where it has it, else one component at a time. -1 with errno set
// on failure (ELOOP for a link). `open_beneath_by_components` is the second way alone, for kernels without
// openat2 (tests run both).
int open_beneath(int dir, const std::filesystem::path& relative, int flags, mode_t mode = 0);
int open_beneath_by_components(int dir, const std::filesystem::path& relative, int flags, mode_t mode = 0);

}  // namespace wendro
