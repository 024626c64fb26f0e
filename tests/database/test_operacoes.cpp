// The operations on the ERP tables, run for real on SQLite and on PostgreSQL.
#include <gtest/gtest.h>

#include "banco_teste.hpp"
#include "database/comando.hpp"
#include "database/operacoes.hpp"

using namespace zeb::bd;
using teste::BancoErp;

namespace {

const std::string U = "1";  // the processors' user

// Parameterized by an engine number: Sqlite() treats 2 as SQLite, and the suite is instantiated
// with 2 and 3. Each test gets a fresh BancoErp, so rows, dropped tables and replaced functions
// never carry over from one test to the next.
class Operacoes : public ::testing::TestWithParam<int> {
 protected:
  // An ASSERT inside SetUp stops the test before its body runs, and the streamed Log() shows why
  // the connection failed.
  void SetUp() override {
    erp = std::make_unique<BancoErp>(GetParam());
    ASSERT_TRUE(erp->Conectar()) << erp->Log();
    // bd points into erp, so it stays valid only as long as erp holds this BancoErp.
    bd = &erp->banco;
    // log takes erp->log's value at setup and is handed to every operation. The assertions never
    // read this member; they read what was written through erp->Log().
    log = erp->log;
  }
  // Guards cases that need engine-specific SQL, such as a view standing in for a function, or text
  // an engine accepts only in SQLite.
  bool Sqlite() const { return GetParam() == 2; }
  // The inconsistency rows of a numord as "code|description".
  std::vector<std::string> Inconsistencias(const std::string& numord) {
    // The query has no order by, so a numord with several rows comes back in whatever order the
    // engine chooses. Callers compare whole vectors only where a single row is expected.
    std::vector<std::string> r;
    // numord is concatenated straight into the SQL, so callers must pass digits only, like "10".
    soci::rowset<soci::row> rs = (bd->Sessao().prepare << "select codmensagem, descricao from inconsistencianfe "
                                                          "where numord = " + numord);
    // Each row becomes "code|description", e.g. "G99|dagualinhafim", which lets a single string
    // check both columns.
    for (const auto& row : rs) r.push_back(row.get<std::string>(0) + "|" + row.get<std::string>(1));
    return r;
  }
  std::vector<std::string> Historicos(const std::string& numord) {
    std::vector<std::string> r;
    soci::rowset<soci::row> rs =
        (bd->Sessao().prepare << "select historico from historiconfe where numord = " + numord);
    // A numord with no history rows gives an empty vector, so Historicos("x")[0] is only indexed
    // after a call that is known to write one.
    for (const auto& row : rs) r.push_back(row.get<std::string>(0));
    return r;
  }
  // Splits the accumulated log text into lines, one per failure reported since the test began.
  std::vector<std::string> LinhasLog() { return zeb::DividirLinhas(erp->Log()); }
  // Builds a broken-down time from calendar values. tm_year counts from 1900 and tm_mon from 0, so
  // Data(2024, 3, 5, 14, 7, 31) holds tm_year 124 and tm_mon 2. The expected text "05/03/2024
  // 14:07:31" comes back out of that.
  std::tm Data(int a, int m, int d, int h, int mi, int s) {
    std::tm t{};
    t.tm_year = a - 1900, t.tm_mon = m - 1, t.tm_mday = d, t.tm_hour = h, t.tm_min = mi, t.tm_sec = s;
    // -1 leaves daylight saving undetermined, so mktime works it out instead of shifting the hour.
    t.tm_isdst = -1;
    return t;
  }
  void Complemento(const std::string& tabela, const std::string& numord, const std::string& colunas,
                   const std::string& valores) {
    // The values are raw SQL: strings carry their own quotes and NULL can be passed.
    // Complemento("complementonfsaida", "40", "situacaonfe", "'R'") runs "insert into
    // complementonfsaida (numord, situacaonfe) values (40, 'R')". Empty columns and values give
    // just "(numord) values (40)".
    erp->Sql("insert into " + tabela + " (numord" + (colunas.empty() ? "" : ", " + colunas) + ") values (" + numord +
             (valores.empty() ? "" : ", " + valores) + ")");
  }

  std::unique_ptr<BancoErp> erp;
  Banco* bd = nullptr;
  std::string log;
};

}  // namespace

TEST_P(Operacoes, HistoricoEInconsistenciaTratamODescritivo) {
  // The same text goes into both tables. The inconsistency drops the quote, CR and LF, while the
  // history drops CR and LF but doubles the quote, so the stored row holds d''agua.
  InserirInconsistencia(*bd, log, U, "10", "d'agua\r\nlinha\nfim", "G99");
  InserirHistorico(*bd, log, U, "10", "d'agua\r\nlinha\nfim");
  EXPECT_EQ(Inconsistencias("10"), std::vector<std::string>{"G99|dagualinhafim"});
  EXPECT_EQ(Historicos("10"), std::vector<std::string>{"d''agualinhafim"});

  // 600 characters are cut to the first 500 in the inconsistency description.
  InserirInconsistencia(*bd, log, U, "11", std::string(600, 'x'), "G99");
  EXPECT_EQ(Inconsistencias("11"), std::vector<std::string>{"G99|" + std::string(500, 'x')});
  // 255 characters fit in the history as they are. At 256 the stored text is 254 long.
  InserirHistorico(*bd, log, U, "12", std::string(255, 'y'));
  InserirHistorico(*bd, log, U, "13", std::string(256, 'y'));
  // 200 letters plus 28 quotes is 228 characters, but doubling the quotes makes 256. The 254
  // expected for numord 14 shows the limit is applied after the doubling.
  InserirHistorico(*bd, log, U, "14", std::string(200, 'a') + std::string(28, '\''));  // doubled: 256
  EXPECT_EQ(Historicos("12")[0].size(), 255u);
  EXPECT_EQ(Historicos("13")[0].size(), 254u);
  EXPECT_EQ(Historicos("14")[0].size(), 254u);
  // Characters, not bytes.
  InserirInconsistencia(*bd, log, U, "15", std::string(499, 'x') + "çé", "G99");
  EXPECT_EQ(Inconsistencias("15"), std::vector<std::string>{"G99|" + std::string(499, 'x') + "ç"});
  // None of these long or quoted texts counts as a failure.
  EXPECT_EQ(erp->Log(), "");
}

