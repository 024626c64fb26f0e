// The SQL Server and Oracle texts, character for character, and what the drivers get.
#include <gtest/gtest.h>

#include "database/banco.hpp"
#include "database/dialeto.hpp"
#include "database/operacoes.hpp"
#include "database/valores.hpp"
#include "tests/support/arquivos.hpp"
#include "tools/certgen/certgen.hpp"

using namespace zeb::bd;

namespace {

// One named case: the text the SQL Server dialect produced and the text the Oracle dialect
// produced for the same call with the same arguments. The name is the key looked up in kEsperado.
struct Caso {
  const char* nome;
  std::string sqlServer, oracle;
};

// Builds every case by calling one Dialeto method with fixed arguments on both dialects. The names
// must match kEsperado's keys, because the test compares the sizes and then looks each name up
// with at(), which throws on a name it lacks.
std::vector<Caso> Casos() {
  // DialetoDe(0) is the SQL Server dialect and DialetoDe(1) the Oracle one throughout. Both are
  // held by reference, so every lambda below works on the same two objects.
  const Dialeto& s = DialetoDe(0);
  const Dialeto& o = DialetoDe(1);
  // A branch list already in SQL form. The dialects paste it verbatim after "filial in ", so the
  // expected text reads "filial in ( '01', '02' )". Passing "" instead drops the whole branch
  // condition.
  const std::string L = "( '01', '02' )";
  // Runs one generator on both dialects and returns the pair with SQL Server first, the order
  // kEsperado's pairs use.
  auto ambos = [&](auto f) { return std::pair{f(s), f(o)}; };
  std::vector<Caso> c;
  // Appends rather than maps, so the vector keeps call order and a repeated name would be counted
  // twice against kEsperado's size.
  auto add = [&](const char* nome, std::pair<std::string, std::string> p) { c.push_back({nome, p.first, p.second}); };
  // Catalog checks: SQL Server reads SYSOBJECTS and SYSCOLUMNS, Oracle USER_OBJECTS and
  // USER_TAB_COLUMNS. The function name is matched as a prefix with LIKE 'name%'.
  add("funcao", ambos([](const Dialeto& d) { return d.ConsultaFuncao("FVALIDAREGIMEESPECIAL"); }));
  add("tabela", ambos([](const Dialeto& d) { return d.ConsultaTabela("DADOSNOTATRIBUTOS"); }));
  add("coluna", ambos([](const Dialeto& d) { return d.ConsultaColuna("DATAHORAENVIO", "FILANFE"); }));
  // Both inserts take their values through :_ bind parameters. Only the current-time function
  // differs: getdate() on SQL Server, sysdate on Oracle.
  add("inconsistencia", ambos([](const Dialeto& d) { return d.InserirInconsistencia(); }));
  add("historico", ambos([](const Dialeto& d) { return d.InserirHistorico(); }));
  // Numbers such as numord 123 appear bare in the SQL, while situation codes and the type letter
  // are quoted, e.g. situacaonfe = '2' ... numord = 123 and tipoNfe = 'S'.
  add("fila com lista", ambos([&](const Dialeto& d) { return d.AtualizarFilaNFe("2", "1", "123", L, "S"); }));
  // Same call with an empty list: the text goes straight from the SET part to "where numord", with
  // no "filial in" left behind.
  add("fila sem lista", ambos([&](const Dialeto& d) { return d.AtualizarFilaNFe("2", "1", "123", "", "S"); }));
  add("excluir com lista", ambos([&](const Dialeto& d) { return d.ExcluirFilaNFe("123", L, "E"); }));
  add("excluir sem lista", ambos([&](const Dialeto& d) { return d.ExcluirFilaNFe("123", "", "E"); }));
  // The three retorno cases cover select, update and insert on the same key 123 with tipoes 'S'.
  // The insert writes its values in the order numord, tipoes, situacaonfe.
  add("retorno select", ambos([](const Dialeto& d) { return d.SelecionarFilaRetorno("123", "S"); }));
  add("retorno update", ambos([](const Dialeto& d) { return d.AtualizarFilaRetorno("6", "123", "S"); }));
  add("retorno insert", ambos([](const Dialeto& d) { return d.InserirFilaRetorno("123", "S", "6"); }));
  // The table name is an argument, so one method serves the entry and the exit complement. The
  // expected update skips rows whose situacaonfe is already one of a fixed set of letters.
  add("situacao complemento",
      ambos([](const Dialeto& d) { return d.AtualizarSituacaoComplemento("complementonfsaida", "6", "123"); }));
  add("campo complemento",
      ambos([](const Dialeto& d) { return d.BuscarCampoComplemento("recibonfe", "complementonfentra", "123"); }));
  add("numero nota", ambos([](const Dialeto& d) { return d.BuscarNumeroNota("123"); }));
  // With the date flag true and all values filled, every column is set and dhprotocolo takes the
  // bound :_dataOcorrencia, which Oracle wraps in to_date with a dd/mm/yyyy hh24:mi:ss mask. Key
  // and lot go quoted; protocol and receipt go bare.
  add("protocolo completo", ambos([](const Dialeto& d) {
        return d.GravarProtocolo("complementonfsaida", "3524", "135240000000001", "351000000000001", "123", true, "123");
      }));
  // With an empty protocol, receipt "0", lot "1" and the date flag false, only chavedeacessonfe is
  // set, and both dialects give the same text.
  add("protocolo so chave",
      ambos([](const Dialeto& d) { return d.GravarProtocolo("complementonfsaida", "3524", "", "0", "1", false, "123"); }));
  // GravarValorComData sets one value column and, when the flag is true, also sets the named date
  // column from :_dataOcorrencia.
  add("cancelamento", ambos([](const Dialeto& d) {
        return d.GravarValorComData("complementonfsaida", "numeroprotocolocancelamento", "135", "dhcancelamento", true,
                                    "123");
      }));
  // With the flag false the date column is left out, so no to_date appears and Oracle's text
  // equals SQL Server's.
  add("inutilizacao sem data", ambos([](const Dialeto& d) {
        return d.GravarValorComData("complementonfentra", "numeroprotocoloinutilizacao", "135", "dhinutilizacao", false,
                                    "123");
      }));
  // The value goes into the SQL exactly as given. Here it is pre-quoted by Q, giving recibodpec =
  // '9100', while "135" in the cases above stays bare.
  add("recibo dpec", ambos([](const Dialeto& d) {
        return d.GravarValorComData("complementonfsaida", "recibodpec", Q("9100"), "dhrecibodpec", true, "123");
      }));
  // The justification is quoted by doubling inner quotes, so "faixa d'agua" becomes 'faixa
  // d''agua' inside the statement.
  add("justificativa inutilizacao",
      ambos([](const Dialeto& d) { return d.GravarJustificativaInutilizacao("faixa d'agua", "123"); }));
  // Numeric settings like tempomedioestimado = 3, femail = 7 and tpemis = 4 are written bare, and
  // all of these texts are the same on both dialects.
  add("tempo medio", ambos([](const Dialeto& d) { return d.AtualizarTempoMedio("3", "123"); }));
  add("tpnf", ambos([](const Dialeto& d) { return d.SelecionarTpnfEntrada("123"); }));
  add("femail", ambos([](const Dialeto& d) { return d.MarcarEmailEnviado("7", "123"); }));
  add("tpemis", ambos([](const Dialeto& d) { return d.AtualizarTipoEmissao("4", "123"); }));
  // xjust is only filled where it is null or empty, and dhcont takes the bound date, wrapped in
  // to_date on Oracle.
  add("xjust", ambos([](const Dialeto& d) { return d.AtualizarJustificativaContingencia("sem rede", "123"); }));
  // The argument is quoted as a branch code inside a subquery. The expected query also accepts
  // rfilial 1 and orders by item descending.
  add("modo emissao", ambos([](const Dialeto& d) { return d.BuscarModoEmissao("01"); }));
  // Stored functions are called through the dbo schema with no FROM on SQL Server, and without a
  // schema but with FROM DUAL on Oracle.
  add("regime especial", ambos([](const Dialeto& d) { return d.ValidarRegimeEspecial("123"); }));
  add("devolucao", ambos([](const Dialeto& d) { return d.ValidarDevolucaoVenda("123"); }));
  // With a list the reset is limited to those branches; with "" the update has no WHERE at all and
  // touches every row of statusfilanfe.
  add("status fila com lista", ambos([&](const Dialeto& d) { return d.AtualizarStatusFila(L); }));
  add("status fila sem lista", ambos([](const Dialeto& d) { return d.AtualizarStatusFila(""); }));
  // These three statements take every value through :_ bind parameters; only the nota xml insert
  // differs by dialect, GETDATE() versus SYSDATE.
  add("emitirgnre", ambos([](const Dialeto& d) { return d.BuscarEmitirGnre(); }));
  add("nota xml", ambos([](const Dialeto& d) { return d.InserirNotaXml(); }));
  add("monitoramento", ambos([](const Dialeto& d) { return d.AtualizarMonitoramento(); }));
  // Picks rows by the last digit of numord: right(numord, 1) on SQL Server, substr(numord, -1, 1)
  // on Oracle. For example, numord 123 ends in 3, which is not in "1,3,5"... it is, so it matches.
  add("faixa", ambos([](const Dialeto& d) { return d.ClausulaFaixa("1,3,5"); }));
  // Minute ages differ by dialect: DateDiff(minute, x, getdate()) on SQL Server, (SYSDATE - x) *
  // (24*60) on Oracle, because Oracle date subtraction yields days. The expected Oracle text also
  // has no datahoraenvio condition.
  add("envios interrompidos", ambos([](const Dialeto& d) { return d.SelecionarEnviosInterrompidos(); }));
  add("recibos sem protocolo", ambos([](const Dialeto& d) { return d.SelecionarRecibosSemProtocolo(); }));
  // The return code and text are quoted, the id bare. Only the time function differs between the
  // dialects.
  add("consulta status", ambos([](const Dialeto& d) { return d.AtualizarConsultaStatus("000", "Consultando Status", "7"); }));
  // Both filters given: situation 'X', the branch list and the last-digit list, joined with "and"
  // before the fixed order by dataprocessamentonfe.
  add("fila em andamento", ambos([&](const Dialeto& d) { return d.SelecionarFilaEmAndamento("X", L, "1,3"); }));
  // Both filters empty: only the situation condition remains, and Oracle's text is identical.
  add("fila em andamento sem filtros", ambos([](const Dialeto& d) { return d.SelecionarFilaEmAndamento("Y", "", ""); }));
  // Newest history first, with the row's age in minutes returned as the column minutos, computed
  // the same two ways as above.
  add("ultimo historico", ambos([](const Dialeto& d) { return d.UltimoHistorico("123"); }));
  // The complement table is an argument; here the entry table yields chavedeacessonfe and
  // justificativa for numord 123.
  add("dados cancelamento",
      ambos([](const Dialeto& d) { return d.BuscarDadosCancelamento("complementonfentra", "123"); }));
  add("dados inutilizacao", ambos([](const Dialeto& d) { return d.BuscarDadosInutilizacao("123"); }));
  // Unlike "historico", which stamps the server's current time, this insert takes the time from
  // :_dataOcorrencia.
  add("historico em", ambos([](const Dialeto& d) { return d.InserirHistoricoEm(); }));
  // Two history texts and the start date are bound parameters; only numord goes into the text,
  // bare.
  add("historico desde", ambos([](const Dialeto& d) { return d.HistoricoDesde("7"); }));
  // The update sets situacaonfe to itself, so no value changes. The expected text is the same for
  // both dialects.
  add("travar fila", ambos([](const Dialeto& d) { return d.TravarFilaNFe("7", "S"); }));
  return c;
}

// What each statement must read, SQL Server then Oracle.
const std::map<std::string, std::pair<std::string, std::string>> kEsperado = {
    {"funcao",
     {"SELECT NAME FROM SYSOBJECTS WHERE NAME LIKE 'FVALIDAREGIMEESPECIAL%'",
      "SELECT OBJECT_NAME FROM USER_OBJECTS WHERE OBJECT_NAME LIKE 'FVALIDAREGIMEESPECIAL%'"}},
    {"tabela",
     {"SELECT 1 FROM SYSOBJECTS WHERE xtype='U' AND name='DADOSNOTATRIBUTOS'",
      "SELECT 1 FROM USER_TAB_COLUMNS WHERE UPPER(table_name) = 'DADOSNOTATRIBUTOS'"}},
    {"coluna",
     {"SELECT 1 FROM SYSCOLUMNS WHERE name = 'DATAHORAENVIO' and syscolumns.id IN (SELECT ID FROM SYSOBJECTS WHERE "
      "xtype='U' AND name='FILANFE')",
      "SELECT 1 FROM USER_TAB_COLUMNS WHERE UPPER(table_name) = 'FILANFE' and UPPER(column_name) = 'DATAHORAENVIO'"}},
    {"inconsistencia",
     {" insert into inconsistencianfe (numord, codmensagem, descricao, dataprocessamento) values ( :_numOrd , "
      ":_codMensagem, :_descricao, getdate())",
      " insert into inconsistencianfe (numord, codmensagem, descricao, dataprocessamento) values (:_numOrd , "
      ":_codMensagem, :_descricao, sysdate)"}},
    {"historico",
     {" insert into historiconfe (dataprocessamento, numord, historico, usuario) values (getdate(), :_numOrd , "
      ":_descricao , :_usuario )",
      " insert into historiconfe (dataprocessamento, numord, historico, usuario) values (sysdate, :_numOrd , "
      ":_descricao , :_usuario )"}},
    {"fila com lista",
     {" update filanfe set situacaonfe = '2', sitanterior = '1' where filial in ( '01', '02' ) and numord = 123 and "
      "tipoNfe = 'S'",
      ""}},
    {"fila sem lista", {" update filanfe set situacaonfe = '2', sitanterior = '1' where numord = 123 and tipoNfe = 'S'", ""}},
    {"excluir com lista", {" delete from filanfe where filial in ( '01', '02' ) and numord = 123 and tipoNfe = 'E'", ""}},
    {"excluir sem lista", {" delete from filanfe where numord = 123 and tipoNfe = 'E'", ""}},
    {"retorno select", {"select numord from filaretornonfe where numord = 123 and tipoes = 'S'", ""}},
    {"retorno update", {"update filaretornonfe set situacaoNfe = '6' where numord = 123 and tipoes = 'S'", ""}},
    {"retorno insert", {"insert into filaretornonfe (numord, tipoes, situacaonfe) values (123, 'S', '6')", ""}},
    {"situacao complemento",
     {"update complementonfsaida set situacaonfe = '6' where (situacaonfe is null or situacaonfe not in( 'R','S', "
      "'T','V' ))and numord = 123",
      ""}},
    {"campo complemento", {"select recibonfe from complementonfentra where numord = 123", ""}},
    {"numero nota", {"select nnf from dadosnotanfe where numord = 123", ""}},
    {"protocolo completo",
     {"update complementonfsaida set chavedeacessonfe = '3524' ,numeroprotocolo = 135240000000001 ,recibonfe = "
      "351000000000001 ,lotenfe = '123' ,dhprotocolo = :_dataOcorrencia where numord = 123",
      "update complementonfsaida set chavedeacessonfe = '3524' ,numeroprotocolo = 135240000000001 ,recibonfe = "
      "351000000000001 ,lotenfe = '123' ,dhprotocolo = to_date(:_dataOcorrencia,'dd/mm/yyyy hh24:mi:ss') where "
      "numord = 123"}},
    {"protocolo so chave", {"update complementonfsaida set chavedeacessonfe = '3524' where numord = 123", ""}},
    {"cancelamento",
     {"update complementonfsaida set numeroprotocolocancelamento = 135 ,dhcancelamento = :_dataOcorrencia where "
      "numord = 123",
      "update complementonfsaida set numeroprotocolocancelamento = 135 ,dhcancelamento = "
      "to_date(:_dataOcorrencia,'dd/mm/yyyy hh24:mi:ss') where numord = 123"}},
    {"inutilizacao sem data",
     {"update complementonfentra set numeroprotocoloinutilizacao = 135 where numord = 123", ""}},
    {"recibo dpec",
     {"update complementonfsaida set recibodpec = '9100' ,dhrecibodpec = :_dataOcorrencia where numord = 123",
      "update complementonfsaida set recibodpec = '9100' ,dhrecibodpec = to_date(:_dataOcorrencia,'dd/mm/yyyy "
      "hh24:mi:ss') where numord = 123"}},
    {"justificativa inutilizacao",
     {"update dadosnotanfe set justificativainutilizacao = 'faixa d''agua' where numord = 123", ""}},
    {"tempo medio", {"update filanfe set tempomedioestimado = 3 where numord = 123", ""}},
    {"tpnf", {"select tpnf from dadosnotanfe where tpnf = 0 and numord = 123", ""}},
    {"femail", {"update dadosnotanfe set femail = 7 where numord = 123", ""}},
    {"tpemis", {" update dadosnotanfe set tpemis = 4 where numord = 123", ""}},
    {"xjust",
     {"update dadosnotanfe set xjust = 'sem rede' , dhcont = :_dataOcorrencia where numord = 123 and (xjust is null or "
      "xjust = '')",
      "update dadosnotanfe set xjust = 'sem rede' , dhcont = to_date(:_dataOcorrencia,'dd/mm/yyyy hh24:mi:ss') where "
      "numord = 123 and (xjust is null or xjust = '')"}},
    {"modo emissao",
     {"select rtipoemissao, xjust, dhcont from DadosModoEmissaoNFe where rfilial in ((select oid from filialcad where "
      "filial = '01'), 1) order by item desc",
      ""}},
    {"regime especial",
     {"select dbo.fValidaRegimeEspecial( 123 ) AS RETORNO", "select fValidaRegimeEspecial( 123 ) AS RETORNO FROM DUAL"}},
    {"devolucao",
     {"select dbo.fValidaDevolucaoDeVenda( 123 ) AS RETORNO",
      "select fValidaDevolucaoDeVenda( 123 ) AS RETORNO FROM DUAL"}},
    {"status fila com lista", {"update statusfilanfe set SITUACAOFILANFE  = 0 where filial in ( '01', '02' )", ""}},
    {"status fila sem lista", {"update statusfilanfe set SITUACAOFILANFE  = 0 ", ""}},
    {"emitirgnre", {"SELECT EMITIRGNRE FROM DADOSNOTANFE WHERE NUMORD =:_numord", ""}},
    {"nota xml",
     {"INSERT INTO NOTA_ELETRONICA_XML(DATA,NUMORD,TIPO_OPERACAO,TIPOXML,CHAVE_SEF,NOME_ARQUIVO,ARQ_XML) "
      "VALUES(GETDATE(),:_numord,:_tipo_operacao,:_tipo_xml,:_chave_sef,:_nome_arquivo,:_arq_xml)",
      "INSERT INTO NOTA_ELETRONICA_XML(DATA,NUMORD,TIPO_OPERACAO,TIPOXML,CHAVE_SEF,NOME_ARQUIVO,ARQ_XML) "
      "VALUES(SYSDATE,:_numord,:_tipo_operacao,:_tipo_xml,:_chave_sef,:_nome_arquivo,:_arq_xml)"}},
    {"monitoramento", {"UPDATE MONITORA_APLICATIVO SET CONTROLE = 1 WHERE NOME_APLICATIVO =:_NOME ", ""}},
    {"faixa", {" and right(numord, 1) in ( 1,3,5)", " and substr(numord, -1, 1) in ( 1,3,5)"}},
    {"envios interrompidos",
     {"select numord, tiponfe from filanfe where situacaonfe = '2' and sitanterior = '1' and ( numord in (select "
      "numord from complementonfsaida where numeroprotocolo = '0') OR numord in (select numord from complementonfentra "
      "where numeroprotocolo = '0')) and DateDiff(minute, dataprocessamentonfe, getdate()) > 2 and (datahoraenvio is "
      "null or datahoraenvio <= getdate()) and not numord in (select numord from complementonfsaida where "
      "numeroprotocolo = '0' and recibonfe <> '0')",
      "select numord, tiponfe from filanfe where situacaonfe = '2' and sitanterior = '1' and ( numord in (select "
      "numord from complementonfsaida where numeroprotocolo = '0') OR  numord in (select numord from "
      "complementonfentra where numeroprotocolo = '0') ) and ((SYSDATE - dataprocessamentonfe) * (24*60)) > 2 and not "
      "numord in (select numord from complementonfsaida where numeroprotocolo = '0' and recibonfe <> '0')"}},
    {"recibos sem protocolo",
     {"select numord from filanfe where situacaonfe in ( '2', 'Z') and sitanterior in ('1', '5') and numord in "
      "(select numord from complementonfsaida where numeroprotocolo = '0' and recibonfe <> '0') and DateDiff(minute, "
      "dataprocessamentonfe, getdate()) > 3 and (datahoraenvio is null or datahoraenvio <= getdate())",
      "select numord from filanfe where situacaonfe in ( '2', 'Z') and sitanterior in ('1', '5') and numord in "
      "(select numord from complementonfsaida where numeroprotocolo = '0' and recibonfe <> '0') and ((SYSDATE - "
      "dataprocessamentonfe) * (24*60)) > 3"}},
    {"fila em andamento",
     {"select numord, tiponfe from filanfe where situacaonfe = 'X' and filial in ( '01', '02' ) and right(numord, 1) "
      "in ( 1,3) order by dataprocessamentonfe",
      "select numord, tiponfe from filanfe where situacaonfe = 'X' and filial in ( '01', '02' ) and substr(numord, "
      "-1, 1) in ( 1,3) order by dataprocessamentonfe"}},
    {"fila em andamento sem filtros",
     {"select numord, tiponfe from filanfe where situacaonfe = 'Y' order by dataprocessamentonfe", ""}},
    {"ultimo historico",
     {"select historico, DateDiff(minute, dataprocessamento, getdate()) as minutos from historiconfe where numord = "
      "123 order by dataprocessamento desc",
      "select historico, ((SYSDATE - dataprocessamento) * (24*60)) as minutos from historiconfe where numord = 123 "
      "order by dataprocessamento desc"}},
    {"dados cancelamento", {"select chavedeacessonfe, justificativa from complementonfentra where numord = 123", ""}},
    {"dados inutilizacao",
     {"select cnpj, justificativainutilizacao, demi, mod, serie, nnf, nnffinal, uf from dadosnotanfe where numord = "
      "123",
      ""}},
    {"consulta status",
     {"update consultastatusservicosefaz set dataretorno = getdate() , codigoretorno = '000', textoretorno = "
      "'Consultando Status' where id = 7",
      "update consultastatusservicosefaz set dataretorno = sysdate, codigoretorno = '000', textoretorno = "
      "'Consultando Status' where id = 7"}},
    {"historico em",
     {"insert into historiconfe (dataprocessamento, numord, historico, usuario) values (:_dataOcorrencia, :_numOrd , "
      ":_descricao , :_usuario )",
      "insert into historiconfe (dataprocessamento, numord, historico, usuario) values "
      "(to_date(:_dataOcorrencia,'dd/mm/yyyy hh24:mi:ss'), :_numOrd , :_descricao , :_usuario )"}},
    {"historico desde",
     {"select dataprocessamento, historico from historiconfe where numord = 7 and historico in (:_texto1, :_texto2) "
      "and dataprocessamento > :_dataOcorrencia",
      "select dataprocessamento, historico from historiconfe where numord = 7 and historico in (:_texto1, :_texto2) "
      "and dataprocessamento > to_date(:_dataOcorrencia,'dd/mm/yyyy hh24:mi:ss')"}},
    {"travar fila", {"update filanfe set situacaonfe = situacaonfe where numord = 7 and tipoNfe = 'S'", ""}},
};

}  // namespace

