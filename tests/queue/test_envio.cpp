// The sending processor on a real SQLite database, with the dispatcher replaced by a
// recorder: refusals, routing, variants and the claim on the queue row.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "nfe/modelo/uf.hpp"
#include "nfe/sefaz/servicos.hpp"
#include "tests/queue/fila_gravada.hpp"
#include "tests/support/schemas.hpp"

using namespace zeb;

namespace {

const std::string kChave1 = "35240312345678000195550010000001231123456789";  // form 1 at position 35

class Envio : public teste::FilaGravada {
 protected:
  void SetUp() override {
    FilaGravada::SetUp();
    cfg.faixa = "1,3,5,7,9";  // the shared jobs belong to another instance
    erp->Sql("insert into filialcad (oid, filial) values (10, '01')");
  }
  void Fila(const std::string& numord, const std::string& sitanterior = "") {
    erp->Sql("insert into filanfe (numord, tiponfe, filial, situacaonfe, sitanterior, dataprocessamentonfe) values (" +
             numord + ", 'S', '01', '1', '" + sitanterior + "', getdate())");
    erp->Sql("insert into dadosnotanfe (numord) values (" + numord + ")");
  }
  void Complemento(const std::string& numord, const std::string& chave, const std::string& protocolo,
                   const std::string& recibo) {
    erp->Sql("insert into complementonfsaida (numord, chavedeacessonfe, numeroprotocolo, recibonfe) values (" +
             numord + ", '" + chave + "', " + protocolo + ", " + recibo + ")");
  }
  void Modo(int modo) {
    erp->Sql("insert into DadosModoEmissaoNFe (item, rfilial, rtipoemissao, xjust) values (1, 10, " +
             std::to_string(modo) + ", 'teste')");
  }
  void Processar() {
    auto ctx = Contexto();
    fila::ProcessarFilaEnvio(ctx);
  }
  std::string Situacao(const std::string& numord) {
    return erp->Texto("select situacaonfe from filanfe where numord = " + numord);
  }
  std::string Retorno(const std::string& numord) {
    return erp->Texto("select situacaonfe from filaretornonfe where numord = " + numord);
  }
  std::string Codigo(const std::string& numord) {
    return erp->Texto("select codmensagem from inconsistencianfe where numord = " + numord);
  }

};

}  // namespace

TEST(FormaConflita, Tabela) {
  for (const char* p : {"14", "15", "16", "17", "45", "46", "47", "54", "56", "57", "61", "64", "65", "71", "74", "75"})
    EXPECT_TRUE(fila::FormaConflita(p[0], p[1])) << p;
  for (const char* p : {"11", "41", "51", "67", "76", "44", "55"}) EXPECT_FALSE(fila::FormaConflita(p[0], p[1])) << p;
}

TEST_F(Envio, NovoEnvioEResultadoViramComandos) {
  Fila("101");
  Complemento("101", "", "0", "0");
  Fila("103");
  Complemento("103", kChave1, "0", "351000000000001");
  // A stored key that is not 44 digits names no file to read or write.
  Fila("105");
  Complemento("105", "/../../tmp/outro/" + std::string(27, 'x'), "0", "351000000000002");
  cfg.localNfe = "/nfe,loja (1)";  // a comma and parentheses stay inside the parameter
  Processar();
  ASSERT_EQ(comandos.size(), 3u);
  EXPECT_EQ(comandos[0], "NFE.criarenviarnfe(2,101)");
  EXPECT_EQ(comandos[1], "NFE.buscarprotocolonfe(\"/nfe,loja (1)/" + kChave1 + "-nfe.xml\",\"351000000000001\",\"/salvar/" +
                             kChave1 + "-nfe.xml\")");
  cmd::TNFeCmd lido;
  lido.SetComando(comandos[1]);
  EXPECT_EQ(lido.Params(0), "/nfe,loja (1)/" + kChave1 + "-nfe.xml");
  EXPECT_EQ(lido.Params(1), "351000000000001");
  EXPECT_EQ(comandos[2], "NFE.buscarprotocolonfe(\"\",\"351000000000002\",\"\")");
  EXPECT_EQ(Situacao("101"), "2");
  EXPECT_EQ(erp->Texto("select sitanterior from filanfe where numord = 101"), "1");
  EXPECT_EQ(erp->Contar("historiconfe", "numord = 101 and historico = 'NFe selecionada para envio com êxito[4]'"), 1);
  EXPECT_EQ(erp->Contar("historiconfe", "numord = 103 and historico = 'NFe selecionada para envio com êxito[5]'"), 1);
  EXPECT_EQ(erp->Texto("select tpemis from dadosnotanfe where numord = 101"), "1");
  auto linhas = logs.memos.mCriacao.Linhas();
  ASSERT_GE(linhas.size(), 4u);
  EXPECT_NE(linhas[0].find(" OK] ---------------------------ENVIO NORMAL--------------------"), std::string::npos);
}

