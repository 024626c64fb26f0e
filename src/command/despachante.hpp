#pragma once
// ExecutarComando: one parsed command run against the engine and the ERP database for one
// queued row; the outcome is recorded in the database and the result text left in the
// command's Resposta.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "configuracao/configuracao.hpp"
#include "base/log.hpp"
#include "command/nfe_cmd.hpp"

namespace zeb::bd {
class Banco;
}
namespace zeb::nfe {
class TMotorNFe;
}
namespace zeb::danfe {
class TNFeDANFEPdf;
}

namespace zeb::cmd {

// The inputs of one call (the row context and the settings); nothing is kept between calls.
struct ContextoComando {
  nfe::TMotorNFe& motor;
  bd::Banco& banco;
  Logs& logs;
  const Configuracao& cfg;          // salvarXmlBd, fuso, sincrono, SMTP, mensagens, localPdf, ...
  danfe::TNFeDANFEPdf* danfe = nullptr;  // null: no PDF is produced
  std::string numord;
  std::string tiponfe;
  std::string usuario = "1";
  std::string filial;               // the configured branch list, as typed (formatted inside)
  std::string arqLog;               // the area log file that receives error lines
  // The clock of the per-key consultation limit; empty: the system clock.
  std::function<std::chrono::system_clock::time_point()> relogio = {};
};

// Raises "Comando inválido (" + command text + ")" for an unknown method, and whatever
// escapes the protected steps; every other outcome is recorded.
void ExecutarComando(ContextoComando& ctx, TNFeCmd& cmd);

// Shared tests of the dispatcher.
bool FalhaDeComunicacao(const std::string& texto);
bool Rejeicao(const std::string& motivo);
bool Duplicidade(const std::string& motivo);

}  // namespace zeb::cmd