// Checks every generated statement against kEsperado character for character. The size check runs
// first, so a count mismatch stops the test before the loop.
TEST(Dialetos, SqlServerEOracleDizemOTextoExato) {
  auto casos = Casos();
  ASSERT_EQ(casos.size(), kEsperado.size());
  for (const auto& c : casos) {
    // SCOPED_TRACE adds the case name to every failure inside this iteration.
    SCOPED_TRACE(c.nome);
    // at() throws for a name absent from kEsperado, and gtest reports that as a failure of this
    // test.
    const auto& [sqlServer, oracle] = kEsperado.at(c.nome);
    EXPECT_EQ(c.sqlServer, sqlServer);
    // An empty Oracle text: the same statement as SQL Server's.
    EXPECT_EQ(c.oracle, oracle.empty() ? sqlServer : oracle);
  }
}

// tm_year counts from 1900 and tm_mon from 0, so 124 and 2 mean 2024 and March. DataHoraTexto
// writes day/month/year with a 24-hour time, the same layout as the Oracle to_date mask.
TEST(Dialetos, DataDeOracleViajaComoTexto) {
  std::tm t{};
  t.tm_year = 124, t.tm_mon = 2, t.tm_mday = 5, t.tm_hour = 14, t.tm_min = 7, t.tm_sec = 31;
  EXPECT_EQ(DataHoraTexto(t), "05/03/2024 14:07:31");
  // Only the Oracle dialect sends dates as text, which fits the to_date(:_dataOcorrencia, ...)
  // wrapping in its statements. SQL Server's statements use :_dataOcorrencia bare.
  EXPECT_TRUE(DialetoDe(1).DataComoTexto());
  EXPECT_FALSE(DialetoDe(0).DataComoTexto());
}

