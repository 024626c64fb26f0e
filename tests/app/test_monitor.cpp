/*
 * Drives Monitor through a fake front end and a fake database connection that record each call in
 * one event list. Every cycle stage is replaced by a lambda that records its own name. Tests
 * compare that list with the expected order: connect first, then the stages allowed by the faixa
 * and the SMTP host. They also cover several other behaviours. A failed cycle keeps processing
 * stopped until Start or Retomar. The heartbeat runs only while cycles succeed. Waits after
 * failures grow. Start sets up timers, memos and logs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "app/monitor.hpp"
#include "tests/support/arquivos.hpp"

using namespace zeb;

namespace {

struct FrontTeste : FrontEnd {
  std::vector<std::string> erros;
  bool automatico = true;
  int mensagens = 0;
  // Counts window-message pumps so tests can check a cycle let pending events run.
  void ProcessarMensagens() override { ++mensagens; }
  void MostrarErro(const std::string& t) override { erros.push_back(t); }
  // Messages and errors go to the same list, so tests see every dialog text in order.
  void MostrarMensagem(const std::string& t) override { erros.push_back(t); }
  bool ModoAutomaticoSelecionado() override { return automatico; }
};

struct ConexaoTeste : ConexaoMonitor {
  std::vector<std::string>* eventos;
  bool resultado = true;
  bool lancar = false;
  bool falharMonitoramento = false;
  explicit ConexaoTeste(std::vector<std::string>* e) : eventos(e) {}
  bool ConectarBanco() override {
    eventos->push_back("conectar");
    // lancar makes connecting throw. resultado makes it return a value instead, and false stands
    // for a failed schema check.
    if (lancar) throw std::runtime_error("servidor inacessível");
    return resultado;
  }
  void DesconectarBanco() override { eventos->push_back("desconectar"); }
  void AtualizarMonitoramento() override {
    eventos->push_back("monitoramento");
    if (falharMonitoramento) throw std::runtime_error("falhou");
  }
};

struct Fixture {
  teste::PastaTemp dir;
  FrontTeste front;
  std::vector<std::string> eventos;
  Monitor m;
  ConexaoTeste* con;
  // The fake connection is kept both as the monitor's owned connection and as a raw pointer, so
  // tests can change its behaviour afterwards.
  Fixture() : m(dir.Caminho("z.ini"), front) {
    auto c = std::make_unique<ConexaoTeste>(&eventos);
    con = c.get();
    m.conexao = std::move(c);
    const char* nomes[] = {"envio", "cancelamento", "inutilizacao", "contingencia", "cce",
                           "recuperar",  "status", "email", "emailcce"};
    // Each of the kEtapas stages records its own name, in the order of nomes.
    for (size_t i = 0; i < kEtapas; ++i) m.etapas[i] = [this, n = nomes[i]] { eventos.push_back(n); };
  }
};

}  // namespace

TEST(Ciclo, OrdemECondicoes) {
  struct Caso {
    std::string faixa, smtp;
    std::vector<std::string> esperado;
  };
  std::vector<std::string> base{"conectar", "envio", "cancelamento", "inutilizacao", "contingencia"};
  auto mais = [&](std::vector<std::string> extra) {
    auto v = base;
    v.insert(v.end(), extra.begin(), extra.end());
    return v;
  };
  // In these cases, faixa "1,3,5" runs only the four base stages. "0,2,4", "10" and an empty faixa
  // add cce, recuperar and status. email and emailcce also need a host, and a host made of spaces
  // counts as none.
  Caso casos[] = {
      {"1,3,5", "smtp.local", base},
      {"0,2,4", "", mais({"cce", "recuperar", "status"})},
      {"10", "   ", mais({"cce", "recuperar", "status"})},
      {"", "smtp.local", mais({"cce", "recuperar", "status", "email", "emailcce"})},
  };
  for (const auto& c : casos) {
    Fixture f;
    f.m.cfg.faixa = c.faixa;
    f.m.cfg.hostSmtp = c.smtp;
    EXPECT_TRUE(f.m.CicloProcessamento());
    EXPECT_EQ(f.eventos, c.esperado) << c.faixa << "/" << c.smtp;
    // A successful cycle sets terminouCriacaoEnvio.
    EXPECT_TRUE(f.m.terminouCriacaoEnvio);
    EXPECT_GE(f.front.mensagens, 1);
  }
}

// A failed cycle stops processing with its cause until Start lets the next one run.
TEST(Ciclo, FalhaParaOProcessamentoAteOStart) {
  Fixture f;
  bool falhar = true;
  f.m.etapas[static_cast<size_t>(EtapaCiclo::Cancelamento)] = [&] {
    f.eventos.push_back("cancelamento");
    if (falhar) throw std::runtime_error(" Falha X");
  };
  f.m.IniciarProcessamento();
  EXPECT_FALSE(f.m.CicloProcessamento());
  // The failing stage runs last. The connection is closed right after it, and no later stage runs.
  EXPECT_EQ(f.eventos, (std::vector<std::string>{"conectar", "envio", "cancelamento", "desconectar"}));
  ASSERT_EQ(f.front.erros.size(), 1u);
  // The dialog text is the fixed sentence followed directly by the cause, which carries its own
  // leading space.
  EXPECT_EQ(f.front.erros[0], "Fechar aplicativo não esta processando corretamente! Falha X");
  EXPECT_EQ(f.m.Estado(), EstadoProcessamento::ParadoPorErro);
  ASSERT_TRUE(f.m.Falha());
  EXPECT_EQ(f.m.Falha()->causa, " Falha X");
  // aoConectar is false because the failure came from a stage, not from connecting.
  EXPECT_FALSE(f.m.Falha()->aoConectar);
  // Later ticks do nothing ...
  f.eventos.clear();
  EXPECT_FALSE(f.m.CicloProcessamento());
  // While stopped by the failure, ticks return false without connecting.
  EXPECT_TRUE(f.eventos.empty());
  // ... Pause shows paused, and Start runs the next cycle.
  f.m.Pausar();
  EXPECT_EQ(f.m.Estado(), EstadoProcessamento::Pausado);
  falhar = false;
  f.m.IniciarProcessamento();
  EXPECT_EQ(f.m.Estado(), EstadoProcessamento::Rodando);
  EXPECT_TRUE(f.m.CicloProcessamento());
  EXPECT_EQ(f.eventos.front(), "conectar");
  EXPECT_FALSE(f.m.Falha());
}

// Start chosen from the tray while the failure's message box is still open: once the box
// closes, the next tick runs a cycle (the window said "Processando" and none ever ran).
TEST(Ciclo, StartComAFalhaNaTelaRodaOProximoCiclo) {
  struct FrontQueReinicia : FrontTeste {
    void CicloInterrompido(Monitor& m, const FalhaCiclo& falha) override {
      FrontEnd::CicloInterrompido(m, falha);
      // Start is called from inside the failure handling, as the tray would do while the box is
      // open.
      m.IniciarProcessamento();
    }
  } front;
  teste::PastaTemp dir;
  std::vector<std::string> eventos;
  Monitor m(dir.Caminho("z.ini"), front);
  m.conexao = std::make_unique<ConexaoTeste>(&eventos);
  bool falhar = true;
  m.etapas[static_cast<size_t>(EtapaCiclo::Envio)] = [&] {
    eventos.push_back("envio");
    if (falhar) throw std::runtime_error(" Falha X");
  };
  m.IniciarProcessamento();
  EXPECT_FALSE(m.CicloProcessamento());
  // Start during the handling wins, so the state stays Rodando instead of ParadoPorErro.
  EXPECT_EQ(m.Estado(), EstadoProcessamento::Rodando);
  falhar = false;
  eventos.clear();
  EXPECT_TRUE(m.CicloProcessamento());
  EXPECT_NE(std::find(eventos.begin(), eventos.end(), "envio"), eventos.end());
}

// Start clicked while a cycle is still inside a processor (the window lets events run
// there) must not let a second cycle start on top of it.
TEST(Ciclo, StartDuranteUmCicloNaoAbreOutro) {
  Fixture f;
  int envios = 0;
  f.m.etapas[static_cast<size_t>(EtapaCiclo::Envio)] = [&] {
    ++envios;
    f.m.Pausar();
    f.m.IniciarProcessamento();
    // The nested tick returns false while the outer cycle is still running.
    EXPECT_FALSE(f.m.CicloProcessamento());
  };
  EXPECT_TRUE(f.m.CicloProcessamento());
  // The stage ran once, so no second cycle started inside the first.
  EXPECT_EQ(envios, 1);
}

TEST(Ciclo, FalhasAoConectar) {
  {
    Fixture f;
    f.con->lancar = true;  // logged by the error handler, no dialog, stopped
    EXPECT_FALSE(f.m.CicloProcessamento());
    EXPECT_TRUE(f.front.erros.empty());
    EXPECT_FALSE(f.m.terminouCriacaoEnvio);
    ASSERT_TRUE(f.m.Falha());
    // aoConectar marks a failure raised while connecting, as opposed to one raised by a stage.
    EXPECT_TRUE(f.m.Falha()->aoConectar);
    // The log file holds the message in a single-byte encoding, not UTF-8, so the accented letter
    // is matched as one byte.
    EXPECT_NE(teste::Ler(f.dir.Caminho("zGeral.txt")).find("ERRO] servidor inacess\xEDvel"), std::string::npos);
    f.con->lancar = false;
    // After a connection failure, Retomar is enough to let the next cycle run.
    f.m.Retomar();
    EXPECT_TRUE(f.m.CicloProcessamento());
  }
  {
    Fixture f;
    f.con->resultado = false;  // schema verification failed: box, then the process ends
    try {
      f.m.CicloProcessamento();
      FAIL();
    } catch (const EncerrarProcesso& e) {
      EXPECT_EQ(e.motivo, MotivoEncerramento::Banco);
    }
    EXPECT_EQ(f.front.erros,
              (std::vector<std::string>{
                  "Fechar aplicativo não esta conseguindo conectar no banco! Verificar arquivo ZEBNFeGeral.txt"}));
  }
}

TEST(Heartbeat, Condicoes) {
  struct Caso {
    std::string nome;
    bool automatico, falhar;
    std::vector<std::string> esperado;
    // flagDepois is the expected terminouMonitoramento after one heartbeat. It goes false only
    // when the monitoring update failed.
    bool flagDepois;
  } casos[] = {
      {"", true, false, {}, true},
      {"APP", false, false, {}, true},
      {"APP", true, false, {"conectar", "monitoramento"}, true},
      {"APP", true, true, {"conectar", "monitoramento", "desconectar"}, false},
  };
  for (const auto& c : casos) {
    Fixture f;
    f.m.cfg.nomeAppMonitoramento = c.nome;
    f.front.automatico = c.automatico;
    f.con->falharMonitoramento = c.falhar;
    f.m.Heartbeat();
    EXPECT_EQ(f.eventos, c.esperado) << c.nome;
    EXPECT_EQ(f.m.terminouMonitoramento, c.flagDepois);
    // A stopped heartbeat stays stopped.
    f.eventos.clear();
    f.con->falharMonitoramento = false;
    f.m.Heartbeat();
    // After a failure, later heartbeats do nothing even though the update would now succeed.
    if (!c.flagDepois) EXPECT_TRUE(f.eventos.empty());
  }
}

// Alive means processing: no heartbeat while a failed cycle keeps processing stopped, and
// a good cycle lets a heartbeat that failed go again.
TEST(Heartbeat, SoEnquantoOsCiclosDaoCerto) {
  Fixture f;
  f.m.cfg.nomeAppMonitoramento = "APP";
  f.m.etapas[static_cast<size_t>(EtapaCiclo::Envio)] = [] { throw std::runtime_error("banco sumiu"); };
  EXPECT_FALSE(f.m.CicloProcessamento());
  f.eventos.clear();
  f.m.Heartbeat();
  // Processing is stopped by the failed cycle, so the heartbeat neither connects nor clears
  // terminouMonitoramento.
  EXPECT_TRUE(f.eventos.empty());
  EXPECT_TRUE(f.m.terminouMonitoramento);

  f.m.etapas[static_cast<size_t>(EtapaCiclo::Envio)] = nullptr;
  f.m.Retomar();
  // With the stage cleared to nullptr, the cycle succeeds.
  EXPECT_TRUE(f.m.CicloProcessamento());
  f.con->falharMonitoramento = true;
  f.eventos.clear();
  f.m.Heartbeat();
  EXPECT_EQ(f.eventos, (std::vector<std::string>{"conectar", "monitoramento", "desconectar"}));
  // A failing update after a good cycle disconnects and leaves the heartbeat stopped.
  EXPECT_FALSE(f.m.terminouMonitoramento);
  f.con->falharMonitoramento = false;
  // Another good cycle lets the stopped heartbeat run again.
  EXPECT_TRUE(f.m.CicloProcessamento());
  f.eventos.clear();
  f.m.Heartbeat();
  EXPECT_EQ(f.eventos, (std::vector<std::string>{"conectar", "monitoramento"}));
}

TEST(Esperas, LerDoAmbienteEEsperaCrescente) {
  using std::chrono::milliseconds;
  // Four comma-separated millisecond values, with spaces allowed. The first is the cycle wait, the
  // second the monitoring wait, and the last ultimaRetomada.
  auto e = Esperas::Ler("200, 300,1000,4000");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->ciclo, milliseconds(200));
  EXPECT_EQ(e->monitoramento, milliseconds(300));
  EXPECT_EQ(e->ultimaRetomada, milliseconds(4000));
  // These are rejected: empty text, three or five values, a non-number, zero, a negative value, an
  // empty field, and a last value smaller than the third.
  for (const char* ruim : {"", "1,2,3", "1,2,3,4,5", "1,2,x,4", "0,1,1,1", "1,1,5,4", "1,,1,1", "-1,1,1,1"})
    EXPECT_FALSE(Esperas::Ler(ruim)) << ruim;

  // The defaults: 30 s, doubling, never beyond 10 min; a good cycle starts over.
  EsperaAposFalha espera{Esperas{}};
  std::vector<std::string> textos;
  for (int i = 0; i < 7; ++i) textos.push_back(TextoEspera(espera.Falhou()));
  // The wait doubles from 30 s: 30 s, 60 s, 120 s, 240 s, 480 s. The next, 960 s, is capped at 600
  // s. Whole minutes are shown in min.
  EXPECT_EQ(textos, (std::vector<std::string>{"30 s", "1 min", "2 min", "4 min", "8 min", "10 min", "10 min"}));
  EXPECT_EQ(espera.Falhas(), 7);
  espera.Zerar();
  // After Zerar, the next failure waits 30 s again.
  EXPECT_EQ(espera.Falhou(), milliseconds(30000));
  EXPECT_EQ(TextoEspera(milliseconds(250)), "250 ms");
  // In these cases, values that are not whole seconds stay in milliseconds: 1500 is not shown as
  // 1.5 s.
  EXPECT_EQ(TextoEspera(milliseconds(1500)), "1500 ms");
}

TEST(Start, TimersMemosEAjusteDosLogs) {
  Fixture f;
  f.m.cfg.limLog = 5000;
  std::string linhas;
  // The log has 6000 CRLF lines against limLog 5000.
  for (int i = 1; i <= 6000; ++i) linhas += std::to_string(i) + "\r\n";
  teste::Gravar(f.m.logs.arquivos.arqLogEnvio, linhas);
  f.m.logs.memos.mContingencia.Adicionar("fica");
  f.m.logs.memos.mCriacao.Adicionar("sai");
  f.m.cfg.modoExecucao = 1;
  f.m.monitoramentoAtivo = false;
  // Start turns on the cycle timer and the stopped heartbeat timer alike.
  f.m.IniciarProcessamento();
  EXPECT_TRUE(f.m.cicloAtivo);
  EXPECT_TRUE(f.m.monitoramentoAtivo);
  // Start clears mCriacao, keeps mContingencia, and writes three lines of its own to mResp.
  EXPECT_EQ(f.m.logs.memos.mCriacao.Quantidade(), 0u);
  EXPECT_EQ(f.m.logs.memos.mContingencia.Quantidade(), 1u);
  EXPECT_EQ(f.m.logs.memos.mResp.Quantidade(), 3u);
  EXPECT_EQ(teste::Ler(f.m.logs.arquivos.arqLogEnvio).substr(0, 6), "1001\r\n");
  // Pause with a heartbeat name keeps the heartbeat going.
  f.m.cfg.nomeAppMonitoramento = "APP";
  f.m.Pausar();
  EXPECT_FALSE(f.m.cicloAtivo);
  // Pause stops the cycle timer, but with a heartbeat name set the heartbeat keeps running.
  EXPECT_TRUE(f.m.monitoramentoAtivo);
}

// With tzSistema in force, a computer outside Brazil's zones would write every ERP
// date-time with its own offset: the start says so in the general log, once.
TEST(Start, FusoForaDoBrasilAvisadoNoLogGeral) {
  // TZ changes for the whole process in each case, so it is saved here and restored after the
  // loop.
  const char* antes = std::getenv("TZ");
  const std::string tzAntes = antes ? antes : "";
  struct Caso {
    const char* tz;
    bool tzAntigo, aviso;
  };
  // UTC and Europe/Lisbon warn unless TZAntigo=1. America/Sao_Paulo and America/Manaus never warn.
  for (const Caso& c : {Caso{"UTC", false, true}, Caso{"UTC", true, false}, Caso{"America/Sao_Paulo", false, false},
                        Caso{"America/Manaus", false, false}, Caso{"Europe/Lisbon", false, true}}) {
    // tzset after setenv makes the C library pick up the new zone.
    SCOPED_TRACE(std::string(c.tz) + (c.tzAntigo ? " TZAntigo" : ""));
    setenv("TZ", c.tz, 1);
    tzset();
    Fixture f;
    teste::Gravar(f.dir.Caminho("z.ini"), std::string("[Banco de Dados]\r\nTipo=2\r\nDataBase=erp.db\r\n[Certificado]\r\n"
                                                      "NumSerie=1\r\n[WebService]\r\nTZAntigo=") +
                                              (c.tzAntigo ? "1" : "0") + "\r\n");
    f.m.Iniciar();
    const std::string log = teste::Ler(f.dir.Caminho("zGeral.txt"));
    // The warning is accepted either in UTF-8 or in the log file's single-byte encoding.
    EXPECT_EQ(log.find("Atenção] Fuso horário do computador (" + std::string(c.tz)) != std::string::npos ||
                  log.find("Aten\xE7\xE3o] Fuso hor\xE1rio do computador (" + std::string(c.tz)) != std::string::npos,
              c.aviso)
        << log;
  }
  if (antes)
    setenv("TZ", tzAntes.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}
