// Until the window lands: a program that links the core.
#include <cstdio>

#include "core/error.h"

int main() {
    std::puts("vantrel 0.1.0");
    return 0;
}
