// An inline function in a header that ends in .hh.
#pragma once
#include <sys/stat.h>

inline int planted_hh_mode(const char* p) { return ::chmod(p, 0600); }
