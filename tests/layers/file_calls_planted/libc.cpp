// One call of each of the C library's raw file calls, each in a function of its own.
#include <dirent.h>
#include <fcntl.h>
#include <fts.h>
#include <ftw.h>
#include <sched.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utime.h>
#include <wordexp.h>

namespace planted {

// O_CREAT needs the third argument; 0644 is masked by the umask, so under umask 077 a new file
// gets 0600, and without O_TRUNC an existing file keeps its contents.
int open_file(const char* p) {
    return ::open(p, O_WRONLY | O_CREAT, 0644);
}
int open64_file(const char* p) {
    return ::open64(p, O_WRONLY | O_CREAT, 0644);
}
// A relative p is resolved against the folder open on dir, an absolute p ignores dir, and AT_FDCWD
// means the working folder.
int openat_file(int dir, const char* p) {
    return ::openat(dir, p, O_WRONLY | O_CREAT, 0644);
}
int openat64_file(int dir, const char* p) {
    return ::openat64(dir, p, O_WRONLY | O_CREAT, 0644);
}
// creat behaves as open with O_WRONLY | O_CREAT | O_TRUNC, so an existing file at p is emptied.
int creat_file(const char* p) {
    return ::creat(p, 0644);
}
int creat64_file(const char* p) {
    return ::creat64(p, 0644);
}

// Mode "w" creates the file or truncates it to zero length.
FILE* fopen_file(const char* p) {
    return ::fopen(p, "w");
}
FILE* fopen64_file(const char* p) {
    return ::fopen64(p, "w");
}
// freopen closes the stream f and reopens it on p, returning null on failure.
FILE* freopen_file(const char* p, FILE* f) {
    return ::freopen(p, "w", f);
}
FILE* freopen64_file(const char* p, FILE* f) {
    return ::freopen64(p, "w", f);
}
// fdopen wraps the descriptor without duplicating it, so closing the returned stream also closes
// fd.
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
    // RENAME_NOREPLACE makes the call fail with EEXIST instead of replacing b when b exists.
    return ::renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_NOREPLACE);
}

int unlink_entry(const char* p) {
    return ::unlink(p);
}
int unlinkat_entry(const char* p) {
    return ::unlinkat(AT_FDCWD, p, 0);
}
// remove deletes a file as unlink does or an empty folder as rmdir does.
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
    // With flags 0, a symlink at a is not followed, so the new name refers to the symlink itself.
    return ::linkat(AT_FDCWD, a, AT_FDCWD, b, 0);
}
int symlink_entry(const char* a, const char* b) {
    return ::symlink(a, b);
}
int symlinkat_entry(const char* a, const char* b) {
    // The text of a is stored in the link as given; only b is resolved against the folder.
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
    // With a null filter every entry is kept, and with a null compare they come back unsorted; the
    // array and each entry are allocated with malloc for the caller to free, and the return is the
    // count or -1.
    return ::scandir(p, out, nullptr, nullptr);
}
int scandir64_folder(const char* p, dirent64*** out) {
    return ::scandir64(p, out, nullptr, nullptr);
}
int scandirat_folder(const char* p, dirent*** out) {
    return ::scandirat(AT_FDCWD, p, out, nullptr, nullptr);
}
int nftw_folder(const char* p, __nftw_func_t each) {
    // 8 is the most descriptors the walk keeps open at once; FTW_PHYS reports symlinks instead of
    // following them.
    return ::nftw(p, each, 8, FTW_PHYS);
}
int nftw64_folder(const char* p, __nftw64_func_t each) {
    return ::nftw64(p, each, 8, FTW_PHYS);
}
int ftw_folder(const char* p, __ftw_func_t each) {
    return ::ftw(p, each, 8);
}
FTS* fts_open_folder(char* const* paths) {
    // paths must end with a null pointer; FTS_PHYSICAL returns symlinks themselves rather than
    // their targets.
    return ::fts_open(paths, FTS_PHYSICAL, nullptr);
}

int mkstemp_file(char* name) {
    // name must end in XXXXXX, which is overwritten in place, so it must be a writable buffer such
    // as char name[] = "/tmp/aXXXXXX".
    return ::mkstemp(name);
}
int mkstemp64_file(char* name) {
    return ::mkstemp64(name);
}
int mkostemp_file(char* name) {
    return ::mkostemp(name, O_CLOEXEC);
}
int mkstemps_file(char* name) {
    // The 4 is the length of a suffix kept after the Xs, as in "aXXXXXX.log".
    return ::mkstemps(name, 4);
}
int mkostemps_file(char* name) {
    return ::mkostemps(name, 4, O_CLOEXEC);
}
char* mkdtemp_folder(char* name) {
    return ::mkdtemp(name);
}

int open_by_handle(int mount, file_handle* handle) {
    return ::open_by_handle_at(mount, handle, O_WRONLY);
}
int spawn_opens(posix_spawn_file_actions_t* actions, const char* p) {
    // Nothing is opened here; the action is recorded so that a later spawn using actions opens p
    // onto descriptor 1 in the child.
    return ::posix_spawn_file_actions_addopen(actions, 1, p, O_WRONLY | O_CREAT, 0644);
}

int lchmod_entry(const char* p) {
    return ::lchmod(p, 0600);
}
int chown_entry(const char* p) {
    // Owner and group 0 make root the owner; an unprivileged caller gets EPERM.
    return ::chown(p, 0, 0);
}
int fchown_entry(int fd) {
    return ::fchown(fd, 0, 0);
}
int lchown_entry(const char* p) {
    return ::lchown(p, 0, 0);
}
int fchownat_entry(const char* p) {
    // AT_SYMLINK_NOFOLLOW changes the owner of a symlink at p, not of its target.
    return ::fchownat(AT_FDCWD, p, 0, 0, AT_SYMLINK_NOFOLLOW);
}

