/*
 * Turns the schema validator's English messages into Portuguese by replacing whole phrases in the
 * text, one phrase after another.
 */
#include "registro/traducao.hpp"

#include "base/texto.hpp"

namespace zeb::registro {

std::string TraduzirMensagem(std::string t, bool paraLog) {
  static const std::string ns = "http://www.portalfiscal.inf.br/nfe";
  // Every occurrence is replaced. Text without the phrase, or an empty text, passes through
  // unchanged.
  t = SubstituirTodos(std::move(t), "Element '{" + ns + "}", "Elemento '");
  t = SubstituirTodos(std::move(t), "The element '{" + ns + "}", "O elemento '");
  // This is the only replacement that depends on paraLog; the log version has no final period.
  t = SubstituirTodos(std::move(t), "is not a valid value of the local atomic type.",
                      paraLog ? "é inválido de acordo com seu tipo de dados" : "é inválido de acordo com seu tipo de dados.");
  t = SubstituirTodos(std::move(t), "violates pattern constraint of", "viola a restrição de padrão de");
  t = SubstituirTodos(std::move(t), "with value", "com valor");
  t = SubstituirTodos(std::move(t), "failed to parse", "Falha ao analisar");
  return t;
}

}  // namespace zeb::registro
