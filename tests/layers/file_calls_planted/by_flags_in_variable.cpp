// An open whose flags are only known when it runs.
#include <fcntl.h>

namespace planted {

int open_with_flags_in_variable(const char* p, bool write) {
    const int flags = write ? O_WRONLY | O_CREAT | O_TRUNC : O_RDONLY;
    return ::open(p, flags | O_CLOEXEC, 0644);
}

}  // namespace planted
