#pragma once
// Outages of an authorizer, as the queue sees them: after a communication failure the rest
// of that authorizer's rows stay queued, untouched, until the next cycle, instead of each
// one waiting its own time-out; the log says so once, and again when it answers.
#include <string>

#include "base/log.hpp"

namespace zeb::nfe {
class TMotorNFe;
}

namespace zeb::fila {

// Whether the authorizer that serves `servico` ("NfeAutorizacao", "RecepcaoEvento",
// "NfeInutilizacao", "NfeConsultaProtocolo") at `lugar` (a state, "SVC-AN", "SVC-RS") is
// out in this cycle. An address the service table cannot give holds nothing back: the
// command reports that itself.
bool AutorizadorForaDoAr(nfe::TMotorNFe& motor, const std::string& servico, const std::string& lugar);
// The same for a row's emission mode: the configured state, or its SVC authorizer.
bool AutorizadorForaDoArNoModo(nfe::TMotorNFe& motor, const std::string& servico, int modo);
// The same for an issued key: its state's authorizer, or the SVC one of its emission form
// (6 SVC-AN, 7 SVC-RS), which is where its events go whatever the branch's mode now.
bool AutorizadorForaDoArNaChave(nfe::TMotorNFe& motor, const std::string& servico, const std::string& chave);

// The lines about authorizers that went down or came back since the last call, each once:
// to the general log and its memo, and to the area's log file.
void AvisarAutorizadores(nfe::TMotorNFe& motor, Logs& logs, const std::string& arqLog);

}  // namespace zeb::fila
