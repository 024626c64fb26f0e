// Queries run again and again with other values (a document's reads): kept prepared on
// PostgreSQL, run once each elsewhere; the rows must be those of a one-time query
// whatever happened to the table or the connection in between.
#include <gtest/gtest.h>

#include "banco_teste.hpp"

using teste::BancoErp;
using zeb::bd::Linha;
using zeb::bd::Reuso;

namespace {

class Consultas {
 protected:
  void Abrir(int tipoBd) {
    tipoBd_ = tipoBd;
    erp = std::make_unique<BancoErp>(tipoBd);
    ASSERT_TRUE(erp->Conectar());
    erp->Sql("create table t (numord bigint, nitem int, x varchar(10))");
    erp->Sql("insert into t values (1, 1, 'a'), (1, 2, 'b'), (2, 1, 'c'), (3, 1, 'd'), (3, 2, 'e'), (3, 3, 'f')");
  }

  // x of every row of `numord`, through the statement kept for the text.
  std::string Itens(const std::string& numord) {
    std::string r;
    for (const Linha& l : zeb::bd::TodasLinhas(erp->banco, kSql, {{"n", numord}}, Reuso::Repetida))
      r += l.Texto("x");
    return r;
  }

  static constexpr const char* kSql = "select * from t where numord = :n or (numord = :n and nitem = 99) order by nitem";
  std::unique_ptr<BancoErp> erp;
  int tipoBd_ = 0;
};

class ConsultasRepetidas : public Consultas, public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { Abrir(GetParam()); }
};

class ConsultasRepetidasPostgres : public Consultas, public ::testing::Test {
 protected:
  void SetUp() override { Abrir(3); }
};

}  // namespace

TEST_P(ConsultasRepetidas, CadaExecucaoDaAsLinhasDosSeusValores) {
  // The same text, the values changing; a first-row read in between does not leave the
  // next run with the rows of the one before.
  EXPECT_EQ(Itens("1"), "ab");
  EXPECT_EQ(Itens("3"), "def");
  auto primeira = zeb::bd::PrimeiraLinha(erp->banco, kSql, {{"n", std::string("3")}}, Reuso::Repetida);
  ASSERT_TRUE(primeira);
  EXPECT_EQ(primeira->Texto("x"), "d");
  EXPECT_EQ(Itens("9"), "");
  EXPECT_EQ(Itens("2"), "c");
  // Another kind of value for the same text is a statement of its own.
  auto inteiro = zeb::bd::TodasLinhas(erp->banco, kSql, {{"n", 1}}, Reuso::Repetida);
  EXPECT_EQ(inteiro.size(), 2u);
  EXPECT_EQ(Itens("3"), "def");
  // Closing the connection forgets what it kept; the next opening prepares again.
  EXPECT_TRUE(erp->banco.Desconectar(erp->log));
  ASSERT_TRUE(erp->Conectar());
  EXPECT_EQ(Itens("1"), "ab");
}

TEST_P(ConsultasRepetidas, TabelaMudadaPorOutraConexao) {
  for (auto reuso : {Reuso::Unica, Reuso::Repetida}) {
    SCOPED_TRACE(reuso == Reuso::Unica ? "uma vez" : "repetida");
    erp->Sql("drop table if exists t");
    erp->Sql("create table t (numord bigint, nitem int, x varchar(10))");
    erp->Sql("insert into t values (3, 1, 'd')");
    auto ler = [&] { return zeb::bd::TodasLinhas(erp->banco, kSql, {{"n", std::string("3")}}, reuso); };
    ASSERT_EQ(ler().size(), 1u);
    // The ERP adds a column while the monitor runs: "select *" gives it from then on.
    erp->SqlDireto("alter table t add column y varchar(5)");
    erp->SqlDireto("update t set y = 'novo'");
    auto linhas = ler();
    ASSERT_EQ(linhas.size(), 1u);
    EXPECT_EQ(linhas[0].Texto("y"), "novo");
    // The ERP rebuilds the table with its columns in another order: each value stays
    // under its own name.
    erp->SqlDireto("create table t2 (x varchar(10), y varchar(5), nitem int, numord bigint)");
    erp->SqlDireto("insert into t2 select x, y, nitem, numord from t");
    erp->SqlDireto("drop table t");
    erp->SqlDireto("alter table t2 rename to t");
    linhas = ler();
    ASSERT_EQ(linhas.size(), 1u);
    EXPECT_EQ(linhas[0].Texto("x"), "d");
    EXPECT_EQ(linhas[0].Texto("y"), "novo");
    EXPECT_EQ(linhas[0].Inteiro("nitem"), 1);
  }
}

TEST_F(ConsultasRepetidasPostgres, ComandoPerdidoNoServidorOuNaTransacao) {
  EXPECT_EQ(Itens("1"), "ab");
  // A pooler in between may lose the server's statement.
  erp->Sql("deallocate all");
  EXPECT_EQ(Itens("2"), "c");
  EXPECT_EQ(Itens("3"), "def");  // kept again

  // Inside a document's transaction a kept statement that no longer fits is not run
  // again: the failure condemns the transaction, as any failed statement does.
  erp->SqlDireto("alter table t add column z int");
  erp->banco.IniciarTransacao();
  EXPECT_ANY_THROW(Itens("1"));
  EXPECT_TRUE(erp->banco.TransacaoFalhou());
  erp->banco.DesfazerTransacao();
  EXPECT_EQ(Itens("1"), "ab");
}

TEST_F(ConsultasRepetidasPostgres, ConexaoCaidaNaoDerrubaOProcesso) {
  EXPECT_EQ(Itens("1"), "ab");
  auto pid = erp->Texto("select pg_backend_pid() as pid from t where numord = 2");
  erp->SqlDireto("select pg_terminate_backend(" + pid + ")");
  // The kept statement and its one-time retry both fail on the dead connection; closing
  // it must not try to drop the statement on the server from a destructor.
  EXPECT_ANY_THROW(Itens("1"));
  erp->banco.Desconectar(erp->log);
  ASSERT_TRUE(erp->Conectar());
  EXPECT_EQ(Itens("3"), "def");
}

INSTANTIATE_TEST_SUITE_P(Motores, ConsultasRepetidas, ::testing::Values(2, 3),
                         [](const auto& i) { return teste::NomeMotor(i.param); });
