#pragma once
// The voiding processor: the queue rows asking to declare a number or a range of a series
// unused (code "3"), checked and handed to the dispatcher as "NFE.inutilizarnfe(...)";
// and the reading and checks of the voiding data, which the resubmission of the sending
// processor shares.
#include <optional>
#include <string>
#include <variant>

#include "queue/envio.hpp"
#include "queue/selecao.hpp"

namespace zeb::bd {
class Linha;
}

namespace zeb::fila {

// One pass over the rows in "3". An error that escapes a row (a failing selection or
// read) ends the pass with a line in the voiding log; the cycle goes on.
void ProcessarFilaInutilizacao(ContextoFila& ctx);

// What a voiding takes from dadosnotanfe, trimmed. ano: the two digits of demi's year;
// final_: nnffinal, or nnf when nnffinal is null or 0.
struct DadosInutilizacao {
  std::string cnpj, justificativa, ano, modelo, serie, inicial, final_;
  bool faixa = false;  // nnffinal given (not null, not 0)
};
// A refusal: inconsistency code and the texts of the log line and of the inconsistency.
struct RecusaInutilizacao {
  std::string codigo, textoLog, textoBanco;
};
// The row read (none: "I08"), then the first blank of cnpj, demi, mod, serie, nnf (I01 to
// I05; a demi that is no date counts as blank), then, when `comJustificativa`, a
// justificativainutilizacao of 14 characters or less (I06).
std::variant<DadosInutilizacao, RecusaInutilizacao> ConferirDadosInutilizacao(const std::optional<bd::Linha>& linha,
                                                                             bool comJustificativa);
// RegistrarErro of a refused voiding ("Erro ao inutilizar NFe.").
void RecusarInutilizacao(ContextoFila& ctx, Memo& tela, const std::string& arqLog, const std::string& lista,
                         const LinhaFila& linha, const RecusaInutilizacao& r, const std::string& situacao);

}  // namespace zeb::fila
