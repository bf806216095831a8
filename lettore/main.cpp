// Entry point: hands the arguments to the dispatcher and returns its exit code.
#include <iostream>
#include <string>
#include <vector>

#include "lettore/comandi.h"

int main(int argc, char** argv) {
  std::vector<std::string> argomenti(argv + (argc > 0 ? 1 : 0), argv + argc);
  lettore::Contesto contesto{std::cout, std::cerr};
  return lettore::avvia(argomenti, contesto);
}
