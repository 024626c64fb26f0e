// The statements of the e-mail dispatch and of the correction letters, run for real on
// SQLite and on PostgreSQL against the ERP schema files.
#include <gtest/gtest.h>

#include <algorithm>

#include "banco_teste.hpp"
#include "database/comando.hpp"
#include "database/operacoes_email.hpp"

using namespace zeb::bd;
using teste::BancoErp;

namespace {

// U is the string passed as the third argument to BuscarEmailCliente, BuscarEmailPedido and
// BuscarEmailTransportadora in every call below, and L is a branch list written as SQL. With L,
// note 13 of branch '02' drops out of the selections, while an empty string selects every branch.
const std::string U = "1";
const std::string L = "( '01' )";

// Parameterized by engine (2 and 3, from the instantiation at the end). SetUp builds a new
// BancoErp for each test, so rows one test inserts or tables it drops never reach another.
class OperacoesEmail : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    erp = std::make_unique<BancoErp>(GetParam());
    // ASSERT_TRUE inside SetUp stops this test before the seed inserts run on a database that
    // failed to open, and prints the connection log.
    ASSERT_TRUE(erp->Conectar()) << erp->Log();
    // bd only borrows erp->banco and is valid as long as erp lives; the helpers and statements
    // below go through it, while erp->Sql seeds and inspects rows directly.
    bd = &erp->banco;
    // Customer 101 (two addresses, a phone and a malformed value), supplier 104, the carrier
    // 103 and, under the same CNPJ, one of the company's own branches (105).
    for (const char* s : {
             "insert into pessoa (oid, identificador) values (101, '11.222.333/0001-81')",
             "insert into pessoa (oid, identificador) values (103, '22.333.444/0001-81')",
             "insert into pessoa (oid, identificador) values (105, '22.333.444/0001-81')",
             "insert into pessoa (oid, identificador) values (106, '123.456.789-09')",
             "insert into filial_r (oid) values (105)",
             "insert into comunicacao (ritem, rtipo, valor) values (101, 32979, 'b@cliente.com.br')",
             "insert into comunicacao (ritem, rtipo, valor) values (101, 32979, 'a@cliente.com.br')",
             "insert into comunicacao (ritem, rtipo, valor) values (101, 32980, 'tel@cliente.com.br')",
             "insert into comunicacao (ritem, rtipo, valor) values (101, 32979, 'sem-arroba')",
             "insert into comunicacao (ritem, rtipo, valor) values (104, 32979, 'f@fornecedor.com.br')",
             "insert into comunicacao (ritem, rtipo, valor) values (103, 32979, 'expedicao@transp.com.br')",
             "insert into comunicacao (ritem, rtipo, valor) values (105, 32979, 'filial@nos.com.br')",
             "insert into comunicacao (ritem, rtipo, valor) values (106, 32979, 'autonomo@transp.com.br')",
             "insert into tpo_r (oid, hierarquianumero) values (201, '5102')",
             "insert into tpo_r (oid, hierarquianumero) values (202, '6202')",
             "insert into tpo_r (oid, hierarquianumero) values (203, '2101')",
             "insert into tpointerferencia (rtpo, rtpointegracao, valor) values (203, 30413, 'S')",
             // 10: outgoing, flag 1, authorized; 11: flag 2; 12: entered automatically;
             // 13: another branch; 14: order with a contact, simple billing; 20: incoming,
             // flag 7, operation 6...; 21: incoming of operation 3...
             "insert into nfsaidacad (numord, numnota, filial, codclie, numped, tpo, modelonf) values "
             "(10, 110, '01', 101, 0, '5102', '55')",
             "insert into nfsaidacad (numord, numnota, filial, codclie, numped, tpo, modelonf) values "
             "(11, 111, '01', 101, 0, '5102', '55')",
             "insert into nfsaidacad (numord, numnota, filial, codclie, numped, tpo, modelonf) values "
             "(12, 112, '01', 101, 0, '5102', '55')",
             "insert into nfsaidacad (numord, numnota, filial, codclie, numped, tpo, modelonf) values "
             "(13, 113, '02', 101, 0, '5102', '55')",
             "insert into nfsaidacad (numord, numnota, filial, codclie, numped, tpo, modelonf) values "
             "(14, 114, '01', 101, 3001, '2101', '55')",
             "insert into pediclicomplemento (numped, email) values (3001, 'pedido@cliente.com.br')",
             "insert into pediclicomplemento (numped, email) values (3001, '')",
             "insert into nfentracad (numord, numnota, filial, codfor, tpo, modelonf) values "
             "(20, 120, '01', 104, '6202', '55')",
             "insert into nfentracad (numord, numnota, filial, codfor, tpo, modelonf) values "
             "(21, 121, '01', 104, '3102', '55')",
             "insert into dadosnotanfe (numord, nnf, tpnf, femail, demi) values (10, 110, 1, 1, '2024-03-15 10:00:00')",
             "insert into dadosnotanfe (numord, nnf, tpnf, femail, demi) values (11, 111, 1, 2, '2024-03-15 10:00:00')",
             "insert into dadosnotanfe (numord, nnf, tpnf, femail, demi) values (12, 112, 1, 1, '2024-03-15 10:00:00')",
             "insert into dadosnotanfe (numord, nnf, tpnf, femail, demi) values (13, 113, 1, 8, '2024-03-15 09:00:00')",
             "insert into dadosnotanfe (numord, nnf, tpnf, femail, demi) values (14, 114, 1, 8, '2024-03-16 10:00:00')",
             "insert into dadosnotanfe (numord, nnf, tpnf, femail, demi) values (20, 120, 0, 7, '2024-03-14 10:00:00')",
             "insert into dadosnotanfe (numord, nnf, tpnf, femail, demi) values (21, 121, 0, 7, '2024-03-14 10:00:00')",
             "insert into complementonfsaida (numord, numeroprotocolo, entradaautomatica) values (10, 135240000000010, "
             "0)",
             "insert into complementonfsaida (numord, numeroprotocolo) values (11, 135240000000011)",
             "insert into complementonfsaida (numord, numeroprotocolo, entradaautomatica) values (12, 135240000000012, "
             "1)",
             "insert into complementonfsaida (numord, numeroprotocolo) values (13, 135240000000013)",
             "insert into complementonfsaida (numord, numeroprotocolo, numeroprotocolocancelamento) values (14, "
             "135240000000014, 135240000000099)",
             "insert into complementonfentra (numord, numeroprotocolo) values (20, 135240000000020)",
             "insert into complementonfentra (numord, numeroprotocolo) values (21, 0)",
             "insert into dadostransportenfe (numord, cnpj) values (10, '22333444000181')",
             "insert into dadostransportenfe (numord, cnpj, cpf) values (14, '', '12345678909')",
         })
      erp->Sql(s);
  }
  // Runs the statement and collects one column as text in the order the rows come back, so the
  // vector comparisons also check the statement's ORDER BY. The default column suits notes; the
  // letter tests pass "OID" or "OBSERVACAO".
  std::vector<std::string> Numords(const std::string& sql, const char* coluna = "numord") {
    std::vector<std::string> r;
    for (const auto& l : TodasLinhas(*bd, sql)) r.push_back(l.Texto(coluna));
    return r;
  }
  static std::string Ordenado(std::string lista) {
    std::vector<std::string> v;
    // Each pass keeps the text before the first ';' and erases through that ';'. The piece after
    // the last ';' is what remains for the push below.
    for (size_t p; (p = lista.find(';')) != std::string::npos; lista.erase(0, p + 1)) v.push_back(lista.substr(0, p));
    v.push_back(lista);
    std::sort(v.begin(), v.end());
    std::string r;
    // A separator goes in front of every element except the first one appended.
    for (const auto& e : v) r += (r.empty() ? "" : ";") + e;
    return r;
  }

  // Owns the test database and its folder; bd points into it, so erp must outlive every use of bd.
  std::unique_ptr<BancoErp> erp;
  Banco* bd = nullptr;
};

}  // namespace