int utime_entry(const char* p) {
    // Null times set both access and modification times to the current time.
    return ::utime(p, nullptr);
}
int utimes_entry(const char* p) {
    return ::utimes(p, nullptr);
}
int futimes_entry(int fd) {
    return ::futimes(fd, nullptr);
}
int lutimes_entry(const char* p) {
    return ::lutimes(p, nullptr);
}
int futimesat_entry(const char* p) {
    return ::futimesat(AT_FDCWD, p, nullptr);
}
int utimensat_entry(const char* p) {
    return ::utimensat(AT_FDCWD, p, nullptr, 0);
}
int futimens_entry(int fd) {
    return ::futimens(fd, nullptr);
}

int setxattr_entry(const char* p) {
    // Size 1 stores the single byte of "b" without its terminating null, and flags 0 create the
    // attribute or replace it.
    return ::setxattr(p, "user.a", "b", 1, 0);
}
int lsetxattr_entry(const char* p) {
    return ::lsetxattr(p, "user.a", "b", 1, 0);
}
int fsetxattr_entry(int fd) {
    return ::fsetxattr(fd, "user.a", "b", 1, 0);
}
int removexattr_entry(const char* p) {
    return ::removexattr(p, "user.a");
}
int lremovexattr_entry(const char* p) {
    return ::lremovexattr(p, "user.a");
}
int fremovexattr_entry(int fd) {
    return ::fremovexattr(fd, "user.a");
}

int mknod_entry(const char* p) {
    // S_IFIFO makes mknod create a FIFO, the same node mkfifo creates; the device argument is
    // ignored for it.
    return ::mknod(p, S_IFIFO | 0600, 0);
}
int mknodat_entry(const char* p) {
    return ::mknodat(AT_FDCWD, p, S_IFIFO | 0600, 0);
}
int mkfifo_entry(const char* p) {
    return ::mkfifo(p, 0600);
}
int mkfifoat_entry(const char* p) {
    return ::mkfifoat(AT_FDCWD, p, 0600);
}

int fallocate_file(int fd) {
    // Mode 0 reserves bytes 0 to 4095 and grows the file size to 4096 if it was shorter.
    return ::fallocate(fd, 0, 0, 4096);
}
int fallocate64_file(int fd) {
    return ::fallocate64(fd, 0, 0, 4096);
}
int posix_fallocate_file(int fd) {
    // posix_fallocate returns the error number itself instead of setting errno.
    return ::posix_fallocate(fd, 0, 4096);
}
int posix_fallocate64_file(int fd) {
    return ::posix_fallocate64(fd, 0, 4096);
}

char* mktemp_name(char* name) {
    // mktemp only fills in a name; no file is created.
    return ::mktemp(name);
}
FILE* tmpfile_file() {
    return ::tmpfile();
}
FILE* tmpfile64_file() {
    return ::tmpfile64();
}
char* tmpnam_name(char* name) {
    return ::tmpnam(name);
}
char* tmpnam_r_name(char* name) {
    return ::tmpnam_r(name);
}
char* tempnam_name(const char* dir) {
    return ::tempnam(dir, "x");
}

long syscall_unlink(const char* p) {
    return ::syscall(SYS_unlink, p);
}

int system_runs(const char* command) {
    // The command runs under sh -c, and the return is a wait status, not the command's exit code.
    return ::system(command);
}
FILE* popen_runs(const char* command) {
    return ::popen(command, "r");
}
int wordexp_runs(const char* words, wordexp_t* out) {
    return ::wordexp(words, out, 0);
}
int execl_runs(const char* p) {
    // The argument list must end with a null char*, cast so varargs receives a pointer; p serves
    // as both the path and argv[0], and the call returns only on failure.
    return ::execl(p, p, static_cast<char*>(nullptr));
}
int execle_runs(const char* p, char* const* env) {
    return ::execle(p, p, static_cast<char*>(nullptr), env);
}
int execlp_runs(const char* p) {
    // When p holds no slash, execlp searches PATH for it.
    return ::execlp(p, p, static_cast<char*>(nullptr));
}
int execv_runs(const char* p, char* const* argv) {
    return ::execv(p, argv);
}
int execve_runs(const char* p, char* const* argv, char* const* env) {
    return ::execve(p, argv, env);
}
int execvp_runs(const char* p, char* const* argv) {
    return ::execvp(p, argv);
}
int execvpe_runs(const char* p, char* const* argv, char* const* env) {
    return ::execvpe(p, argv, env);
}
int execveat_runs(int dir, const char* p, char* const* argv, char* const* env) {
    return ::execveat(dir, p, argv, env, 0);
}
int fexecve_runs(int fd, char* const* argv, char* const* env) {
    return ::fexecve(fd, argv, env);
}
int posix_spawn_runs(pid_t* pid, const char* p, char* const* argv, char* const* env) {
    return ::posix_spawn(pid, p, nullptr, nullptr, argv, env);
}
int posix_spawnp_runs(pid_t* pid, const char* p, char* const* argv, char* const* env) {
    return ::posix_spawnp(pid, p, nullptr, nullptr, argv, env);
}
pid_t fork_runs() {
    // The return is 0 in the child, the child's pid in the parent and -1 on failure.
    return ::fork();
}
pid_t vfork_runs() {
    return ::vfork();
}
pid_t underscore_fork_runs() {
    return ::_Fork();
}
int clone_runs(int (*body)(void*), void* stack) {
    // stack must point at the top of the child's stack on machines whose stack grows down; flags 0
    // send no signal to the parent when the child ends.
    return ::clone(body, stack, 0, nullptr);
}

}  // namespace planted
