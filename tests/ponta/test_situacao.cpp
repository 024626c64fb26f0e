// zebnfe-cli situacao after a real cycle of zebnfe on a real SQLite ERP: the numbers the
// window's status line and the tray's tip show too.
#include <gtest/gtest.h>

#include <regex>

#include "tests/ponta/instancia.hpp"

TEST(Situacao, NumerosDoErpAposUmCiclo) {
  teste::Instancia i(2, true);
  i.erp->Enfileirar({"1001", "1002", "1003", "1005", "1006"});
  i.erp->Enfileirar({"9999"});  // no such document: it fails with an inconsistency
  ASSERT_EQ(i.Ciclo(), 0) << teste::Ler(i.pasta + "/saida.txt");

  // Queued after the cycle: one for this instance's branch, one for another branch's
  // instance. The authorizations dated now (the computer's day), one of them on another day.
  i.erp->Sql("insert into filanfe (numord, tiponfe, filial, situacaonfe, sitanterior, dataprocessamentonfe) "
             "values (2001, 'S', '01', '1', '', getdate())");
  i.erp->Sql("insert into filanfe (numord, tiponfe, filial, situacaonfe, sitanterior, dataprocessamentonfe) "
             "values (2002, 'S', '02', '4', '', getdate())");
  i.erp->Sql("update complementonfsaida set dhprotocolo = datetime('now', 'localtime') where situacaonfe = '6'");
  i.erp->Sql("update complementonfsaida set dhprotocolo = '2000-01-01 10:00:00' where numord = 1006");

  std::string saida;
  ASSERT_EQ(teste::Executar(std::string(ZEBNFE_BINARY_DIR) + "/zebnfe-cli situacao --config " + i.pasta + "/m.ini",
                            &saida),
            0)
      << saida;
  const auto linhas = zeb::DividirLinhas(saida);
  ASSERT_EQ(linhas.size(), 7u) << saida;
  EXPECT_EQ(linhas[0].rfind("Último ciclo: ", 0), 0u) << saida;
  EXPECT_NE(linhas[0].find(", concluído"), std::string::npos) << saida;
  EXPECT_EQ(linhas[1], "Envio: aguardando 1, em andamento 0, falhas hoje 1, autorizadas hoje 4");
  EXPECT_EQ(linhas[2], "Cancelamento: aguardando 0, em andamento 0, falhas hoje 0, canceladas hoje 0");
  EXPECT_EQ(linhas[3], "Inutilização: aguardando 0, em andamento 0, falhas hoje 0, inutilizadas hoje 0");
  EXPECT_EQ(linhas[4], "Contingência: aguardando 0, em andamento 0, falhas hoje 0, autorizadas hoje 0");
  EXPECT_EQ(linhas[5].rfind("Certificado: vence em ", 0), 0u) << saida;
  // the cycle's last exchange: the example correction letter's event
  EXPECT_TRUE(std::regex_match(linhas[6], std::regex(R"(SEFAZ: \d{3} - .+ \(NFeRecepcaoEvento4, .+\))"))) << saida;
}
