#include "main/servico.hpp"

#include <csignal>
#include <chrono>
#include <iostream>
#include <thread>

#include "base/parada.hpp"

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
  Monitor* monitor = nullptr;
  void MostrarErro(const std::string& texto) override { Relatar(texto); }
  void MostrarMensagem(const std::string& texto) override { Relatar(texto); }
  bool ModoAutomaticoSelecionado() override { return monitor && monitor->cfg.modoExecucao == 1; }

 private:
  // No operator to click a box: the text goes to the general log and stderr.
  void Relatar(const std::string& texto) {
    std::cerr << texto << std::endl;
    if (!monitor) return;
    try {
      monitor->logs.GravarLog(AreaLog::Geral, "ERRO", texto, Destino::Arquivo);
    } catch (const std::exception& e) {
      std::cerr << e.what() << std::endl;
    }
  }
};

int CodigoSaida(MotivoEncerramento m) { return m == MotivoEncerramento::Configuracao ? 3 : 4; }

}  // namespace

int ExecutarCicloUnico(const std::string& arqIni, const std::function<void(Monitor&)>& montar) {
  FrontEndServico front;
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
    return completo ? 0 : 1;
  } catch (const EncerrarProcesso& e) {
    try {
      m.Sair();
    } catch (...) {
    }
    return CodigoSaida(e.motivo);
  }
}

int ExecutarServico(const std::string& arqIni, const std::function<void(Monitor&)>& montar) {
  FrontEndServico front;
  Monitor m(arqIni, front);
  front.monitor = &m;
  InstalarSinais();
  try {
    m.Iniciar();
    montar(m);
    // A service is there to process: it starts at once, whatever the execution mode.
    m.IniciarProcessamento();
    m.logs.GravarLog(AreaLog::Geral, "OK", "Serviço iniciado sem janela: " + m.cfg.arqIni);
    using clock = std::chrono::steady_clock;
    auto proximoCiclo = clock::now();
    auto proximoHeartbeat = clock::now() + std::chrono::seconds(50);
    while (!ParadaSolicitada()) {
      auto agora = clock::now();
      if (agora >= proximoCiclo) {
        if (m.cicloAtivo) m.CicloProcessamento();
        proximoCiclo = clock::now() + std::chrono::seconds(10);
      }
      if (agora >= proximoHeartbeat) {
        if (m.monitoramentoAtivo) m.Heartbeat();
        proximoHeartbeat = clock::now() + std::chrono::seconds(50);
      }
      EsperarOuParar(200);
    }
    m.Sair();
    m.logs.GravarLog(AreaLog::Geral, "OK", "Serviço encerrado.");
    return 0;
  } catch (const EncerrarProcesso& e) {
    try {
      m.Sair();
    } catch (...) {
    }
    return CodigoSaida(e.motivo);
  }
}

}  // namespace zeb
