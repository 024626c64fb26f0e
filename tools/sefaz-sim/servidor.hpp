#pragma once
// zebnfe-sefaz-sim: an NF-e authorizer on 127.0.0.1 for tests and for ERP vendors.
#include <atomic>
#include <set>
#include <string>

namespace zeb::sim {

// timeoutEvento: events are registered, then their answer is held back as in timeout;
// every other service answers normally. retomada: a resumed TLS session is refused.
enum class Falha { nenhuma, http500, queda, timeout, malformada, timeoutEvento, retomada };

struct Opcoes {
  std::string pasta;
  int porta = 0;                  // 0: any free port (written to DIR/porta)
  std::string pastaSchemas;
  int latenciaMs = 0;
  Falha falha = Falha::nenhuma;
  int consultasEmProcessamento = 1;  // receipt queries answered 105 before 104
  std::set<std::string> cnpjsDenegados;
  int tempoTimeoutS = 60;         // how long a "timeout" answer is held back
  // Keep-alive idle limit: a kept-alive connection with no request for this long is
  // closed by the server (30 s when 0).
  int ociosidadeMs = 0;
  std::string cnpjCliente = "11222333000181";  // CNPJ of the client test certificate made
  int prazoEpecHoras = 168;       // how long an EPEC may wait for its NF-e before 142
  int limiteConsultasHora = 10;   // consultations of one key per hour before 656; 0: no limit
};

Falha FalhaDeTexto(const std::string& s);

// Creates what is missing in the folder (CA, server certificate, client certificate and
// its password, service table). Throws std::runtime_error.
void PrepararPasta(const Opcoes& o, int portaReal);

// An A3-like token (SoftHSM2) in `pastaToken` holding the folder's client certificate
// and key: writes pastaToken/softhsm2.conf and the token's PIN to pastaToken/pin (mode
// 0600). The folder must already hold cliente.pfx (the simulator started once).
void CriarTokenCliente(const Opcoes& o, const std::string& pastaToken);

// Serves until the process is stopped.
int Servir(const Opcoes& o);

// Requests received per access key (all services, or the one named), from the folder's
// database.
long ContagemDaChave(const std::string& pasta, const std::string& chave, const std::string& servico = "");

// Services whose answer can be programmed per key: the consultation (key), the
// cancellation event (key) and the voiding (the digits of its Id).
inline constexpr const char* kServicosProgramaveis[] = {"consulta", "cancelamento", "inutilizacao"};
// From now on, the service answers requests of `chave` with `resposta`: a status code
// (see the README), a transport fault (http500, queda, timeout, malformada) or "normal"
// (the usual answer again). Kept in the folder's database; a running simulator reads it
// at each request. Throws std::runtime_error on an unknown service or answer.
void Programar(const std::string& pasta, const std::string& chave, const std::string& servico,
               const std::string& resposta);

}  // namespace zeb::sim
