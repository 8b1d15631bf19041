// An inline function in a header that ends in .ipp.
#pragma once
#include <unistd.h>

inline int planted_ipp_link(const char* a, const char* b) { return ::symlink(a, b); }