// Q wraps the value in single quotes and doubles each inner quote. An empty value still yields the
// two quotes.
TEST(Dialetos, QuotaEValoresSemAspas) {
  EXPECT_EQ(Q("d'agua"), "'d''agua'");
  EXPECT_EQ(Q(""), "''");
  // ValorNumerico accepts a non-empty run of decimal digits, including long ones such as a
  // 15-digit protocol.
  for (const char* ok : {"0", "123", "135240000000001"}) EXPECT_TRUE(ValorNumerico(ok)) << ok;
  // Rejected inputs are empty text, any space, a sign, an exponent, a hex prefix, a decimal point
  // and a trailing SQL comment; the dialects write numeric values without quotes.
  for (const char* ruim : {"", "1; drop table filanfe", "1 ", " 1", "-1", "1e3", "0x1", "1.5", "1--"})
    EXPECT_FALSE(ValorNumerico(ruim)) << ruim;
  // The second argument allows one leading minus, but a minus alone is still not a number.
  EXPECT_TRUE(ValorNumerico("-7", true));
  EXPECT_FALSE(ValorNumerico("-", true));
}

// tipoBd 0 builds a FreeTDS connection string with SERVER, DATABASE, UID and PWD taken from the
// parameters, each ended by a semicolon.
TEST(Dialetos, StringDeConexaoOdbc) {
  ParametrosBanco p;
  p.tipoBd = 0;
  // The backslash instance name passes through unchanged; the doubled backslash is only C++
  // escaping.
  p.hostBd = "srv\\SQL2019";
  p.nomeBd = "ERP";
  p.usuarioBd = "zeb";
  // The assertions only append this random suffix, so no fixed password appears in the test.
  const std::string senha = zeb::certgen::SenhaAleatoria();  // made per run
  // The prefix holds both ; and }, so the expected PWD is {a;b}}c...}: braces around the whole
  // value and the inner } doubled.
  p.senhaBd = "a;b}c" + senha;
  // A value with ; or } goes in braces, } doubled, so it cannot add attributes.
  EXPECT_TRUE(StringConexaoOdbc(p) ==
              "DRIVER={FreeTDS};SERVER=srv\\SQL2019;DATABASE=ERP;UID=zeb;PWD={a;b}}c" + senha + "};");
  // tipoBd 1 puts the configured Oracle driver name inside braces and uses DBQ for the database
  // name; hostBd is still set but is absent from the result.
  p.tipoBd = 1;
  p.driverOracle = "Oracle 19 ODBC driver";
  // A password without ; or } goes out without braces.
  p.senhaBd = senha;
  // Oracle: the connect name; the host setting means nothing there.
  EXPECT_TRUE(StringConexaoOdbc(p) == "DRIVER={Oracle 19 ODBC driver};DBQ=ERP;UID=zeb;PWD=" + senha + ";");
  // The only command after opening an Oracle connection sets NLS_NUMERIC_CHARACTERS to '.,', so
  // the session reads a point as the decimal separator and a comma as grouping.
  EXPECT_EQ(ComandosAposAbrir(1), std::vector<std::string>{"ALTER SESSION SET NLS_NUMERIC_CHARACTERS='.,'"});
}

