// cancelarnfe, inutilizarnfe and cancelarinutilizarnfe against the SEFAZ simulator (its
// answers programmed per key where a path needs one) and a real ERP database.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "nfe/modelo/chave.hpp"
#include "nfe/sefaz/inutilizacao.hpp"
#include "tests/command/cenario_despachante.hpp"
#include "tests/support/nfe_exemplos.hpp"
#include "tests/support/processo.hpp"

namespace {

namespace fs = std::filesystem;
using zeb::cmd::TNFeCmd;

std::string MesAtual() {
  // Year and month in local time as six digits, the name of the monthly subfolder where event and
  // voiding files are looked up.
  std::time_t t = std::time(nullptr);
  char mes[8];
  // Eight bytes hold the six digits plus the terminator.
  std::strftime(mes, sizeof mes, "%Y%m", std::localtime(&t));
  return mes;
}

// A valid key of the scenario's issuer that SEFAZ never saw: state, emission type, number.
std::string ChaveNova(int cUF, int tpEmis, int nNF) {
  // The fixed emission date and numeric code make the key depend only on state, emission type and
  // number. Model 55 and series 1 match the example documents.
  return zeb::nfe::ComporChaveAcesso(cUF, zeb::nfe::DataHora(2024, 3, 15), teste::kCnpjSimulador, 55, 1, nNF, tpEmis,
                                     12345678);
}

// Extends the scenario with event and voiding folders and XML storage in the database. It also
// records the class of every web-service exchange the engine logs.
struct Cancelamentos : teste::Cenario {
  explicit Cancelamentos(int tipoBd = 2) : Cenario({}, tipoBd) {
    auto& c = motor.Configuracoes();
    c.Arquivos.SalvarEvento = true;
    c.Arquivos.PathEvento = erp.pasta.Caminho("eventos");
    c.Arquivos.PathInu = erp.pasta.Caminho("inu");
    // Applied again because the base constructor has already applied its own settings.
    motor.AplicarConfiguracoes();
    motor.MotorWS().OnGerarLog = [this](const std::string& t) {
      // A log line "Inicio TNFeEnvEvento" is recorded as "TNFeEnvEvento"; the prefix is seven
      // characters.
      if (t.rfind("Inicio ", 0) == 0) trocas.push_back(t.substr(7));
      return true;
    };
    // Turns on the rows in NOTA_ELETRONICA_XML that XmlsGuardados counts.
    cfg.salvarXmlBd = true;
  }

  std::string Autorizada(const std::string& numord) {
    Executar(numord);
    // EXPECT rather than ASSERT, so a failed authorization is reported and the test still receives
    // whatever key was stored.
    EXPECT_EQ(Retorno(numord), "6") << erp.Log();
    return Complemento(numord, "chavedeacessonfe");
  }

  // The row as a processor leaves it before calling the dispatcher; earlier outcomes gone.
  void NaFila(const std::string& numord, const std::string& situacao, const std::string& sitanterior) {
    for (const char* t : {"filanfe", "filaretornonfe", "inconsistencianfe"})
      erp.Sql(std::string("delete from ") + t + " where numord = " + numord);
    erp.Sql("insert into filanfe (numord, tiponfe, filial, situacaonfe, sitanterior) values (" + numord + ", 'S', '01', '" +
            situacao + "', '" + sitanterior + "')");
    // Unlike Enfileirar, an existing complement row is left untouched, so an authorized document
    // keeps its key, protocol and state.
    if (erp.Contar("complementonfsaida", "numord = " + numord) == 0)
      erp.Sql("insert into complementonfsaida (numord, situacaonfe) values (" + numord + ", '" + situacao + "')");
  }

  // The context carries filial "01" and a per-operation log file, but no DANFE or clock, unlike
  // Cenario::Contexto.
  TNFeCmd Rodar(const std::string& numord, const std::string& comando, const std::string& log = "cancelamento.txt") {
    TNFeCmd cmd;
    cmd.SetComando(comando);
    zeb::cmd::ContextoComando ctx{motor, erp.banco, logs, cfg};
    ctx.numord = numord;
    ctx.tiponfe = "S";
    ctx.filial = "01";
    ctx.arqLog = erp.pasta.Caminho(log);
    // Cleared before the command, so Trocas counts only this command's exchanges.
    trocas.clear();
    zeb::cmd::ExecutarComando(ctx, cmd);
    return cmd;
  }

