// errno to DOS error numbers, by the direction of the failed operation.
#pragma once

namespace platform {

enum class IoDirection { Open, Read, Write };

// `path` (already resolved) tells a missing file (2) from a missing directory (3)
// when open(2) or unlink(2) says ENOENT; it may be empty for other operations.
int DosErrorFromErrno(int err, IoDirection direction, const char* path = nullptr);

}  // namespace platform
