#pragma once
// Once-per-cycle jobs of the instance whose faixa is empty or holds 0: release of rows
// left in progress, and the status-service requests of the ERP.
#include <functional>
#include <string>

#include "nfe/modelo/configuracoes.hpp"

namespace zeb::bd {
class Banco;
}

namespace zeb::fila {

// Cut-off sendings end as "C" (receipt cleared); rows holding a receipt go back to
// the code they had. Every error goes to arqLog; nothing is raised.
void RecuperarPendentes(bd::Banco& banco, const std::string& arqLog);

struct RespostaStatus {
  int cStat = 0;
  std::string xMotivo;
};
// Runs the status service with the engine settings as they are (form, environment).
using ConsultarStatusServico = std::function<RespostaStatus()>;

// Answers the rows of consultastatusservicosefaz for this state and branch list.
// Every error goes to arqLog; the engine's emission form is restored at the end.
void ProcessarSolicitacoesStatus(bd::Banco& banco, nfe::Configuracoes& motor, const std::string& arqLog,
                                 const std::string& filial, int ambienteWs, const ConsultarStatusServico& consultar);

}  // namespace zeb::fila