  TNFeCmd Cancelar(const std::string& numord, const std::string& chave,
                   const std::string& justificativa = "Pedido cancelado pelo cliente") {
    // The queue row a cancellation request leaves: state "X" over previous state "4".
    NaFila(numord, "X", "4");
    return Rodar(numord, "NFE.CancelarNFe(" + chave + "," + justificativa + ")");
  }

  TNFeCmd Inutilizar(const std::string& numord, int inicio, int fim, const std::string& ano = "24") {
    // The queue row a voiding request leaves: state "Y" over previous state "3".
    NaFila(numord, "Y", "3");
    // Inutilizar("2001", 300, 302) sends "NFE.inutilizarnfe(<CNPJ>, \"Numeração pulada, erro do
    // ERP\", 24, 55, 1, 300, 302)", with model 55 and series 1.
    return Rodar(numord,
                 "NFE.inutilizarnfe(" + teste::kCnpjSimulador + ", \"Numeração pulada, erro do ERP\", " + ano + ", 55, 1, " +
                     std::to_string(inicio) + ", " + std::to_string(fim) + ")",
                 "inutilizacao.txt");
  }

  long Trocas(const std::string& classe) const {
    long n = 0;
    // Counts exact matches, so "TNFeConsulta" and "TNFeEnvEvento" are told apart.
    for (const auto& t : trocas) n += t == classe;
    return n;
  }
  std::string ArquivoEvento(const std::string& chave) {
    // Event files live in a subfolder named by the run's current month. Their names join 110111,
    // the key and "01".
    return erp.pasta.Caminho("eventos/" + MesAtual() + "/110111" + chave + "01-procEventoNFe.xml");
  }
  long XmlsGuardados(const std::string& numord, int tipo) {
    // The tests expect type 6 after a cancellation and type 5 after a voiding.
    return erp.Contar("NOTA_ELETRONICA_XML", "NUMORD = '" + numord + "' and TIPOXML = " + std::to_string(tipo));
  }

  std::vector<std::string> trocas;
};

// Parameterized by database type, instantiated below for 2 and 3.
class Cancelamento : public ::testing::TestWithParam<int> {};

}  // namespace

// Cancelled by event 135, then the same request again: the consultation already shows
// the event, and nothing is sent.
TEST_P(Cancelamento, EventoRegistradoEDepoisJaCancelada) {
  // Each run builds its own fixture on the database type given by the parameter.
  Cancelamentos c(GetParam());
  const std::string chave = c.Autorizada("1002");
  auto cmd = c.Cancelar("1002", chave);
  // "8" is the cancelled state, both in the return table and in the complement.
  EXPECT_EQ(c.Retorno("1002"), "8") << c.erp.Log() << c.logs.memos.mCancelamento.Texto();
  EXPECT_EQ(c.Complemento("1002", "situacaonfe"), "8");
  const std::string protocolo = c.Complemento("1002", "numeroprotocolocancelamento");
  EXPECT_EQ(protocolo.size(), 15u);
  EXPECT_NE(c.Complemento("1002", "dhcancelamento"), "");
  EXPECT_EQ(c.erp.Texto("select femail from dadosnotanfe where numord = 1002"), "1");
  EXPECT_EQ(c.erp.Contar("filanfe", "numord = 1002"), 0);
  EXPECT_TRUE(c.Historico("1002", "NFe cancelada com êxito"));
  // rfind with position 0 is a prefix test: the answer must start with the cancellation block and
  // CStat 135.
  EXPECT_EQ(cmd.Resposta().rfind("[CANCELAMENTO]\r\nVersao=ZEBSIM-1.0\r\nTpAmb=2\r\nCStat=135\r\nXMotivo=", 0), 0u)
      << cmd.Resposta();
  EXPECT_NE(cmd.Resposta().find("\r\nChNFe=" + chave + "\r\n"), std::string::npos);
  EXPECT_NE(cmd.Resposta().find("\r\nNProt=" + protocolo + "\r\n"), std::string::npos);
  EXPECT_NE(c.logs.memos.mCancelamento.Texto().find("OK] Numord: 1002. [CANCELAMENTO]"), std::string::npos);
  // The first request sends exactly one event.
  EXPECT_EQ(c.Trocas("TNFeEnvEvento"), 1);

  const std::string arq = c.ArquivoEvento(chave);
  ASSERT_TRUE(fs::exists(arq)) << arq;
  // The stored procEventoNFe must validate against the official schema.
  EXPECT_EQ(teste::ValidarNoEsquema(teste::Ler(arq), teste::PastaSchemasOficiais() + "/procEventoNFe_v1.00.xsd"),
            std::vector<std::string>{});
  std::string saida;
  // xmlsec1 verifies the signature of infEvento, looked up by its Id attribute, against the
  // simulator's CA; exit code 0 means it verified.
  EXPECT_EQ(teste::Executar("xmlsec1 --verify --id-attr:Id infEvento --trusted-pem " + c.sim.CA() + " " + arq, &saida),
            0)
      << saida;
  // Exactly one type-6 XML is stored for the row.
  EXPECT_EQ(c.XmlsGuardados("1002", 6), 1);

  // The repeated request consults first. It sends no event, answers with CStat 101 and keeps the
  // first protocol.
  cmd = c.Cancelar("1002", chave);
  EXPECT_EQ(c.Retorno("1002"), "8") << c.erp.Log();
  EXPECT_EQ(c.Trocas("TNFeEnvEvento"), 0);
  EXPECT_EQ(c.Trocas("TNFeConsulta"), 1);
  EXPECT_NE(cmd.Resposta().find("CStat=101\r\n"), std::string::npos) << cmd.Resposta();
  EXPECT_EQ(c.Complemento("1002", "numeroprotocolocancelamento"), protocolo);
}