// After a 656 for its key, the receipt is not queried either: the row waits, untouched.
TEST_F(Envio, ReciboEsperaAHoraDoConsumoIndevido) {
  Fila("107");
  Complemento("107", kChave1, "0", "351000000000003");
  bd::RegistrarConsumoIndevido(erp->banco, erp->log, "1", "107", kChave1, std::chrono::system_clock::now());
  Processar();
  EXPECT_TRUE(comandos.empty());
  EXPECT_EQ(Situacao("107"), "1");
  EXPECT_NE(teste::Ler(logs.arquivos.arqLogEnvio).find("Numord: 107. Consulta da chave " + kChave1), std::string::npos)
      << teste::Ler(logs.arquivos.arqLogEnvio);
}

// A document that refers to one still being sent (here by another instance) waits for its
// key in the queue, and goes once that one is done.
TEST_F(Envio, ReferenciadaAindaNaFilaEsperaPorEla) {
  erp->Sql("insert into filanfe (numord, tiponfe, filial, situacaonfe, sitanterior, dataprocessamentonfe) values (501, "
           "'S', '01', '2', '1', getdate())");
  Fila("503");
  Complemento("503", "", "0", "0");
  erp->Sql("insert into referencianfcomplementar (numordnfcomplementar, numordnfsaida, RefNfe) values (503, 501, 'RefNfe')");
  Processar();
  EXPECT_TRUE(comandos.empty());
  EXPECT_EQ(Situacao("503"), "1");
  EXPECT_NE(teste::Ler(logs.arquivos.arqLogEnvio).find("Numord: 503. Aguardando a nota referenciada 501"),
            std::string::npos);
  erp->Sql("delete from filanfe where numord = 501");
  Processar();
  EXPECT_EQ(comandos, std::vector<std::string>{"NFE.criarenviarnfe(2,503)"});
}

TEST_F(Envio, RecusasAntesDeEnviar) {
  Fila("201");  // already authorized
  Complemento("201", kChave1, "135240000000001", "0");
  Fila("203");  // special regime refuses it
  erp->Sql("drop view fValidaRegimeEspecial");
  erp->Sql("create view fValidaRegimeEspecial as select 203 as numord, 0 as retorno");
  Processar();
  EXPECT_TRUE(comandos.empty());
  EXPECT_EQ(Codigo("201"), "N07");
  EXPECT_EQ(Retorno("201"), "B");
  EXPECT_EQ(Codigo("203"), "N12");
  EXPECT_EQ(erp->Texto("select descricao from inconsistencianfe where numord = 203"),
            "Nota de Transferencia do Regime Especial não autorizada");
  EXPECT_EQ(erp->Contar("filanfe"), 0);
  // The already-authorized row got no heading and no preamble.
  for (const auto& l : logs.memos.mCriacao.Linhas()) EXPECT_EQ(l.find("Nota selecionada para envio: 201"), std::string::npos);
}

TEST_F(Envio, ChaveDeOutraFormaEModosDeContingencia) {
  Modo(33964);  // DPEC
  Fila("301");  // stored key of form 1: conflicts with 4
  Complemento("301", kChave1, "0", "0");
  Fila("303");  // no key yet: registered as DPEC
  Processar();
  EXPECT_EQ(comandos, std::vector<std::string>{"NFE.enviardpecnfe(2)"});
  EXPECT_EQ(Retorno("301"), "B");
  EXPECT_EQ(erp->Texto("select historico from historiconfe where numord = 301"),
            " Já existe chave com emissao 1 tentando enviar na forma 4");
  EXPECT_EQ(Situacao("303"), "2");
}

