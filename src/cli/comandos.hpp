#pragma once
// zebnfe-cli subcommands. Each takes the arguments after its name and returns the
// process exit code; each subsystem adds its own in a file of its own.
#include <string>
#include <vector>

namespace zeb::cli {

using Args = std::vector<std::string>;

struct Comando {
  const char* nome;
  int (*executar)(const Args& args);
  const char* uso;  // one line: arguments and what it does
};

// Value of "--nome VALOR" (or "--nome=VALOR"); empty when absent.
std::string Opcao(const Args& args, const std::string& nome);
bool TemOpcao(const Args& args, const std::string& nome);
// Arguments that are neither options nor option values. Options listed in `comValor` take a value.
std::vector<std::string> Posicionais(const Args& args, const std::vector<std::string>& comValor);

}  // namespace zeb::cli
