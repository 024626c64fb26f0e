// Opening the ERP connection and verifying the schema, on SQLite and on a real PostgreSQL.
#include <gtest/gtest.h>

#include <thread>

#include "banco_teste.hpp"
#include "database/operacoes.hpp"
#include "tools/certgen/certgen.hpp"

using teste::BancoErp;

namespace {

class Conexao : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    zeb::bd::RedefinirEsquemaVerificado();
    erp = std::make_unique<BancoErp>(GetParam());
  }
  void TearDown() override { zeb::bd::RedefinirEsquemaVerificado(); }
  bool Sqlite() const { return GetParam() == 2; }
  std::string SemFuncao(const std::string& nome) {
    return Sqlite() ? "DROP VIEW " + nome : "DROP FUNCTION " + nome + "(numeric)";
  }
  std::unique_ptr<BancoErp> erp;
};

const char* kLinhaFuncao1 = " ERRO] Erro na base de dados falta a function fValidaRegimeEspecial. ";

}  // namespace

TEST_P(Conexao, EsquemaCompletoConectaEFicaAberto) {
  ASSERT_TRUE(erp->Conectar());
  EXPECT_TRUE(zeb::bd::EsquemaVerificado());
  EXPECT_EQ(erp->Log(), "");
  EXPECT_EQ(erp->mResp.Quantidade(), 0u);
  // While open, nothing is checked again, even after the schema lost something.
  erp->SqlDireto("DROP TABLE dadosobservacao");
  EXPECT_TRUE(erp->Conectar());
  // The mark survives closing and reopening.
  EXPECT_TRUE(erp->banco.Desconectar(erp->log));
  EXPECT_FALSE(erp->banco.Aberta());
  EXPECT_TRUE(erp->Conectar());
  EXPECT_EQ(erp->Log(), "");
}

// On PostgreSQL the ERP's tables may sit in a schema that is not the first of search_path:
// the monitor's unqualified names reach them, and so does the check of their columns.

TEST_P(Conexao, SemAPrimeiraFuncaoSoElaERelatada) {
  erp->SqlDireto(SemFuncao("fValidaRegimeEspecial"));
  erp->SqlDireto("DROP TABLE dadosnotatributos");
  EXPECT_FALSE(erp->Conectar());
  auto log = erp->Log();
  EXPECT_NE(log.find(kLinhaFuncao1), std::string::npos) << log;
  EXPECT_EQ(log.find("fValidaDevolucaoDeVenda"), std::string::npos);
  EXPECT_EQ(log.find("DADOSNOTATRIBUTOS"), std::string::npos);
  ASSERT_EQ(erp->mResp.Quantidade(), 1u);
  EXPECT_NE(erp->mResp.Linhas()[0].find(kLinhaFuncao1), std::string::npos);
  EXPECT_EQ(erp->mResp.Linhas()[0][0], '[');
  EXPECT_FALSE(zeb::bd::EsquemaVerificado());
  // A failed verification leaves nothing open, so the next attempt verifies again.
  EXPECT_FALSE(erp->banco.Aberta());
}

TEST_P(Conexao, SegundaFuncaoAusente) {
  erp->SqlDireto(SemFuncao("fValidaDevolucaoDeVenda"));
  EXPECT_FALSE(erp->Conectar());
  auto log = erp->Log();
  EXPECT_NE(log.find(" ERRO] Erro na base de dados falta a function fValidaDevolucaoDeVenda. \r\n"), std::string::npos);
  EXPECT_EQ(erp->mResp.Quantidade(), 1u);
}

TEST_P(Conexao, FuncaoComSufixoSatisfazOPrefixo) {
  if (Sqlite()) {
    erp->SqlDireto("DROP VIEW fValidaRegimeEspecial");
    erp->SqlDireto("CREATE VIEW fValidaRegimeEspecial_OLD AS SELECT 1 AS numord, 1 AS retorno");
  } else {
    erp->SqlDireto("ALTER FUNCTION fValidaRegimeEspecial(numeric) RENAME TO fValidaRegimeEspecial_OLD");
  }
  EXPECT_TRUE(erp->Conectar()) << erp->Log();
}

TEST_P(Conexao, TabelaEColunaAusentesNumaSoPassada) {
  erp->SqlDireto("ALTER TABLE filanfe DROP COLUMN datahoraenvio");
  erp->SqlDireto("DROP TABLE dadosnotatributos");
  erp->SqlDireto("ALTER TABLE dadosnotanfe DROP COLUMN infcpl_xml");
  erp->SqlDireto("DROP TABLE dadosobservacao");
  EXPECT_FALSE(erp->Conectar());
  auto log = erp->Log();
  const std::vector<std::string> esperadas = {
      " ERRO] Erro na base de dados falta a tabela DADOSNOTATRIBUTOS. \r\n",
      " ERRO] Erro na base de dados falta a coluna DATAHORAENVIO da tabela FILANFE. \r\n",
      " ERRO] Erro na base de dados falta a tabela DADOSOBSERVACAO. \r\n",
      " ERRO] Erro na base de dados falta coluna INFCPL_XML da tabela DADOSNOTANFE. \r\n",
  };
  size_t pos = 0;
  for (const auto& e : esperadas) {  // in the order of the checks
    auto achou = log.find(e, pos);
    ASSERT_NE(achou, std::string::npos) << e << "\n" << log;
    pos = achou;
  }
  ASSERT_EQ(erp->mResp.Quantidade(), 4u);
  // The memo says "a coluna" where the file line does not.
  EXPECT_NE(erp->mResp.Linhas()[3].find(" ERRO] Erro na base de dados falta a coluna INFCPL_XML da tabela DADOSNOTANFE. "),
            std::string::npos);
}

