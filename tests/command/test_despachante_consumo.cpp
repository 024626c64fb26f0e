// The consultation limit of one key in the dispatcher, and SEFAZ's 656 (consumo indevido),
// against the simulator and a real ERP database.
#include <gtest/gtest.h>

#include <chrono>

#include "tests/command/cenario_despachante.hpp"

namespace {

using teste::Cenario;

// SEFAZ's 656 says nothing about the document: no outcome, and the key waits an hour.
TEST(ConsumoIndevido, NaoEhNotaNaoAutorizada) {
  Cenario c({"--limite-consultas", "1"});
  c.Executar("1002");
  ASSERT_EQ(c.Retorno("1002"), "6");
  const std::string chave = c.Complemento("1002", "chavedeacessonfe");
  auto agora = std::chrono::system_clock::now();
  c.relogio = [&agora] { return agora; };
  auto consultar = [&] {
    c.erp.Sql("delete from filaretornonfe");
    return c.Executar("1002", "consultarnfe", chave + ",123,criacao,0,");
  };
  consultar();  // SEFAZ counts it
  agora += std::chrono::minutes(5);
  auto cmd = consultar();
  EXPECT_NE(cmd.Resposta().find("CStat=656\r\n"), std::string::npos) << cmd.Resposta();
  EXPECT_EQ(c.Retorno("1002"), "<sem linha>");
  EXPECT_EQ(c.erp.Contar("inconsistencianfe", "numord = 1002"), 0);
  EXPECT_EQ(c.erp.Contar("filanfe", "numord = 1002"), 1);
  EXPECT_TRUE(c.Historico("1002", "SEFAZ recusou a consulta por consumo indevido (656). Chave: " + chave));
  // Half an hour later the key is still held back, without asking SEFAZ.
  const long antes = c.sim.Contagem(chave, "NfeConsultaProtocolo");
  agora += std::chrono::minutes(30);
  cmd = consultar();
  EXPECT_NE(cmd.Resposta().find("Consulta da chave " + chave + " adiada até "), std::string::npos) << cmd.Resposta();
  EXPECT_EQ(c.sim.Contagem(chave, "NfeConsultaProtocolo"), antes);
  // An hour after the 656 it is asked again.
  agora += std::chrono::minutes(31);
  consultar();
  EXPECT_EQ(c.sim.Contagem(chave, "NfeConsultaProtocolo"), antes + 1);

  // A 656 to the receipt query leaves the row in progress with its receipt.
  Cenario r({"--limite-consultas", "1", "--consultas-105", "5"});
  r.cfg.sincrono = false;
  r.Executar("1002");
  EXPECT_EQ(r.Retorno("1002"), "<sem linha>") << r.erp.Log();
  EXPECT_EQ(r.erp.Contar("filanfe", "numord = 1002 and situacaonfe = '2'"), 1);
  EXPECT_NE(r.Complemento("1002", "recibonfe"), "0");
  EXPECT_EQ(r.erp.Contar("inconsistencianfe", "numord = 1002"), 0);
  EXPECT_TRUE(r.Historico("1002", "Consulta do recibo recusada pela SEFAZ por consumo indevido (656)"));
}

}  // namespace
