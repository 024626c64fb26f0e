#pragma once
// What every queue processor shares: the branch list of the filters, the selection
// statements and the SVC-AN state set.
#include <functional>
#include <string>

#include "database/comando.hpp"
#include "database/dialeto.hpp"
#include "database/filiais.hpp"

namespace zeb::fila {

using bd::FormatarListaFiliais;
using bd::LimparCacheListaFiliais;

// The branch list of the filters, or empty when no branch is configured.
std::string ListaDoFiltro(const std::string& filial);

// `tratar` for each row the selection returns, in order, letting pending window messages
// run before each.
void ParaCadaLinha(bd::Banco& banco, const std::string& sql, const std::function<void(const bd::Linha&)>& tratar);

enum class Processador { Envio, Contingencia, Cancelamento, Inutilizacao };

// The selection of a processor: codes, branch list, blocked branches, scheduled time,
// faixa, oldest first.
std::string MontarSelecaoFila(Processador p, const bd::Dialeto& d, const std::string& filial,
                              const std::string& faixa);

// States served by SVC-AN (tpEmis 6); the others go to SVC-RS (tpEmis 7).
bool UsaSvcAn(int cUF);

}  // namespace zeb::fila
