#pragma once
// The sending processor: the queue rows waiting to be sent (code "1"), refused, routed by
// the branch's emission mode and handed to the dispatcher as commands.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "configuracao/configuracao.hpp"
#include "base/log.hpp"
#include "command/despachante.hpp"
#include "database/consultas_chave.hpp"
#include "queue/selecao.hpp"

namespace zeb::bd {
class Banco;
}

namespace zeb::fila {

using Executor = std::function<void(cmd::ContextoComando&, cmd::TNFeCmd&)>;

struct ContextoFila;

// The contexts of the sending processor's parallel workers, each with an engine (so its
// own authorizer connection and certificate handle), a DANFE component and a database
// connection of its own; kept between cycles.
class TrabalhadoresEnvio {
 public:
  virtual ~TrabalhadoresEnvio() = default;
  // `n` contexts ready to use (connected), with the settings of now. Throws as opening
  // the database does.
  virtual std::vector<ContextoFila*> Reservar(size_t n) = 0;
  // The pass ended; after a failure the connections are closed and made again next time.
  virtual void Liberar(bool falhou) = 0;
};

struct ContextoFila {
  nfe::TMotorNFe& motor;
  bd::Banco& banco;
  Logs& logs;
  const Configuracao& cfg;
  danfe::TNFeDANFEPdf* danfe = nullptr;
  Executor executar;                                    // ExecutarComando
  std::function<std::string()> pastaSalvar;             // the engine's PathSalvar
  bool exigirCertificado = false;                       // sending, letters: ExigirCertificado before the first row
  // The clock of the per-key consultation limit; empty: the system clock.
  std::function<std::chrono::system_clock::time_point()> relogio = {};
  // Sending: the workers used when `cfg.envioParalelo` is above 1 (none: one by one).
  TrabalhadoresEnvio* trabalhadores = nullptr;
  // Rows per page of the selection.
  int linhasPorPagina = kLinhasPorPagina;
};

// One pass over the rows in "1".
void ProcessarFilaEnvio(ContextoFila& ctx);

// A key held back from SEFAZ, logged once per wait, not on every cycle.
void LogarAdiamento(ContextoFila& ctx, AreaLog area, const std::string& numord, const std::string& chave,
                    const bd::PermissaoConsulta& p);

// ExecutarComando for one row, with the processor's area log file.
void ExecutarDaFila(ContextoFila& ctx, const std::string& numord, const std::string& tiponfe,
                    const std::string& arqLog, cmd::TNFeCmd& comando);

// Moves the row to "5" when the document already holds a registered EPEC/DPEC receipt.
// 1 when nothing was moved, 0 when it was moved (or the move failed).
int EncaminharContingencia(bd::Banco& banco, const std::string& arqLog, const std::string& usuario,
                           const std::string& numord, const std::string& tiponfe);

// Whether a stored key of emission form `k` conflicts with the wanted form `w`.
bool FormaConflita(char k, char w);

}  // namespace zeb::fila
