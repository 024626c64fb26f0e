// The outcome steps on a real ERP database: their texts, and that each outcome is written
// whole or not at all.
#include <gtest/gtest.h>

#include "registro/registro.hpp"
#include "tests/database/banco_teste.hpp"

using namespace zeb;

namespace {

// Note 10 on engine 2: queued in situation 2 with its complement and note data, femail 0, so each
// outcome can be checked against these starting values.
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

// RegistrarErro writes the history text and stores the translated message without quotes as an
// inconsistency with its code. It removes the queue row and sets the return row and complement to
// B. The memo line keeps the quotes, drops the final period, and reaches the log unchanged.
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

// ConcluirAutorizacao writes key, protocol, lot (the numord), situation 9 and femail. Because
// salvarXmlBd is set, it copies the XML file into NOTA_ELETRONICA_XML, and it logs to the memo
// chosen by origem, here the contingency one.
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

  // Queued again in situation 4. FinalizarFila removes it, writes return situation 8 and adds the
  // history text.
  erp.Sql("insert into filanfe (numord, tiponfe, filial, situacaonfe) values (10, 'S', '01', '4')");
  registro::FinalizarFila(erp.banco, "NFe cancelada", "1", "10", "S", "", erp.log, "8");
  EXPECT_EQ(erp.Contar("filanfe"), 0);
  EXPECT_EQ(erp.Texto("select situacaonfe from filaretornonfe where numord = 10"), "8");
  EXPECT_EQ(erp.Contar("historiconfe", "historico = 'NFe cancelada'"), 1);
}


// A statement that fails in the middle of an outcome undoes all of it: the row stays in
// progress with its old complement for the recovery, the failure itself is reported after
// the rollback, and the log says nothing was kept. On each engine.
class RegistroAtomico : public ::testing::TestWithParam<int> {
 protected:
  // Row 10 is in progress (2, from 1) with no protocol or receipt and femail 0. d holds a
  // situation 6 authorization whose tm fields count years from 1900 and months from 0.
  void SetUp() override {
    ASSERT_TRUE(erp.Conectar()) << erp.Log();
    erp.Sql("insert into filanfe (numord, tiponfe, filial, situacaonfe, sitanterior) values (10, 'S', '01', '2', '1')");
    erp.Sql("insert into complementonfsaida (numord, situacaonfe, numeroprotocolo, recibonfe) values (10, '2', 0, 0)");
    erp.Sql("insert into dadosnotanfe (numord, nnf, tpnf, femail) values (10, 123, 1, 0)");
    d.situacao = "6";
    d.historico = "NFe enviada com êxito";
    d.textoTela = " autorizada. Protocolo: ";
    d.protocolo = "135240000000001";
    d.recibo = "0";
    d.chave = "35240312345678000195550010000001231818376108";
    d.femail = "1";
    d.origem = "criacao";
    d.dataProtocolo = std::tm{};
    d.dataProtocolo->tm_year = 124;
    d.dataProtocolo->tm_mon = 2;
    d.dataProtocolo->tm_mday = 1;
  }
  teste::BancoErp erp{GetParam()};
  Memo mCriacao, mContingencia;
  registro::DadosAutorizacao d;
};

