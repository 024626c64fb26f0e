#include <gtest/gtest.h>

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
  void ProcessarMensagens() override { ++mensagens; }
  void MostrarErro(const std::string& t) override { erros.push_back(t); }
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
  Fixture() : m(dir.Caminho("z.ini"), front) {
    auto c = std::make_unique<ConexaoTeste>(&eventos);
    con = c.get();
    m.conexao = std::move(c);
    const char* nomes[] = {"envio", "cancelamento", "inutilizacao", "contingencia", "cce",
                           "recuperar",  "status", "email", "emailcce"};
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
    EXPECT_TRUE(f.m.terminouCriacaoEnvio);
    EXPECT_GE(f.front.mensagens, 1);
  }
}

TEST(Ciclo, ExcecaoNumaEtapaParaOProcessamento) {
  Fixture f;
  f.m.etapas[static_cast<size_t>(EtapaCiclo::Cancelamento)] = [] { throw std::runtime_error(" Falha X"); };
  EXPECT_FALSE(f.m.CicloProcessamento());
  EXPECT_EQ(f.eventos, (std::vector<std::string>{"conectar", "envio", "desconectar"}));
  ASSERT_EQ(f.front.erros.size(), 1u);
  EXPECT_EQ(f.front.erros[0], "Fechar aplicativo não esta processando corretamente! Falha X");
  EXPECT_FALSE(f.m.terminouCriacaoEnvio);
  // No later cycle runs, even after Pause and Start.
  f.eventos.clear();
  f.m.Pausar();
  f.m.IniciarProcessamento();
  EXPECT_FALSE(f.m.CicloProcessamento());
  EXPECT_TRUE(f.eventos.empty());
}

TEST(Ciclo, FalhasAoConectar) {
  {
    Fixture f;
    f.con->lancar = true;  // logged by the error handler, no dialog, stopped
    EXPECT_FALSE(f.m.CicloProcessamento());
    EXPECT_TRUE(f.front.erros.empty());
    EXPECT_FALSE(f.m.terminouCriacaoEnvio);
    EXPECT_NE(teste::Ler(f.dir.Caminho("zGeral.txt")).find("ERRO] servidor inacess\xEDvel"), std::string::npos);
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
    if (!c.flagDepois) EXPECT_TRUE(f.eventos.empty());
  }
}

TEST(Start, TimersMemosEAjusteDosLogs) {
  Fixture f;
  f.m.cfg.limLog = 5000;
  std::string linhas;
  for (int i = 1; i <= 6000; ++i) linhas += std::to_string(i) + "\r\n";
  teste::Gravar(f.m.logs.arquivos.arqLogEnvio, linhas);
  f.m.logs.memos.mContingencia.Adicionar("fica");
  f.m.logs.memos.mCriacao.Adicionar("sai");
  f.m.cfg.modoExecucao = 1;
  f.m.monitoramentoAtivo = false;
  f.m.IniciarProcessamento();
  EXPECT_TRUE(f.m.cicloAtivo);
  EXPECT_TRUE(f.m.monitoramentoAtivo);
  EXPECT_EQ(f.m.logs.memos.mCriacao.Quantidade(), 0u);
  EXPECT_EQ(f.m.logs.memos.mContingencia.Quantidade(), 1u);
  EXPECT_EQ(f.m.logs.memos.mResp.Quantidade(), 3u);
  EXPECT_EQ(teste::Ler(f.m.logs.arquivos.arqLogEnvio).substr(0, 6), "1001\r\n");
  // Pause with a heartbeat name keeps the heartbeat going.
  f.m.cfg.nomeAppMonitoramento = "APP";
  f.m.Pausar();
  EXPECT_FALSE(f.m.cicloAtivo);
  EXPECT_TRUE(f.m.monitoramentoAtivo);
}

// With tzSistema in force, a computer outside Brazil's zones would write every ERP
// date-time with its own offset: the start says so in the general log, once.
TEST(Start, FusoForaDoBrasilAvisadoNoLogGeral) {
  const char* antes = std::getenv("TZ");
  const std::string tzAntes = antes ? antes : "";
  struct Caso {
    const char* tz;
    bool tzAntigo, aviso;
  };
  for (const Caso& c : {Caso{"UTC", false, true}, Caso{"UTC", true, false}, Caso{"America/Sao_Paulo", false, false},
                        Caso{"America/Manaus", false, false}, Caso{"Europe/Lisbon", false, true}}) {
    SCOPED_TRACE(std::string(c.tz) + (c.tzAntigo ? " TZAntigo" : ""));
    setenv("TZ", c.tz, 1);
    tzset();
    Fixture f;
    teste::Gravar(f.dir.Caminho("z.ini"), std::string("[Banco de Dados]\r\nTipo=2\r\nDataBase=erp.db\r\n[Certificado]\r\n"
                                                      "NumSerie=1\r\n[WebService]\r\nTZAntigo=") +
                                              (c.tzAntigo ? "1" : "0") + "\r\n");
    f.m.Iniciar();
    const std::string log = teste::Ler(f.dir.Caminho("zGeral.txt"));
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