TEST_P(Operacoes, ValoresAusentesDeHistoricoEInconsistencia) {
  // An empty message code writes no inconsistency row. The refusal goes into numord 20's history
  // instead, and into the log.
  InserirInconsistencia(*bd, log, U, "20", "texto", "");
  EXPECT_TRUE(Inconsistencias("20").empty());
  EXPECT_EQ(Historicos("20"), std::vector<std::string>{"Erro ao tentar inserir registro na tabela [inconsistencianfe]. "
                                                       "Erro: campos codMensagem, descricao e/ou numOrd vazios."});
  // An empty user is refused by the history insert itself, which leaves only a log line and no
  // history row.
  InserirHistorico(*bd, log, "", "20", "texto");
  // The log's wording for the inconsistency refusal has two spaces after "campos", unlike the
  // history text above. So each channel's text is pinned separately.
  EXPECT_EQ(LinhasLog(), (std::vector<std::string>{
                             "Erro ao tentar inserir registro na tabela [inconsistencianfe]. Erro: campos  codMensagem, "
                             "descricao e/ou numOrd vazios.",
                             "Erro ao tentar inserir registro na tabela [historiconfe]. Erro: campos numOrd, descricao "
                             "e/ou usuario vazios."}));
}

TEST_P(Operacoes, FilaAtualizaEExcluiSoALinhaCerta) {
  // Two rows share numord 30 and differ only by type, so updates and deletes must filter on the
  // type as well as the numord.
  erp->Sql("insert into filanfe (numord, tiponfe, filial, situacaonfe) values (30, 'S', '01', '1')");
  erp->Sql("insert into filanfe (numord, tiponfe, filial, situacaonfe) values (30, 'E', '01', '1')");
  erp->Sql("insert into filanfe (numord, tiponfe, filial, situacaonfe) values (31, 'S', '03', '1')");
  // Type S of numord 30, branch '01', is in the list: its situation becomes "2" and the old "1" is
  // kept in sitanterior.
  AtualizarFilaNFe(*bd, log, "2", "1", "30", "( '01', '02' )", "S", U);
  // Numord 31's row is in branch '03', so the list filter leaves it at "1".
  AtualizarFilaNFe(*bd, log, "2", "1", "31", "( '01', '02' )", "S", U);  // branch not in the list
  EXPECT_EQ(erp->Texto("select situacaonfe from filanfe where numord = 30 and tiponfe = 'S'"), "2");
  EXPECT_EQ(erp->Texto("select sitanterior from filanfe where numord = 30 and tiponfe = 'S'"), "1");
  EXPECT_EQ(erp->Texto("select situacaonfe from filanfe where numord = 30 and tiponfe = 'E'"), "1");
  EXPECT_EQ(erp->Texto("select situacaonfe from filanfe where numord = 31"), "1");
  // An empty branch list drops the branch filter, so numord 31 is updated even though its branch
  // was left out before.
  AtualizarFilaNFe(*bd, log, "X", "4", "31", "", "S", U);
  EXPECT_EQ(erp->Texto("select situacaonfe from filanfe where numord = 31"), "X");

  // Both rows of numord 30 are in branch '01', so a list of just '02' deletes nothing and the
  // count stays at 2.
  ExcluirFilaNFe(*bd, log, "30", "( '02' )", "S", U);
  EXPECT_EQ(erp->Contar("filanfe", "numord = 30"), 2);
  // With no branch list only the type S row goes; the 'E' row remains.
  ExcluirFilaNFe(*bd, log, "30", "", "S", U);
  EXPECT_EQ(erp->Contar("filanfe", "numord = 30"), 1);

  // The return queue holds one row per numord and type. The second S call changes that row to "6"
  // instead of adding one, and the E call adds the second row.
  GravarFilaRetorno(*bd, log, "2", "30", "S", U);
  GravarFilaRetorno(*bd, log, "6", "30", "S", U);
  GravarFilaRetorno(*bd, log, "B", "30", "E", U);
  EXPECT_EQ(erp->Contar("filaretornonfe"), 2);
  EXPECT_EQ(erp->Texto("select situacaonfe from filaretornonfe where numord = 30 and tipoes = 'S'"), "6");
  EXPECT_EQ(erp->Log(), "");

  // Missing values: inconsistency, history and log, with the operation's code.
  AtualizarFilaNFe(*bd, log, "2", "1", "32", "", "", U);
  const std::string falta =
      "Erro ao tentar atualizar registro na tabela [filanfe]. Erro: campos situacaoNfe, tipoNfe e/ou numOrd vazios.";
  EXPECT_EQ(Inconsistencias("32"), std::vector<std::string>{"01|" + falta});
  EXPECT_EQ(Historicos("32"), std::vector<std::string>{falta});
  EXPECT_EQ(LinhasLog(), std::vector<std::string>{falta});
  ExcluirFilaNFe(*bd, log, "33", "", "", U);
  GravarFilaRetorno(*bd, log, "", "34", "S", U);
  EXPECT_EQ(Inconsistencias("33"),
            std::vector<std::string>{"02|Erro ao tentar excluir registro na tabela [filanfe]. Erro: campos tipoNfe e/ou "
                                     "numOrd vazios."});
  EXPECT_EQ(Inconsistencias("34"),
            std::vector<std::string>{"03|Erro ao tentar incluir/atualizar registro na tabela [filaretornonfe]. Erro: "
                                     "campos situacaoNfe, tipoNfe e/ou numOrd vazios."});
}

