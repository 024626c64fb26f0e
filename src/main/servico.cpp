#include "main/servico.hpp"

#include <algorithm>
#include <csignal>
#include <chrono>
#include <iostream>

#include "base/parada.hpp"
#include "base/texto.hpp"

namespace zeb {
namespace {

// SIGTERM/SIGINT: the running exchange, wait or cycle ends within seconds (the work in
// progress is left for the stuck-entry recovery) and the process exits.
void AoSinal(int) { SolicitarParada(); }
void InstalarSinais() {
  struct sigaction sa {};
  sa.sa_handler = &AoSinal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
}

class FrontEndServico : public FrontEnd {
 public:
  // `repetir`: the service tries again after a failed cycle; a single cycle does not.
  FrontEndServico(bool repetir, const Esperas& esperas)
      : repetir_(repetir), espera_(esperas), intervaloHeartbeat_(esperas.monitoramento) {}

  Monitor* monitor = nullptr;
  void MostrarErro(const std::string& texto) override { Relatar("ERRO", texto); }
  void MostrarMensagem(const std::string& texto) override { Relatar("ERRO", texto); }
  // Headless, the monitor processes whatever the execution mode, and so it reports that it is
  // alive (the ERP's watchdog saw a service with ModoExecucao=0 as dead).
  bool ModoAutomaticoSelecionado() override { return monitor != nullptr; }

  // Called between rows of a cycle: a heartbeat that falls due runs there, as the window's
  // timer does, so a long cycle does not look like a dead monitor.
  void ProcessarMensagens() override {
    if (monitor && repetir_) HeartbeatSeDevido();
  }
  void HeartbeatSeDevido() {
    const auto agora = std::chrono::steady_clock::now();
    if (agora < proximoHeartbeat_) return;
    proximoHeartbeat_ = agora + intervaloHeartbeat_;
    if (monitor->monitoramentoAtivo) monitor->Heartbeat();
  }
  std::chrono::steady_clock::time_point ProximoHeartbeat() const { return proximoHeartbeat_; }

  // One line per failed cycle, with its cause and, in the service, when it is tried again.
  void CicloInterrompido(Monitor&, const FalhaCiclo& falha) override {
    std::string causa = UmaLinha(falha.causa);
    if (causa.empty()) causa = "Erro desconhecido.";
    if (causa.back() != '.') causa += '.';
    std::string texto = "Ciclo interrompido por erro: " + causa;
    if (repetir_) {
      proximaTentativa_ = espera_.Falhou();
      texto += " Nova tentativa em " + TextoEspera(proximaTentativa_) + ".";
    }
    Relatar("ERRO", texto);
  }

  // After a good cycle: back to the normal interval, saying so when cycles had failed.
  void CicloConcluido() {
    if (espera_.Falhas() == 0) return;
    Relatar("OK", "Processamento retomado após " + std::to_string(espera_.Falhas()) +
                      (espera_.Falhas() == 1 ? " ciclo interrompido." : " ciclos interrompidos."));
    espera_.Zerar();
  }
  std::chrono::milliseconds ProximaTentativa() const { return proximaTentativa_; }

  // No operator to click a box: the text goes to the general log and stderr.
  void Relatar(const std::string& nivel, const std::string& texto) {
    std::cerr << "Geral: " << LinhaLog(nivel, UmaLinha(texto)) << std::endl;
    if (!monitor) return;
    try {
      monitor->logs.GravarLog(AreaLog::Geral, nivel, texto, Destino::Arquivo);
    } catch (const std::exception& e) {
      std::cerr << e.what() << std::endl;
    }
  }