TEST_F(Envio, ReciboEpecEEncaminhamento) {
  const std::string chave4 = kChave1.substr(0, 34) + "4" + kChave1.substr(35);
  Fila("401");  // form 4 and a registered receipt: waits for the contingency processor
  Complemento("401", chave4, "0", "0");
  erp->Sql("update complementonfsaida set recibodpec = '351000000000077' where numord = 401");
  Fila("403");  // form 4 without receipt: communication failure
  Complemento("403", chave4, "0", "0");
  Processar();
  EXPECT_TRUE(comandos.empty());
  EXPECT_EQ(Situacao("401"), "5");
  EXPECT_EQ(Retorno("403"), "A");
  EXPECT_EQ(Codigo("403"), "N12");
}

TEST_F(Envio, OutraInstanciaJaTomouALinha) {
  Fila("501");
  Complemento("501", "", "0", "0");
  Fila("503");
  Complemento("503", "", "0", "0");
  // While the first row is being sent, another instance takes the second one.
  aoExecutar = [this](cmd::ContextoComando&) { erp->Sql("update filanfe set situacaonfe = '2' where numord = 503"); };
  Processar();
  EXPECT_EQ(comandos, std::vector<std::string>{"NFE.criarenviarnfe(2,501)"});
  EXPECT_EQ(erp->Contar("historiconfe", "numord = 503 and historico like 'NFe selecionada%'"), 0);
}

TEST_F(Envio, SvcGravaAFormaDoEstado) {
  Modo(37277);
  motor.Configuracoes().WebServices.UF = "BA";  // SVC-RS
  Fila("601");
  Complemento("601", "", "0", "0");
  Processar();
  EXPECT_EQ(comandos, std::vector<std::string>{"NFE.criarenviarnfe(2,601)"});
  EXPECT_EQ(erp->Texto("select tpemis from dadosnotanfe where numord = 601"), "7");
  EXPECT_NE(logs.memos.mCriacao.Linhas()[0].find("---SVC---"), std::string::npos);
}

TEST_F(Envio, ReenvioComInutilizacaoConfereOsDados) {
  Fila("701", "C");  // contingency flag set and no series: refused with I04
  Complemento("701", "", "0", "0");
  erp->Sql("update complementonfsaida set flagemitcontingencia = 'S' where numord = 701");
  erp->Sql("update dadosnotanfe set cnpj = '12345678000195', demi = '2024-03-15 10:00:00', mod = 55, nnf = 9 "
           "where numord = 701");
  Fila("703", "C");  // everything present, nnffinal 0: the number voided alone, the stored key consulted
  Complemento("703", kChave1, "0", "0");
  erp->Sql("update complementonfsaida set flagemitcontingencia = 'S' where numord = 703");
  erp->Sql("update dadosnotanfe set cnpj = '12345678000195', demi = '2024-03-15 10:00:00', mod = 55, serie = 1, "
           "nnf = 9, nnffinal = 0 where numord = 703");
  std::vector<std::string> params;
  aoExecutar = [&](cmd::ContextoComando& c) {
    EXPECT_EQ(c.arqLog, logs.arquivos.arqLogEnvio);
    EXPECT_EQ(Situacao("703"), "2");
  };
  Processar();
  EXPECT_EQ(Codigo("701"), "I04");
  EXPECT_EQ(Retorno("701"), "Q");
  EXPECT_EQ(erp->Texto("select descricao from inconsistencianfe where numord = 701"),
            "Erro ao inutilizar NFe. Mensagem: Série da nota fiscal eletrônica inválida");
  ASSERT_EQ(comandos.size(), 1u);
  cmd::TNFeCmd lido;
  lido.SetComando(comandos[0]);
  EXPECT_EQ(lido.Metodo(), "cancelarinutilizarnfe");
  EXPECT_EQ(lido.ListaParams(),
            (std::vector<std::string>{"12345678000195", "Tempo de resposta da SEFAZ muito alto para a nota fiscal eletronica",
                                      "24", "55", "1", "9", "9", kChave1,
                                      "Nota fiscal eletronica gerada com dados incorretos"}));
  EXPECT_EQ(erp->Contar("historiconfe", "numord = 703 and historico = 'NFe selecionada para envio com êxito[3]'"), 1);
  EXPECT_NE(logs.memos.mInutilizacao.Texto().find("Dados recuperados: 703"), std::string::npos);
}