TEST_P(Operacoes, SituacaoDoComplemento) {
  // Situation 'R' is set up for the saída table and '2' for the entrada table, so the type picks
  // which row is touched.
  Complemento("complementonfsaida", "40", "situacaonfe", "'R'");
  Complemento("complementonfentra", "41", "situacaonfe", "'2'");
  // The stored 'R' is kept, as the update's where clause (shown in the dropped-table test)
  // excludes situations R, S, T and V. The history still records the attempted change from R to X.
  AtualizarSituacaoComplemento(*bd, log, "X", "40", "S", U);
  EXPECT_EQ(erp->Texto("select situacaonfe from complementonfsaida where numord = 40"), "R");
  EXPECT_EQ(Historicos("40"), std::vector<std::string>{"Situacao anterior: R atual: X"});
  AtualizarSituacaoComplemento(*bd, log, "6", "41", "E", U);
  EXPECT_EQ(erp->Texto("select situacaonfe from complementonfentra where numord = 41"), "6");
  // Type E reads complementonfentra. Numord 41 has no saída row, so an S lookup gives "".
  EXPECT_EQ(BuscarSituacaoComplemento(*bd, log, "41", "E", U), "6");
  EXPECT_EQ(BuscarSituacaoComplemento(*bd, log, "41", "S", U), "");  // any type but E: saída
  // a row the ERP created without a code takes the outcome like any other
  Complemento("complementonfsaida", "44", "situacaonfe", "NULL");
  // A NULL situation passes the where clause, and the previous value appears empty in the history,
  // hence the two spaces before "atual".
  AtualizarSituacaoComplemento(*bd, log, "6", "44", "S", U);
  EXPECT_EQ(erp->Texto("select situacaonfe from complementonfsaida where numord = 44"), "6");
  EXPECT_EQ(Historicos("44"), std::vector<std::string>{"Situacao anterior:  atual: 6"});
  EXPECT_EQ(erp->Log(), "");

  // An empty type is refused with G04, and a lookup with an empty type with G26. Neither touches
  // the tables.
  AtualizarSituacaoComplemento(*bd, log, "6", "42", "", U);
  EXPECT_EQ(Inconsistencias("42"),
            std::vector<std::string>{"G04|Erro ao tentar atualizar registro na tabela [complementonfsaida]. Erro: "
                                     "campos situacaoNfe, tipoNfe e/ou numOrd vazios."});
  EXPECT_EQ(BuscarSituacaoComplemento(*bd, log, "43", "", U), "");
  EXPECT_EQ(Inconsistencias("43"),
            std::vector<std::string>{"G26|Erro ao tentar recuperar registro na tabela [complementonfsaida]. Erro: "
                                     "campos tipoNfe e/ou numOrd vazios."});
}

TEST_P(Operacoes, BuscasNoComplementoENaNota) {
  // The DPEC receipt is stored padded with spaces, to show that lookups return it untrimmed.
  Complemento("complementonfsaida", "50", "chavedeacessonfe, recibonfe, numeroprotocolo, recibodpec, flagemitcontingencia",
              "'35240112345678000190550010000012341000012345', 351000000000123, 135240000000456, ' 9100 ', '1'");
  // For numord 51 the receipt is NULL and the DPEC receipt is all blanks; both lookups below
  // answer "0".
  Complemento("complementonfentra", "51", "recibonfe, recibodpec", "NULL, '  '");
  erp->Sql("insert into dadosnotanfe (numord, nnf) values (50, 1234)");
  EXPECT_EQ(BuscarChaveAcesso(*bd, log, "50", "S", U), "35240112345678000190550010000012341000012345");
  EXPECT_EQ(BuscarRecibo(*bd, log, "50", "S", U), "351000000000123");
  EXPECT_EQ(BuscarRecibo(*bd, log, "51", "E", U), "0");
  // A numord with no complement row also answers "0" for the receipt, and no failure is recorded
  // (Log is checked empty below).
  EXPECT_EQ(BuscarRecibo(*bd, log, "59", "E", U), "0");
  EXPECT_EQ(BuscarProtocolo(*bd, log, "50", "S", U), "135240000000456");
  EXPECT_EQ(BuscarReciboDpec(*bd, log, "50", "S", U), " 9100 ");  // as stored
  EXPECT_EQ(BuscarReciboDpec(*bd, log, "51", "E", U), "0");
  EXPECT_EQ(BuscarFlagContingencia(*bd, log, "50", "S", U), "1");
  // The note number is zero-padded to nine digits: nnf 1234 gives "000001234". A missing row gives
  // "".
  EXPECT_EQ(BuscarNumeroNota(*bd, log, "50", U), "000001234");
  EXPECT_EQ(BuscarNumeroNota(*bd, log, "59", U), "");
  EXPECT_EQ(erp->Log(), "");

  // No row: the protocol lookup reports it and answers "0".
  EXPECT_EQ(BuscarProtocolo(*bd, log, "52", "E", U), "0");
  const std::string sql = "select numeroprotocolo from complementonfentra where numord = 52";
  EXPECT_EQ(Inconsistencias("52"),
            std::vector<std::string>{"G11|Buscar registro de protocolo na tabela [complementonfentra]" + sql});
  EXPECT_EQ(Historicos("52"), std::vector<std::string>{"Registro não encontrado. " + sql});
  EXPECT_EQ(LinhasLog(), std::vector<std::string>{"Erro ao tentar buscar registro de protocolo na tabela "
                                                  "[complementonfentra]. Script:" +
                                                  sql + ".Erro: Registro não encontrado."});
}

TEST_P(Operacoes, TextosDeValorAusenteNasBuscas) {
  // With an empty type every lookup answers "" and records its own code: G06 key, G13 receipt, G11
  // protocol, G24 DPEC, G17 contingency flag. Each test numord receives exactly one of them.
  EXPECT_EQ(BuscarChaveAcesso(*bd, log, "60", "", U), "");
  EXPECT_EQ(BuscarRecibo(*bd, log, "61", "", U), "");
  EXPECT_EQ(BuscarProtocolo(*bd, log, "62", "", U), "");
  EXPECT_EQ(BuscarReciboDpec(*bd, log, "63", "", U), "");
  EXPECT_EQ(BuscarFlagContingencia(*bd, log, "64", "", U), "");
  const std::string T = "[complementonfsaida]. Erro: ";
  EXPECT_EQ(Inconsistencias("60"), std::vector<std::string>{"G06|Erro ao tentar selecionar registro na tabela " + T +
                                                            "campos tipoNfe e/ou numOrd vazios."});
  EXPECT_EQ(Inconsistencias("61"), std::vector<std::string>{"G13|Erro ao tentar selecionar registro [recibonfe] na "
                                                            "tabela " +
                                                            T + "campos tipoNfe e/ou numOrd vazios."});
  EXPECT_EQ(Inconsistencias("62"), std::vector<std::string>{"G11|Erro ao tentar buscar registro [numeroprotocolo] na "
                                                            "tabela " +
                                                            T + "campos tipoNfe e/ou numOrd vazios."});
  // The protocol lookup's history and log say "atualizar" while its inconsistency says "buscar",
  // so each text is checked on its own.
  EXPECT_EQ(Historicos("62"), std::vector<std::string>{"Erro ao tentar atualizar registro [numeroprotocolo] na tabela " +
                                                       T + "campos tipoNfe e/ou numOrd vazios."});
  EXPECT_EQ(Inconsistencias("63"), std::vector<std::string>{"G24|Erro ao tentar buscar registro [recibodpec] na tabela " +
                                                            T + "campos tipoNfe e/ou numOrd vazios."});
  EXPECT_EQ(Inconsistencias("64"), std::vector<std::string>{"G17|Erro ao tentar buscar registro [flagemitcontingencia] "
                                                            "na tabela " +
                                                            T + "campos tipoNfe e/ou numOrd vazios."});
  // The log lines name only numOrd, unlike the inconsistencies, which name tipoNfe and numOrd.
  // They appear in call order.
  EXPECT_EQ(LinhasLog(),
            (std::vector<std::string>{
                "Erro ao tentar selecionar registro na tabela " + T + "campo numOrd vazio.",
                "Erro ao tentar selecionar registro [recibonfe] na tabela " + T + "campo numOrd vazio.",
                "Erro ao tentar atualizar registro [numeroprotocolo] na tabela " + T + "campo numOrd vazio.",
                "Erro ao tentar atualizar registro [recibodpec] na tabela " + T + "campo numOrd vazio.",
                "Erro ao tentar buscar registro [flagemitcontingencia] na tabela " + T + "campo numOrd vazio.",
            }));
}

