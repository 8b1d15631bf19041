// A call spelled through a macro.
#include <unistd.h>

#define PLANTED_TIDY(path) unlink(path)

namespace planted {

int tidy_through_macro(const char* p) {
    return PLANTED_TIDY(p);
}

}  // namespace planted
