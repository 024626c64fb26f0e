#include "app/monitor.hpp"

#include <filesystem>

#include "base/texto.hpp"
#include "nfe/modelo/data_hora.hpp"

namespace zeb {
namespace fs = std::filesystem;

Monitor::Monitor(std::string arqIni, FrontEnd& frontEnd) : front_(&frontEnd) {
  fs::path p = fs::absolute(fs::path(arqIni));
  cfg.arqIni = p.string();
  pastaBase_ = p.parent_path().string();
  logs.arquivos = ArquivosLog::Nomear((p.parent_path() / p.stem()).string());
}

namespace {

// The ERP's date-times are the issuer's local times. With tzSistema they are written with
// the computer's offset, so a computer outside Brazil's zones (a server in UTC) would move
// every document's moment by hours: say so once at start.
void AvisarFusoHorario(const Configuracao& cfg, Logs& logs) {
  if (cfg.tzantigo) return;
  const std::string zona = nfe::ZonaDoSistema();
  if (nfe::ZonaBrasileira(zona)) return;
  try {
    logs.GravarLog(AreaLog::Geral, "Atenção",
                   "Fuso horário do computador (" + (zona.empty() ? std::string("sem nome") : zona) + ", UTC" +
                       nfe::DataHora::TextoFuso(nfe::FusoDoSistema(nfe::DataHora())) +
                       ") não é um fuso do Brasil: as datas das NF-e sairão com esse deslocamento. Defina o fuso "
                       "do emitente (por exemplo TZ=America/Sao_Paulo) ou marque o fuso por UF (TZAntigo).");
  } catch (const std::exception&) {
    // the log folder is reported by the first cycle's own writes
  }
}

}  // namespace

void Monitor::Iniciar() {
  terminouCriacaoEnvio = true;
  terminouMonitoramento = true;
  RecarregarConfiguracao();
  if (Trim(cfg.nomeAppMonitoramento).empty()) monitoramentoAtivo = false;
  AvisarFusoHorario(cfg, logs);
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
