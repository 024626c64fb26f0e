#pragma once
// What every queue processor shares: the branch list of the filters, the selection
// statements and the SVC-AN state set.
#include <string>

#include "database/dialeto.hpp"
#include "database/filiais.hpp"

namespace zeb::fila {

using bd::FormatarListaFiliais;
using bd::LimparCacheListaFiliais;

enum class Processador { Envio, Contingencia, Cancelamento, Inutilizacao };

// The selection of a processor: codes, branch list, blocked branches, scheduled time,
// faixa, oldest first.
std::string MontarSelecaoFila(Processador p, const bd::Dialeto& d, const std::string& filial,
                              const std::string& faixa);

// States served by SVC-AN (tpEmis 6); the others go to SVC-RS (tpEmis 7).
bool UsaSvcAn(int cUF);

}  // namespace zeb::fila
