#pragma once
// The monitor's main window: configuration pages on the left, the seven on-screen logs on
// the right, the two timers and the tray icon. Everything that decides (the cycle, the
// flags, the settings operations) lives in Monitor; this class only shows and forwards.
#include <QMainWindow>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/monitor.hpp"

class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QLocale;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QSystemTrayIcon;
class QTabWidget;
class QTimer;

namespace zeb {

class JanelaPrincipal;

class FrontEndJanela : public FrontEnd {
 public:
  explicit FrontEndJanela(JanelaPrincipal& j) : janela_(j) {}
  void ProcessarMensagens() override;
  void MostrarErro(const std::string& texto) override;
  void MostrarMensagem(const std::string& texto) override;
  bool ModoAutomaticoSelecionado() override;
  void MostrarAvisoConfiguracao(const AvisoConfiguracao& aviso) override;
  void CicloInterrompido(Monitor& m, const FalhaCiclo& falha) override;

 private:
  JanelaPrincipal& janela_;
};

enum class TipoCaixa { Erro, Mensagem };

class JanelaPrincipal : public QMainWindow {
  Q_OBJECT

 public:
  // Builds the controls, fills the library combos and the printer list, names the logs.
  // The timers tick at `esperas.ciclo` and `esperas.monitoramento`.
  JanelaPrincipal(const std::string& arqIni, std::function<void(Monitor&)> montar, const Esperas& esperas = {},
                  QWidget* parent = nullptr);
  ~JanelaPrincipal() override;

  // The rest of window creation: read and apply the settings, plug the processors,
  // show them, check the regional settings and, in automatic mode, show and Start.
  // Throws EncerrarProcesso after a fatal setting.
  void Iniciar();

  Monitor& monitor() { return *monitor_; }

  // fields → controls
  void MostrarConfiguracao();
  // controls → a settings record (the fields the controls do not show keep theirs)
  Configuracao LerControles() const;
  // Short date format and decimal separator; one warning box each when they differ.
  void VerificarRegional(const QLocale& local);

  // The buttons and tray items.
  void SalvarConfiguracao();
  void Start();
  void Pause();
  void Sair();
  void Restaurar();
  void Ocultar();
  // The two timer ticks.
  void TickCiclo();
  void TickMonitoramento();

  // "ZebNFe - " + filial [+ " Faixa  - " + faixa], at most 127 characters.
  QString DicaBandeja() const;
  // The tray icon's whole tip: DicaBandeja, the situation and the status at a glance.
  QString TextoDicaBandeja() const;
  // "Processando", "Pausado" or "Parado por erro: " + the cause: the line under the
  // buttons and the second line of the tray's tip.
  QString TextoSituacao() const;
  // Buttons, tray menu, situation line and tray icon after what the core says.
  void MostrarSituacao();
  // The status at a glance under the situation line (last cycle, queues, certificate,
  // authorizer's last answer); the queues are read again at most once a minute.
  QString TextoResumo();

  // Message boxes go through here (tests record them instead of waiting for a click).
  std::function<void(TipoCaixa, const QString&)> caixa;
  // Ends the process with this exit code once nothing is running below.
  std::function<void(int)> aoEncerrar;
  bool Encerrado() const { return encerrado_; }

  // An EncerrarProcesso reached a handler: end now, or as soon as the running cycle returns.
  void Encerrar();
  // Runs a handler so that nothing it throws reaches the toolkit.
  void Proteger(const std::function<void()>& acao);

  QTabWidget* PaginasConfiguracao() const { return pageControl1_; }
  QTabWidget* PaginasLog() const { return pageControl2_; }
  QPushButton* BotaoSalvar() const { return btnSalvarConfig_; }
  QPushButton* BotaoStart() const { return btnStart_; }
  QPushButton* BotaoPause() const { return btnPause_; }
  QPushButton* BotaoSair() const { return btnSair_; }
  QLabel* Situacao() const { return lblSituacao_; }
  QLabel* Resumo() const { return lblResumo_; }
  QTimer* TimerCiclo() const { return tCriarEnviarNFe_; }
  QTimer* TimerMonitoramento() const { return tMonitoramento_; }
  QMenu* MenuBandeja() const { return pmTray_; }
  QSystemTrayIcon* Bandeja() const { return bandeja_; }

  void MostrarAviso(const AvisoConfiguracao& aviso);
  void Caixa(TipoCaixa tipo, const std::string& texto);

