// Issuing in contingency on a real SQLite ERP database: the routing of the contingency
// modes in the sending processor and the contingency processor's decisions, with the
// dispatcher replaced by a recorder; then an hour of cycles with the real dispatcher
// against the simulator, where a key that never gets a protocol is consulted at most ten
// times.
#include <gtest/gtest.h>

#include <chrono>

#include "database/consultas_chave.hpp"
#include "nfe/modelo/chave.hpp"
#include "queue/contingencia.hpp"
#include "queue/recuperacao.hpp"
#include "tests/command/cenario_despachante.hpp"
#include "tests/queue/fila_gravada.hpp"

using namespace zeb;

namespace {

const std::string kChave1 = "35240312345678000195550010000001231123456789";  // form 1 at position 35
const std::string kChave4 = kChave1.substr(0, 34) + "4" + kChave1.substr(35);

class FilaContingencia : public teste::FilaGravada {
 protected:
  void SetUp() override {
    FilaGravada::SetUp();
    // Branch 01 issues normally (no mode row); the others by their mode.
    for (auto [oid, filial, modo] : {std::tuple{20, "02", 37277}, {30, "03", 37499}, {40, "04", 33964},
                                     {50, "05", 33965}}) {
      erp->Sql("insert into filialcad (oid, filial) values (" + std::to_string(oid) + ", '" + filial + "')");
      erp->Sql("insert into DadosModoEmissaoNFe (item, rfilial, rtipoemissao, xjust, dhcont) values (1, " +
               std::to_string(oid) + ", " + std::to_string(modo) +
               ", 'Autorizadora fora do ar', '2024-03-15 09:30:00')");
    }
  }
  void Fila(const std::string& numord, const std::string& situacao, const std::string& filial,
            const std::string& chave, const std::string& protocolo) {
    // Queued one second after the other: the processors take them in this order.
    const std::string segundo = std::to_string(10 + filas_++);
    erp->Sql("insert into filanfe (numord, tiponfe, filial, situacaonfe, sitanterior, dataprocessamentonfe) values (" +
             numord + ", 'S', '" + filial + "', '" + situacao + "', '" + (situacao == "1" ? "" : "5") +
             "', '2024-01-01 00:00:" + segundo + "')");
    erp->Sql("insert into dadosnotanfe (numord) values (" + numord + ")");
    erp->Sql("insert into complementonfsaida (numord, chavedeacessonfe, numeroprotocolo, recibonfe) values (" +
             numord + ", '" + chave + "', " + protocolo + ", 0)");
  }
  std::string Texto(const std::string& sql) { return erp->Texto(sql); }
  std::string Log(AreaLog a) { return AnsiParaUtf8(teste::Ler(logs.arquivos.De(a))); }

  int filas_ = 0;
};

}  // namespace

// The rows of a branch in a contingency mode are routed to their step with the form and
// the justification written into the document.
TEST_F(FilaContingencia, EnvioRoteiaOsModosDeContingencia) {
  Fila("201", "1", "03", "", "0");  // EPEC
  Fila("202", "1", "04", "", "0");  // DPEC
  Fila("203", "1", "05", "", "0");  // FS-DA
  Fila("204", "1", "01", "", "0");  // normal, an empty EPEC receipt: sent normally
  erp->Sql("update complementonfsaida set recibodpec = '' where numord = 204");
  Fila("205", "1", "03", "", "0");  // a justification already stored stays
  erp->Sql("update dadosnotanfe set xjust = 'Primeira contingencia' where numord = 205");
  auto ctx = Contexto();
  fila::ProcessarFilaEnvio(ctx);
  EXPECT_EQ(comandos, (std::vector<std::string>{"NFE.enviarepecnfe(2)", "NFE.enviardpecnfe(2)",
                                                "NFE.criararquivofsda(2,\"" + cfg.localNfe + "\")",
                                                "NFE.criarenviarnfe(2,204)", "NFE.enviarepecnfe(2)"}));
  EXPECT_EQ(arquivos[0], logs.arquivos.arqLogDpec);
  EXPECT_EQ(arquivos[2], logs.arquivos.arqLogFsda);
  for (auto [n, tpemis, marca] : {std::tuple{"201", "4", "8"}, {"202", "4", "8"}, {"203", "5", "9"}}) {
    EXPECT_EQ(Texto(std::string("select tpemis from dadosnotanfe where numord = ") + n), tpemis) << n;
    EXPECT_EQ(Texto(std::string("select xjust from dadosnotanfe where numord = ") + n), "Autorizadora fora do ar");
    EXPECT_EQ(Texto(std::string("select dhcont from dadosnotanfe where numord = ") + n), "15/03/2024 09:30:00");
    EXPECT_EQ(erp->Contar("historiconfe", std::string("numord = ") + n +
                                              " and historico = 'NFe selecionada para envio com êxito[" + marca + "]'"),
              1);
    EXPECT_EQ(Texto(std::string("select situacaonfe from filanfe where numord = ") + n), "2");
  }
  EXPECT_EQ(Texto("select xjust from dadosnotanfe where numord = 205"), "Primeira contingencia");
  const std::string memo = logs.memos.mCriacao.Texto();
  for (const char* t : {"---------------------------ENVIO EPEC--------------------",
                        "---------------------------ENVIO DPEC--------------------",
                        "---------------------------ENVIO FS-DA--------------------"})
    EXPECT_NE(memo.find(t), std::string::npos) << t;
}

