// Opens with the flags in a variable, built with the C library's compile-time checks: the
// compiler calls the checked forms (__open_2 and its kin) in their place.
#include <fcntl.h>

namespace planted {

int fortified_open(const char* p, int flags) {
    return ::open(p, flags);
}
int fortified_open64(const char* p, int flags) {
    return ::open64(p, flags);
}
int fortified_openat(int dir, const char* p, int flags) {
    return ::openat(dir, p, flags);
}
int fortified_openat64(int dir, const char* p, int flags) {
    return ::openat64(dir, p, flags);
}

}  // namespace planted