// Test names come from NomeMotor, one per database type.
INSTANTIATE_TEST_SUITE_P(Motores, Cancelamento, ::testing::Values(2, 3),
                         [](const auto& i) { return teste::NomeMotor(i.param); });

// The paths SEFAZ can take, each programmed for the key.
TEST(DespachanteCancelamento, RespostasDaSefaz) {
  Cancelamentos c;
  // Three authorized documents, so cases for different keys do not share a cancelled state.
  const std::string chave1 = c.Autorizada("1002"), chave2 = c.Autorizada("1005"), chave3 = c.Autorizada("1006");
  // Number 777 was never sent, so the simulator does not know this key.
  const std::string desconhecida = ChaveNova(35, 1, 777);
  struct Caso {
    std::string numord, chave, servico, resposta;
    std::string retorno, codigo, descricao;
  } casos[] = {
      // The answer to an earlier event was lost: a second consultation shows it.
      {"1002", chave1, "cancelamento", "573", "8", "<sem linha>", ""},
      {"1005", chave2, "cancelamento", "155", "8", "<sem linha>", ""},
      {"1006", chave3, "cancelamento", "501", "N", "C03",
       "Erro ao cancelar NFe.501 Rejeição: Prazo de cancelamento superior ao previsto na Legislação"},
      {"1006", chave3, "consulta", "101", "P", "101",
       "Servidor SEFAZ ainda não processou o cancelamento, aguarde. Mensagem: "},
      {"1006", chave3, "consulta", "queda", "J", "C08", "Erro na consulta da chave para cancelamento. Mensagem: "},
      {"1006", desconhecida, "consulta", "normal", "P", "217",
       "Erro ao cancelar NFe. Mensagem: Rejeição: NF-e não consta na base de dados da SEFAZ"},
      // An invalid key is this row's failure; the cycle goes on.
      {"1006", "35240311222333000181550010000001231123456780", "consulta", "normal", "J", "C08",
       "Erro na consulta da chave para cancelamento. Mensagem: Chave "},
  };
  for (const auto& k : casos) {
    SCOPED_TRACE(k.servico + " " + k.resposta);
    // The answer is programmed per key and service before the request.
    if (k.chave.size() == 44) c.sim.Programar(k.chave, k.servico, k.resposta);
    c.Cancelar(k.numord, k.chave);
    EXPECT_EQ(c.Retorno(k.numord), k.retorno) << c.erp.Log() << c.logs.memos.mCancelamento.Texto();
    EXPECT_EQ(c.Inconsistencia(k.numord), k.codigo);
    if (!k.descricao.empty()) EXPECT_EQ(c.Descricao(k.numord).rfind(k.descricao, 0), 0u) << c.Descricao(k.numord);
    // Reset to "normal" because numord 1006 and its key recur in later cases.
    c.sim.Programar(k.chave, k.servico, "normal");
    // Only cancelled rows get the protocol and file checks.
    if (k.retorno != "8") continue;
    EXPECT_EQ(c.Complemento(k.numord, "numeroprotocolocancelamento").size(), 15u);
    // With the answer lost, the event as SEFAZ keeps it becomes the file.
    EXPECT_TRUE(fs::exists(c.ArquivoEvento(k.chave)));
  }
  // Every case, failures included, leaves no row in filanfe.
  EXPECT_EQ(c.erp.Contar("filanfe"), 0);
}