 protected:
  void changeEvent(QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  void CriarControles();
  QWidget* CriarPaginaCertificado();
  QWidget* CriarPaginaGeral();
  QWidget* CriarPaginaDiretorios();
  QWidget* CriarPaginaWebService();
  QWidget* CriarPaginaEmail();
  QWidget* CriarPaginaBanco();
  QWidget* CriarPaginaDanfe();
  QWidget* CriarPaginaLogs();
  void CriarBandeja();
  void LigarMemos();

  // Form helpers; each control gets the object name it is known by.
  QLineEdit* Edit(QFormLayout* f, const char* nome, const QString& rotulo, bool senha = false);
  QLineEdit* EditComBotao(QFormLayout* f, const char* nome, const QString& rotulo, const char* nomeBotao,
                          std::function<void()> aoClicar);
  QCheckBox* Check(QFormLayout* f, const char* nome, const QString& texto);
  QSpinBox* Spin(QFormLayout* f, const char* nome, const QString& rotulo, int min, int max);
  QComboBox* Combo(QFormLayout* f, const char* nome, const QString& rotulo, const QStringList& itens);
  QButtonGroup* Radios(QFormLayout* f, const char* nome, const QString& titulo, const QStringList& itens);
  static void DefinirRadio(QButtonGroup* g, int indice);
  static int IndiceRadio(const QButtonGroup* g);

  void EscolherArquivo(QLineEdit* destino, const QString& titulo, const QString& filtro);
  void EscolherPasta(QLineEdit* destino);
  void AoEscolherBiblioteca(QComboBox* qual, int indice);
  void AtualizarCombosBiblioteca();
  void AtualizarSSLType();
  void MostrarValidade();
  void MostrarImpressoraPadrao();
  void EscolherCertificado();

  void SincronizarTimers();
  void DefinirEmExecucao(bool emExecucao);
  void Terminar();
  void AtualizarDicaBandeja();

  FrontEndJanela front_;
  std::unique_ptr<Monitor> monitor_;
  std::function<void(Monitor&)> montar_;

  QTabWidget* pageControl1_ = nullptr;
  QTabWidget* pageControl2_ = nullptr;
  QPushButton *btnSalvarConfig_ = nullptr, *btnStart_ = nullptr, *btnPause_ = nullptr, *btnSair_ = nullptr;
  QLabel* lblSituacao_ = nullptr;
  QLabel* lblResumo_ = nullptr;
  bool cicloConcluido_ = false;  // the last tick's cycle completed: its connection is open
  std::optional<bd::ContagemFilas> filas_;
  std::string erroFilas_;
  std::optional<Instante> contagem_;
  QString resumoBandeja_;
  QTimer* tCriarEnviarNFe_ = nullptr;
  QTimer* tMonitoramento_ = nullptr;
  QMenu* pmTray_ = nullptr;
  QAction *acRestaurar_ = nullptr, *acOcultar_ = nullptr, *acPause_ = nullptr, *acStart_ = nullptr,
          *acEncerrar_ = nullptr;
  QSystemTrayIcon* bandeja_ = nullptr;

  // [Certificado]
  QLineEdit *edtCaminho_, *edtSenha_, *edtNumSerie_, *edtPastaCertificados_, *edtPinToken_, *edtModuloPKCS11_;
  QComboBox *cbSSLLib_, *cbCryptLib_, *cbHttpLib_, *cbXmlSignLib_;
  // [Geral]
  QComboBox* cboModoExecucao_;
  QLineEdit *edtPathLogs_, *edtLogoMarca_, *edtMarcadagua_, *edtFilial_, *edtFaixa_, *edtNomeMonitoramento_;
  QSpinBox* sedLogLinhas_;
  QCheckBox *cbSalvarXmlBd_, *cbNaoMostrarFatDesc_, *cbGerarTag938_, *cbMostrarResponsavel_;
  QLineEdit *edtRespTecCNPJ_, *edtRespTecContato_, *edtRespTecEmail_, *edtRespTecFone_;
  // [Arquivo]
  QCheckBox* cbxPastaMensal_;
  QLineEdit *edtPathNFe_, *edtPathCan_, *edtPathPDF_, *edtPathInu_;
  // [WebService] and [Proxy]
  QComboBox *cbUF_, *cbSSLType_;
  QButtonGroup* rgTipoAmb_;
  QSpinBox *edtAguardar_, *edtTentativas_, *edtIntervalo_;
  QCheckBox *cbSincrono_, *cbConexaoLenta_, *cbFuso_, *cbTZAntigo_, *cbVerificarCertificadoServidor_;
  QLineEdit *edtArquivoCA_, *edtArquivoServicos_;
  QLineEdit *edtProxyHost_, *edtProxyPorta_, *edtProxyUser_, *edtProxySenha_;
  // [Email]
  QLineEdit *edtSmtpHost_, *edtSmtpPort_, *edtSmtpUser_, *edtSmtpUser2_, *edtSmtpPass_, *edtUsuarioResponsavel_,
      *edtEmailAuditoria_, *edtEmailAssunto_, *edtEmailAssuntoCancelado_;
  QCheckBox *cbEmailSSL_, *cbEmailTLS_, *cbTransportadora_, *cbTransportadoraSimples_, *cbVerificarCertificadoSmtp_;
  QPlainTextEdit *mmEmailMsg_, *mmEmailMsgCancelado_;
  // [Banco de Dados]
  QComboBox* cboTipoBd_;
  QLineEdit *edtHostBd_, *edtNomeBd_, *edtUsuarioBd_, *edtSenhaBd_, *edtDriverSQLServer_, *edtDriverOracle_;
  QCheckBox* cbClientSQL11_;
  // [DANFE]
  QLineEdit *edtSiteEmpresa_, *edtEmailEmpresa_, *edtFaxEmpresa_;
  QComboBox* cbxImpressora_;
  QCheckBox *cbxImpDescPorc_, *cbxUnComercialTributavel_, *cbxHoraSaida_, *cbxImpValLiq_, *cbxExpandirLogo_;
  QSpinBox *seLarguraCodProd_, *seFonteRazaoSocial_, *seFonteEndereco_, *seFonteDemais_, *seFonteInformacao_,
      *seAlturaCampos1_;
  QButtonGroup *rgCasasDecimaisQtd_, *rgCasasDecimaisValor_, *rgTipoDanfe_;

  int ocupado_ = 0;            // depth of cycle/heartbeat ticks on the stack
  bool encerrarPendente_ = false;
  bool encerrado_ = false;
};

// The notification-area icon, drawn at run time: blue running, grey paused, red stopped
// by an error.
QIcon IconeZebNFe(EstadoProcessamento estado = EstadoProcessamento::Rodando);
// Installed printers and the default one, from CUPS when its client is present.
QStringList ListarImpressoras();
QString ImpressoraPadrao();

}  // namespace zeb
