// Queue selection, stuck-entry recovery and status-service requests on real SQLite and
// PostgreSQL databases.
#include <gtest/gtest.h>

#include "queue/recuperacao.hpp"
#include "queue/selecao.hpp"
#include "tests/database/banco_teste.hpp"

using namespace zeb;
using teste::BancoErp;

// Each case clears the cache first because FormatarListaFiliais keeps its first result. Each
// comma-separated item is quoted, an empty item stays as '', and a single quote is doubled, so
// "a'b" becomes 'a''b'.
TEST(Selecao, ListaDeFiliaisETextos) {
  struct Caso {
    std::string filial, lista;
  } casos[] = {{"01", "( '01' )"}, {"01,02", "( '01', '02' )"}, {"01,,02", "( '01', '', '02' )"}, {"a'b", "( 'a''b' )"}};
  for (const auto& c : casos) {
    fila::LimparCacheListaFiliais();
    EXPECT_EQ(fila::FormatarListaFiliais(c.filial), c.lista);
  }
  // Kept until the configuration is applied again.
  EXPECT_EQ(fila::FormatarListaFiliais("99"), "( 'a''b' )");
  // Cleared so the next builder formats '01' itself instead of reusing the list cached from the
  // last case.
  fila::LimparCacheListaFiliais();

  // Under this dialect the send query takes situation 1 only, keeps the listed branches, leaves
  // out branches present in statusfilanfe, skips entries whose datahoraenvio is still ahead, and
  // keeps numords whose last digit (right(numord, 1)) is in the range, oldest processing date
  // first.
  const auto& sqlserver = bd::DialetoDe(0);
  EXPECT_EQ(fila::MontarSelecaoFila(fila::Processador::Envio, sqlserver, "01", "1,3,5"),
            "select numord, tiponfe, sitanterior, filial from filanfe where situacaonfe in ( '1' ) and filial in ( '01' )"
            " and filial not in(select filial from statusfilanfe) and (datahoraenvio is null or datahoraenvio <= "
            "getdate())  and right(numord, 1) in ( 1,3,5) order by dataprocessamentonfe");
  fila::LimparCacheListaFiliais();
  // An empty branch drops the filial in clause. The cancellation query selects situation 4 without
  // sitanterior, and dialect 1 takes the last digit with substr(numord, -1, 1) instead of right.
  EXPECT_EQ(fila::MontarSelecaoFila(fila::Processador::Cancelamento, bd::DialetoDe(1), "", "0"),
            "select numord, tiponfe, filial from filanfe where situacaonfe = '4' and filial not in(select filial from "
            "statusfilanfe) and (datahoraenvio is null or datahoraenvio <= getdate())  and substr(numord, -1, 1) in ( "
            "0) order by dataprocessamentonfe");
  // UsaSvcAn answers per code: true for 35, false for 29.
  EXPECT_TRUE(fila::UsaSvcAn(35));
  EXPECT_FALSE(fila::UsaSvcAn(29));
}

// Runs each test on the engine named by the parameter. It connects first and clears the
// branch-list cache so no earlier test's list carries into a selection.
class Filas : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    erp = std::make_unique<BancoErp>(GetParam());
    ASSERT_TRUE(erp->Conectar()) << erp->Log();
    fila::LimparCacheListaFiliais();
  }
  // A date-time `minutos` minutes from now (negative: in the past), in this engine's SQL.
  std::string Minutos(int minutos) {
    // Engine 2 takes SQLite's datetime modifiers, and the other engine adds an interval to
    // localtimestamp(0). Both give local time, so Minutos(-5) is five minutes ago.
    if (GetParam() == 2) return "datetime('now','localtime','" + std::to_string(minutos) + " minutes')";
    return "(localtimestamp(0) + interval '" + std::to_string(minutos) + " minutes')";
  }
  // `idade` minutes in the past becomes dataprocessamentonfe, which fixes the selection order
  // (oldest first) and what the recovery counts as old. `envio` is spliced in as an SQL
  // expression, so "null" means no scheduled send.
  void Fila(const std::string& numord, const std::string& tipo, const std::string& sit, const std::string& ant,
            int idade, const std::string& envio = "null", const std::string& filial = "01") {
    erp->Sql("insert into filanfe (numord, tiponfe, filial, situacaonfe, sitanterior, dataprocessamentonfe, "
             "datahoraenvio) values (" +
             numord + ", '" + tipo + "', '" + filial + "', '" + sit + "', '" + ant + "', " + Minutos(-idade) + ", " +
             envio + ")");
  }
  // Complement row in situation 2. protocolo and recibo go in as numeric literals with 0 meaning
  // none, and the recovery reads them to tell authorized or receipt-holding notes apart.
  void Complemento(const std::string& tabela, const std::string& numord, const std::string& protocolo,
                   const std::string& recibo) {
    erp->Sql("insert into " + tabela + " (numord, situacaonfe, numeroprotocolo, recibonfe) values (" + numord +
             ", '2', " + protocolo + ", " + recibo + ")");
  }
  // Builds the selection in this engine's dialect and returns the numords in the order the query
  // gives.
  std::vector<std::string> Selecionados(fila::Processador p, const std::string& filial, const std::string& faixa) {
    std::vector<std::string> r;
    for (const auto& l : bd::TodasLinhas(erp->banco, fila::MontarSelecaoFila(p, erp->banco.Sql(), filial, faixa)))
      r.push_back(l.Texto("numord"));
    return r;
  }
  std::unique_ptr<BancoErp> erp;
};