// The edge cases of the contingency processor, one row each.
TEST_F(FilaContingencia, DecisoesPorLinha) {
  struct Caso {
    std::string numord, situacao, filial, chave, protocolo;
    std::string comando;           // empty: none
    std::string retorno, codigo;   // outcome and inconsistency; "<sem linha>" for none
  } casos[] = {
      {"101", "5", "01", kChave4, "0", "NFE.contingencianfe(2,101,\"" + kChave4 + "\")", "<sem linha>", "<sem linha>"},
      {"102", "5", "01", kChave4.substr(0, 43), "0", "", "G", "T09"},
      {"103", "Z", "01", kChave1, "0", "NFE.consultarnfe(\"" + kChave1 + "\",99,criacao,0,')", "<sem linha>",
       "<sem linha>"},
      {"104", "5", "01", "123", "135240000000001", "", "G", "T07"},
      {"105", "5", "02", kChave4, "0", "", "H", "T12"},  // the branch is still in SVC
      {"106", "Z", "01", kChave4, "135240000000002", "NFE.consultarnfe(\"" + kChave4 + "\",99,criacao,0,')",
       "<sem linha>", "<sem linha>"},
  };
  for (const auto& k : casos) Fila(k.numord, k.situacao, k.filial, k.chave, k.protocolo);
  auto ctx = Contexto();
  fila::ProcessarFilaContingencia(ctx);
  std::vector<std::string> esperados;
  for (const auto& k : casos) {
    SCOPED_TRACE(k.numord);
    if (!k.comando.empty()) {
      esperados.push_back(k.comando);
      EXPECT_EQ(Texto("select situacaonfe from filanfe where numord = " + k.numord), "Z");
      EXPECT_EQ(Texto("select sitanterior from filanfe where numord = " + k.numord), "5");
    } else {
      EXPECT_EQ(erp->Contar("filanfe", "numord = " + k.numord), 0);
    }
    EXPECT_EQ(Texto("select situacaonfe from filaretornonfe where numord = " + k.numord), k.retorno);
    EXPECT_EQ(Texto("select codmensagem from inconsistencianfe where numord = " + k.numord), k.codigo);
    EXPECT_NE(logs.memos.mContingencia.Texto().find(" ] Fim Contingência: " + k.numord), std::string::npos);
  }
  EXPECT_EQ(comandos, esperados);
  EXPECT_EQ(Texto("select descricao from inconsistencianfe where numord = 102"),
            "Erro ao enviar NFe. Mensagem: Chave de acesso para envio inválida");
  EXPECT_EQ(Texto("select descricao from inconsistencianfe where numord = 104"),
            "Erro ao enviar NFe. Mensagem: Nota já autorizada na sefaz. Protocolo: 135240000000001");
  EXPECT_EQ(Texto("select descricao from inconsistencianfe where numord = 105"),
            "Erro ao enviar NFe. Mensagem: Operando em modo de contingência (DPEC/FS-DA)");
  EXPECT_EQ(erp->Contar("historiconfe", "numord = 105 and historico = 'NFe selecionada para envio com êxito[7]'"), 1);
  EXPECT_EQ(erp->Contar("historiconfe", "numord = 101 and historico = 'NFe selecionada para envio com êxito[6]'"), 1);
  const std::string log = Log(AreaLog::Contingencia);
  EXPECT_NE(log.find("Numord: 102. Erro ao enviar NFe. Mensagem: Chave de acesso para envio inválida."),
            std::string::npos)
      << log;
  EXPECT_NE(logs.memos.mContingencia.Linhas()[0].find(
                " OK] ---------------------------ENVIO CONTINGÊNCIA--------------------"),
            std::string::npos);
}

// A "Z" row whose key SEFAZ never knows, over an hour of cycles 10 s apart, two instances
// taking turns on the same database and the recovery putting the row back to "5": the key
// reaches SEFAZ ten times, with growing waits, and the row stays.
// A sending in "Z" with fresh history is another instance's, still under way: it is not
// sent again; once its history has been quiet past the recovery's wait, it counts as cut
// off and is sent.
TEST_F(FilaContingencia, EnvioEmZRecenteNaoVaiDeNovo) {
  Fila("107", "Z", "01", kChave4, "0");
  erp->Sql("insert into historiconfe (numord, historico, dataprocessamento, usuario) values (107, "
           "'NFe selecionada para envio com êxito[6]', datetime('now', 'localtime'), 1)");
  auto ctx = Contexto();
  fila::ProcessarFilaContingencia(ctx);
  EXPECT_TRUE(comandos.empty());
  EXPECT_EQ(Texto("select situacaonfe from filanfe where numord = 107"), "Z");
  erp->Sql("update historiconfe set dataprocessamento = datetime('now', 'localtime', '-5 minutes') where numord = 107");
  fila::ProcessarFilaContingencia(ctx);
  EXPECT_EQ(comandos, std::vector<std::string>{"NFE.contingencianfe(2,107,\"" + kChave4 + "\")"});
}