 private:
  bool repetir_;
  EsperaAposFalha espera_;
  std::chrono::milliseconds intervaloHeartbeat_;
  std::chrono::steady_clock::time_point proximoHeartbeat_ = std::chrono::steady_clock::now() + intervaloHeartbeat_;
  std::chrono::milliseconds proximaTentativa_{0};
};

// Headless, every line of the on-screen logs also goes to stderr (the journal keeps it):
// one line each, with the area, the time and the level.
void EcoarMemos(Monitor& m) {
  auto& ms = m.logs.memos;
  const std::pair<Memo*, const char*> areas[] = {
      {&ms.mResp, "Geral"},         {&ms.mCriacao, "Envio"},     {&ms.mCancelamento, "Cancelamento"},
      {&ms.mInutilizacao, "Inutilizacao"}, {&ms.mContingencia, "Contingencia"}, {&ms.mEmail, "Email"},
      {&ms.mCartaCorrecao, "CartaCorrecao"},
  };
  for (const auto& [memo, area] : areas)
    memo->aoAdicionar = [area](const std::string& linha) {
      const std::string l = UmaLinha(linha);
      std::cerr << area << ": " << (l.rfind('[', 0) == 0 ? l : LinhaLog("OK", l)) << std::endl;
    };
}

// The exit code, and the reason on stderr: a service manager's journal shows only that.
int CodigoSaida(const EncerrarProcesso& e) {
  if (!e.texto.empty()) std::cerr << "zebnfe: " << UmaLinha(e.texto) << std::endl;
  return e.motivo == MotivoEncerramento::Configuracao ? 3 : 4;
}

}  // namespace

int ExecutarCicloUnico(const std::string& arqIni, const std::function<void(Monitor&)>& montar) {
  FrontEndServico front(false, Esperas{});
  Monitor m(arqIni, front);
  front.monitor = &m;
  InstalarSinais();
  try {
    m.Iniciar();
    montar(m);
    m.IniciarProcessamento();
    m.logs.GravarLog(AreaLog::Geral, "OK", "Ciclo único iniciado sem janela: " + m.cfg.arqIni);
    bool completo = m.CicloProcessamento();
    const bool parado = ParadaSolicitada();
    if (!parado) m.Heartbeat();
    m.Sair();
    if (parado) {
      m.logs.GravarLog(AreaLog::Geral, "OK", "Ciclo único encerrado pelo pedido de parada.");
      return 0;
    }
    m.logs.GravarLog(AreaLog::Geral, completo ? "OK" : "ERRO",
                     completo ? "Ciclo único concluído." : "Ciclo único interrompido por erro.");
    if (completo) return 0;
    // A database that cannot be reached is told apart from a cycle that failed inside.
    return m.Falha() && m.Falha()->aoConectar ? CodigoSaida(EncerrarProcesso{MotivoEncerramento::Banco, {}}) : 1;
  } catch (const EncerrarProcesso& e) {
    try {
      m.Sair();
    } catch (...) {
    }
    return CodigoSaida(e);
  }
}

int ExecutarServico(const std::string& arqIni, const std::function<void(Monitor&)>& montar, const Esperas& esperas) {
  FrontEndServico front(true, esperas);
  Monitor m(arqIni, front);
  front.monitor = &m;
  EcoarMemos(m);
  InstalarSinais();
  try {
    m.Iniciar();
    montar(m);
    // A service is there to process: it starts at once, whatever the execution mode, and
    // reports that it is alive.
    m.IniciarProcessamento();
    m.monitoramentoAtivo = true;
    m.logs.GravarLog(AreaLog::Geral, "OK", "Serviço iniciado sem janela: " + m.cfg.arqIni);
    using clock = std::chrono::steady_clock;
    auto proximoCiclo = clock::now();
    while (!ParadaSolicitada()) {
      auto agora = clock::now();
      if (agora >= proximoCiclo) {
        auto espera = esperas.ciclo;
        if (m.cicloAtivo) {
          // Unattended: a failed cycle is tried again after a growing wait, not left stopped.
          if (m.Estado() == EstadoProcessamento::ParadoPorErro) m.Retomar();
          if (m.CicloProcessamento())
            front.CicloConcluido();
          else if (m.Falha())
            espera = front.ProximaTentativa();
        }
        proximoCiclo = clock::now() + espera;
      }
      front.HeartbeatSeDevido();
      // Wake for the next timer, and at once for a stop request.
      auto ate = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::min(proximoCiclo, front.ProximoHeartbeat()) - clock::now());
      EsperarOuParar(static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(ate.count(), 1, 200)));
    }
    m.Sair();
    m.logs.GravarLog(AreaLog::Geral, "OK", "Serviço encerrado.");
    return 0;
  } catch (const EncerrarProcesso& e) {
    try {
      m.Sair();
    } catch (...) {
    }
    return CodigoSaida(e);
  }
}

}  // namespace zeb
