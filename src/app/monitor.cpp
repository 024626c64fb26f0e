#include "app/monitor.hpp"

#include <algorithm>
#include <charconv>
#include <filesystem>

#include "base/parada.hpp"
#include "base/texto.hpp"
#include "nfe/modelo/data_hora.hpp"

namespace zeb {
namespace fs = std::filesystem;

namespace {
// Marks a section for as long as it is on the stack.
struct Marca {
  bool& b;
  explicit Marca(bool& x) : b(x) { b = true; }
  ~Marca() { b = false; }
};
}  // namespace

std::optional<Esperas> Esperas::Ler(std::string_view texto) {
  std::vector<long long> v;
  for (size_t i = 0; i <= texto.size();) {
    size_t fim = std::min(texto.find(',', i), texto.size());
    std::string campo = Trim(texto.substr(i, fim - i));
    long long n = 0;
    auto r = std::from_chars(campo.data(), campo.data() + campo.size(), n);
    if (campo.empty() || r.ec != std::errc() || r.ptr != campo.data() + campo.size() || n <= 0) return std::nullopt;
    v.push_back(n);
    i = fim + 1;
  }
  if (v.size() != 4 || v[2] > v[3]) return std::nullopt;
  using std::chrono::milliseconds;
  return Esperas{milliseconds(v[0]), milliseconds(v[1]), milliseconds(v[2]), milliseconds(v[3])};
}

std::chrono::milliseconds EsperaAposFalha::Falhou() {
  auto espera = primeira_;
  for (int i = 0; i < falhas_ && espera < ultima_; ++i) espera *= 2;
  ++falhas_;
  return std::min(espera, ultima_);
}

std::string TextoEspera(std::chrono::milliseconds m) {
  const long long ms = m.count();
  if (ms % 60000 == 0) return std::to_string(ms / 60000) + " min";
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
  return std::to_string(ms) + " ms";
}

void FrontEnd::CicloInterrompido(Monitor& m, const FalhaCiclo& falha) {
  if (falha.aoConectar)
    m.logs.TratarExcecao(falha.causa);
  else
    MostrarErro("Fechar aplicativo não esta processando corretamente!" + falha.causa);
}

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
  // What the last run recorded, until this one has a cycle of its own.
  ultimoCiclo_ = LerRegistroCiclo(ArquivoSituacao(cfg.arqIni));
  AvisarFusoHorario(cfg, logs);
}