TEST_P(RegistroAtomico, FalhaNoMeioDesfazTudoEDeixaALinhaParaARecuperacao) {
  // The return queue cannot be written: the fourth statement of the outcome fails.
  erp.Sql("alter table filaretornonfe rename to filaretorno_fora");
  registro::ConcluirAutorizacao(erp.banco, erp.log, "10", "S", "1", "", d, mCriacao, mContingencia);
  // The transaction must be closed after the failure, or later statements would run inside a
  // rolled-back one.
  EXPECT_FALSE(erp.banco.EmTransacao());
  SCOPED_TRACE(erp.Log());
  EXPECT_EQ(erp.Texto("select situacaonfe from filanfe where numord = 10"), "2");
  EXPECT_EQ(erp.Texto("select numeroprotocolo from complementonfsaida where numord = 10"), "0");
  EXPECT_EQ(erp.Texto("select situacaonfe from complementonfsaida where numord = 10"), "2");
  EXPECT_EQ(erp.Texto("select femail from dadosnotanfe where numord = 10"), "0");
  EXPECT_EQ(erp.Contar("historiconfe", "historico = 'NFe enviada com êxito'"), 0);
  // The failure's own reports survive the rollback.
  EXPECT_EQ(erp.Contar("inconsistencianfe", "numord = 10"), 1);
  // The failure's history names the missing table and is written after the rollback.
  EXPECT_EQ(erp.Contar("historiconfe", "historico like '%filaretornonfe%'"), 1);
  EXPECT_NE(erp.Log().find("Numord: 10. O resultado da nota não foi gravado por falha no banco de dados (nenhuma "
                           "alteração mantida). A nota fica em andamento para a recuperação de pendentes."),
            std::string::npos)
      << erp.Log();

  // A failure that condemns a RegistrarErro of the same kind leaves the row as well.
  registro::RegistrarErro(erp.banco, "10", mCriacao, "Erro", "m", "l", "N05", "B", erp.log, "1", "", "S");
  EXPECT_EQ(erp.Contar("filanfe", "numord = 10"), 1);
  EXPECT_EQ(erp.Texto("select situacaonfe from complementonfsaida where numord = 10"), "2");

  // Once the table is back the next attempt writes the whole outcome.
  erp.Sql("alter table filaretorno_fora rename to filaretornonfe");
  // The same call now completes, so the undone attempt left nothing that blocks a retry.
  registro::ConcluirAutorizacao(erp.banco, erp.log, "10", "S", "1", "", d, mCriacao, mContingencia);
  EXPECT_EQ(erp.Contar("filanfe"), 0);
  EXPECT_EQ(erp.Texto("select numeroprotocolo from complementonfsaida where numord = 10"), d.protocolo);
  EXPECT_EQ(erp.Texto("select situacaonfe from filaretornonfe where numord = 10"), "6");
  EXPECT_EQ(erp.Texto("select femail from dadosnotanfe where numord = 10"), "1");
  EXPECT_EQ(erp.Contar("historiconfe", "historico = 'NFe enviada com êxito'"), 1);
}

// The copy of the XML into the database fails: it is reported, and the authorization is
// recorded all the same (it was undone with it, and came back the same at every recovery).
TEST_P(RegistroAtomico, CopiaDoXmlQueFalhaNaoDesfazOResultado) {
  // Only the XML copy's target is missing, so the outcome commits and a separate history line
  // names NOTA_ELETRONICA_XML.
  erp.Sql("alter table NOTA_ELETRONICA_XML rename to nota_xml_fora");
  d.arquivoXml = erp.pasta.Caminho("nota.xml");
  d.salvarXmlBd = true;
  teste::Gravar(d.arquivoXml, "<nfeProc/>");
  registro::ConcluirAutorizacao(erp.banco, erp.log, "10", "S", "1", "", d, mCriacao, mContingencia);
  EXPECT_FALSE(erp.banco.EmTransacao());
  SCOPED_TRACE(erp.Log());
  EXPECT_EQ(erp.Contar("filanfe"), 0);
  EXPECT_EQ(erp.Texto("select numeroprotocolo from complementonfsaida where numord = 10"), d.protocolo);
  EXPECT_EQ(erp.Texto("select situacaonfe from filaretornonfe where numord = 10"), "6");
  EXPECT_EQ(erp.Contar("historiconfe", "historico = 'NFe enviada com êxito'"), 1);
  EXPECT_EQ(erp.Contar("historiconfe", "upper(historico) like '%NOTA_ELETRONICA_XML%'"), 1);
  EXPECT_NE(erp.Log().find("Erro ao tentar atualizar gravar a Nota Eletronica no Banco."), std::string::npos);
}

// Both RegistroAtomico tests run on engines 2 and 3.
INSTANTIATE_TEST_SUITE_P(Motores, RegistroAtomico, ::testing::Values(2, 3),
                         [](const auto& info) { return teste::NomeMotor(info.param); });

}  // namespace
