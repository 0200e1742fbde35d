// Makes the manual page from its template: the line ".\" OPTIONS" becomes
// the list of options, from the table that getopt_long and --help read.
//
//   lexmill_manual TEMPLATE PAGE
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "options.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: lexmill_manual TEMPLATE PAGE\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  std::stringstream page;
  bool placed = false;
  for (std::string line; std::getline(in, line);) {
    if (line == ".\\\" OPTIONS") {
      page << lexmill::cli::ManualOptions();
      placed = true;
    } else {
      page << line << '\n';
    }
  }
  if (!in.eof() || !placed) {
    std::cerr << "lexmill_manual: " << argv[1] << ": no line .\\\" OPTIONS to put the options in\n";
    return 1;
  }
  std::ofstream out(argv[2]);
  out << page.str();
  out.close();
  if (!out) {
    std::cerr << "lexmill_manual: cannot write " << argv[2] << '\n';
    return 1;
  }
  return 0;
}
