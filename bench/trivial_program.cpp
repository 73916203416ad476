// Start-up yardstick: a C++ program that writes one line and ends.
#include <cstdio>

int main() {
    std::fputs("ok\r\n", stdout);
    return 0;
}
