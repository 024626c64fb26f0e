/*
 * Checks that TraduzirMensagem strips namespace prefixes from validator messages and replaces
 * English phrases with Portuguese. Its second argument picks the log form, which drops the final
 * period.
 */
#include <gtest/gtest.h>

#include "registro/traducao.hpp"

using zeb::registro::TraduzirMensagem;

TEST(Traducao, MensagensDoValidador) {
  const std::string msg =
      "Element '{http://www.portalfiscal.inf.br/nfe}cEAN': [facet 'pattern'] The value 'X' is not accepted by the "
      "pattern 'SEM GTIN|[0-9]{0}|[0-9]{8}'. Element '{http://www.portalfiscal.inf.br/nfe}cEAN': 'X' is not a valid "
      "value of the local atomic type.";
  std::string guardada = TraduzirMensagem(msg, false);
  EXPECT_EQ(guardada.rfind("Elemento 'cEAN'", 0), 0u);
  // 45 and 44 are byte lengths of the ending with and without its period, since é and á take two
  // bytes each in UTF-8.
  EXPECT_EQ(guardada.substr(guardada.size() - 45), "é inválido de acordo com seu tipo de dados.");
  std::string log = TraduzirMensagem(msg, true);
  EXPECT_EQ(log.substr(log.size() - 44), "é inválido de acordo com seu tipo de dados");

  EXPECT_EQ(TraduzirMensagem("element '{http://www.portalfiscal.inf.br/nfe}x'", false),
            "element '{http://www.portalfiscal.inf.br/nfe}x'");  // letter case matters
  EXPECT_EQ(TraduzirMensagem("The element '{http://www.portalfiscal.inf.br/nfe}det' with value 1 failed to parse;"
                             " violates pattern constraint of",
                             false),
            "O elemento 'det' com valor 1 Falha ao analisar; viola a restrição de padrão de");
}
