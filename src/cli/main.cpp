// zebnfe-cli: maintenance tool for support staff and ERP vendors.
#include <iostream>
#include <string>

#include "cli/comandos.hpp"

namespace zeb::cli {
// One line per subcommand; each lives in its own file.
static const Comando kComandos[] = {
    {nullptr, nullptr, nullptr},
};
}  // namespace zeb::cli

int main(int argc, char** argv) {
  using namespace zeb::cli;
  auto ajuda = [] {
    std::cout << "Uso: zebnfe-cli COMANDO [ARGUMENTOS]\n\nComandos:\n";
    for (const auto& c : kComandos)
      if (c.nome) std::cout << "  " << c.nome << " " << c.uso << "\n";
  };
  if (argc < 2 || std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h") {
    ajuda();
    return argc < 2 ? 2 : 0;
  }
  std::string nome = argv[1];
  Args args(argv + 2, argv + argc);
  for (const auto& c : kComandos)
    if (c.nome && nome == c.nome) {
      try {
        return c.executar(args);
      } catch (const std::exception& e) {
        std::cerr << "Erro: " << e.what() << "\n";
        return 1;
      }
    }
  std::cerr << "zebnfe-cli: comando desconhecido: " << nome << "\n\n";
  ajuda();
  return 2;
}
