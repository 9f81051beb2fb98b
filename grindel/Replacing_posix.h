// Grindel's files on POSIX systems: the new file made beside the output and put over it, by link or
// by rename, with what it takes over from the file it replaces.
#pragma once

#include "base/FileDescriptor_posix.h"

#include <string>
#include <sys/stat.h>

// The file's data and inode on the disk; true also where the file system cannot sync at all.
bool synced(int fd);

// An unnamed file in `folder`, for name_unnamed to name through /proc. Empty where the kernel or the
// file system has no unnamed files, or no /proc is there to name one through.
TFileDescriptor open_unnamed(const std::string& folder);
// Gives the unnamed file `fd` the name `path`, replacing a file or a link there (never a link's target).
bool name_unnamed(int fd, const std::string& path);

// Has the folder's new entry for `path` written to the disk, where the file system allows.
void sync_folder(const std::string& path);

// Whether the entry `st` at `path`, in `folder`, is one that rename may put a file over.
bool replaceable(const char* path, const struct stat& st, const std::string& folder);

// Gives the open file `fd` what it takes over from the regular file at `path`, or a new file's bits.
void take_attributes(int fd, const std::string& path);
