#include "cli/comandos.hpp"

#include <algorithm>
#include <stdexcept>

namespace zeb::cli {

std::vector<Comando>& Registrados() {
  static std::vector<Comando> comandos;
  return comandos;
}

std::string Opcao(const Args& args, const std::string& nome) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == nome && i + 1 < args.size()) return args[i + 1];
    if (args[i].rfind(nome + "=", 0) == 0) return args[i].substr(nome.size() + 1);
  }
  return {};
}

bool TemOpcao(const Args& args, const std::string& nome) {
  return std::find(args.begin(), args.end(), nome) != args.end();
}

std::vector<std::string> Posicionais(const Args& args, const std::vector<std::string>& comValor) {
  std::vector<std::string> r;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.rfind("--", 0) == 0) {
      if (a.find('=') == std::string::npos &&
          std::find(comValor.begin(), comValor.end(), a) != comValor.end())
        ++i;
      continue;
    }
    r.push_back(a);
  }
  return r;
}

}  // namespace zeb::cli