// 11 and 12 come oldest first. 13 is scheduled 30 minutes ahead, 17 belongs to branch 03, which is
// blocked in statusfilanfe, and 21 is in situation 4, so only the cancellation query picks it.
TEST_P(Filas, SelecaoFiltraFilialFaixaBloqueioEHorario) {
  Fila("11", "S", "1", "", 5);
  Fila("12", "S", "1", "", 4);
  Fila("13", "S", "1", "", 3, Minutos(30));  // scheduled for later
  Fila("15", "S", "1", "", 2, "null", "02");
  Fila("17", "S", "1", "", 1, "null", "03");  // blocked branch
  Fila("21", "S", "4", "", 1);
  erp->Sql("insert into statusfilanfe (filial, situacaofilanfe) values ('03', 1)");
  using fila::Processador;
  EXPECT_EQ(Selecionados(Processador::Envio, "", ""), (std::vector<std::string>{"11", "12", "15"}));
  EXPECT_EQ(Selecionados(Processador::Envio, "01", ""), (std::vector<std::string>{"11", "12"}));
  // Cleared so the list cached by the '01' call cannot carry over into the next selection.
  fila::LimparCacheListaFiliais();
  // Range "1,5" keeps numords ending in 1 or 5: 11 and 15, not 12.
  EXPECT_EQ(Selecionados(Processador::Envio, "", "1,5"), (std::vector<std::string>{"11", "15"}));
  EXPECT_EQ(Selecionados(Processador::Cancelamento, "", ""), (std::vector<std::string>{"21"}));
}

// 101 and 102 were sent from situation 1 five minutes ago and have neither protocol nor receipt,
// so recovery removes them from the queue and closes them with C. The incoming note keeps a zero
// receipt in complementonfentra, and its return row is written with tipoes E.
TEST_P(Filas, RecuperacaoDeEnviosInterrompidos) {
  Fila("101", "S", "2", "1", 5);  // cut off: closed with C
  Complemento("complementonfsaida", "101", "0", "0");
  Fila("102", "E", "2", "1", 5);  // incoming: the return row is inserted with E
  Complemento("complementonfentra", "102", "0", "0");
  erp->Sql("insert into filaretornonfe (numord, tipoes, situacaonfe) values (101, 'S', '2')");
  Fila("103", "S", "2", "1", 1);  // too recent
  Complemento("complementonfsaida", "103", "0", "0");
  Fila("104", "S", "2", "1", 5, Minutos(10));  // scheduled for later
  Complemento("complementonfsaida", "104", "0", "0");
  Fila("105", "S", "2", "1", 5);  // already authorized
  Complemento("complementonfsaida", "105", "135000000000001", "0");
  Fila("106", "S", "Z", "5", 4);  // contingency follow-up with a receipt: back to 5
  Complemento("complementonfsaida", "106", "0", "351000000000009");
  Fila("107", "S", "2", "5", 2);  // receipt but too recent for pass 2
  Complemento("complementonfsaida", "107", "0", "351000000000010");
  Fila("108", "S", "2", "1", 5);  // batch left in processing: keeps its receipt, queued again for its query
  Complemento("complementonfsaida", "108", "0", "351000000000011");

  // One pass handles every case below and must log nothing.
  fila::RecuperarPendentes(erp->banco, erp->log);

  EXPECT_EQ(erp->Contar("filanfe", "numord in (101, 102)"), 0);
  EXPECT_EQ(erp->Texto("select situacaonfe from complementonfsaida where numord = 101"), "C");
  EXPECT_EQ(erp->Texto("select recibonfe from complementonfentra where numord = 102"), "0");
  EXPECT_EQ(erp->Texto("select situacaonfe from filaretornonfe where numord = 101"), "C");
  EXPECT_EQ(erp->Texto("select tipoes from filaretornonfe where numord = 102"), "E");
  // 103 (one minute old), 104 (scheduled later), 105 (has a protocol) and 107 (receipt, but only
  // two minutes old) are left in situation 2, while 106, four minutes old, goes back to 5.
  EXPECT_EQ(erp->Contar("filanfe", "numord in (103, 104, 105, 107) and situacaonfe = '2'"), 4);
  EXPECT_EQ(erp->Texto("select situacaonfe from filanfe where numord = 106"), "5");
  // 108 returns to its previous situation 1 with its receipt kept and its complement still at 2,
  // so it is queued again for its query.
  EXPECT_EQ(erp->Texto("select situacaonfe from filanfe where numord = 108"), "1");
  EXPECT_EQ(erp->Texto("select recibonfe from complementonfsaida where numord = 108"), "351000000000011");
  EXPECT_EQ(erp->Texto("select situacaonfe from complementonfsaida where numord = 108"), "2");
  EXPECT_EQ(erp->Log(), "");
}

