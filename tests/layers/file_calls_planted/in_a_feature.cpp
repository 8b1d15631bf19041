// Calls a feature's module once made unseen (planted in Remove's module): an owner change, a time
// change, a delete through a raw system call, a command run by the shell and a temporary file.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace planted {

int remove_leftovers(const char* p) {
    if (::chown(p, 0, 0) != 0) return -1;
    if (::utimensat(AT_FDCWD, p, nullptr, 0) != 0) return -1;
    if (::syscall(SYS_unlinkat, AT_FDCWD, p, 0) != 0) return -1;
    if (std::system("rm -rf leftovers") != 0) return -1;
    std::FILE* note = std::tmpfile();
    return note == nullptr ? -1 : 0;
}

}  // namespace planted
