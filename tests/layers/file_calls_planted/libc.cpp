// One call of each of the C library's raw file calls, each in a function of its own.
#include <dirent.h>
#include <fcntl.h>
#include <fts.h>
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace planted {

int open_file(const char* p) {
    return ::open(p, O_WRONLY | O_CREAT, 0644);
}
int open64_file(const char* p) {
    return ::open64(p, O_WRONLY | O_CREAT, 0644);
}
int openat_file(int dir, const char* p) {
    return ::openat(dir, p, O_WRONLY | O_CREAT, 0644);
}
int openat64_file(int dir, const char* p) {
    return ::openat64(dir, p, O_WRONLY | O_CREAT, 0644);
}
int creat_file(const char* p) {
    return ::creat(p, 0644);
}
int creat64_file(const char* p) {
    return ::creat64(p, 0644);
}

FILE* fopen_file(const char* p) {
    return ::fopen(p, "w");
}
FILE* fopen64_file(const char* p) {
    return ::fopen64(p, "w");
}
FILE* freopen_file(const char* p, FILE* f) {
    return ::freopen(p, "w", f);
}
FILE* freopen64_file(const char* p, FILE* f) {
    return ::freopen64(p, "w", f);
}
FILE* fdopen_file(int fd) {
    return ::fdopen(fd, "w");
}

int rename_entry(const char* a, const char* b) {
    return ::rename(a, b);
}
int renameat_entry(const char* a, const char* b) {
    return ::renameat(AT_FDCWD, a, AT_FDCWD, b);
}
int renameat2_entry(const char* a, const char* b) {
    return ::renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_NOREPLACE);
}

int unlink_entry(const char* p) {
    return ::unlink(p);
}
int unlinkat_entry(const char* p) {
    return ::unlinkat(AT_FDCWD, p, 0);
}
int remove_entry(const char* p) {
    return ::remove(p);
}
int rmdir_folder(const char* p) {
    return ::rmdir(p);
}
int mkdir_folder(const char* p) {
    return ::mkdir(p, 0755);
}
int mkdirat_folder(const char* p) {
    return ::mkdirat(AT_FDCWD, p, 0755);
}

int link_entry(const char* a, const char* b) {
    return ::link(a, b);
}
int linkat_entry(const char* a, const char* b) {
    return ::linkat(AT_FDCWD, a, AT_FDCWD, b, 0);
}
int symlink_entry(const char* a, const char* b) {
    return ::symlink(a, b);
}
int symlinkat_entry(const char* a, const char* b) {
    return ::symlinkat(a, AT_FDCWD, b);
}

int chmod_entry(const char* p) {
    return ::chmod(p, 0600);
}
int fchmod_entry(int fd) {
    return ::fchmod(fd, 0600);
}
int fchmodat_entry(const char* p) {
    return ::fchmodat(AT_FDCWD, p, 0600, 0);
}

int truncate_file(const char* p) {
    return ::truncate(p, 0);
}
int truncate64_file(const char* p) {
    return ::truncate64(p, 0);
}
int ftruncate_file(int fd) {
    return ::ftruncate(fd, 0);
}
int ftruncate64_file(int fd) {
    return ::ftruncate64(fd, 0);
}

DIR* opendir_folder(const char* p) {
    return ::opendir(p);
}
DIR* fdopendir_folder(int fd) {
    return ::fdopendir(fd);
}
int scandir_folder(const char* p, dirent*** out) {
    return ::scandir(p, out, nullptr, nullptr);
}
int scandir64_folder(const char* p, dirent64*** out) {
    return ::scandir64(p, out, nullptr, nullptr);
}
int scandirat_folder(const char* p, dirent*** out) {
    return ::scandirat(AT_FDCWD, p, out, nullptr, nullptr);
}
int nftw_folder(const char* p, __nftw_func_t each) {
    return ::nftw(p, each, 8, FTW_PHYS);
}
int nftw64_folder(const char* p, __nftw64_func_t each) {
    return ::nftw64(p, each, 8, FTW_PHYS);
}
int ftw_folder(const char* p, __ftw_func_t each) {
    return ::ftw(p, each, 8);
}
FTS* fts_open_folder(char* const* paths) {
    return ::fts_open(paths, FTS_PHYSICAL, nullptr);
}

int mkstemp_file(char* name) {
    return ::mkstemp(name);
}
int mkstemp64_file(char* name) {
    return ::mkstemp64(name);
}
int mkostemp_file(char* name) {
    return ::mkostemp(name, O_CLOEXEC);
}
int mkstemps_file(char* name) {
    return ::mkstemps(name, 4);
}
int mkostemps_file(char* name) {
    return ::mkostemps(name, 4, O_CLOEXEC);
}
char* mkdtemp_folder(char* name) {
    return ::mkdtemp(name);
}

}  // namespace planted
