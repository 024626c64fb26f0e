// The SQL Server and Oracle texts of the e-mail dispatch and of the correction letters,
// character for character.
#include <gtest/gtest.h>

#include <map>

#include "database/dialeto.hpp"

using namespace zeb::bd;

namespace {

// The same ready branch list as in the other dialect test, pasted verbatim by the dialect methods
// after "in".
const std::string L = "( '01', '02' )";

// Expected texts for one case. Besides empty, the Oracle text "-" has its own meaning, resolved in
// the test below.
struct Caso {
  std::string sqlServer, oracle;  // an empty Oracle text: the same as SQL Server's
};

// Calls each method on SQL Server (0) and Oracle (1) and files the pair under its name. r[nome] =
// overwrites, so a repeated name keeps only the last call.
std::map<std::string, std::pair<std::string, std::string>> Obtidos() {
  const Dialeto& s = DialetoDe(0);
  const Dialeto& o = DialetoDe(1);
  std::map<std::string, std::pair<std::string, std::string>> r;
  // The generator is taken as auto and called once per dialect; the first slot is always SQL
  // Server.
  auto add = [&](const std::string& nome, auto f) { r[nome] = {f(s), f(o)}; };
  // With a list, both halves of the UNION gain "AND NF.FILIAL in ...", and without one neither
  // does. Oracle reuses the SQL Server text.
  add("relatorio com lista", [](const Dialeto& d) { return d.RelatorioNotasParadas(L); });
  add("relatorio sem lista", [](const Dialeto& d) { return d.RelatorioNotasParadas(""); });
  // The with-list and without-list forms are compared against two separate SQL Server texts, and
  // Oracle's text is derived from each.
  add("notas com lista", [](const Dialeto& d) { return d.SelecionarNotasEmail(L); });
  add("notas sem lista", [](const Dialeto& d) { return d.SelecionarNotasEmail(""); });
  // true reads the customer code from the exit note table, false the supplier code from the entry
  // note table; the rest of the query is the same.
  add("cliente saida", [](const Dialeto& d) { return d.BuscarEmailCliente(true, "123"); });
  add("cliente entrada", [](const Dialeto& d) { return d.BuscarEmailCliente(false, "123"); });
  // "pedido" expects "-" for Oracle, which means the Oracle dialect must return an empty text.
  add("pedido", [](const Dialeto& d) { return d.BuscarEmailPedido("123"); });
  // Transportadora builds both expected texts; only the empty-value literal differs by dialect.
  add("transportadora", [](const Dialeto& d) { return d.BuscarEmailTransportadora("123"); });
  // With a list, only the SQL Server text is a named constant; both forms differ on Oracle in the
  // substring function and the ORDER BY.
  add("cartas com lista", [](const Dialeto& d) { return d.SelecionarCartasCorrecao(L); });
  add("cartas sem lista", [](const Dialeto& d) { return d.SelecionarCartasCorrecao(""); });
  // Empty list and a 2-minute limit: the 2 lands in the age test, DateDiff(...) > 2 on SQL Server
  // or its minute formula on Oracle.
  add("cartas sem resposta", [](const Dialeto& d) { return d.SelecionarCartasSemResposta("", 2); });
  // Takes the highest code left-padded to 15 characters, so codes compare as fixed-width text.
  // ISNULL, RIGHT and LEN on SQL Server become NVL, SubStr(...,-15) and LENGTH on Oracle.
  add("sequencia", [](const Dialeto& d) { return d.SequenciaCartaCorrecao("123"); });
  // A conditional update: RSITUACAO changes only where the row still holds the earlier value, so
  // running it twice on OID 10 changes the row once.
  add("reivindicar", [](const Dialeto& d) { return d.ReivindicarCartaCorrecao("10"); });
  // Refreshes ATUALIZADOEM only when it is null or older than the given 2 minutes. GETDATE()
  // becomes SYSDATE on Oracle.
  add("retomar", [](const Dialeto& d) { return d.RetomarCartaCorrecao("10", 2); });
  // Code and observation are quoted with inner apostrophes doubled, so d'ok becomes d''ok.
  add("item completo", [](const Dialeto& d) { return d.AtualizarItemCarta("10", "3", "135-Evento d'ok"); });
  // A blank code " " and an empty observation both count as absent, leaving only the timestamp
  // update.
  add("item so data", [](const Dialeto& d) { return d.AtualizarItemCarta("10", " ", ""); });
  // The protocol goes in quoted here, and the move to 35914 requires the row to hold 35912. The
  // date is bound as :_sDataProtocolo and wrapped in to_date on Oracle.
  add("protocolo carta", [](const Dialeto& d) { return d.GravarProtocoloCarta("135240000000001", "35914", "10"); });
  add("cartas email", [](const Dialeto& d) { return d.SelecionarCartasEmail(L); });
  // Sets EMAIL to the given 2 for OID 10; the OID > 7 condition stays in the text on both
  // dialects.
  add("email carta", [](const Dialeto& d) { return d.MarcarEmailCarta("2", "10"); });
  return r;
}

// The SQL Server text for e-mail notes with a branch list: exit notes UNION ALL entry notes, with
// (nolock) hints and isnull. The Oracle text is derived from it by SemBloqueio.
const std::string kNotasComLista =
    "select d.demi as emissao, d.numord , d.nnf, c.numeroprotocolocancelamento, d.tpnf, d.femail, tpoint.valor as "
    "simpfatu, d.logodanfe  from dadosnotanfe d (nolock)       inner join complementonfsaida c (nolock) on d.numord = "
    "c.numord        inner join nfsaidacad s (nolock) on c.numord = s.numord        inner join tpo_r tpo (nolock) on "
    "tpo.HIERARQUIANUMERO = s.tpo        left join TPOINTERFERENCIA tpoint  (nolock) on tpo.oid = tpoint.rtpo and "
    "RTPOINTEGRACAO = 30413 where d.tpnf = 1 and d.femail in (1,8) and c.numeroprotocolo <> 0 and s.filial in ( '01', "
    "'02' ) and isnull(c.entradaautomatica,0) = 0 union all select d.demi as emissao, d.numord, d.nnf, "
    "c.numeroprotocolocancelamento, d.tpnf, d.femail, tpoint.valor as simpfatu, d.logodanfe  from dadosnotanfe d "
    "(nolock)        inner join complementonfentra c (nolock) on d.numord = c.numord and c.numeroprotocolo <> 0        "
    "inner join nfentracad n (nolock) on d.numord = n.numord and n.tpo like '6_%'        inner join tpo_r tpo (nolock) "
    "on tpo.HIERARQUIANUMERO = n.tpo        left join TPOINTERFERENCIA tpoint (nolock) on tpo.oid = tpoint.rtpo and "
    "RTPOINTEGRACAO = 30413 where d.femail = 7 and n.filial in ( '01', '02' )order by emissao desc";

// The same query without a branch list: both "s.filial in" and "n.filial in" disappear, and the
// entry half ends straight at "where d.femail = 7".
const std::string kNotasSemLista =
    "select d.demi as emissao, d.numord , d.nnf, c.numeroprotocolocancelamento, d.tpnf, d.femail, tpoint.valor as "
    "simpfatu, d.logodanfe  from dadosnotanfe d (nolock)       inner join complementonfsaida c (nolock) on d.numord "
    "= c.numord        inner join nfsaidacad s (nolock) on c.numord = s.numord        inner join tpo_r tpo (nolock) "
    "on tpo.HIERARQUIANUMERO = s.tpo        left join TPOINTERFERENCIA tpoint  (nolock) on tpo.oid = tpoint.rtpo and "
    "RTPOINTEGRACAO = 30413 where d.tpnf = 1 and d.femail in (1,8) and c.numeroprotocolo <> 0 and "
    "isnull(c.entradaautomatica,0) = 0 union all select d.demi as emissao, d.numord, d.nnf, "
    "c.numeroprotocolocancelamento, d.tpnf, d.femail, tpoint.valor as simpfatu, d.logodanfe  from dadosnotanfe d "
    "(nolock)        inner join complementonfentra c (nolock) on d.numord = c.numord and c.numeroprotocolo <> 0     "
    "   inner join nfentracad n (nolock) on d.numord = n.numord and n.tpo like '6_%'        inner join tpo_r tpo "
    "(nolock) on tpo.HIERARQUIANUMERO = n.tpo        left join TPOINTERFERENCIA tpoint (nolock) on tpo.oid = "
    "tpoint.rtpo and RTPOINTEGRACAO = 30413 where d.femail = 7 order by emissao desc";

// SQL Server text for the with-list letters. Oracle's text differs in SUBSTR(S.TPO ,0, 1) for LEFT
// and in ORDER BY 6,2, where the 6th and 2nd columns are C.NOME and C.CODIGO.
const std::string kCartasSqlServer =
    "SELECT C.OID, C.CODIGO, C.CORRECAO, C.CHAVENFE, C.TWNUMORDNFS, C.NOME, 'S' AS TIPO FROM CARTACORRECAO_R C, "
    "NFSAIDACAD S WHERE C.OID > 7 AND C.RSITUACAO = 35911 AND C.TWNUMORDNFS = S.NUMORD AND S.FILIAL NOT IN(SELECT "
    "FILIAL FROM STATUSFILANFE)  AND S.FILIAL in ( '01', '02' ) UNION ALL SELECT C.OID, C.CODIGO, C.CORRECAO, "
    "C.CHAVENFE, C.TWNUMORDNFS, C.NOME, 'E' AS TIPO  FROM CARTACORRECAO_R C, NFENTRACAD S WHERE C.OID > 7 AND "
    "C.RSITUACAO = 35911 AND C.TWNUMORDNFS = S.NUMORD  AND S.FILIAL NOT IN(SELECT FILIAL FROM STATUSFILANFE) AND "
    "LEFT(S.TPO , 1) <> '9' AND S.FILIAL in ( '01', '02' ) ORDER BY C.NOME, C.CODIGO ";

// Shared body of the correction-letter e-mail query, ending in a newline; kEsperado appends each
// dialect's ORDER BY after it.
const std::string kCartasEmail =
    "SELECT NF.NUMNOTA, C.CHAVENFE, C.NOME, C.CODIGO, NF.NUMORD, C.OID, C.PROTOCOLO, C.DATAPROTOCOLO, C.CORRECAO, 1 "
    "AS TIPO FROM CARTACORRECAO_R C, NFSAIDACAD NF WHERE C.OID > 7 AND C.EMAIL = 0    AND C.RSITUACAO = 35914    AND "
    "C.TWNUMORDNFS = NF.NUMORD     AND NF.FILIAL NOT IN(SELECT FILIAL FROM STATUSFILANFE) AND NF.FILIAL in ( '01', "
    "'02' ) UNION ALL SELECT NF.NUMNOTA, C.CHAVENFE, C.NOME, C.CODIGO, NF.NUMORD, C.OID, C.PROTOCOLO, "
    "C.DATAPROTOCOLO, C.CORRECAO, 2 AS TIPO FROM CARTACORRECAO_R C, NFENTRACAD NF WHERE C.OID > 7 AND C.EMAIL = 0    "
    "AND C.RSITUACAO = 35914    AND C.TWNUMORDNFS = NF.NUMORD     AND NF.FILIAL NOT IN(SELECT FILIAL FROM "
    "STATUSFILANFE) AND NF.FILIAL in ( '01', '02' )\n";

// Turns the SQL Server text into Oracle's: it removes every " (nolock)" together with its leading
// space (9 characters) and renames isnull to nvl.
std::string SemBloqueio(std::string s) {
  // Each search restarts at the front, and a removal leaves no new match. For example, "d (nolock)
  // inner" becomes "d       inner".
  for (size_t p = s.find(" (nolock)"); p != std::string::npos; p = s.find(" (nolock)")) s.erase(p, 9);
  // replace(p, 6, "nvl") swaps only the six letters of "isnull", keeping the parenthesis, so
  // "isnull(c.entradaautomatica,0)" becomes "nvl(c.entradaautomatica,0)".
  for (size_t p = s.find("isnull("); p != std::string::npos; p = s.find("isnull(")) s.replace(p, 6, "nvl");
  return s;
}

// The expected transport-company lookup: the same subquery on the cnpj column and on the cpf
// column, joined by union. vazio is the literal that an unset document is compared against.
std::string Transportadora(const std::string& vazio) {
  // The person's identifier has '.', '/' and '-' stripped before it is compared with the transport
  // document column c.
  auto por = [&](const std::string& c) {
    return "select valor as email from comunicacao where ritem in (select p.oid from dadostransportenfe t, pessoa p "
           "where t." + c + " <> " + vazio + " and replace(replace(replace(p.identificador,'.',''),'/',''),'-','') = "
           "t." + c + " and numord = 123) and rtipo = 32979 and ritem not in(select oid from filial_r)";
  };
  return por("cnpj") + " union " + por("cpf");
}

// Keyed by the same names as Obtidos. An empty Oracle text means "same as SQL Server", and "-"
// means the Oracle text must be empty.
const std::map<std::string, Caso> kEsperado = {
    {"relatorio com lista",
     {"SELECT COUNT(*) AS TOTAL, 'S' AS TIPO,FILIAL FROM NfSaidaCad NF JOIN ComplementoNfSaida CN ON NF.NumOrd = "
      "CN.NumOrd WHERE NF.MODELONF='55' AND (NUMEROPROTOCOLO = 0 OR NUMEROPROTOCOLO IS NULL) AND NF.FILIAL in ( '01', "
      "'02' ) GROUP BY NF.FILIAL UNION SELECT COUNT(*) AS Total, 'E' AS TIPO, FILIAL FROM NfEntraCad NF JOIN "
      "ComplementoNfEntra CN ON NF.NumOrd = CN.NumOrd WHERE NF.MODELONF='55' AND (NUMEROPROTOCOLO = 0 OR "
      "NUMEROPROTOCOLO IS NULL) AND NF.FILIAL in ( '01', '02' ) GROUP BY NF.FILIAL",
      ""}},
    {"relatorio sem lista",
     {"SELECT COUNT(*) AS TOTAL, 'S' AS TIPO,FILIAL FROM NfSaidaCad NF JOIN ComplementoNfSaida CN ON NF.NumOrd = "
      "CN.NumOrd WHERE NF.MODELONF='55' AND (NUMEROPROTOCOLO = 0 OR NUMEROPROTOCOLO IS NULL) GROUP BY NF.FILIAL UNION "
      "SELECT COUNT(*) AS Total, 'E' AS TIPO, FILIAL FROM NfEntraCad NF JOIN ComplementoNfEntra CN ON NF.NumOrd = "
      "CN.NumOrd WHERE NF.MODELONF='55' AND (NUMEROPROTOCOLO = 0 OR NUMEROPROTOCOLO IS NULL) GROUP BY NF.FILIAL",
      ""}},
    {"notas com lista", {kNotasComLista, SemBloqueio(kNotasComLista)}},
    // No branch configured: no branch condition at all (never "filial in" with nothing after it).
    {"notas sem lista", {kNotasSemLista, SemBloqueio(kNotasSemLista)}},
    {"cliente saida",
     {"select distinct valor as email from comunicacao where valor like '_%@_%._%' and ritem > 7 and ritem = (select "
      "codclie from nfsaidacad where numord = 123) and rtipo = 32979",
      ""}},
    {"cliente entrada",
     {"select distinct valor as email from comunicacao where valor like '_%@_%._%' and ritem > 7 and ritem = (select "
      "codfor from nfentracad where numord = 123) and rtipo = 32979",
      ""}},
    // Oracle is not asked for the order's contacts.
    {"pedido",
     {"select distinct email as email from pediclicomplemento where email is not null and email <> '' and numped "
      "in(select numped from nfsaidacad where numord =  123 and numped > 7 and tpo like '2_%')",
      "-"}},
    {"transportadora", {Transportadora("''"), Transportadora("' '")}},
    {"cartas com lista",
     {kCartasSqlServer, "SELECT C.OID, C.CODIGO, C.CORRECAO, C.CHAVENFE, C.TWNUMORDNFS, C.NOME, 'S' AS TIPO FROM "
                        "CARTACORRECAO_R C, NFSAIDACAD S WHERE C.OID > 7 AND C.RSITUACAO = 35911 AND C.TWNUMORDNFS = "
                        "S.NUMORD AND S.FILIAL NOT IN(SELECT FILIAL FROM STATUSFILANFE)  AND S.FILIAL in ( '01', '02' "
                        ") UNION ALL SELECT C.OID, C.CODIGO, C.CORRECAO, C.CHAVENFE, C.TWNUMORDNFS, C.NOME, 'E' AS "
                        "TIPO  FROM CARTACORRECAO_R C, NFENTRACAD S WHERE C.OID > 7 AND C.RSITUACAO = 35911 AND "
                        "C.TWNUMORDNFS = S.NUMORD  AND S.FILIAL NOT IN(SELECT FILIAL FROM STATUSFILANFE) AND "
                        "SUBSTR(S.TPO ,0, 1) <> '9' AND S.FILIAL in ( '01', '02' ) ORDER BY 6,2"}},
    {"cartas sem lista",
     {"SELECT C.OID, C.CODIGO, C.CORRECAO, C.CHAVENFE, C.TWNUMORDNFS, C.NOME, 'S' AS TIPO FROM CARTACORRECAO_R C, "
      "NFSAIDACAD S WHERE C.OID > 7 AND C.RSITUACAO = 35911 AND C.TWNUMORDNFS = S.NUMORD AND S.FILIAL NOT IN(SELECT "
      "FILIAL FROM STATUSFILANFE)  UNION ALL SELECT C.OID, C.CODIGO, C.CORRECAO, C.CHAVENFE, C.TWNUMORDNFS, C.NOME, "
      "'E' AS TIPO  FROM CARTACORRECAO_R C, NFENTRACAD S WHERE C.OID > 7 AND C.RSITUACAO = 35911 AND C.TWNUMORDNFS = "
      "S.NUMORD  AND S.FILIAL NOT IN(SELECT FILIAL FROM STATUSFILANFE) AND LEFT(S.TPO , 1) <> '9' ORDER BY C.NOME, "
      "C.CODIGO ",
      "SELECT C.OID, C.CODIGO, C.CORRECAO, C.CHAVENFE, C.TWNUMORDNFS, C.NOME, 'S' AS TIPO FROM CARTACORRECAO_R C, "
      "NFSAIDACAD S WHERE C.OID > 7 AND C.RSITUACAO = 35911 AND C.TWNUMORDNFS = S.NUMORD AND S.FILIAL NOT IN(SELECT "
      "FILIAL FROM STATUSFILANFE)  UNION ALL SELECT C.OID, C.CODIGO, C.CORRECAO, C.CHAVENFE, C.TWNUMORDNFS, C.NOME, "
      "'E' AS TIPO  FROM CARTACORRECAO_R C, NFENTRACAD S WHERE C.OID > 7 AND C.RSITUACAO = 35911 AND C.TWNUMORDNFS = "
      "S.NUMORD  AND S.FILIAL NOT IN(SELECT FILIAL FROM STATUSFILANFE) AND SUBSTR(S.TPO ,0, 1) <> '9' ORDER BY 6,2"}},
    {"cartas sem resposta",
     {"SELECT C.OID, C.CODIGO, C.CORRECAO, C.CHAVENFE, C.TWNUMORDNFS, C.NOME, 'S' AS TIPO, I.OBSERVACAO FROM "
      "CARTACORRECAO_R C, NFSAIDACAD S, ITEM I WHERE C.OID > 7 AND C.RSITUACAO = 35912 AND I.OID = C.OID AND "
      "(I.ATUALIZADOEM IS NULL OR DateDiff(minute, I.ATUALIZADOEM, getdate()) > 2) AND C.TWNUMORDNFS = S.NUMORD AND "
      "S.FILIAL NOT IN(SELECT FILIAL FROM STATUSFILANFE)  UNION ALL SELECT C.OID, C.CODIGO, C.CORRECAO, C.CHAVENFE, "
      "C.TWNUMORDNFS, C.NOME, 'E' AS TIPO, I.OBSERVACAO  FROM CARTACORRECAO_R C, NFENTRACAD S, ITEM I WHERE C.OID > 7 "
      "AND C.RSITUACAO = 35912 AND I.OID = C.OID AND (I.ATUALIZADOEM IS NULL OR DateDiff(minute, I.ATUALIZADOEM, "
      "getdate()) > 2) AND C.TWNUMORDNFS = S.NUMORD  AND S.FILIAL NOT IN(SELECT FILIAL FROM STATUSFILANFE) AND "
      "LEFT(S.TPO , 1) <> '9' ORDER BY C.NOME, C.CODIGO ",
      "SELECT C.OID, C.CODIGO, C.CORRECAO, C.CHAVENFE, C.TWNUMORDNFS, C.NOME, 'S' AS TIPO, I.OBSERVACAO FROM "
      "CARTACORRECAO_R C, NFSAIDACAD S, ITEM I WHERE C.OID > 7 AND C.RSITUACAO = 35912 AND I.OID = C.OID AND "
      "(I.ATUALIZADOEM IS NULL OR ((SYSDATE - I.ATUALIZADOEM) * (24*60)) > 2) AND C.TWNUMORDNFS = S.NUMORD AND "
      "S.FILIAL NOT IN(SELECT FILIAL FROM STATUSFILANFE)  UNION ALL SELECT C.OID, C.CODIGO, C.CORRECAO, C.CHAVENFE, "
      "C.TWNUMORDNFS, C.NOME, 'E' AS TIPO, I.OBSERVACAO  FROM CARTACORRECAO_R C, NFENTRACAD S, ITEM I WHERE C.OID > 7 "
      "AND C.RSITUACAO = 35912 AND I.OID = C.OID AND (I.ATUALIZADOEM IS NULL OR ((SYSDATE - I.ATUALIZADOEM) * "
      "(24*60)) > 2) AND C.TWNUMORDNFS = S.NUMORD  AND S.FILIAL NOT IN(SELECT FILIAL FROM STATUSFILANFE) AND "
      "SUBSTR(S.TPO ,0, 1) <> '9' ORDER BY 6,2"}},
    {"sequencia",
     {"SELECT ISNULL(MAX(ISNULL(RIGHT('000000000000000'+CODIGO, 15), '0')),'0') AS SEQ FROM CARTACORRECAO_R C WHERE "
      "C.OID > 7 AND LEN( C.PROTOCOLO ) > 0 AND TWNUMORDNFS = 123",
      "SELECT NVL(MAX(NVL(SubStr('000000000000000'||CODIGO, -15), '0')),'0') AS SEQ FROM CARTACORRECAO_R C WHERE "
      "C.OID > 7 AND LENGTH( C.PROTOCOLO ) > 0 AND TWNUMORDNFS = 123"}},
    {"reivindicar", {"UPDATE CARTACORRECAO SET RSITUACAO = 35912 WHERE OID = 10 AND RSITUACAO = 35911 ", ""}},
    {"retomar",
     {"UPDATE ITEM SET ATUALIZADOEM =  GETDATE()  WHERE OID = 10 AND (ATUALIZADOEM IS NULL OR DateDiff(minute, "
      "ATUALIZADOEM, getdate()) > 2)",
      "UPDATE ITEM SET ATUALIZADOEM =   SYSDATE  WHERE OID = 10 AND (ATUALIZADOEM IS NULL OR ((SYSDATE - "
      "ATUALIZADOEM) * (24*60)) > 2)"}},
    {"item completo",
     {"UPDATE ITEM SET ATUALIZADOEM =  GETDATE() , CODIGO = '3', OBSERVACAO = '135-Evento d''ok' WHERE OID = 10",
      "UPDATE ITEM SET ATUALIZADOEM =   SYSDATE , CODIGO = '3', OBSERVACAO = '135-Evento d''ok' WHERE OID = 10"}},
    {"item so data",
     {"UPDATE ITEM SET ATUALIZADOEM =  GETDATE()  WHERE OID = 10", "UPDATE ITEM SET ATUALIZADOEM =   SYSDATE  WHERE OID = 10"}},
    {"protocolo carta",
     {"UPDATE CARTACORRECAO SET PROTOCOLO = '135240000000001', RSITUACAO = 35914, DATAPROTOCOLO = :_sDataProtocolo  "
      "WHERE OID = 10 AND RSITUACAO = 35912 ",
      "UPDATE CARTACORRECAO SET PROTOCOLO = '135240000000001', RSITUACAO = 35914, DATAPROTOCOLO = "
      "to_date(:_sDataProtocolo,'dd/mm/yyyy hh24:mi:ss') WHERE OID = 10 AND RSITUACAO = 35912 "}},
    {"cartas email", {kCartasEmail + "ORDER BY C.DATAPROTOCOLO", kCartasEmail + "ORDER BY 7"}},
    {"email carta", {"UPDATE CARTACORRECAO SET EMAIL = 2 WHERE OID > 7 AND OID = 10", ""}},
};

}  // namespace

// Compares every generated pair with kEsperado. The size check runs first, and at() fails the test
// on a name kEsperado lacks.
TEST(DialetosEmail, SqlServerEOracleDizemOTextoExato) {
  const auto obtidos = Obtidos();
  ASSERT_EQ(obtidos.size(), kEsperado.size());
  for (const auto& [nome, par] : obtidos) {
    SCOPED_TRACE(nome);
    const Caso& e = kEsperado.at(nome);
    EXPECT_EQ(par.first, e.sqlServer);
    // "-" expects an empty Oracle text, "" expects the SQL Server text again, and anything else is
    // taken as written.
    const std::string oracle = e.oracle == "-" ? "" : e.oracle.empty() ? e.sqlServer : e.oracle;
    EXPECT_EQ(par.second, oracle);
  }
}
