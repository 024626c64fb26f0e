// The outcome steps on a real SQLite ERP database.
#include <gtest/gtest.h>

#include "registro/registro.hpp"
#include "tests/database/banco_teste.hpp"

using namespace zeb;

namespace {

class Registro : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(erp.Conectar()) << erp.Log();
    erp.Sql("insert into filanfe (numord, tiponfe, filial, situacaonfe) values (10, 'S', '01', '2')");
    erp.Sql("insert into complementonfsaida (numord, situacaonfe) values (10, '2')");
    erp.Sql("insert into dadosnotanfe (numord, nnf, tpnf, femail) values (10, 123, 1, 0)");
  }
  teste::BancoErp erp{2};
  Memo mCriacao, mContingencia;
};

TEST_F(Registro, ErroTraduzidoNaInconsistenciaENoLog) {
  const std::string ns = "{http://www.portalfiscal.inf.br/nfe}";
  const std::string msg = "Element '" + ns + "cEAN': '123' is not a valid value of the local atomic type.";
  registro::RegistrarErro(erp.banco, "10", mCriacao, "Erro ao enviar NFe.", msg, "[x ERRO] Numord: 10. " + msg, "N05",
                     "B", erp.log, "1", "( '01' )", "S");
  EXPECT_EQ(erp.Texto("select historico from historiconfe where numord = 10"), "Erro ao enviar NFe.");
  EXPECT_EQ(erp.Texto("select descricao from inconsistencianfe where numord = 10"),
            "Elemento cEAN: 123 é inválido de acordo com seu tipo de dados.");  // quotes dropped there
  EXPECT_EQ(erp.Texto("select codmensagem from inconsistencianfe where numord = 10"), "N05");
  EXPECT_EQ(erp.Contar("filanfe"), 0);
  EXPECT_EQ(erp.Texto("select situacaonfe from filaretornonfe where numord = 10"), "B");
  EXPECT_EQ(erp.Texto("select situacaonfe from complementonfsaida where numord = 10"), "B");
  ASSERT_EQ(mCriacao.Quantidade(), 1u);
  EXPECT_EQ(mCriacao.Linhas()[0], "[x ERRO] Numord: 10. Elemento 'cEAN': '123' é inválido de acordo com seu tipo de dados");
  EXPECT_NE(erp.Log().find(mCriacao.Linhas()[0]), std::string::npos);

  // Another letter case is left alone.
  registro::RegistrarErro(erp.banco, "10", mCriacao, "t", "element '" + ns + "x'", "l", "N05", "B", erp.log, "1", "", "S");
  EXPECT_EQ(erp.Contar("inconsistencianfe", "descricao = 'element " + ns + "x'"), 1);
}

TEST_F(Registro, FinalizarEConcluir) {
  registro::DadosAutorizacao d;
  d.situacao = "9";
  d.historico = "NFe autorizada";
  d.textoTela = " autorizada. Protocolo: ";
  d.protocolo = "135240000000001";
  d.recibo = "351000000000001";
  d.chave = "35240312345678000195550010000001231818376108";
  d.femail = "1";
  d.origem = "contingencia";
  d.arquivoXml = erp.pasta.Caminho("nota.xml");
  d.salvarXmlBd = true;
  d.dataProtocolo = std::tm{};
  teste::Gravar(d.arquivoXml, "<nfeProc/>");
  registro::ConcluirAutorizacao(erp.banco, erp.log, "10", "S", "1", "", d, mCriacao, mContingencia);
  EXPECT_EQ(erp.Texto("select chavedeacessonfe from complementonfsaida where numord = 10"), d.chave);
  EXPECT_EQ(erp.Texto("select numeroprotocolo from complementonfsaida where numord = 10"), d.protocolo);
  EXPECT_EQ(erp.Texto("select lotenfe from complementonfsaida where numord = 10"), "10");
  EXPECT_EQ(erp.Texto("select situacaonfe from complementonfsaida where numord = 10"), "9");
  EXPECT_EQ(erp.Texto("select situacaonfe from filaretornonfe where numord = 10"), "9");
  EXPECT_EQ(erp.Texto("select femail from dadosnotanfe where numord = 10"), "1");
  EXPECT_EQ(erp.Texto("select TIPOXML from NOTA_ELETRONICA_XML where NUMORD = 10"), "2");
  EXPECT_EQ(mCriacao.Quantidade(), 0u);
  ASSERT_EQ(mContingencia.Quantidade(), 1u);
  EXPECT_NE(mContingencia.Linhas()[0].find(" OK] Numord: 10 autorizada. Protocolo: 135240000000001"),
            std::string::npos);

  erp.Sql("insert into filanfe (numord, tiponfe, filial, situacaonfe) values (10, 'S', '01', '4')");
  registro::FinalizarFila(erp.banco, "NFe cancelada", "1", "10", "S", "", erp.log, "8");
  EXPECT_EQ(erp.Contar("filanfe"), 0);
  EXPECT_EQ(erp.Texto("select situacaonfe from filaretornonfe where numord = 10"), "8");
  EXPECT_EQ(erp.Contar("historiconfe", "historico = 'NFe cancelada'"), 1);
}

}  // namespace