// tipoBd 3 builds a libpq keyword string: host and port split from hostBd, every value in single
// quotes, plus a fixed connect_timeout of 30 and an application_name.
TEST(Dialetos, StringDeConexaoPostgreSql) {
  ParametrosBanco p;
  p.tipoBd = 3;
  // "db.local:5433" splits at the colon into host='db.local' and port='5433'.
  p.hostBd = "db.local:5433";
  p.nomeBd = "erp";
  p.usuarioBd = "zeb";
  const std::string senha = zeb::certgen::SenhaAleatoria();  // made per run
  // The apostrophe in the password comes out as \' inside the quoted value.
  p.senhaBd = "it's" + senha;
  EXPECT_TRUE(StringConexaoPostgreSql(p) == "host='db.local' port='5433' dbname='erp' user='zeb' password='it\\'s" +
                                                senha + "' connect_timeout='30' application_name='ZebNFe'");
  // IPv6: alone, or in brackets with a port.
  p.senhaBd.clear();
  // Each pair is a server setting and the prefix its string must start with. A bare IPv6 address
  // is not split at its colons; brackets are removed and a port after them is split off, and with
  // no port there is no port key.
  for (const auto& [servidor, inicio] : std::vector<std::pair<std::string, std::string>>{
           {"::1", "host='::1' dbname="},
           {"[::1]:5432", "host='::1' port='5432' dbname="},
           {"[fe80::1]", "host='fe80::1' dbname="},
           {"db.local", "host='db.local' dbname="}}) {
    p.hostBd = servidor;
    // rfind(inicio, 0) can only match at position 0, so comparing it with 0 is a starts-with test.
    // On failure the message shows the host and the whole generated string.
    EXPECT_EQ(StringConexaoPostgreSql(p).rfind(inicio, 0), 0u) << servidor << ": " << StringConexaoPostgreSql(p);
  }
}