void Monitor::RecarregarConfiguracao() {
  try {
    LerConfiguracao(cfg, logs.arquivos.arqLogGeral);
  } catch (const ConfiguracaoFatal& e) {
    throw EncerrarProcesso{MotivoEncerramento::Configuracao, e.what()};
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

void Monitor::Retomar() {
  falha_.reset();
  // A cycle still on the stack (Pause and Start clicked while it runs) keeps its guard.
  if (!emCiclo_) terminouCriacaoEnvio = true;
}

EstadoProcessamento Monitor::Estado() const {
  if (!cicloAtivo) return EstadoProcessamento::Pausado;
  return falha_ ? EstadoProcessamento::ParadoPorErro : EstadoProcessamento::Rodando;
}

void Monitor::IniciarProcessamento() {
  Retomar();
  cicloAtivo = true;
  if (cfg.modoExecucao == 1) monitoramentoAtivo = true;
  logs.memos.mResp.Limpar();
  logs.memos.mEmail.Limpar();
  logs.memos.mCancelamento.Limpar();
  logs.memos.mInutilizacao.Limpar();
  logs.memos.mCriacao.Limpar();
  diaAjusteLogs_ = DiaDoEmitente(cfg, relogio());
  AjustarLogs();
}

void Monitor::AjustarLogs() {
  // A log that cannot be trimmed is reported; the others are trimmed and processing runs.
  for (const auto& arquivo : logs.arquivos.ParaAjustar()) {
    try {
      AjustarTamanhoLog(arquivo, cfg.limLog, logs.memos.mResp);
    } catch (const std::exception& e) {
      logs.TratarExcecao(e.what());
    }
  }
}

void Monitor::AjustarLogsDoDia() {
  const std::string hoje = DiaDoEmitente(cfg, relogio());
  if (hoje == diaAjusteLogs_) return;
  diaAjusteLogs_ = hoje;
  // A service runs for months: its logs are trimmed each day, not only at Start.
  AjustarLogs();
}

Situacao Monitor::CalcularSituacao() {
  return zeb::CalcularSituacao(cfg, {ultimoCiclo_, contarFilas, vencimentoCertificado}, relogio());
}

void Monitor::AposCiclo(Instante inicio) {
  const Instante fim = relogio();
  RegistroCiclo r;
  const std::tm t = HoraDoEmitente(cfg, inicio);
  char buf[32];
  std::strftime(buf, sizeof buf, "%d/%m/%Y %H:%M:%S", &t);
  r.inicio = buf;
  r.duracaoMs = std::chrono::duration_cast<std::chrono::milliseconds>(fim - inicio).count();
  r.concluido = !falha_;
  if (falha_) r.erro = falha_->causa;
  if (anotarSefaz) anotarSefaz(r);
  if (!r.temSefaz && ultimoCiclo_ && ultimoCiclo_->temSefaz) {
    // No exchange in this cycle: the authorizer's last answer is still the one known.
    r.temSefaz = true;
    r.sefazStatus = ultimoCiclo_->sefazStatus;
    r.sefazMotivo = ultimoCiclo_->sefazMotivo;
    r.sefazServico = ultimoCiclo_->sefazServico;
    r.sefazQuando = ultimoCiclo_->sefazQuando;
  }
  ultimoCiclo_ = r;
  try {
    GravarRegistroCiclo(ArquivoSituacao(cfg.arqIni), r);
  } catch (const std::exception& e) {
    logs.TratarExcecao(e.what());
  }
  if (!vencimentoCertificado) return;
  const std::string hoje = DiaDoEmitente(cfg, fim);
  if (hoje == diaAvisoCertificado_) return;
  const std::string aviso = AvisoCertificado(zeb::CalcularSituacao(cfg, {{}, {}, vencimentoCertificado}, fim));
  if (aviso.empty()) return;
  diaAvisoCertificado_ = hoje;
  try {
    logs.GravarLog(AreaLog::Geral, "Atenção", aviso);
  } catch (const std::exception& e) {
    logs.TratarExcecao(e.what());
  }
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

void Monitor::DesconectarAposErro() noexcept {
  // The error that brought us here is the one to report, not a second one on closing.
  try {
    Desconectar();
  } catch (...) {
  }
}

void Monitor::RodarEtapa(EtapaCiclo e) {
  InterromperSeParada();
  auto& f = etapas[static_cast<size_t>(e)];
  if (f) f();
}

void Monitor::Interromper(FalhaCiclo falha) {
  falha_ = falha;
  front_->CicloInterrompido(*this, falha);
  // Start clicked while the error was on screen (the tray stays live): the failed cycle is
  // over once the front end returns, so the next tick may run one.
  if (!falha_) terminouCriacaoEnvio = true;
}

bool Monitor::CicloProcessamento() {
  front_->ProcessarMensagens();
  if (!terminouCriacaoEnvio) return false;
  terminouCriacaoEnvio = false;
  Marca emCiclo(emCiclo_);
  AjustarLogsDoDia();
  struct Registrar {
    Monitor& m;
    Instante inicio;
    ~Registrar() { m.AposCiclo(inicio); }
  } registrar{*this, relogio()};

  bool conectado;
  try {
    conectado = Conectar();
  } catch (const std::exception& e) {
    // Unreachable server or refused login: processing stays stopped until Start or the
    // service's retry.
    Interromper({e.what(), true});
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
  } catch (const EncerrarProcesso&) {
    throw;
  } catch (const ParadaInterrompeu&) {
    // The process is being stopped: what was in progress is left for the recovery.
    logs.GravarLog(AreaLog::Geral, "Atenção",
                   "Ciclo interrompido pelo pedido de parada; a nota em andamento fica para a recuperação de "
                   "pendentes.");
    terminouCriacaoEnvio = true;
    return false;
  } catch (const std::exception& e) {
    DesconectarAposErro();
    Interromper({e.what(), false});
    return false;
  } catch (...) {
    DesconectarAposErro();
    Interromper({"Erro desconhecido.", false});
    return false;
  }
  falha_.reset();
  terminouCriacaoEnvio = true;
  // A heartbeat that failed may go again: a good cycle is what it reports.
  if (!emHeartbeat_) terminouMonitoramento = true;
  return true;
}

void Monitor::Heartbeat() {
  if (Trim(cfg.nomeAppMonitoramento).empty() || !front_->ModoAutomaticoSelecionado() || !terminouMonitoramento)
    return;
  front_->ProcessarMensagens();
  if (falha_) return;
  terminouMonitoramento = false;
  Marca emHeartbeat(emHeartbeat_);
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
    DesconectarAposErro();
  }
}

}  // namespace zeb
