// An inline function in a header that ends in .inl.
#pragma once
#include <sys/stat.h>

inline int planted_inl_make(const char* p) { return ::mkdir(p, 0755); }