// A key of Minas Gerais issued in SVC, cancelled as "extemporâneo": its exchanges go to
// the state's authorizer, not to SVC; the engine's form is given back afterwards.
TEST(DespachanteCancelamento, ExtemporaneoDeMinasVaiAoEstado) {
  Cancelamentos c;
  // The form is set here and checked after each case to show the cancellation restores it.
  c.motor.Configuracoes().Geral.FormaEmissao = 1;
  // "extemporâneo" with accent and "EXTEMPORANEO" in capitals both go to the Minas service; any
  // other justification goes to SVC-AN.
  for (const auto& [justificativa, lugar] : {std::pair{"Cancelamento extemporâneo", "/NFe_MG_H/"},
                                             std::pair{"Cancelamento EXTEMPORANEO do pedido", "/NFe_MG_H/"},
                                             std::pair{"Cancelamento pedido pelo cliente", "/NFe_SVC-AN_H/"}}) {
    // A key of state 31 with emission type 6 and number 778, unknown to the simulator.
    c.Cancelar("1001", ChaveNova(31, 6, 778), justificativa);
    EXPECT_NE(c.motor.WebServices.Consulta.URL().find(lugar), std::string::npos)
        << justificativa << " " << c.motor.WebServices.Consulta.URL();
    // 217 in every case, because the consultation finds no such key wherever it is sent.
    EXPECT_EQ(c.Inconsistencia("1001"), "217");
    EXPECT_EQ(c.motor.Configuracoes().Geral.FormaEmissao, 1);
  }
}

TEST(DespachanteInutilizacao, HomologadaRepetidaEFalhas) {
  Cancelamentos c;
  auto cmd = c.Inutilizar("2001", 300, 302);
  // "7" is the voided state.
  EXPECT_EQ(c.Retorno("2001"), "7") << c.erp.Log() << c.logs.memos.mInutilizacao.Texto();
  const std::string protocolo = c.Complemento("2001", "numeroprotocoloinutilizacao");
  EXPECT_EQ(protocolo.size(), 15u);
  EXPECT_NE(c.Complemento("2001", "dhinutilizacao"), "");
  EXPECT_TRUE(c.Historico("2001", "NFe inutilizada com êxito"));
  EXPECT_NE(cmd.Resposta().find("Inutilização de número homologado\r\n[INUTILIZACAO]\r\nVersao=ZEBSIM-1.0\r\nTpAmb=2\r\n"
                                "VerAplic=ZEBSIM-1.0\r\nCStat=102\r\n"),
            std::string::npos)
      << cmd.Resposta();
  EXPECT_NE(c.logs.memos.mInutilizacao.Texto().find("OK] Numord: 2001. Inutilização de número homologado"),
            std::string::npos);
  // The first two characters of the identifier are dropped; the rest names the file and is stored
  // in CHAVE_SEF.
  const std::string id = zeb::nfe::IdInutilizacao(35, 24, teste::kCnpjSimulador, 55, 1, 300, 302).substr(2);
  const std::string arq = c.erp.pasta.Caminho("inu/" + MesAtual() + "/" + id + "-procInutNFe.xml");
  ASSERT_TRUE(fs::exists(arq));
  EXPECT_EQ(teste::ValidarNoEsquema(teste::Ler(arq), teste::PastaSchemasOficiais() + "/procInutNFe_v4.00.xsd"),
            std::vector<std::string>{});
  EXPECT_EQ(c.erp.Contar("NOTA_ELETRONICA_XML", "NUMORD = '2001' and TIPOXML = 5 and CHAVE_SEF = '" + id + "'"), 1);

  // Asked again (2024 given as the year): 563 with the earlier protocol in its reason ends as voided.
  c.Inutilizar("2003", 300, 302, "2024");
  // The same range asked again answers 563. The earlier protocol in its reason is recorded, so the
  // row still ends as voided with that protocol.
  EXPECT_EQ(c.Retorno("2003"), "7") << c.erp.Log();
  EXPECT_EQ(c.Complemento("2003", "numeroprotocoloinutilizacao"), protocolo);

  struct Caso {
    std::string numord;
    int inicio, fim;
    std::string ano, programado, retorno, codigo, descricao;
  } casos[] = {
      // Number 124 of series 1 was authorized (numord 1002).
      {"2005", 120, 125, "24", "", "Q", "I07", "Erro ao inutilizar NFe. Mensagem: Rejeição: Um número da faixa já"},
      {"2007", 400, 400, "x4", "", "Q", "I07", "Erro ao inutilizar NFe. Mensagem: x4 não é um número inteiro"},
      {"2009", 500, 501, "24", "queda", "L", "I09", "Erro no webservice[5]. Mensagem: "},
  };
  // Authorizing 1002 puts number 124 in use, inside the first case's range 120 to 125.
  c.Autorizada("1002");
  for (const auto& k : casos) {
    SCOPED_TRACE(k.numord);
    // Only the connection-drop case programs an answer, under the voiding identifier of its range.
    if (!k.programado.empty())
      c.sim.Programar(zeb::nfe::IdInutilizacao(35, 24, teste::kCnpjSimulador, 55, 1, k.inicio, k.fim).substr(2),
                      "inutilizacao", k.programado);
    c.Inutilizar(k.numord, k.inicio, k.fim, k.ano);
    EXPECT_EQ(c.Retorno(k.numord), k.retorno) << c.erp.Log();
    EXPECT_EQ(c.Inconsistencia(k.numord), k.codigo);
    // The description is compared as a prefix.
    EXPECT_EQ(c.Descricao(k.numord).rfind(k.descricao, 0), 0u) << c.Descricao(k.numord);
  }
}

