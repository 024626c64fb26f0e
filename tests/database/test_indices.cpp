// The queries that read one document from the ERP tables find its rows through an index
// (SQLite's plan): a full scan would make each document cost more as the ERP grows.
#include <gtest/gtest.h>

#include "database/dialeto.hpp"
#include "database/comando.hpp"
#include "tests/database/banco_teste.hpp"

namespace {

TEST(IndicesErp, ConsultasDeUmDocumentoNaoVarremTabelas) {
  teste::BancoErp b(2);
  ASSERT_TRUE(b.Conectar());
  const zeb::bd::Dialeto& d = b.banco.Sql();
  const std::string n = "1001";
  const std::pair<const char*, std::string> consultas[] = {
      {"nota", d.ConsultaNotaNFe(n)},
      {"itens", d.ConsultaItensNFe(n)},
      {"locais", d.ConsultaLocaisNFe(n)},
      {"referencias", d.ConsultaReferenciasNFe(n, "complementonfsaida")},
      {"transporte", d.ConsultaTransporteNFe(n)},
      {"pagamento", d.ConsultaPagamentoNFe(n)},
      {"cobranca", d.ConsultaCobrancaNFe(n)},
      {"observacao", d.ConsultaObservacaoNFe(n)},
      {"autorizacao", d.ConsultaAutorizacaoXmlNFe(n)},
      {"complemento", "select chavedeacessonfe from complementonfsaida where numord = " + n},
      {"historico", "select historico from historiconfe where numord = " + n},
  };
  for (const auto& [nome, sql] : consultas) {
    std::string plano;
    for (const auto& l : zeb::bd::TodasLinhas(b.banco, "EXPLAIN QUERY PLAN " + sql)) plano += l.Texto("detail") + "\n";
    EXPECT_EQ(plano.find("SCAN "), std::string::npos) << nome << ":\n" << plano;
    EXPECT_NE(plano.find("USING"), std::string::npos) << nome << ":\n" << plano;
  }
}

}  // namespace
