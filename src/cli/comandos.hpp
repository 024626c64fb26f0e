#pragma once
// zebnfe-cli subcommands. Each subsystem adds a file cmd_<name>.cpp that registers its
// commands with a static Registro; nothing else needs editing.
#include <string>
#include <vector>

namespace zeb::nfe {
class TDFeSSL;
}

namespace zeb::cli {

using Args = std::vector<std::string>;

struct Comando {
  std::string nome;
  int (*executar)(const Args& args);  // arguments after the name; returns the exit code
  std::string uso;                    // one line: arguments and what it does
};

std::vector<Comando>& Registrados();

struct Registro {
  Registro(std::string nome, int (*executar)(const Args&), std::string uso) {
    Registrados().push_back({std::move(nome), executar, std::move(uso)});
  }
};

// Value of "--nome VALOR" (or "--nome=VALOR"); empty when absent.
std::string Opcao(const Args& args, const std::string& nome);
bool TemOpcao(const Args& args, const std::string& nome);
// Arguments that are neither options nor option values. Options listed in `comValor` take a value.
std::vector<std::string> Posicionais(const Args& args, const std::vector<std::string>& comValor);

// The certificate chosen by --pfx or --serie (in --pasta and on the tokens of --modulo),
// password from ZEBNFE_SENHA_CERT, token PIN from ZEBNFE_PIN_TOKEN.
void ConfigurarCertificadoDaLinha(nfe::TDFeSSL& ssl, const Args& args);

}  // namespace zeb::cli