TEST_P(Operacoes, GravarProtocoloSoComAChaveDoDocumento) {
  const std::string chave = "35240112345678000190550010000012341000012345";  // nNF 000001234, tpEmis 1
  // Numords 70, 71 and 73 have nnf 1234, matching the key's number. 72 has 999, so only 72 fails
  // the number check.
  erp->Sql("insert into dadosnotanfe (numord, nnf) values (70, 1234)");
  erp->Sql("insert into dadosnotanfe (numord, nnf) values (71, 1234)");
  erp->Sql("insert into dadosnotanfe (numord, nnf) values (72, 999)");
  erp->Sql("insert into dadosnotanfe (numord, nnf) values (73, 1234)");
  Complemento("complementonfsaida", "70", "chavedeacessonfe", "'" + chave + "'");
  Complemento("complementonfsaida", "71", "chavedeacessonfe", "'35240112345678000190550010000012341000099999'");
  Complemento("complementonfsaida", "72", "", "");
  Complemento("complementonfsaida", "73", "recibodpec", "'351000000000009'");
  const std::tm dh = Data(2024, 3, 5, 14, 7, 31);

  // Same key already stored: written again with protocol, receipt, batch and date.
  GravarProtocolo(*bd, log, "70", "S", chave, "135240000000001", "351000000000002", "70", dh, U);
  auto l = erp->Linha("select chavedeacessonfe, numeroprotocolo, recibonfe, lotenfe, dhprotocolo from "
                      "complementonfsaida where numord = 70");
  ASSERT_TRUE(l);
  EXPECT_EQ(l->Texto("numeroprotocolo"), "135240000000001");
  EXPECT_EQ(l->Texto("recibonfe"), "351000000000002");
  EXPECT_EQ(l->Texto("lotenfe"), "70");
  EXPECT_EQ(l->Texto("dhprotocolo"), "05/03/2024 14:07:31");
  // Another key stored: nothing written.
  GravarProtocolo(*bd, log, "71", "S", chave, "135240000000001", "", "", dh, U);
  EXPECT_EQ(erp->Texto("select numeroprotocolo from complementonfsaida where numord = 71"), "");
  // The key's number is not the document's nNF: nothing written.
  GravarProtocolo(*bd, log, "72", "S", chave, "135240000000001", "", "", dh, U);
  EXPECT_EQ(erp->Texto("select chavedeacessonfe from complementonfsaida where numord = 72"), "");
  // No protocol, a DPEC receipt on file and a normal-emission key: not stored.
  GravarProtocolo(*bd, log, "73", "S", chave, "", "", "", std::nullopt, U);
  EXPECT_EQ(erp->Texto("select chavedeacessonfe from complementonfsaida where numord = 73"), "");
  // None of these refusals counts as a failure; they leave nothing in the log.
  EXPECT_EQ(erp->Log(), "");
}

TEST_P(Operacoes, ProtocolosComDataOuSem) {
  Complemento("complementonfsaida", "80", "", "");
  Complemento("complementonfentra", "81", "", "");
  const std::tm dh = Data(2024, 12, 31, 23, 59, 58);
  // Cancellation is written on the saída row with its date. Inutilização goes to the entrada row,
  // and the absent date is stored as NULL, not as a text.
  GravarProtocoloCancelamento(*bd, log, "80", "S", "135240000000777", dh, U);
  GravarProtocoloInutilizacao(*bd, log, "81", "E", "135240000000888", std::nullopt, U);
  // The quote in "DP'1" reads back unchanged, so the value reaches the table as data and not
  // spliced into the SQL.
  GravarReciboDpec(*bd, log, "80", "S", "DP'1", dh, U);
  auto s = erp->Linha("select numeroprotocolocancelamento, dhcancelamento, recibodpec, dhrecibodpec from "
                      "complementonfsaida where numord = 80");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->Texto("numeroprotocolocancelamento"), "135240000000777");
  EXPECT_EQ(s->Texto("dhcancelamento"), "31/12/2024 23:59:58");
  EXPECT_EQ(s->Texto("recibodpec"), "DP'1");
  EXPECT_EQ(s->Texto("dhrecibodpec"), "31/12/2024 23:59:58");
  auto e = erp->Linha("select numeroprotocoloinutilizacao, dhinutilizacao from complementonfentra where numord = 81");
  EXPECT_EQ(e->Texto("numeroprotocoloinutilizacao"), "135240000000888");
  EXPECT_TRUE(e->Nulo("dhinutilizacao"));
  EXPECT_EQ(erp->Log(), "");

  // An empty numord leaves no inconsistency row to query, which is why only the log is checked for
  // this call.
  GravarProtocoloCancelamento(*bd, log, "", "S", "1", dh, U);
  GravarProtocoloInutilizacao(*bd, log, "82", "", "1", dh, U);
  GravarReciboDpec(*bd, log, "83", "", "1", dh, U);
  EXPECT_EQ(Inconsistencias("82"), std::vector<std::string>{"G16|Erro ao tentar atualizar registro [protocolo de "
                                                            "inutilização] na tabela [complementonfsaida]. Erro: campos "
                                                            "tipoNfe e/ou numOrd vazios."});
  EXPECT_EQ(Inconsistencias("83"), std::vector<std::string>{"G21|Erro ao tentar atualizar registro [protocolo de DPEC] "
                                                            "na tabela [complementonfsaida]. Erro: campos tipoNfe e/ou "
                                                            "numOrd vazios."});
  auto linhas = LinhasLog();
  // At least three lines are expected because the empty-numord call alone produces two (history,
  // then inconsistency) before the later calls add theirs.
  ASSERT_GE(linhas.size(), 3u);
  // An empty numord cannot be recorded either: the inconsistency's own history, then its line.
  EXPECT_EQ(linhas[0],
            "Erro ao tentar inserir registro na tabela [historiconfe]. Erro: campos numOrd, descricao e/ou usuario "
            "vazios.");
  EXPECT_EQ(linhas[1],
            "Erro ao tentar inserir registro na tabela [inconsistencianfe]. Erro: campos  codMensagem, descricao e/ou "
            "numOrd vazios.");
  EXPECT_EQ(linhas.back(),
            "Erro ao tentar atualizar registro [protocolo de DPEC] na tabela [complementonfsaida]. Erro: campo numOrd "
            "vazio.");
}

