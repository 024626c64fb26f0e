#pragma once
// zebnfe-cli subcommands. Each file cmd_<name>.cpp registers its command with a static
// Registro: its positionals and options, which the parser checks before the command runs
// (unknown options, missing or extra arguments and refused values are usage errors).
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zeb::nfe {
class TDFeSSL;
}

namespace zeb::cli {

using Args = std::vector<std::string>;

// A value the command refuses: "" when good, else why.
using Verificacao = std::function<std::string(const std::string&)>;

struct OpcaoCli {
  std::string nome;  // "--config"
  std::string descricao;
  enum Tipo { Valor, Obrigatoria, Marca, Repetivel } tipo = Valor;
  Verificacao verificar = {};
};

struct Comando {
  std::string nome;
  int (*executar)(const Args& args);  // positionals, then the options given; returns the exit code
  std::string descricao;              // one line: what it does (and its exit codes)
  std::string posicionais;            // as the usage shows them ("CHAVE \"JUSTIFICATIVA\"")
  int minPosicionais = 0, maxPosicionais = 0;
  std::vector<OpcaoCli> opcoes;
};

std::vector<Comando>& Registrados();

struct Registro {
  explicit Registro(Comando c) { Registrados().push_back(std::move(c)); }
};

// A usage error found by the command itself (a value out of range): exit code 2.
struct ErroUso : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The parser: runs the command named by argv[1]; returns the process's exit code.
int ExecutarLinha(int argc, char** argv);

// Value of "--nome VALOR" (or "--nome=VALOR"); empty when absent.
std::string Opcao(const Args& args, const std::string& nome);
bool TemOpcao(const Args& args, const std::string& nome);
// Arguments that are neither options nor option values. Options listed in `comValor` take a value.
std::vector<std::string> Posicionais(const Args& args, const std::vector<std::string>& comValor);

// Options shared by several commands.
OpcaoCli OpcaoConfig();   // --config ARQ.ini (required)
OpcaoCli OpcaoSchemas();  // --schemas DIR
// The certificate options of ConfigurarCertificadoDaLinha.
std::vector<OpcaoCli> OpcoesCertificado();

// The certificate chosen by --pfx or --serie (in --pasta and on the tokens of --modulo),
// password from ZEBNFE_SENHA_CERT, token PIN from ZEBNFE_PIN_TOKEN.
void ConfigurarCertificadoDaLinha(nfe::TDFeSSL& ssl, const Args& args);

}  // namespace zeb::cli
