#pragma once
// Issuing in contingency: the DPEC/EPEC and FS-DA steps the sending processor hands the
// rows of such branches to, and the contingency processor, which transmits or confirms the
// documents issued in contingency once their branch is back in normal mode.
#include <string>

#include "queue/envio.hpp"

namespace zeb::fila {

// A row of a branch in DPEC (33964) or EPEC (37499): registered by the dispatcher.
void PassoDpecEpec(ContextoFila& ctx, const std::string& numord, const std::string& tiponfe, int modo);
// A row of a branch in FS-DA (33965): the document written for the security form.
void PassoFsda(ContextoFila& ctx, const std::string& numord, const std::string& tiponfe);

// One pass over the rows in "5" and "Z". A document's key is asked about at SEFAZ only when
// its consultation limit allows (database/consultas_chave.hpp); a row held back stays as it
// is, with one line in the contingency log per wait.
void ProcessarFilaContingencia(ContextoFila& ctx);

}  // namespace zeb::fila
