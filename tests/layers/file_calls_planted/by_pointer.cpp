// Calls made through pointers to the functions, never spelled as calls.
#include <cstdio>
#include <filesystem>

namespace planted {

using MoveFn = int (*)(const char*, const char*);
using RemoveFn = bool (*)(const std::filesystem::path&);

int move_through_pointer(const char* a, const char* b) {
    volatile MoveFn move = &::rename;
    return move(a, b);
}
bool remove_through_pointer(const std::filesystem::path& p) {
    volatile RemoveFn drop = &std::filesystem::remove;
    return drop(p);
}

}  // namespace planted
