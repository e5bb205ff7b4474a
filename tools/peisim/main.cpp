// peisim: the runner a firmware engineer uses.
#include <malloc.h>

#include <iostream>

#include "tools/peisim/cli.h"

int main(int argc, char **argv) {
  // A report is some 700 KB built in pieces and freed at once, boot after boot in the
  // bench, the sweep and the fault matrix: memory the heap keeps is used again at no cost,
  // where memory handed back to the system is faulted in again page by page.
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  return peisim::RunCli(argc, argv, std::cout, std::cerr);
}