TEST_P(Operacoes, CabecalhoDaNota) {
  // tpnf 0 versus 1 decides what MarcarEmailEnviado stores. Row 91 also starts with a
  // justification, to show it is kept.
  erp->Sql("insert into dadosnotanfe (numord, tpnf, xjust) values (90, 0, NULL)");
  erp->Sql("insert into dadosnotanfe (numord, tpnf, xjust) values (91, 1, 'antiga')");
  erp->Sql("insert into filanfe (numord, tiponfe, situacaonfe) values (90, 'S', '2')");
  GravarJustificativaInutilizacao(*bd, log, "90", "pulo d'agua", U);
  // The average time goes to the queue table's tempomedioestimado, not to dadosnotanfe, which is
  // why a filanfe row for 90 is inserted.
  AtualizarTempoMedio(*bd, log, "90", "3", U);
  MarcarEmailEnviado(*bd, log, "90", U, "1");  // incoming: becomes 7
  // Row 91, with tpnf 1, stores the "1" it is given, while row 90 with tpnf 0 gets 7.
  MarcarEmailEnviado(*bd, log, "91", U, "1");
  AtualizarTipoEmissao(*bd, log, "90", "4", U);
  const std::tm dh = Data(2024, 3, 5, 14, 7, 31);
  // Row 90 had a NULL justification, so both the text and the date are written.
  AtualizarJustificativaContingencia(*bd, log, "90", "sem rede", dh, U);
  AtualizarJustificativaContingencia(*bd, log, "91", "nova", dh, U);  // never replaces one stored
  auto n = erp->Linha("select justificativainutilizacao, femail, tpemis, xjust, dhcont from dadosnotanfe where "
                      "numord = 90");
  EXPECT_EQ(n->Texto("justificativainutilizacao"), "pulo d'agua");
  EXPECT_EQ(n->Inteiro("femail"), 7);
  EXPECT_EQ(n->Inteiro("tpemis"), 4);
  EXPECT_EQ(n->Texto("xjust"), "sem rede");
  EXPECT_EQ(n->Texto("dhcont"), "05/03/2024 14:07:31");
  EXPECT_EQ(erp->Texto("select femail from dadosnotanfe where numord = 91"), "1");
  EXPECT_EQ(erp->Texto("select xjust from dadosnotanfe where numord = 91"), "antiga");
  EXPECT_EQ(erp->Texto("select tempomedioestimado from filanfe where numord = 90"), "3");
  erp->Sql("insert into dadosnotanfe (numord) values (93)");
  AtualizarJustificativaContingencia(*bd, log, "93", "sem data", std::nullopt, U);  // written as NULL
  EXPECT_EQ(erp->Texto("select xjust from dadosnotanfe where numord = 93"), "sem data");
  EXPECT_TRUE(erp->Linha("select dhcont from dadosnotanfe where numord = 93")->Nulo("dhcont"));
  EXPECT_EQ(erp->Log(), "");

  // Each empty value is refused with a log line. The lines are matched with find, so their order
  // and any extra lines don't matter.
  GravarJustificativaInutilizacao(*bd, log, "", "x", U);
  AtualizarTempoMedio(*bd, log, "", "3", U);
  MarcarEmailEnviado(*bd, log, "", U, "1");
  // An empty emission type for numord 92 is refused with the situacaoNfe/tpEmis wording.
  AtualizarTipoEmissao(*bd, log, "92", "", U);
  AtualizarJustificativaContingencia(*bd, log, "", "x", dh, U);
  auto linhas = LinhasLog();
  auto tem = [&](const std::string& l) { return std::find(linhas.begin(), linhas.end(), l) != linhas.end(); };
  EXPECT_TRUE(tem("Erro ao tentar atualizar registro [justificativa de inutilização] na tabela [dadosnotanfe]. Erro: "
                  "campo numOrd vazio."));
  EXPECT_TRUE(tem("Erro ao tentar atualizar registro [tmed] na tabela [filanfe]. Erro: campo numOrd vazio."));
  EXPECT_TRUE(tem("Erro ao tentar atualizar registro na tabela [dadosnotanfe]. Erro: campo numOrd vazio."));
  EXPECT_TRUE(tem("Erro ao tentar atualizar registro na tabela [dadosnotanfe]. Erro: campos situacaoNfe, tpEmis e/ou "
                  "numOrd vazios."));
  EXPECT_TRUE(Historicos("92").empty());  // this one only logs
}