TEST_P(OperacoesEmail, SelecaoDasNotasERelatorio) {
  const Dialeto& d = bd->Sql();
  // Newest issue first; flag 2, automatic entry and operation 3... are left out; without a
  // branch list, every branch.
  EXPECT_EQ(Numords(d.SelecionarNotasEmail(L)), (std::vector<std::string>{"14", "10", "20"}));
  // Without a branch list, note 13 joins the result. Its issue time (2024-03-15 09:00) is one hour
  // before note 10's and a day after note 20's (03-14), so it sorts between them. Note 14 (03-16)
  // stays first.
  EXPECT_EQ(Numords(d.SelecionarNotasEmail("")), (std::vector<std::string>{"14", "10", "13", "20"}));
  // The first row is note 14. Its operation '2101' is tpo_r 203, whose tpointerferencia row
  // (30413) holds 'S', and that value comes back as simpfatu. Its cancellation protocol comes from
  // complementonfsaida.
  auto l = PrimeiraLinha(*bd, d.SelecionarNotasEmail(L));
  ASSERT_TRUE(l);
  EXPECT_EQ(l->Texto("simpfatu"), "S");
  EXPECT_EQ(l->Texto("numeroprotocolocancelamento"), "135240000000099");

  // Notes 30 and 31 have no dadosnotanfe row. Their protocols are 0 and NULL, so both kinds count
  // as stuck in the report.
  erp->Sql("insert into nfsaidacad (numord, filial, modelonf) values (30, '01', '55')");
  erp->Sql("insert into complementonfsaida (numord, numeroprotocolo) values (30, 0)");
  erp->Sql("insert into nfsaidacad (numord, filial, modelonf) values (31, '02', '55')");
  erp->Sql("insert into complementonfsaida (numord) values (31)");
  std::vector<std::string> linhas;
  for (const auto& r : TodasLinhas(*bd, d.RelatorioNotasParadas("")))
    linhas.push_back(r.Texto("TIPO") + r.Texto("FILIAL") + "=" + r.Texto("TOTAL"));
  // The report's row order is not asserted, so the rows are sorted before comparing. E01 is note
  // 21 (incoming, protocol 0), S01 is note 30 and S02 is note 31.
  std::sort(linhas.begin(), linhas.end());
  EXPECT_EQ(linhas, (std::vector<std::string>{"E01=1", "S01=1", "S02=1"}));
  // Restricted to branch '02', only the S02 row of note 31 is left.
  EXPECT_EQ(TodasLinhas(*bd, d.RelatorioNotasParadas("( '02' )")).size(), 1u);
}

