// A source file that ends in .cxx.
#include <fcntl.h>

namespace planted {

int create_in_cxx(const char* p) {
    return ::creat(p, 0644);
}

}  // namespace planted