TEST_P(Operacoes, ModoDeEmissao) {
  // With no mode rows at all the normal mode is returned, while an empty numord gives 0.
  EXPECT_EQ(BuscarModoEmissao(*bd, log, "01", "100", U).modo, kModoNormal);  // no row at all
  EXPECT_EQ(BuscarModoEmissao(*bd, log, "01", "", U).modo, 0);
  // filialcad gives branch '01' the oid 20 that rfilial refers to. Rows with rfilial 1 act as the
  // general rows for every branch.
  erp->Sql("insert into filialcad (oid, filial) values (20, '01')");
  erp->Sql("insert into DadosModoEmissaoNFe (item, rfilial, rtipoemissao) values (3, 20, 33964)");
  erp->Sql("insert into DadosModoEmissaoNFe (item, rfilial, rtipoemissao) values (5, 1, 33963)");
  // Item 5 (general) beats item 3 (branch), so the row with the highest item wins whichever branch
  // it belongs to.
  EXPECT_EQ(BuscarModoEmissao(*bd, log, "01", "100", U).modo, 33963);  // the general row has the higher item
  // The ISO start date is turned into a time that DataHoraTexto shows as "05/03/2024 14:07:31".
  erp->Sql("insert into DadosModoEmissaoNFe (item, rfilial, rtipoemissao, xjust, dhcont) values (7, 20, 37277, "
           "'sefaz fora', '2024-03-05 14:07:31')");
  auto m = BuscarModoEmissao(*bd, log, "01", "100", U);
  EXPECT_EQ(m.modo, 37277);
  EXPECT_EQ(m.xjust, "sefaz fora");
  ASSERT_TRUE(m.dhcont);
  EXPECT_EQ(zeb::bd::DataHoraTexto(*m.dhcont), "05/03/2024 14:07:31");
  // Branch '02' has no filialcad row, so only general rows apply, and item 5 beats item 3 here.
  EXPECT_EQ(BuscarModoEmissao(*bd, log, "02", "100", U).modo, 33963);  // another branch: the general row
  // Item 9 is now the highest row, with a NULL mode and xjust 'x'. The answer is 33963 with an
  // empty justification, not item 7's values.
  erp->Sql("insert into DadosModoEmissaoNFe (item, rfilial, rtipoemissao, xjust) values (9, 1, NULL, 'x')");
  m = BuscarModoEmissao(*bd, log, "01", "100", U);
  EXPECT_EQ(m.modo, 33963);
  EXPECT_EQ(m.xjust, "");
  EXPECT_EQ(erp->Log(), "");
  if (Sqlite()) {
    // A start date the row cannot give is reported; the branch stays in contingency.
    erp->Sql("insert into DadosModoEmissaoNFe (item, rfilial, rtipoemissao, xjust, dhcont) values (11, 20, 37499, "
             "'sefaz fora', '14/12/2026 20:00:00')");
    m = BuscarModoEmissao(*bd, log, "01", "100", U);
    EXPECT_EQ(m.modo, 37499);
    EXPECT_FALSE(m.dhcont);
    EXPECT_NE(erp->Log().find("Erro ao tentar buscar registro [rtipoemissao]"), std::string::npos) << erp->Log();
  }
}

TEST_P(Operacoes, FuncoesDoErp) {
  // Before any replacement, both ERP validations accept numord 110.
  EXPECT_TRUE(ValidarRegimeEspecial(*bd, log, "110"));
  EXPECT_TRUE(ValidarDevolucaoVenda(*bd, log, "110"));
  if (Sqlite()) {
    // In SQLite the ERP function is a view of (numord, retorno) pairs. Here 110 returns 0 and 111
    // returns 2, matching the PostgreSQL function in the other branch.
    erp->Sql("DROP VIEW fValidaRegimeEspecial");
    erp->Sql("CREATE VIEW fValidaRegimeEspecial AS SELECT 110 AS numord, 0 AS retorno UNION ALL SELECT 111, 2");
  } else {
    erp->Sql("CREATE OR REPLACE FUNCTION fValidaRegimeEspecial(p_numord NUMERIC) RETURNS INTEGER LANGUAGE SQL AS "
             "$$ SELECT CASE WHEN p_numord = 110 THEN 0 ELSE 2 END $$");
  }
  // A result of 0 refuses numord 110.
  EXPECT_FALSE(ValidarRegimeEspecial(*bd, log, "110"));
  EXPECT_TRUE(ValidarRegimeEspecial(*bd, log, "111"));  // 2 is not a refusal
  EXPECT_EQ(erp->Log(), "");
  // An empty numord is accepted without querying, but it is logged.
  EXPECT_TRUE(ValidarRegimeEspecial(*bd, log, ""));
  EXPECT_TRUE(ValidarDevolucaoVenda(*bd, log, ""));
  erp->Sql(Sqlite() ? "DROP VIEW fValidaDevolucaoDeVenda" : "DROP FUNCTION fValidaDevolucaoDeVenda(numeric)");
  // With the function dropped, the statement fails. The validation still accepts, and the failure
  // is logged with its statement.
  EXPECT_TRUE(ValidarDevolucaoVenda(*bd, log, "110"));  // a failure accepts
  auto linhas = LinhasLog();
  // Exactly three lines: the two empty-numord refusals and the dropped function. Only the start of
  // the third is compared, because the rest is the engine's message.
  ASSERT_EQ(linhas.size(), 3u);
  EXPECT_EQ(linhas[0], "Erro ao tentar validar registro especial. Erro: campo numOrd vazio.");
  EXPECT_EQ(linhas[1], "Erro ao tentar validar devolução de venda. Erro: campo numOrd vazio.");
  EXPECT_EQ(linhas[2].rfind("Erro ao tentar validar devolução de venda. Script:" +
                                bd->Sql().ValidarDevolucaoVenda("110") + ".Erro: ",
                            0),
            0u)
      << linhas[2];
}

