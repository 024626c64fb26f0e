#pragma once
// The monitor's core: the one object that owns settings, logs, engine settings, the run
// flags and the processing cycle. The window and the headless service are front ends
// over it; neither the core nor anything below it knows a window toolkit.
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "configuracao/configuracao.hpp"
#include "app/situacao.hpp"
#include "base/log.hpp"
#include "base/versao.hpp"
#include "nfe/assinatura/certificado.hpp"

namespace zeb {

class Monitor;

// Why a cycle stopped: the error's text, and whether it came while opening the connection
// (server unreachable, login refused) or from a processor.
struct FalhaCiclo {
  std::string causa;
  bool aoConectar = false;
};

// What a front end supplies to the core.
class FrontEnd {
 public:
  virtual ~FrontEnd() = default;
  // "Let pending window messages run": the window processes its events; headless does nothing.
  virtual void ProcessarMensagens() {}
  // A modal error box in the window; a line in the general log and on stderr headless.
  virtual void MostrarErro(const std::string& texto) = 0;
  // A plain message box (warnings).
  virtual void MostrarMensagem(const std::string& texto) = 0;
  // Whether the execution-mode combo currently shows "Automático".
  virtual bool ModoAutomaticoSelecionado() = 0;
  // One failed check of the save; the window also turns to the page and the edit named.
  virtual void MostrarAvisoConfiguracao(const AvisoConfiguracao& aviso) { MostrarErro(aviso.mensagem); }
  // A cycle stopped after an error. By default a connection error is logged as the
  // application-wide handler does and any other shows the error box; headless front ends
  // say it in one line.
  virtual void CicloInterrompido(Monitor& m, const FalhaCiclo& falha);
};

// The database connection as the cycle sees it.
class ConexaoMonitor {
 public:
  virtual ~ConexaoMonitor() = default;
  // True at once when already open; false when the schema check failed. May throw
  // (server unreachable, login refused).
  virtual bool ConectarBanco() = 0;
  virtual void DesconectarBanco() = 0;
  virtual void AtualizarMonitoramento() = 0;
};

// Why the process ends; the front end picks the exit code (window 0; headless 3 or 4).
enum class MotivoEncerramento { Configuracao, Banco };
struct EncerrarProcesso {
  MotivoEncerramento motivo;
  std::string texto;  // why, for a front end without a window (it is in the general log too)
};

// Paused (Start not pressed, or Pause), running, or stopped because the last cycle failed
// (until Start, or the service's retry, lets the next one run).
enum class EstadoProcessamento { Pausado, Rodando, ParadoPorErro };

enum class EtapaCiclo {
  Envio = 0,            // send queue (normal, SVC, DPEC/EPEC, FS-DA)
  Cancelamento,         // cancellation queue
  Inutilizacao,         // voiding queue
  Contingencia,         // contingency queue
  CartaCorrecao,        // correction letters
  RecuperarPendentes,   // stuck-entry recovery
  SolicitacoesStatus,   // status-service requests
  Email,                // e-mail queue
  EmailCartaCorrecao,   // CC-e e-mail
};
inline constexpr size_t kEtapas = 9;

// The waits of the cycle timer, of the heartbeat timer and of the service's retry after a
// failed cycle (the first retry, doubling up to the last). Tests shorten them.
struct Esperas {
  std::chrono::milliseconds ciclo{10000}, monitoramento{50000}, primeiraRetomada{30000}, ultimaRetomada{600000};
  // "ciclo,monitoramento,primeira,ultima" in milliseconds, each above zero (the variable
  // ZEBNFE_ESPERAS_MS); nullopt when the text is not that.
  static std::optional<Esperas> Ler(std::string_view texto);
};

// The service's wait after failed cycles: the first retry after `primeiraRetomada`, each
// later one after twice the last, never beyond `ultimaRetomada`.
class EsperaAposFalha {
 public:
  explicit EsperaAposFalha(const Esperas& e) : primeira_(e.primeiraRetomada), ultima_(e.ultimaRetomada) {}
  // One more failure; the wait before the next try.
  std::chrono::milliseconds Falhou();
  int Falhas() const { return falhas_; }
  void Zerar() { falhas_ = 0; }

 private:
  std::chrono::milliseconds primeira_, ultima_;
  int falhas_ = 0;
};

// "30 s", "10 min", "250 ms": a wait as the logs say it.
std::string TextoEspera(std::chrono::milliseconds m);

inline const std::string kCaption = std::string("ZEBNFe - Gestor de Notas Fiscais Tessarim. Versão ") + kVersao;

class Monitor {
 public:
  // arqIni: the configuration file; its path less the extension names the logs, and its
  // folder holds Schemas/, MunIBGE/ and Logs/.
  Monitor(std::string arqIni, FrontEnd& frontEnd);
  void DefinirFrontEnd(FrontEnd& f) { front_ = &f; }