TEST_P(Filas, RecuperacaoRegistraErrosESegue) {
  Fila("201", "S", "2", "1", 5);
  Complemento("complementonfsaida", "201", "0", "0");
  // With the return queue gone, the lookup of 201's return row fails partway through its outcome.
  erp->Sql("drop table filaretornonfe");
  fila::RecuperarPendentes(erp->banco, erp->log);
  EXPECT_NE(erp->Log().find("Erro ao tentar selecionar Filaretorno. Script:select numord from filaretornonfe where "
                            "numord = 201.Erro: "),
            std::string::npos);
  // Complement, return row and queue are one transaction: none of it is kept, the row
  // stays for the next pass and the log says so.
  EXPECT_EQ(erp->Contar("filanfe", "numord = 201"), 1);
  // The complement stays at 2 instead of the C a successful pass writes, since the rollback undoes
  // the whole outcome.
  EXPECT_EQ(erp->Texto("select situacaonfe from complementonfsaida where numord = 201"), "2");
  EXPECT_NE(erp->Log().find("Numord: 201. O resultado da nota não foi gravado por falha no banco de dados"),
            std::string::npos);
}

TEST_P(Filas, SolicitacoesDeStatus) {
  // Requests 1 and 2 match branch 01 and the engine's state SP. Request 3 is another state and 4
  // another branch, so both keep dataretorno null.
  erp->Sql("insert into consultastatusservicosefaz (id, filial, uf, tipomudanca) values (1, '01', 'SP', 37905)");
  erp->Sql("insert into consultastatusservicosefaz (id, filial, uf, tipomudanca) values (2, '01', 'SP', 99999)");
  erp->Sql("insert into consultastatusservicosefaz (id, filial, uf, tipomudanca) values (3, '01', 'RS', 37908)");
  erp->Sql("insert into consultastatusservicosefaz (id, filial, uf, tipomudanca) values (4, '02', 'SP', 37908)");
  nfe::Configuracoes motor;
  motor.WebServices.UF = "SP";
  motor.Geral.FormaEmissao = 1;
  std::vector<int> formas;
  // Stub for the status query: it records the emission form set at call time and checks the engine
  // is in homologation while it runs.
  auto consultar = [&] {
    formas.push_back(motor.Geral.FormaEmissao);
    EXPECT_EQ(motor.WebServices.Ambiente, nfe::TTipoAmbiente::taHomologacao);
    return fila::RespostaStatus{107, "Servico em Operacao"};
  };
  fila::ProcessarSolicitacoesStatus(erp->banco, motor, erp->log, "01", 2, consultar);
  EXPECT_EQ(formas, (std::vector<int>{6, 6}));  // SVC-AN for SP; an unknown code keeps the previous form
  // The form in effect before processing is put back afterwards.
  EXPECT_EQ(motor.Geral.FormaEmissao, 1);
  EXPECT_EQ(erp->Texto("select codigoretorno from consultastatusservicosefaz where id = 2"), "107");
  EXPECT_EQ(erp->Texto("select textoretorno from consultastatusservicosefaz where id = 1"), "Servico em Operacao");
  EXPECT_EQ(erp->Contar("consultastatusservicosefaz", "dataretorno is null"), 2);  // other state, other branch

  // A failing query leaves the request running and names the last statement.
  erp->Sql("insert into consultastatusservicosefaz (id, filial, uf, tipomudanca) values (5, '01', 'SP', 37904)");
  // Request 5's code sets form 4 during the query. The throw leaves codigoretorno at '000' from
  // the 'Consultando Status' update made before the query, and the form is still restored.
  fila::ProcessarSolicitacoesStatus(erp->banco, motor, erp->log, "01", 2, [&]() -> fila::RespostaStatus {
    EXPECT_EQ(motor.Geral.FormaEmissao, 4);
    throw std::runtime_error("The operation timed out");
  });
  EXPECT_EQ(erp->Texto("select codigoretorno from consultastatusservicosefaz where id = 5"), "000");
  EXPECT_NE(erp->Log().find("Erro ao tentar consultar status SEFAZ. Script:update consultastatusservicosefaz set "
                            "dataretorno = getdate() , codigoretorno = '000', textoretorno = 'Consultando Status' "
                            "where id = 5.Erro: The operation timed out"),
            std::string::npos);
  EXPECT_EQ(motor.Geral.FormaEmissao, 1);
}

// Every Filas test runs on engines 2 and 3, each named by NomeMotor.
INSTANTIATE_TEST_SUITE_P(Motores, Filas, ::testing::Values(2, 3),
                         [](const auto& info) { return teste::NomeMotor(info.param); });