// The resubmission voids its number only when SEFAZ answered that it never saw the key.
TEST(DespachanteInutilizacao, ReenvioSoInutilizaChaveDesconhecida) {
  // Authorizes 1002 so one case can use a key SEFAZ knows.
  Cancelamentos c;
  const std::string autorizada = c.Autorizada("1002");
  struct Caso {
    std::string numord, chave, programado;
    int numero;
    std::string retorno, codigo;
  } casos[] = {
      {"3001", ChaveNova(35, 1, 601), "", 601, "7", "<sem linha>"},
      {"3003", autorizada, "", 124, "<sem linha>", "<sem linha>"},
      {"3005", ChaveNova(35, 1, 603), "656", 603, "P", "656"},
      {"3007", ChaveNova(35, 1, 604), "999", 604, "P", "999"},
      {"3009", ChaveNova(35, 1, 605), "queda", 605, "J", "C06"},
  };
  for (const auto& k : casos) {
    SCOPED_TRACE(k.numord);
    // The consultation answer is programmed per key; unprogrammed keys get the simulator's normal
    // answer.
    if (!k.programado.empty()) c.sim.Programar(k.chave, "consulta", k.programado);
    // A dadosnotanfe row is needed for the justification read back after the command.
    c.erp.Sql("insert into dadosnotanfe (numord) values (" + k.numord + ")");
    // The row as a sent document leaves it: state "2" over "1".
    c.NaFila(k.numord, "2", "1");
    const std::string n = std::to_string(k.numero);
    // The arguments are CNPJ, voiding justification, year 24, model 55, series 1, the number as
    // both start and end, the key and the cancellation justification.
    c.Rodar(k.numord,
            "NFE.cancelarinutilizarnfe(" + teste::kCnpjSimulador +
                ",Tempo de resposta da SEFAZ muito alto para a nota fiscal eletronica,24,55,1," + n + "," + n + "," +
                k.chave + ",Nota fiscal eletronica gerada com dados incorretos)",
            "envio.txt");
    EXPECT_EQ(c.Retorno(k.numord), k.retorno) << c.erp.Log();
    EXPECT_EQ(c.Inconsistencia(k.numord), k.codigo);
    // Only the unknown key with the normal answer ends voided, and only then is a voiding exchange
    // and justification recorded.
    const bool inutilizada = k.retorno == "7";
    EXPECT_EQ(c.Complemento(k.numord, "numeroprotocoloinutilizacao").size(), inutilizada ? 15u : 0u);
    EXPECT_EQ(c.Trocas("TNFeInutilizacao"), inutilizada ? 1 : 0);
    EXPECT_EQ(c.erp.Texto("select justificativainutilizacao from dadosnotanfe where numord = " + k.numord),
              inutilizada ? "Tempo de resposta da SEFAZ muito alto para a nota fiscal eletronica" : "");
    // No type-5 XML is stored in any case.
    EXPECT_EQ(c.XmlsGuardados(k.numord, 5), 0);
  }
  // SEFAZ knows the key: the row is left as it is, with a line saying why.
  EXPECT_EQ(c.erp.Texto("select situacaonfe from filanfe where numord = 3003"), "2");
  EXPECT_TRUE(c.Historico("3003", "Nota conhecida pela SEFAZ (100 "));
}