TEST_P(OperacoesEmail, EnderecosDoClienteDoPedidoEDaTransportadora) {
  // Only customer 101's rows of type 32979 that match the address pattern come back. The 32980 row
  // and 'sem-arroba' are left out, and Ordenado removes the dependence on row order.
  EXPECT_EQ(Ordenado(BuscarEmailCliente(*bd, erp->log, 1, U, "10")), "a@cliente.com.br;b@cliente.com.br");
  // With 0, note 20 is resolved as an incoming note, and the address is that of its supplier 104.
  EXPECT_EQ(BuscarEmailCliente(*bd, erp->log, 0, U, "20"), "f@fornecedor.com.br");
  // Order 3001 has two pediclicomplemento rows; the one with an empty email does not show up in
  // the result.
  EXPECT_EQ(BuscarEmailPedido(*bd, erp->log, 1, U, "14"), "pedido@cliente.com.br");
  // With 0, note 14 is not found among incoming notes, so there is no order and the result is
  // empty. Note 10 on the next line has numped 0, which gives an empty result too.
  EXPECT_EQ(BuscarEmailPedido(*bd, erp->log, 0, U, "14"), "");
  EXPECT_EQ(BuscarEmailPedido(*bd, erp->log, 1, U, "10"), "");
  // By the CNPJ without punctuation, never the company's own branch; by the CPF too.
  EXPECT_EQ(BuscarEmailTransportadora(*bd, erp->log, U, "10"), "expedicao@transp.com.br");
  // Note 14's transport row has an empty CNPJ and the CPF '12345678909', which matches person
  // 106's identificador '123.456.789-09' once punctuation is ignored.
  EXPECT_EQ(BuscarEmailTransportadora(*bd, erp->log, U, "14"), "autonomo@transp.com.br");
  // Note 11 has no dadostransportenfe row, so the result is empty.
  EXPECT_EQ(BuscarEmailTransportadora(*bd, erp->log, U, "11"), "");

  // A value that is not a number never reaches the statement: reported as a failure.
  EXPECT_EQ(BuscarEmailCliente(*bd, erp->log, 1, U, "10 or 1=1"), "");
  // The logged failure carries the statement as it would have been composed, followed by the
  // rejection of the numord value.
  EXPECT_NE(erp->Log().find("Erro ao tentar selecionar registro (email do cliente) na tabela [comunicacao]. Script:"
                            "select distinct valor as email from comunicacao where valor like '_%@_%._%' and ritem > 7 "
                            "and ritem = (select codclie from nfsaidacad where numord = 10 or 1=1) and rtipo = "
                            "32979.Erro: Valor inválido para numord"),
            std::string::npos);
  // Without the table, the carrier lookup fails. The result is empty and an E08 inconsistency is
  // recorded against note 10.
  erp->Sql("drop table dadostransportenfe");
  EXPECT_EQ(BuscarEmailTransportadora(*bd, erp->log, U, "10"), "");
  EXPECT_EQ(erp->Texto("select codmensagem from inconsistencianfe where numord = 10"), "E08");
  // An empty numord is rejected with its own message rather than the invalid-value one.
  EXPECT_EQ(BuscarEmailCliente(*bd, erp->log, 1, U, ""), "");
  EXPECT_NE(erp->Log().find("(email do cliente) na tabela [comunicacao]. Erro: campo numOrd vazio."), std::string::npos);
}

