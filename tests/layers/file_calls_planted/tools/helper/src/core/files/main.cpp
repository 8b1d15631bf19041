// A raw delete in a program's own src/core/files folder, which is not the project's.
#include <unistd.h>

int main(int argc, char** argv) {
    return argc > 1 ? ::unlink(argv[1]) : 0;
}
