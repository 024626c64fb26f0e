#include "app/monitor.hpp"

#include <filesystem>

#include "base/parada.hpp"
#include "base/texto.hpp"

namespace zeb {
namespace fs = std::filesystem;

Monitor::Monitor(std::string arqIni, FrontEnd& frontEnd) : front_(&frontEnd) {
  fs::path p = fs::absolute(fs::path(arqIni));
  cfg.arqIni = p.string();
  pastaBase_ = p.parent_path().string();
  logs.arquivos = ArquivosLog::Nomear((p.parent_path() / p.stem()).string());
}

void Monitor::Iniciar() {
  terminouCriacaoEnvio = true;
  terminouMonitoramento = true;
  RecarregarConfiguracao();
  if (Trim(cfg.nomeAppMonitoramento).empty()) monitoramentoAtivo = false;
}

void Monitor::RecarregarConfiguracao() {
  try {
    LerConfiguracao(cfg, logs.arquivos.arqLogGeral);
  } catch (const ConfiguracaoFatal&) {
    throw EncerrarProcesso{MotivoEncerramento::Configuracao};
  }
  try {
    AplicarConfiguracao(cfg, pastaBase_, motor, danfe);
  } catch (const std::exception& e) {
    logs.TratarExcecao(e.what());
  }
  for (auto& f : aoAplicarConfiguracao) f();
}

void Monitor::SalvarConfiguracao(Configuracao controles) {
  for (const auto& aviso : ValidarConfiguracao(controles, cfg.faixa)) front_->MostrarAvisoConfiguracao(aviso);
  GravarConfiguracao(controles, cfg.arqIni);
  RecarregarConfiguracao();
}

void Monitor::IniciarProcessamento() {
  cicloAtivo = true;
  if (cfg.modoExecucao == 1) monitoramentoAtivo = true;
  logs.memos.mResp.Limpar();
  logs.memos.mEmail.Limpar();
  logs.memos.mCancelamento.Limpar();
  logs.memos.mInutilizacao.Limpar();
  logs.memos.mCriacao.Limpar();
  for (const auto& arquivo : logs.arquivos.ParaAjustar()) AjustarTamanhoLog(arquivo, cfg.limLog, logs.memos.mResp);
}

void Monitor::Pausar() {
  cicloAtivo = false;
  if (Trim(cfg.nomeAppMonitoramento).empty()) monitoramentoAtivo = false;
}

void Monitor::Sair() {
  Pausar();
  Desconectar();
}

bool Monitor::FaixaRodaCompartilhados(const std::string& faixa) {
  return faixa.empty() || faixa.find('0') != std::string::npos;
}

bool Monitor::SmtpConfigurado() const { return !Trim(cfg.hostSmtp).empty(); }

bool Monitor::Conectar() { return conexao ? conexao->ConectarBanco() : true; }

void Monitor::Desconectar() {
  if (conexao) conexao->DesconectarBanco();
}

void Monitor::RodarEtapa(EtapaCiclo e) {
  InterromperSeParada();
  auto& f = etapas[static_cast<size_t>(e)];
  if (f) f();
}

bool Monitor::CicloProcessamento() {
  front_->ProcessarMensagens();
  if (!terminouCriacaoEnvio) return false;
  terminouCriacaoEnvio = false;

  bool conectado;
  try {
    conectado = Conectar();
  } catch (const std::exception& e) {
    // Unreachable server or refused login: logged, processing stays stopped.
    logs.TratarExcecao(e.what());
    return false;
  }
  if (!conectado) {
    front_->MostrarErro(
        "Fechar aplicativo não esta conseguindo conectar no banco! Verificar arquivo ZEBNFeGeral.txt");
    throw EncerrarProcesso{MotivoEncerramento::Banco};
  }

  try {
    RodarEtapa(EtapaCiclo::Envio);
    RodarEtapa(EtapaCiclo::Cancelamento);
    RodarEtapa(EtapaCiclo::Inutilizacao);
    RodarEtapa(EtapaCiclo::Contingencia);
    const bool compartilhados = FaixaRodaCompartilhados(cfg.faixa);
    if (compartilhados) {
      RodarEtapa(EtapaCiclo::CartaCorrecao);
      RodarEtapa(EtapaCiclo::RecuperarPendentes);
      RodarEtapa(EtapaCiclo::SolicitacoesStatus);
    }
    if (SmtpConfigurado() && compartilhados) {
      RodarEtapa(EtapaCiclo::Email);
      RodarEtapa(EtapaCiclo::EmailCartaCorrecao);
    }
  } catch (const ParadaInterrompeu&) {
    // The process is being stopped: what was in progress is left for the recovery.
    logs.GravarLog(AreaLog::Geral, "Atenção",
                   "Ciclo interrompido pelo pedido de parada; a nota em andamento fica para a recuperação de "
                   "pendentes.");
    terminouCriacaoEnvio = true;
    return false;
  } catch (const std::exception& e) {
    try {
      Desconectar();
    } catch (...) {
    }
    front_->MostrarErro(std::string("Fechar aplicativo não esta processando corretamente!") + e.what());
    return false;
  }
  terminouCriacaoEnvio = true;
  return true;
}

void Monitor::Heartbeat() {
  if (Trim(cfg.nomeAppMonitoramento).empty() || !front_->ModoAutomaticoSelecionado() || !terminouMonitoramento)
    return;
  front_->ProcessarMensagens();
  terminouMonitoramento = false;
  bool conectado;
  try {
    conectado = Conectar();
  } catch (const std::exception& e) {
    logs.TratarExcecao(e.what());
    return;
  }
  if (!conectado) return;
  try {
    if (conexao) conexao->AtualizarMonitoramento();
    terminouMonitoramento = true;
  } catch (...) {
    try {
      Desconectar();
    } catch (...) {
    }
  }
}

}  // namespace zeb