  Configuracao cfg;
  Logs logs;
  nfe::Configuracoes motor;
  danfe::ConfiguracaoDANFE danfe;
  std::unique_ptr<ConexaoMonitor> conexao;  // null: connecting succeeds (nothing to connect to)

  // Processor slots, run by the cycle in their order; empty slots do nothing.
  std::array<std::function<void()>, kEtapas> etapas;
  // Called after every AplicarConfiguracao (caches built from settings are dropped here).
  std::vector<std::function<void()>> aoAplicarConfiguracao;
  // Expiry of the engine's current certificate as "dd/mm/yyyy hh:nn:ss" (the "Validade"
  // button); throws when no certificate can be loaded. Empty until the engine plugs it in.
  std::function<std::string()> validadeCertificado;
  // The certificates the engine can choose by serial number: the folder's and the
  // tokens' (the certificate picker). Empty until the engine plugs it in.
  std::function<std::vector<nfe::CertificadoDisponivel>()> certificadosDisponiveis;

  // Status at a glance (app/situacao.hpp): the clock (tests set another), the certificate's
  // expiry, the queue counts on the open connection, and the authorizer's last answer
  // noted into the cycle's record. Empty until the engine plugs them in.
  std::function<Instante()> relogio = [] { return std::chrono::system_clock::now(); };
  std::function<Instante()> vencimentoCertificado;
  std::function<bd::ContagemFilas(const std::tm& inicioDoDia)> contarFilas;
  std::function<void(RegistroCiclo&)> anotarSefaz;
  // The last cycle (also written to ArquivoSituacao for zebnfe-cli situacao).
  const std::optional<RegistroCiclo>& UltimoCiclo() const { return ultimoCiclo_; }
  Situacao CalcularSituacao();

  bool terminouCriacaoEnvio = true;
  bool terminouMonitoramento = true;
  bool cicloAtivo = false;          // tCriarEnviarNFe.Enabled
  bool monitoramentoAtivo = true;   // tMonitoramento.Enabled

  const std::string& PastaBase() const { return pastaBase_; }
  FrontEnd& Front() { return *front_; }

  // Window creation steps 4, 5, 7 and 8: read and apply the configuration. Throws
  // EncerrarProcesso after a fatal setting.
  void Iniciar();
  // LerConfiguracao + AplicarConfiguracao; an engine error goes to the error handler.
  void RecarregarConfiguracao();
  // SalvarConfiguracao: validate the controls' values (warnings to the front end), write,
  // read back and apply.
  void SalvarConfiguracao(Configuracao controles);
  // Start without the save step (the front end saves first when it has controls). It also
  // clears a failure, so processing resumes at the next tick.
  void IniciarProcessamento();
  // Lets the next tick run a cycle after one that failed (Start; the service's retry).
  void Retomar();
  EstadoProcessamento Estado() const;
  // A heartbeat running inside a cycle (the window lets its timer fire there): the cycle's
  // connection must stay as it is.
  bool HeartbeatDentroDoCiclo() const { return emCiclo_ && emHeartbeat_; }
  // What stopped processing; empty while cycles succeed.
  const std::optional<FalhaCiclo>& Falha() const { return falha_; }
  void Pausar();
  void Sair();

  // One tick of tCriarEnviarNFe. Returns true when a cycle ran to its end.
  bool CicloProcessamento();
  // One tick of tMonitoramento. Writes nothing while a failed cycle keeps processing
  // stopped: the row says the monitor works, not merely that the process is alive.
  void Heartbeat();

  // The step conditions of the cycle.
  static bool FaixaRodaCompartilhados(const std::string& faixa);
  bool SmtpConfigurado() const;

 private:
  void RodarEtapa(EtapaCiclo e);
  bool Conectar();
  void Desconectar();
  void DesconectarAposErro() noexcept;
  void Interromper(FalhaCiclo falha);
  // Trims the logs at the first cycle of each of the issuer's days (Start trims too).
  void AjustarLogsDoDia();
  void AjustarLogs();
  // Records the cycle that began at `inicio` and, once a day, warns of a certificate
  // that expires soon.
  void AposCiclo(Instante inicio);

  FrontEnd* front_;
  std::string pastaBase_;
  std::optional<FalhaCiclo> falha_;
  bool emCiclo_ = false;       // a cycle is on the stack (the toolkit may run handlers inside it)
  bool emHeartbeat_ = false;
  std::optional<RegistroCiclo> ultimoCiclo_;
  std::string diaAjusteLogs_, diaAvisoCertificado_;
};

}  // namespace zeb