TEST_P(Operacoes, StatusDaFila) {
  zeb::Memo m;
  using namespace std::chrono;
  // The certificate expiry is injected as a callable, so a test can choose a valid, expired or
  // failing certificate.
  auto futuro = [] { return system_clock::now() + hours(24); };
  // The first call finds no statusfilanfe row. The second finds one blocked row and an expired
  // certificate.
  AtualizarStatusFila(*bd, log, "( '01' )", m, futuro);
  erp->Sql("insert into statusfilanfe (filial, situacaofilanfe) values ('01', 1)");
  AtualizarStatusFila(*bd, log, "( '01' )", m, [] { return system_clock::now() - hours(1); });
  // The two calls leave exactly three lines in the memo: queue released, queue blocked, then
  // certificate expired. The stored situation ends at 0.
  ASSERT_EQ(m.Quantidade(), 3u);
  EXPECT_NE(m.Linhas()[0].find(" Ok] ****** Fila liberada ******"), std::string::npos);
  EXPECT_NE(m.Linhas()[1].find(" Atenção] ***** Fila bloqueada ******"), std::string::npos);
  EXPECT_NE(m.Linhas()[2].find(" Ok] *********** CERTIFICADO VENCIDO ***********"), std::string::npos);
  EXPECT_EQ(erp->Texto("select situacaofilanfe from statusfilanfe"), "0");
  // A throwing expiry callable aborts the update. With an empty branch list the logged statement
  // has no where clause, and the exception text becomes the error.
  AtualizarStatusFila(*bd, log, "", m, []() -> system_clock::time_point { throw std::runtime_error("sem certificado"); });
  EXPECT_EQ(LinhasLog(), std::vector<std::string>{"Erro ao tentar atualizar registro na tabela [statusfilanfe]. "
                                                  "Script:update statusfilanfe set SITUACAOFILANFE  = 0 .Erro: sem "
                                                  "certificado"});
}

