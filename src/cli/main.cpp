// zebnfe-cli: maintenance tool for support staff and ERP vendors.
#include <algorithm>
#include <iostream>
#include <string>

#include "cli/comandos.hpp"

int main(int argc, char** argv) {
  using namespace zeb::cli;
  auto& comandos = Registrados();
  std::sort(comandos.begin(), comandos.end(), [](const Comando& a, const Comando& b) { return a.nome < b.nome; });
  auto ajuda = [&](std::ostream& os) {
    os << "Uso: zebnfe-cli COMANDO [ARGUMENTOS]\n\nComandos:\n";
    for (const auto& c : comandos) os << "  " << c.nome << " " << c.uso << "\n";
  };
  if (argc < 2) {
    ajuda(std::cerr);
    return 2;
  }
  std::string nome = argv[1];
  if (nome == "--help" || nome == "-h" || nome == "ajuda") {
    ajuda(std::cout);
    return 0;
  }
  Args args(argv + 2, argv + argc);
  for (const auto& c : comandos)
    if (nome == c.nome) {
      try {
        return c.executar(args);
      } catch (const std::exception& e) {
        std::cerr << "Erro: " << e.what() << "\n";
        return 1;
      }
    }
  std::cerr << "zebnfe-cli: comando desconhecido: " << nome << "\n\n";
  ajuda(std::cerr);
  return 2;
}
