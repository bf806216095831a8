// Entry point: hands the arguments to the dispatcher and returns its exit code.
#include <iostream>
#include <string>
#include <vector>

#include "lettore/comandi/comandi.h"
#include "lettore/piattaforma/piattaforma.h"

int main(int argc, char** argv) {
  lettore::piattaforma::preparaConsole();
  std::vector<std::string> argomenti = lettore::piattaforma::argomentiProcesso(argc, argv);
  lettore::Contesto contesto{std::cout, std::cerr};
  return lettore::avvia(argomenti, contesto);
}