TEST_P(Operacoes, XmlNoBanco) {
  const std::string arq = erp->pasta.Caminho("nota.xml");
  // The file has LF line ends and UTF-8 text. ARQ_XML holds it with CRLF line ends, a trailing
  // CRLF and the accents intact.
  teste::Gravar(arq, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<NFe>Ação</NFe>");
  erp->Sql("insert into dadosnotanfe (numord, EMITIRGNRE) values (120, 1)");
  erp->Sql("insert into dadosnotanfe (numord, EMITIRGNRE) values (121, 0)");
  // EMITIRGNRE on the document decides TIPO_OPERACAO: 1 for numord 120, 0 for 121.
  GravarXmlBanco(*bd, log, 1, "120", U, "3524chave", "S", arq, false);  // the GNRE flag asks for it
  GravarXmlBanco(*bd, log, 1, "121", U, "3524chave", "S", arq, false);
  GravarXmlBanco(*bd, log, 7, "121", U, "3524chave", "E", arq, true);
  GravarXmlBanco(*bd, log, 1, "121", U, "x", "S", erp->pasta.Caminho("nao-existe.xml"), true);
  // The four calls leave two rows. The call on a file that does not exist leaves nothing in the
  // log either.
  EXPECT_EQ(erp->Contar("NOTA_ELETRONICA_XML"), 2);
  auto l = erp->Linha("select TIPO_OPERACAO, TIPOXML, CHAVE_SEF, NOME_ARQUIVO, ARQ_XML, DATA from NOTA_ELETRONICA_XML "
                      "where NUMORD = 120");
  ASSERT_TRUE(l);
  EXPECT_EQ(l->Inteiro("TIPO_OPERACAO"), 1);
  EXPECT_EQ(l->Inteiro("TIPOXML"), 1);
  EXPECT_EQ(l->Texto("CHAVE_SEF"), "3524chave");
  EXPECT_EQ(l->Texto("NOME_ARQUIVO"), arq);
  EXPECT_EQ(l->Texto("ARQ_XML"), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<NFe>Ação</NFe>\r\n");
  EXPECT_FALSE(l->Nulo("DATA"));
  EXPECT_EQ(erp->Texto("select TIPO_OPERACAO from NOTA_ELETRONICA_XML where NUMORD = 121"), "0");
  EXPECT_EQ(erp->Log(), "");
}

TEST_P(Operacoes, Monitoramento) {
  erp->Sql("insert into MONITORA_APLICATIVO (NOME_APLICATIVO, CONTROLE) values ('ZEB1', 0)");
  erp->Sql("insert into MONITORA_APLICATIVO (NOME_APLICATIVO, CONTROLE) values ('OUTRO', 0)");
  // Only the row named ZEB1 gets CONTROLE 1; OUTRO is untouched.
  AtualizarMonitoramento(*bd, log, "zeb", "ZEB1");
  EXPECT_EQ(erp->Texto("select CONTROLE from MONITORA_APLICATIVO where NOME_APLICATIVO = 'ZEB1'"), "1");
  EXPECT_EQ(erp->Texto("select CONTROLE from MONITORA_APLICATIVO where NOME_APLICATIVO = 'OUTRO'"), "0");
  AtualizarMonitoramento(*bd, log, "zeb", "NINGUEM");  // the row is never inserted
  EXPECT_EQ(erp->Contar("MONITORA_APLICATIVO"), 2);
  erp->Sql("DROP TABLE MONITORA_APLICATIVO");
  // With the table dropped, the failure goes to history under numord "1" with user "zeb", the
  // first argument. The log carries the statement with its bound :_NOME parameter.
  AtualizarMonitoramento(*bd, log, "zeb", "ZEB1");
  ASSERT_EQ(Historicos("1").size(), 1u);
  EXPECT_NE(Historicos("1")[0].find("UPDATE MONITORA_APLICATIVO SET CONTROLE = 1"), std::string::npos);
  EXPECT_EQ(erp->Texto("select usuario from historiconfe"), "zeb");
  ASSERT_EQ(LinhasLog().size(), 1u);
  EXPECT_EQ(LinhasLog()[0].rfind("Erro ao tentar atualizar a tabela de monitoramento de aplicativo. Script:UPDATE "
                                 "MONITORA_APLICATIVO SET CONTROLE = 1 WHERE NOME_APLICATIVO =:_NOME .Erro: ",
                                 0),
            0u);
}

TEST_P(Operacoes, ComandoQuebradoViraInconsistenciaHistoricoELog) {
  // Dropping the table makes the lookup's statement fail at the engine, instead of finding no row.
  erp->Sql("DROP TABLE complementonfsaida");
  EXPECT_EQ(BuscarChaveAcesso(*bd, log, "130", "S", U), "");
  const std::string sql = "select chavedeacessonfe from complementonfsaida where numord = 130";
  auto inc = Inconsistencias("130");
  ASSERT_EQ(inc.size(), 1u);
  // code | engine message immediately followed by the statement
  EXPECT_EQ(inc[0].rfind("G06|", 0), 0u);
  // The inconsistency ends with the statement that failed, so a maintainer can rerun it.
  EXPECT_EQ(inc[0].substr(inc[0].size() - sql.size()), sql);
  auto hist = Historicos("130");
  ASSERT_EQ(hist.size(), 1u);
  // The same text (cut to the history's 255 characters when the engine says a lot).
  EXPECT_EQ(inc[0].substr(4, hist[0].size()), hist[0]);
  auto linhas = LinhasLog();
  ASSERT_EQ(linhas.size(), 1u);
  EXPECT_EQ(linhas[0].rfind("Erro ao tentar selecionar registro na tabela [complementonfsaida]. Script:" + sql +
                                ". Erro: ",
                            0),
            0u);
  // On this failure the receipt lookup answers "" while the protocol lookup answers "0", so
  // callers must not treat the two as alike.
  EXPECT_EQ(BuscarRecibo(*bd, log, "130", "S", U), "");  // a failure leaves it empty
  EXPECT_EQ(BuscarProtocolo(*bd, log, "130", "S", U), "0");

  // Nothing to record to either: three failures in turn (inconsistency, history, the
  // statement), each with its line; the inconsistency's own history line comes first.
  erp->Sql("DROP TABLE inconsistencianfe");
  erp->Sql("DROP TABLE historiconfe");
  // Earlier lines are counted first, so only the lines added by this call are checked.
  const auto antes = LinhasLog().size();
  AtualizarSituacaoComplemento(*bd, log, "6", "131", "S", U);
  linhas = LinhasLog();
  // Inserting the inconsistency fails, then its history fails, then the update itself fails, and
  // each writes a log line, in that order. The logged update shows the protected situations R, S,
  // T and V.
  ASSERT_GE(linhas.size(), antes + 3);
  const auto n = linhas.size();
  EXPECT_EQ(linhas[n - 3].rfind("Erro ao tentar inserir registro na tabela [inconsistencianfe]. Script:", 0), 0u);
  EXPECT_EQ(linhas[n - 2].rfind("Erro ao tentar inserir registro na tabela [historiconfe]. Script:", 0), 0u);
  EXPECT_EQ(linhas[n - 1].rfind("Erro ao tentar atualizar registro na tabela [complementonfsaida]. Script:update "
                                "complementonfsaida set situacaonfe = '6' where (situacaonfe is null or situacaonfe "
                                "not in( 'R','S', 'T','V' ))and numord = 131.Erro: ",
                                0),
            0u);
}

TEST_P(Operacoes, ValorSemAspasNuncaChegaComoSql) {
  // A value carrying a second statement is passed where each operation expects a number or code.
  const std::string ataque = "1; drop table filanfe";
  erp->Sql("insert into filanfe (numord, tiponfe, situacaonfe) values (1, 'S', '1')");
  Complemento("complementonfsaida", "1", "", "");
  // The update refuses the value with "Valor inválido para numord" and runs nothing. The same
  // holds for the delete, the protocol, the average time and the email flag.
  AtualizarFilaNFe(*bd, log, "2", "1", ataque, "", "S", U);
  ExcluirFilaNFe(*bd, log, ataque, "", "S", U);
  GravarProtocoloCancelamento(*bd, log, "1", "S", ataque, std::nullopt, U);
  AtualizarTempoMedio(*bd, log, "1", ataque, U);
  MarcarEmailEnviado(*bd, log, "1", U, ataque);
  // The validation does not return false for this value; it is written as a double negative and
  // means the same as EXPECT_TRUE.
  EXPECT_FALSE(ValidarRegimeEspecial(*bd, log, ataque) == false);
  EXPECT_EQ(BuscarChaveAcesso(*bd, log, ataque, "S", U), "");
  // The table and its row are still there, untouched.
  EXPECT_EQ(erp->Contar("filanfe"), 1);
  EXPECT_EQ(erp->Texto("select situacaonfe from filanfe where numord = 1"), "1");
  EXPECT_EQ(erp->Texto("select numeroprotocolocancelamento from complementonfsaida where numord = 1"), "");
  // Reported through the operation's own failure pattern, with its statement text.
  auto linhas = LinhasLog();
  // Matches lines by their start, because the engine's text after "Erro:" may vary.
  auto tem = [&](const std::string& inicio) {
    return std::any_of(linhas.begin(), linhas.end(), [&](const std::string& l) { return l.rfind(inicio, 0) == 0; });
  };
  EXPECT_TRUE(tem("Erro ao tentar atualizar registro na tabela [filanfe]. Script: update filanfe set situacaonfe = "
                  "'2', sitanterior = '1' where numord = " +
                  ataque + " and tipoNfe = 'S'.Erro: Valor inválido para numord"));
  EXPECT_TRUE(tem("Erro ao tentar atualizar registro de protocolo de cancelamento na tabela [complementonfsaida]. "
                  "Script:update complementonfsaida set numeroprotocolocancelamento = " +
                  ataque + " where numord = 1.Erro: Valor inválido"));
  auto inc = Inconsistencias("1");
  // Among numord 1's inconsistencies is one with code G13.
  EXPECT_TRUE(std::any_of(inc.begin(), inc.end(), [](const std::string& s) { return s.rfind("G13|", 0) == 0; }));
}

// Whatever form a statement runs in, a text never runs a second command.
TEST_P(Operacoes, TextoComDoisComandosNuncaRodaOSegundo) {
  // Each text pairs a harmless first statement with a delete. The row's count afterwards shows
  // whether anything past the first statement ran.
  erp->Sql("insert into filanfe (numord, tiponfe, situacaonfe) values (1, 'S', '1')");
  for (const std::string sql : {"update filanfe set sitanterior = 'x' where numord = 1; delete from filanfe",
                                "select numord from filanfe; delete from filanfe"}) {
    try {
      // Select texts go through TodasLinhas and the rest through Executar. An exception is
      // swallowed, since refusing the text outright also passes.
      if (sql.rfind("select", 0) == 0) TodasLinhas(*bd, sql);
      else Executar(*bd, sql);
    } catch (const std::exception&) {
    }
  }
  // One row left means the delete in either text never ran.
  EXPECT_EQ(erp->Contar("filanfe"), 1);
}

// Each test runs once per engine, 2 and 3, named by NomeMotor so a failure shows which engine it
// came from.
INSTANTIATE_TEST_SUITE_P(Motores, Operacoes, ::testing::Values(2, 3),
                         [](const auto& info) { return teste::NomeMotor(info.param); });