TEST(ConsumoIndevido, UmaHoraDeCiclosConsultaAChaveNoMaximoDezVezes) {
  teste::Cenario c({"--limite-consultas", "0"});  // the simulator would not refuse: only our limit counts
  c.logs.arquivos = ArquivosLog::Nomear(c.erp.pasta.Caminho("z"));
  const std::string chave = nfe::ComporChaveAcesso(35, nfe::DataHora(2024, 3, 15), teste::kCnpjSimulador, 55, 1,
                                                   777, 1, 12345678);
  c.erp.Sql("insert into filanfe (numord, tiponfe, filial, situacaonfe, sitanterior, dataprocessamentonfe) values "
            "(1001, 'S', '01', 'Z', '5', '2000-01-01 00:00:00')");
  c.erp.Sql("delete from complementonfsaida where numord = 1001");
  c.erp.Sql("insert into complementonfsaida (numord, situacaonfe, chavedeacessonfe, numeroprotocolo, recibonfe) "
            "values (1001, '5', '" + chave + "', 0, 351000000000001)");
  bd::Banco outra;
  Memo resp;
  ASSERT_TRUE(outra.Conectar(c.erp.params, c.erp.pasta.Caminho(), c.erp.log, resp));

  // The consultations recorded in the document's history, counted after each cycle.
  auto registradas = [&] {
    return c.erp.Contar("historiconfe", "numord = 1001 and historico = 'Consulta da situação na SEFAZ. Chave: " +
                                            chave + "'");
  };
  const auto inicio = std::chrono::system_clock::now();
  auto agora = inicio;
  std::vector<std::chrono::minutes> consultas;
  for (int ciclo = 0; ciclo < 360; ++ciclo, agora += std::chrono::seconds(10)) {
    bd::Banco& banco = ciclo % 2 ? outra : c.erp.banco;
    const long long antes = registradas();
    fila::ContextoFila ctx{c.motor, banco, c.logs, c.cfg, nullptr, cmd::ExecutarComando, {}, false,
                           [&agora] { return agora; }};
    fila::ProcessarFilaContingencia(ctx);
    fila::RecuperarPendentes(banco, c.logs.arquivos.arqLogGeral);
    if (registradas() > antes) consultas.push_back(std::chrono::duration_cast<std::chrono::minutes>(agora - inicio));
  }
  EXPECT_EQ(c.sim.Contagem(chave, "NfeConsultaProtocolo"), bd::kConsultasPorHora);
  const std::vector<std::chrono::minutes> esperadas{std::chrono::minutes(0),  std::chrono::minutes(2),
                                                    std::chrono::minutes(5),  std::chrono::minutes(9),
                                                    std::chrono::minutes(14), std::chrono::minutes(20),
                                                    std::chrono::minutes(27), std::chrono::minutes(35),
                                                    std::chrono::minutes(44), std::chrono::minutes(54)};
  EXPECT_EQ(consultas, esperadas);
  EXPECT_EQ(c.erp.Contar("filanfe", "numord = 1001 and situacaonfe in ('5', 'Z')"), 1);
  EXPECT_EQ(c.erp.Contar("inconsistencianfe", "numord = 1001"), 0);
  EXPECT_EQ(c.Retorno("1001"), "<sem linha>");
  const std::string log = AnsiParaUtf8(teste::Ler(c.logs.arquivos.arqLogContingencia));
  EXPECT_NE(log.find("Atenção] Numord: 1001. Consulta da chave " + chave + " adiada até "), std::string::npos) << log;
  outra.Desconectar("");
}

// The recovery asks about a key at the key's own authorizer: a normal key at its state,
// even when the engine's last document was issued in SVC; the engine's form is given back.
TEST(Recuperacao, ConsultaNoAutorizadorDaFormaDaChave) {
  teste::Cenario c;
  c.Executar("1002");
  ASSERT_EQ(c.Retorno("1002"), "6") << c.erp.Log();
  const std::string chave = c.Complemento("1002", "chavedeacessonfe");
  ASSERT_EQ(chave[34], '1');
  c.motor.Configuracoes().Geral.FormaEmissao = 6;  // the last document built was SVC-AN's
  fila::ContextoFila ctx{c.motor, c.erp.banco, c.logs, c.cfg, nullptr, cmd::ExecutarComando, {}};
  EXPECT_EQ(fila::ConsultarPendenteNaSefaz(ctx, "1002", "S", chave), fila::SituacaoNaSefaz::Autorizada);
  const std::string url = c.motor.WebServices.Consulta.URL();
  EXPECT_NE(url.find("/NFe_SP_H/NfeConsultaProtocolo"), std::string::npos) << url;
  EXPECT_EQ(c.motor.Configuracoes().Geral.FormaEmissao, 6);
}
