// peisim: the runner a firmware engineer uses.
#include <iostream>

#include "tools/peisim/cli.h"

int main(int argc, char **argv) { return peisim::RunCli(argc, argv, std::cout, std::cerr); }
