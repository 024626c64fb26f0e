#pragma once
// What every queue processor shares: the branch list of the filters, the selection
// statements and the SVC-AN state set.
#include <string>

#include "database/dialeto.hpp"
#include "database/filiais.hpp"

namespace zeb::nfe {
class TMotorNFe;
}

namespace zeb::fila {

using bd::FormatarListaFiliais;
using bd::LimparCacheListaFiliais;

enum class Processador { Envio, Contingencia, Cancelamento, Inutilizacao };

// The selection of a processor: codes, branch list, blocked branches, scheduled time,
// faixa, oldest first.
std::string MontarSelecaoFila(Processador p, const bd::Dialeto& d, const std::string& filial,
                              const std::string& faixa);

// A certificate that does not load (wrong password, missing file) is the instance's
// fault, not the document's: this throws before any row is taken, so the cycle stops and
// the rows stay queued.
void ExigirCertificado(nfe::TMotorNFe& motor);

// States served by SVC-AN (tpEmis 6); the others go to SVC-RS (tpEmis 7).
bool UsaSvcAn(int cUF);

}  // namespace zeb::fila
