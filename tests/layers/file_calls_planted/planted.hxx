// An inline function in a header that ends in .hxx.
#pragma once
#include <dirent.h>

inline DIR* planted_hxx_list(const char* p) { return ::opendir(p); }
