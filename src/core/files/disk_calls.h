// The raw calls that change the disk, as core's file modules make them: each is the system's
// call of the same name, asked first at the change point (core/files/change_points.h). A call
// the point refuses changes nothing, answers -1 and sets errno as the system would. Only the
// modules of core/files include this; everything else goes through them.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>

namespace vantrel::disk {

// Opens: only an open that may make, empty or write a file is a change.
int open(const char* path, int flags, mode_t mode = 0);
int openat(int dir_fd, const char* name, int flags, mode_t mode = 0);
// A write to a regular file is a change; to a pipe or a terminal it is not.
ssize_t write(int fd, const void* data, std::size_t size);
int ftruncate(int fd, off_t length);
int unlink(const char* path);
int unlinkat(int dir_fd, const char* name, int flags);
int rmdir(const char* path);
int mkdir(const char* path, mode_t mode);
int mkdirat(int dir_fd, const char* name, mode_t mode);
int rename(const char* from, const char* to);
int renameat(int from_dir, const char* from, int to_dir, const char* to);
int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned int flags);
int link(const char* file, const char* name);
int symlink(const char* text, const char* name);
int chmod(const char* path, mode_t mode);
int fchmod(int fd, mode_t mode);

}  // namespace vantrel::disk
