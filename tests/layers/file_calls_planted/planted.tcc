// A template in a header that ends in .tcc: its instance lands in the object that uses it.
#pragma once
#include <filesystem>

template <class Path>
bool planted_tcc_remove(const Path& p) {
    return std::filesystem::remove_all(p) > 0;
}
