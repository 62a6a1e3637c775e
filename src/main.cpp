#include "src/shell/run.h"

int main() { shell::run(); }
