#pragma once
// The cancellation processor: the queue rows whose cancellation was requested (code "4"),
// checked and handed to the dispatcher as "NFE.CancelarNFe(key,justification)".
#include "queue/envio.hpp"

namespace zeb::fila {

// One pass over the rows in "4". A failing selection or complement read raises (it ends
// the cycle); every row ends in an outcome or with the dispatcher.
void ProcessarFilaCancelamento(ContextoFila& ctx);

// The text without its leading "0" characters; unchanged when it is blank.
std::string RemoverZerosEsquerda(const std::string& texto);

}  // namespace zeb::fila
