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

struct ContextoFila;

// What SEFAZ says of a cut-off sending whose access key is stored.
enum class SituacaoNaSefaz {
  Autorizada,     // authorized: the authorization is recorded ("6") by the consultation
  NaoAutorizada,  // SEFAZ has no authorization of the key: the row ends "C"
  SemResposta,    // no answer (or 656, or the key's consultations used up): the row stays
  OutroDocumento,  // the key was authorized for other content: the row ends "B" (N03)
  Denegada,        // SEFAZ denied the document: the row ends "B" with the denial's code
};
using ConsultarPendente =
    std::function<SituacaoNaSefaz(const std::string& numord, const std::string& tiponfe, const std::string& chave)>;

// Cut-off sendings end as "C" (receipt cleared); rows holding a receipt go back to the code
// they had. A row is released only when nothing was written to its history for as long as
// its queue age asks (2 and 3 minutes), so a row another instance is working on is left
// alone. With `consultar`, a cut-off sending that holds its access key is first asked of
// SEFAZ: one it authorized is recorded as authorized instead of "C". Each row's release is
// one transaction. Every error goes to arqLog; nothing is raised.
void RecuperarPendentes(bd::Banco& banco, const std::string& arqLog, const ConsultarPendente& consultar = {});
// The same with the engine's consultation, results in the general log and mCriacao.
void RecuperarPendentes(ContextoFila& ctx);

// The consultation of RecuperarPendentes: the document's saved XML is loaded, so an
// authorized one gets its nfeProc file (and DANFE) as after a sending.
SituacaoNaSefaz ConsultarPendenteNaSefaz(ContextoFila& ctx, const std::string& numord, const std::string& tiponfe,
                                         const std::string& chave);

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