// Rows whose numord names no document are told once per connection, however many passes
// select them, and cost no rows.
TEST_F(Envio, LinhasSemNotaAvisadasUmaVezPorConexao) {
  cfg.faixa.clear();  // no last-digit filter: every one of them is selected
  for (const char* n : {"'2002abc'", "''", "2002.5", "-1"})
    erp->Sql(std::string("insert into filanfe (numord, tiponfe, filial, situacaonfe, sitanterior, "
                         "dataprocessamentonfe) values (") +
             n + ", 'S', '01', '1', '', getdate())");
  for (int passada = 0; passada < 3; ++passada) Processar();
  EXPECT_TRUE(comandos.empty());
  const std::string log = zeb::AnsiParaUtf8(teste::Ler(logs.arquivos.arqLogEnvio));
  for (const char* n : {"'2002abc'", "''", "'2002.5'", "'-1'"}) {
    const std::string linha = std::string("Linha da fila com numord inválido: ") + n + " (tiponfe 'S')";
    EXPECT_EQ(log.find(linha), log.rfind(linha)) << n;
    EXPECT_NE(log.find(linha), std::string::npos) << n;
  }
  EXPECT_EQ(erp->Contar("filanfe"), 4);
  EXPECT_EQ(erp->Contar("inconsistencianfe"), 0);
  EXPECT_EQ(erp->Contar("historiconfe"), 0);
}

namespace {

// The URL of the configured state's authorization service, as the queue asks about it.
std::string UrlAutorizacao(nfe::TMotorNFe& motor) {
  const auto& c = motor.Configuracoes();
  return motor.MotorWS()
      .LerServicoDeParams("NFe", c.WebServices.UF, c.WebServices.Ambiente, "NfeAutorizacao",
                          nfe::VersaoParaCentesimos(c.Geral.VersaoDF))
      .URL;
}

}  // namespace

// The selection read two rows at a time keeps its order (time, then numord) across
// pages. The authorizer failing on the last row of a page leaves every later row, on the
// next pages too, queued and untouched; the pass still ends, and the next one sends them
// in order.
TEST_F(Envio, PaginasNaOrdemEAutorizadorForaDoArNaDivisa) {
  for (const char* n : {"301", "303", "305", "307", "309", "311"}) {
    Fila(n);
    Complemento(n, "", "0", "0");
  }
  erp->Sql("update filanfe set dataprocessamentonfe = '2024-01-01 10:00:00'");
  erp->Sql("update filanfe set dataprocessamentonfe = '2020-01-01 10:00:00' where numord = 311");
  erp->Sql("update filanfe set dataprocessamentonfe = '2024-01-01 10:00:01' where numord = 309");
  motor.Configuracoes().PathSchemas = teste::PastaSchemasOficiais();
  motor.AplicarConfiguracoes();
  const std::string url = UrlAutorizacao(motor);
  ASSERT_FALSE(url.empty());
  aoExecutar = [&](cmd::ContextoComando& c) {
    if (c.numord == "301") motor.MotorWS().Autorizadores().Falhou(url, "tempo limite esgotado sem resposta");
  };
  auto ctx = Contexto();
  ctx.linhasPorPagina = 2;  // pages 311 301 | 303 305 | 307 309
  fila::ProcessarFilaEnvio(ctx);
  EXPECT_EQ(comandos, (std::vector<std::string>{"NFE.criarenviarnfe(2,311)", "NFE.criarenviarnfe(2,301)"}));
  for (const char* n : {"303", "305", "307", "309"}) {
    EXPECT_EQ(Situacao(n), "1") << n;
    EXPECT_EQ(erp->Contar("historiconfe", std::string("numord = ") + n), 0) << n;
  }
  motor.MotorWS().Autorizadores().Respondeu(url);
  fila::ProcessarFilaEnvio(ctx);
  EXPECT_EQ(comandos, (std::vector<std::string>{"NFE.criarenviarnfe(2,311)", "NFE.criarenviarnfe(2,301)",
                                                "NFE.criarenviarnfe(2,303)", "NFE.criarenviarnfe(2,305)",
                                                "NFE.criarenviarnfe(2,307)", "NFE.criarenviarnfe(2,309)"}));
}

