#include <cstdio>

int main() {
    std::puts("datumshift");
    return 0;
}
