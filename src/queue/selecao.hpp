#pragma once
// What every queue processor shares: the branch list of the filters, the selection
// statements and the SVC-AN state set.
#include <string>
#include <string_view>

#include "database/banco.hpp"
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

// numord names a document only as a positive integer: "2002abc", "", "2002.5", "-1" or
// "0" name none, and a queue row holding one can never be processed.
bool NumordProcessavel(std::string_view numord);
// Such a row is left alone in the queue and reported once per connection: the line to log
// the first time, empty afterwards.
std::string AvisoNumordInvalido(bd::Banco& banco, const std::string& numord, const std::string& tiponfe);

// States served by SVC-AN (tpEmis 6); the others go to SVC-RS (tpEmis 7).
bool UsaSvcAn(int cUF);

}  // namespace zeb::fila
