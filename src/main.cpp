#include "shell/lib.h"

int main() {
  quillet::shell::run();
}
