#pragma once
// The outage scenario of the simulator: authorizers put out of service while it runs,
// and SEFAZ's limit on consultations of one access key ("consumo indevido", 656).
#include <sqlite3.h>

#include <string>

namespace zeb::sim {

// The file of the simulator's folder that lists the authorizers out of service, one per
// line: "SP" (status 108, a short stop) or "SP 109" (no forecast). The server reads it at
// every request, so an outage starts and ends while it runs.
inline constexpr const char* kArquivoParalisacao = "fora-de-servico";

// 108 or 109 when the authorizer of the request path (/ws/NFe_<AUT>_<P|H>/<service>) is
// out of service; 0 otherwise.
int StatusParalisacao(const std::string& pasta, const std::string& caminho);
// The service of a request path ("NfeStatusServico"); empty when the path names none.
std::string ServicoDoCaminho(const std::string& caminho);
// Puts an authorizer out of service (cStat 108 or 109) or back (cStat 0). Throws
// std::runtime_error for another status or a name that is not an authorizer's.
void DefinirParalisacao(const std::string& pasta, const std::string& autorizador, int cStat);

// Records one consultation of `chave` (an access key, or a receipt) at `agora` (seconds)
// and tells whether it was already consulted `limite` times in the hour before: SEFAZ
// then answers 656. A limit of 0 turns the check off.
bool ConsumoIndevido(sqlite3* db, const std::string& chave, long long agora, int limite);

}  // namespace zeb::sim