TEST_P(OperacoesEmail, CartasDeCorrecao) {
  const Dialeto& d = bd->Sql();
  // 50: waiting; 51 and 52: registered with codes 1 and 2; 53: refused without protocol;
  // 54: left in 35912 long ago; 55: in 35912 just now; 56: an incoming note of operation 9...
  for (const char* s : {
           "insert into nfentracad (numord, filial, tpo) values (22, '01', '9101')",
           "insert into CARTACORRECAO (OID, CORRECAO, CHAVENFE, TWNUMORDNFS, NOME, RSITUACAO, EMAIL) values "
           "(50, 'nova', '', 10, 'B', 35911, 0)",
           "insert into CARTACORRECAO (OID, CORRECAO, TWNUMORDNFS, NOME, PROTOCOLO, DATAPROTOCOLO, RSITUACAO, EMAIL) "
           "values (51, 'um', 10, 'A1', '135240000000051', '2024-04-02 10:00:00', 35914, 0)",
           "insert into CARTACORRECAO (OID, CORRECAO, TWNUMORDNFS, NOME, PROTOCOLO, DATAPROTOCOLO, RSITUACAO, EMAIL) "
           "values (52, 'dois', 10, 'A2', '135240000000052', '2024-04-01 10:00:00', 35914, 1)",
           "insert into CARTACORRECAO (OID, CORRECAO, TWNUMORDNFS, NOME, PROTOCOLO, RSITUACAO, EMAIL) values "
           "(53, 'recusada', 10, 'A3', '', 35915, 0)",
           "insert into CARTACORRECAO (OID, CORRECAO, TWNUMORDNFS, NOME, RSITUACAO, EMAIL) values (54, 'presa', 10, "
           "'C', 35912, 0)",
           "insert into CARTACORRECAO (OID, CORRECAO, TWNUMORDNFS, NOME, RSITUACAO, EMAIL) values (55, 'recente', 20, "
           "'D', 35912, 0)",
           "insert into CARTACORRECAO (OID, CORRECAO, TWNUMORDNFS, NOME, RSITUACAO, EMAIL) values (56, 'tpo 9', 22, "
           "'E', 35911, 0)",
           "insert into ITEM (OID, CODIGO) values (50, NULL)",
           "insert into ITEM (OID, CODIGO) values (51, '1')",
           "insert into ITEM (OID, CODIGO) values (52, '2')",
           "insert into ITEM (OID, CODIGO) values (53, '3')",
           "insert into ITEM (OID, CODIGO, ATUALIZADOEM, OBSERVACAO) values (54, '1', '2020-01-01 00:00:00', "
           "'Tentativa 1 de 3')",
           "insert into ITEM (OID, CODIGO) values (55, '1')",
       })
    erp->Sql(s);
  // Called on 55 before the selections. The expectations below treat 55 as recently updated and 54
  // (ITEM.ATUALIZADOEM 2020-01-01) as long idle, which separates them in
  // SelecionarCartasSemResposta and RetomarCartaCorrecao.
  AtualizarItemCarta(*bd, erp->log, "55", "", "agora");
  // Letter 56 is waiting too (35911), but its note 22 is an incoming note of operation '9101', so
  // only 50 remains.
  EXPECT_EQ(Numords(d.SelecionarCartasCorrecao(L), "OID"), std::vector<std::string>{"50"});
  // With 2 as the limit, 54 (idle since 2020) comes back and 55 (just updated) does not.
  EXPECT_EQ(Numords(d.SelecionarCartasSemResposta(L, 2), "OID"), std::vector<std::string>{"54"});
  EXPECT_EQ(Numords(d.SelecionarCartasSemResposta(L, 2), "OBSERVACAO"), std::vector<std::string>{"Tentativa 1 de 3"});
  // Only letters with a protocol count: 1 and 2 registered, 3 refused.
  EXPECT_EQ(PrimeiraLinha(*bd, d.SequenciaCartaCorrecao("10"))->Texto("SEQ"), "000000000000002");
  // A note with no letters gives a bare "0", not the 15-digit padded form.
  EXPECT_EQ(PrimeiraLinha(*bd, d.SequenciaCartaCorrecao("20"))->Texto("SEQ"), "0");
  // Letters left in 35912 hold theirs: 54 and 55.
  EXPECT_EQ(PrimeiraLinha(*bd, d.SequenciaCartaSemResposta("10"))->Texto("SEQ"), "000000000000001");
  EXPECT_EQ(PrimeiraLinha(*bd, d.SequenciaCartaSemResposta("20"))->Texto("SEQ"), "000000000000001");
  // Note 22 has only letter 56, which is in 35911 rather than 35912, so nothing is counted.
  EXPECT_EQ(PrimeiraLinha(*bd, d.SequenciaCartaSemResposta("22"))->Texto("SEQ"), "0");

  // Claims: once only.
  EXPECT_EQ(Executar(*bd, d.ReivindicarCartaCorrecao("50")), 1);
  EXPECT_EQ(Executar(*bd, d.ReivindicarCartaCorrecao("50")), 0);
  // Retaking 54 succeeds once. Letter 55 is refused because its recent update keeps it inside the
  // limit of 2.
  EXPECT_EQ(Executar(*bd, d.RetomarCartaCorrecao("54", 2)), 1);
  EXPECT_EQ(Executar(*bd, d.RetomarCartaCorrecao("54", 2)), 0);
  EXPECT_EQ(Executar(*bd, d.RetomarCartaCorrecao("55", 2)), 0);

  // Writes the code into CARTACORRECAO_R and the text into ITEM.OBSERVACAO; the apostrophe in the
  // text is stored as given.
  AtualizarItemCarta(*bd, erp->log, "50", "3", "135-Evento registrado d'ok");
  EXPECT_EQ(erp->Texto("select CODIGO from CARTACORRECAO_R where OID = 50"), "3");
  EXPECT_EQ(erp->Texto("select OBSERVACAO from ITEM where OID = 50"), "135-Evento registrado d'ok");
  std::tm t{};
  // tm_year counts from 1900 and tm_mon from 0, so this is 2024-04-05 14:07:31.
  t.tm_year = 124, t.tm_mon = 3, t.tm_mday = 5, t.tm_hour = 14, t.tm_min = 7, t.tm_sec = 31;
  // The date is bound as the parameter _sDataProtocolo rather than written into the statement. The
  // check on tm_hour two lines below confirms it round-trips.
  EXPECT_EQ(Executar(*bd, d.GravarProtocoloCarta("135240000000050", "35914", "50"), {{"_sDataProtocolo", t}}), 1);
  EXPECT_EQ(erp->Texto("select PROTOCOLO from CARTACORRECAO where OID = 50"), "135240000000050");
  EXPECT_EQ(erp->Linha("select DATAPROTOCOLO from CARTACORRECAO where OID = 50")->Data("DATAPROTOCOLO")->tm_hour, 14);

  // Registered and not mailed, oldest registration first.
  EXPECT_EQ(Numords(d.SelecionarCartasEmail(L), "OID"), (std::vector<std::string>{"51", "50"}));
  // Flagging 51 as mailed leaves only 50, even when the branch list is empty.
  EXPECT_EQ(Executar(*bd, d.MarcarEmailCarta("1", "51")), 1);
  EXPECT_EQ(Numords(d.SelecionarCartasEmail(""), "OID"), std::vector<std::string>{"50"});
}

// Runs every OperacoesEmail test once on each engine; teste::NomeMotor turns the number into the
// test-name suffix.
INSTANTIATE_TEST_SUITE_P(Motores, OperacoesEmail, ::testing::Values(2, 3),
                         [](const auto& info) { return teste::NomeMotor(info.param); });