namespace {

// Sending workers on connections of their own to the test's database, recording what
// each command did and when.
class TrabalhadoresGravados : public fila::TrabalhadoresEnvio {
 public:
  TrabalhadoresGravados(teste::BancoErp& erp, Logs& logs, const Configuracao& cfg,
                        std::function<void(bd::Banco&, const std::string&)> executar)
      : erp_(erp), logs_(logs), cfg_(cfg), executar_(std::move(executar)) {}
  std::vector<fila::ContextoFila*> Reservar(size_t n) override {
    std::vector<fila::ContextoFila*> r;
    while (t_.size() < n) {
      auto t = std::make_unique<T>();
      EXPECT_TRUE(t->banco.Conectar(erp_.params, erp_.pasta.Caminho(), erp_.log, t->resp));
      t->ctx = std::make_unique<fila::ContextoFila>(fila::ContextoFila{
          t->motor, t->banco, logs_, cfg_, nullptr,
          [this](cmd::ContextoComando& c, cmd::TNFeCmd&) { executar_(c.banco, c.numord); }, [] { return std::string(); }});
      t_.push_back(std::move(t));
    }
    for (size_t i = 0; i < n; ++i) r.push_back(t_[i]->ctx.get());
    return r;
  }
  void Liberar(bool) override {}

 private:
  struct T {
    nfe::TMotorNFe motor;
    bd::Banco banco;
    Memo resp;
    std::unique_ptr<fila::ContextoFila> ctx;
  };
  teste::BancoErp& erp_;
  Logs& logs_;
  const Configuracao& cfg_;
  std::function<void(bd::Banco&, const std::string&)> executar_;
  std::vector<std::unique_ptr<T>> t_;
};

}  // namespace

// Four workers over pages of two rows: 405, first of the second page, refers to 403, last
// of the first one, and is built only after 403 is done (403, which the reference names
// too, after 401), as one after the other; every row is sent once.
TEST_F(Envio, EmParaleloQuemRefereOutraEsperaPelaPaginaAnterior) {
  for (const char* n : {"401", "403", "405", "407", "409"}) {
    Fila(n);
    Complemento(n, "", "0", "0");
  }
  erp->Sql("update filanfe set dataprocessamentonfe = '2024-01-01 10:00:00'");
  erp->Sql("insert into referencianfcomplementar (numordnfcomplementar, numordnfsaida) values (405, 403)");
  std::mutex m;
  std::vector<std::string> eventos;
  auto anotar = [&](const std::string& e) {
    std::lock_guard<std::mutex> g(m);
    eventos.push_back(e);
  };
  TrabalhadoresGravados trabalhadores(*erp, logs, cfg, [&](bd::Banco& banco, const std::string& numord) {
    anotar("início " + numord);
    // The key is stored when the document is built, before it is sent.
    bd::Executar(banco, "update complementonfsaida set chavedeacessonfe = '" + kChave1 + "' where numord = " + numord);
    // The referenced documents take long enough for a worker that did not wait to start.
    if (numord == "401" || numord == "403") std::this_thread::sleep_for(std::chrono::milliseconds(300));
    anotar("fim " + numord);
  });
  cfg.envioParalelo = 4;
  auto ctx = Contexto();
  ctx.trabalhadores = &trabalhadores;
  ctx.linhasPorPagina = 2;
  fila::ProcessarFilaEnvio(ctx);
  auto posicao = [&](const std::string& e) {
    return std::find(eventos.begin(), eventos.end(), e) - eventos.begin();
  };
  ASSERT_EQ(eventos.size(), 10u);
  for (const char* n : {"401", "403", "405", "407", "409"})
    EXPECT_EQ(std::count(eventos.begin(), eventos.end(), std::string("início ") + n), 1) << n;
  EXPECT_LT(posicao("fim 401"), posicao("início 403"));
  EXPECT_LT(posicao("fim 403"), posicao("início 405"));
  for (const char* n : {"401", "403", "405", "407", "409"}) EXPECT_EQ(Situacao(n), "2") << n;
}