// LerTextoArquivo returns the file as UTF-8 with CRLF line ends, ending in exactly one CRLF,
// whatever encoding the bytes use.
TEST(Dialetos, TextoDoArquivoXmlParaOBanco) {
  teste::PastaTemp p;
  struct Caso {
    const char* nome;
    std::string bytes;
    std::string esperado;
  };
  // In utf8, LF becomes CRLF and a CRLF is added at the end. In utf8-bom the BOM is dropped and
  // the existing CRLF kept. utf16le-bom is decoded to UTF-8; it needs the explicit length 14
  // because its bytes hold NULs. In cp1252, bytes that are not valid UTF-8 are read as that code
  // page.
  const std::vector<Caso> casos = {
      {"utf8", "<a>Ação</a>\n<b/>", "<a>Ação</a>\r\n<b/>\r\n"},
      {"utf8-bom", "\xEF\xBB\xBF<a>é</a>\r\n", "<a>é</a>\r\n"},
      {"utf16le-bom", std::string("\xFF\xFE<\0a\0>\0\xE9\0\r\0\n\0", 14), "<a>é\r\n"},
      {"cp1252", "<a>\xE7\xE3o</a>", "<a>ção</a>\r\n"},
  };
  for (const auto& c : casos) {
    // Each case writes its raw bytes to a file named after the case inside the temporary folder,
    // then reads that same path back.
    teste::Gravar(p.Caminho(c.nome), c.bytes);
    EXPECT_EQ(LerTextoArquivo(p.Caminho(c.nome)), c.esperado) << c.nome;
  }
  // A missing file gives an empty string rather than an error.
  EXPECT_EQ(LerTextoArquivo(p.Caminho("nao-existe")), "");
}
