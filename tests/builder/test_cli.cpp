// zebnfe-cli municipios and gerar, as an ERP vendor runs them against an instance.
#include <gtest/gtest.h>

#include "documentos_teste.hpp"
#include "tests/nfe/test_assinatura_apoio.hpp"

namespace {

// The built command-line program, run as a separate process.
const std::string kCli = std::string(ZEBNFE_BINARY_DIR) + "/zebnfe-cli";

TEST(Cli, GerarMostraOXmlSemGravarNoBanco) {
  teste::ErpComDocumentos erp(2);
  erp.erp.Sql("insert into filanfe (numord, tiponfe, filial, situacaonfe) values (1001, 'S', '01', '1')");
  // Disconnected so the command-line process opens the SQLite file by itself.
  erp.erp.banco.Desconectar("");
  const std::string ini = erp.erp.pasta.Caminho("loja.ini");
  teste::Gravar(ini, "[Banco de Dados]\nTipo=2\nDataBase=" + erp.erp.params.nomeBd +
                         "\n[Certificado]\nNumSerie=1\n[WebService]\nAmbiente=2\nUF=SP\n");
  std::string saida;
  EXPECT_EQ(teste::Executar(kCli + " municipios " + teste::PastaShared() + "/ibge-municipios.tsv " +
                                erp.erp.pasta.Caminho("MunIBGE"),
                            &saida),
            0)
      << saida;
  EXPECT_NE(saida.find("5571"), std::string::npos);

  // gerar prints the generated XML to the output; the number and city come from document 1001 and
  // the MunIBGE files written just before.
  EXPECT_EQ(teste::Executar(kCli + " gerar 1001 --config " + ini, &saida), 0) << saida;
  EXPECT_NE(saida.find("<nNF>123</nNF>"), std::string::npos) << saida;
  EXPECT_NE(saida.find("<cMun>3509502</cMun><xMun>Campinas</xMun>"), std::string::npos);

  // A failure is only shown: the queue row and the outcome tables stay as they were.
  EXPECT_EQ(teste::Executar(kCli + " gerar 9999 --config " + ini, &saida), 1);
  EXPECT_NE(saida.find("Registro não encontrado na tabela [dadosnotanfe]."), std::string::npos) << saida;
  // Reconnected after the runs: no outcome rows were written and the single queue row is still
  // there.
  ASSERT_TRUE(erp.erp.Conectar());
  EXPECT_EQ(erp.erp.Contar("inconsistencianfe"), 0);
  EXPECT_EQ(erp.erp.Contar("historiconfe"), 0);
  EXPECT_EQ(erp.erp.Contar("filanfe"), 1);
}

}  // namespace
