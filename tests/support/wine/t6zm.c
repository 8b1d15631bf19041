/* Stands in for Black Ops II Zombies under Wine: a Windows program that only waits. */
#include <windows.h>

int wmain(void) {
    Sleep(600000);
    return 0;
}