TEST_P(Conexao, SemArquivoDeEsquema) {
  std::filesystem::remove(erp->pasta.Caminho("Schemas/nfe_v4.00.xsd"));
  EXPECT_FALSE(erp->Conectar());
  EXPECT_NE(erp->Log().find(" ERRO] Esquema desatualizado.\r\n"), std::string::npos);
  ASSERT_EQ(erp->mResp.Quantidade(), 1u);
  const auto& memo = erp->mResp.Linhas()[0];
  EXPECT_EQ(memo.substr(memo.size() - 30), " ERRO] Esquema desatualizado. ");
}

TEST_P(Conexao, FalhaDeConexaoSobeSemMostrarASenha) {
  if (Sqlite()) {
    erp->params.nomeBd = erp->pasta.Caminho("nao-existe.db");
    EXPECT_THROW(erp->Conectar(), std::exception);
    EXPECT_FALSE(std::filesystem::exists(erp->params.nomeBd));
    return;
  }
  const std::string errada = "errada-" + zeb::certgen::SenhaAleatoria();  // made per run
  erp->params.senhaBd = errada;
  try {
    erp->Conectar();
    FAIL() << "conectou com a senha errada";
  } catch (const std::exception& e) {
    std::string msg = e.what();
    EXPECT_EQ(msg.find(errada), std::string::npos);
  }
  EXPECT_FALSE(erp->banco.Aberta());
}

INSTANTIATE_TEST_SUITE_P(Motores, Conexao, ::testing::Values(2, 3),
                         [](const auto& info) { return teste::NomeMotor(info.param); });

// A table or column created quoted in upper case is not the one the statements reach
// (unquoted names fold to lower case): the check says it is missing.
TEST(ConexaoPostgresql, NomeEntreAspasEmMaiusculasNaoPassa) {
  zeb::bd::RedefinirEsquemaVerificado();
  BancoErp erp(3);
  erp.SqlDireto("ALTER TABLE dadosnotatributos RENAME TO \"DADOSNOTATRIBUTOS\"");
  erp.SqlDireto("ALTER TABLE filanfe RENAME COLUMN datahoraenvio TO \"DATAHORAENVIO\"");
  EXPECT_FALSE(erp.Conectar());
  EXPECT_NE(erp.Log().find("falta a tabela DADOSNOTATRIBUTOS"), std::string::npos) << erp.Log();
  EXPECT_NE(erp.Log().find("falta a coluna DATAHORAENVIO da tabela FILANFE"), std::string::npos) << erp.Log();
  zeb::bd::RedefinirEsquemaVerificado();
}

TEST(ConexaoPostgresql, EsquemaForaDoPrimeiroDoSearchPath) {
  zeb::bd::RedefinirEsquemaVerificado();
  BancoErp erp(3);
  erp.SqlDireto("CREATE SCHEMA vazio");
  erp.SqlDireto("ALTER DATABASE " + erp.params.nomeBd + " SET search_path = vazio, public");
  EXPECT_TRUE(erp.Conectar()) << erp.Log();
  EXPECT_EQ(erp.Log(), "");
  zeb::bd::RedefinirEsquemaVerificado();
}

// Several instances share one SQLite file: a writer waits for another instead of failing.
TEST(ConexaoSqlite, ArquivoCompartilhadoEsperaOOutroEscritor) {
  zeb::bd::RedefinirEsquemaVerificado();
  BancoErp erp(2);
  ASSERT_TRUE(erp.Conectar());
  EXPECT_EQ(erp.Texto("select journal_mode as modo from pragma_journal_mode"), "wal");
  erp.Sql("insert into filanfe (numord, tiponfe, situacaonfe) values (5, 'S', '1')");

  soci::session outro(soci::sqlite3, "db=\"" + erp.params.nomeBd + "\"");
  outro << "BEGIN IMMEDIATE";
  outro << "insert into historiconfe (numord, historico, usuario) values (5, 'outra instância', '1')";
  std::thread libera([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    outro << "COMMIT";
  });
  auto inicio = std::chrono::steady_clock::now();
  zeb::bd::AtualizarFilaNFe(erp.banco, erp.log, "2", "1", "5", "", "S", "1");
  auto espera = std::chrono::steady_clock::now() - inicio;
  libera.join();
  EXPECT_GE(espera, std::chrono::milliseconds(500));
  EXPECT_EQ(erp.Texto("select situacaonfe from filanfe where numord = 5"), "2");
  EXPECT_EQ(erp.Log(), "");
  zeb::bd::RedefinirEsquemaVerificado();
}
