// Files as the door sees them under DOS: DOS or Linux paths, access and sharing
// modes (taken as non-waiting advisory locks), and DOS error numbers as results.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// DOS error numbers the door reports (run-time errors use the same numbers).
enum DosError : int {
    kDosOk = 0,
    kDosFileNotFound = 2,
    kDosPathNotFound = 3,
    kDosTooManyOpenFiles = 4,
    kDosAccessDenied = 5,
    kDosInvalidHandle = 6,
    kDosSharingViolation = 32,
    // No new file fits beside the old one, and the new bytes are not exactly as
    // long, so no write over it in place could leave a whole file: the old one stays.
    kDosDiskFull = 39,
    kDosDiskRead = 100,
    kDosDiskWrite = 101,
    kDosFileNotOpen = 103,
};

enum class Access { Read, Write, ReadWrite };
// DenyWrite takes a shared lock, DenyAll an exclusive one; DenyNone and Compat take none.
enum class Share { Compat, DenyNone, DenyWrite, DenyAll };

struct DosFile {
    int fd = -1;
    std::string path;  // the Linux path it was opened under
};

// Turns a DOS path (C:\RA\CONFIG.RA, drive letters mapped by TAVO_DRIVE_X, "/"
// without it) or a Linux path into a Linux path, matching each component without
// regard to case where the exact spelling does not exist (of several matches the
// byte-wise smallest name). Relative paths stay relative; a trailing separator is
// kept; "" stays "".
std::string ResolvePath(std::string_view path);

// Opens an existing file (an open `f` is closed first). Returns kDosOk or a DOS
// error number; a lock that cannot be had at once is kDosSharingViolation. Only
// a regular file opens: a directory, a FIFO or a device is kDosAccessDenied, and
// the open never waits for one. A symbolic link is followed.
int OpenFile(DosFile& f, std::string_view path, Access access, Share share);
// Creates the file or truncates an existing one (the resolver's case-insensitive
// match decides which existing file that is), opened read/write. The lock is taken
// before truncating, so a file another node holds is left whole.
int CreateFile(DosFile& f, std::string_view path, Share share);
// Opens write-only for appending (every write goes to the end, so nodes sharing a
// log never overwrite each other), creating the file when it is missing.
int AppendFile(DosFile& f, std::string_view path, Share share);
// Reads up to n bytes; *got tells how many came. End of file is not an error.
int ReadBlock(DosFile& f, void* buf, std::size_t n, std::size_t* got);
int WriteBlock(DosFile& f, const void* buf, std::size_t n);
int SeekFile(DosFile& f, std::uint32_t pos);
int FileSize(DosFile& f, std::uint32_t* size);
// Waits up to `ms` for an exclusive lock on an open file (the only lock that may wait).
bool LockExclusiveWaiting(DosFile& f, unsigned ms);
void CloseFile(DosFile& f);
bool IsOpen(const DosFile& f);

// Replaces the whole file at `path` so that it is complete at every moment: the
// bytes go to a new file beside it, which is synced and renamed over the old one.
// When the directory takes no new file (not writable, full) but the old file can
// be written and is exactly as long as the new bytes, they are written over it in
// place and *inPlace says so; of another length it is kDosDiskFull and the old
// file is left as it was (a shorter write would cut it, a longer one leave its end
// behind the new bytes after a crash). A
// symbolic link is followed (the file it points to is replaced, the link stays);
// a FIFO, a device or a link that leads nowhere is kDosAccessDenied or
// kDosFileNotFound, never replaced.
int ReplaceFile(std::string_view path, const void* data, std::size_t n, bool* inPlace = nullptr);
// Makes the file with the bytes only if nothing is under the name yet (kDosOk
// also when another process made it first); an existing file is never replaced.
int CreateNewFile(std::string_view path, const void* data, std::size_t n);
// True while `f` is still the file that `path` names (not renamed over since it was opened).
bool StillSameFile(const DosFile& f, std::string_view path);

bool FileExists(std::string_view path);  // "find a directory entry"
// When the file (a link: the file it leads to) was last written, in nanoseconds
// since the epoch; nullopt when there is none.
std::optional<std::int64_t> FileWrittenAt(std::string_view path);
// A FIFO or a device under the name is not removed (kDosAccessDenied).
int DeleteFile(std::string_view path);
// Reads a text line ended by LF (a CR before it is dropped), at most `max` characters
// kept (the rest of a longer line is skipped); returns false at end of file. Ctrl-Z
// ends a DOS text file. The file position stays exact, so block reads and seeks mix.
bool ReadTextLine(DosFile& f, std::string& line, std::size_t max);

std::string CurrentDirectory();  // absolute Linux path ("" if it has gone)
int ChangeDirectory(std::string_view path);
std::string ProgramFilePath();  // the running executable, absolute
// "Fully expanded name": the absolute, lexically cleaned Linux path (need not exist).
std::string FullPath(std::string_view path);

}  // namespace platform
