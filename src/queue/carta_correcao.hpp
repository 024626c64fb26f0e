#pragma once
// The correction letters (CC-e) the ERP prepares in CARTACORRECAO: each waiting letter
// (35911) is registered at SEFAZ as event 110110 with the next sequence of its document and
// ends 35914 (registered) or 35915 (refused); registered letters are then mailed.
#include "queue/envio.hpp"

namespace zeb::fila {

// A letter whose sending raised (a time-out, say) stays in 35912. Once its ITEM row is
// older than kMinutosCartaSemResposta it is taken again: SEFAZ is asked first whether the
// event of its sequence is already registered (the protocol is then taken from there);
// only when it is not is the letter sent again, at most kTentativasCarta sendings in all,
// after which it ends 35915 with the reason in OBSERVACAO.
inline constexpr int kTentativasCarta = 3;
inline constexpr int kMinutosCartaSemResposta = 2;

// One pass of the sending processor. Errors end the pass with a line; none is raised but
// CertificadoNaoCarregado (with `exigirCertificado`), before any letter is taken.
void ProcessarCartasCorrecao(ContextoFila& ctx);

// One pass of the e-mail processor: each registered letter not mailed yet (EMAIL 0) goes,
// with its event file, to the document's customer and the audit address; EMAIL becomes 1,
// or 2 when a sending failed. Errors end the pass with a line; none is raised.
void ProcessarEmailCartasCorrecao(ContextoFila& ctx);

}  // namespace zeb::fila
