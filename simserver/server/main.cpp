#include "sim_main.h"

int main(int argc, char* argv[]) { return SimMain(argc, argv); }
