#pragma once
// The monitor's core: the one object that owns settings, logs, engine settings, the run
// flags and the processing cycle. The window and the headless service are front ends
// over it; neither the core nor anything below it knows a window toolkit.
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "configuracao/configuracao.hpp"
#include "base/log.hpp"
#include "nfe/assinatura/certificado.hpp"

namespace zeb {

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
};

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

inline const char* kCaption = "ZEBNFe - Gestor de Notas Fiscais Tessarim. Versão 8.0.0.18";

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
  // Start without the save step (the front end saves first when it has controls).
  void IniciarProcessamento();
  void Pausar();
  void Sair();

  // One tick of tCriarEnviarNFe. Returns true when a cycle ran to its end.
  bool CicloProcessamento();
  // One tick of tMonitoramento.
  void Heartbeat();

  // The step conditions of the cycle.
  static bool FaixaRodaCompartilhados(const std::string& faixa);
  bool SmtpConfigurado() const;

 private:
  void RodarEtapa(EtapaCiclo e);
  bool Conectar();
  void Desconectar();

  FrontEnd* front_;
  std::string pastaBase_;
};

}  // namespace zeb
