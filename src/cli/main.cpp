#include <cstdio>

int main() {
    std::puts("zentrova-cli " ZENTROVA_VERSION);
    return 0;
}
