/*
 * Implements the main window and the FrontEnd adapter that lets the Monitor show boxes and
 * warnings through it. The constructor builds the pages, the buttons, the two timers and the tray
 * menu, then connects the Monitor's seven memos to the log widgets. Each button, tray and timer
 * event runs inside Proteger, which logs exceptions and turns EncerrarProcesso into shutdown.
 * ocupado_ counts the cycle and heartbeat ticks in progress; a Sair or Encerrar during one only
 * sets encerrarPendente_, and Terminar runs once the count is back to zero. After each cycle,
 * MostrarSituacao brings the buttons, the status label, the tray icon and the tip in line with the
 * Monitor's state.
 */
#include "gui/janela_principal.hpp"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QComboBox>

#include "base/texto.hpp"

namespace zeb {
namespace {

// Reads the string's bytes as UTF-8.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// While a cycle or heartbeat runs, the toolkit may run other handlers inside it.
struct Ocupado {
  int& n;
  // The count goes down in the destructor, so it drops even when the cycle throws, and Proteger
  // then sees zero.
  explicit Ocupado(int& c) : n(c) { ++n; }
  ~Ocupado() { --n; }
};

}  // namespace

// ---- front end ----

void FrontEndJanela::ProcessarMensagens() { QCoreApplication::processEvents(); }
void FrontEndJanela::MostrarErro(const std::string& texto) { janela_.Caixa(TipoCaixa::Erro, texto); }
void FrontEndJanela::MostrarMensagem(const std::string& texto) { janela_.Caixa(TipoCaixa::Mensagem, texto); }
bool FrontEndJanela::ModoAutomaticoSelecionado() {
  // Finds the combo by object name; index 1 is the automatic mode, the same value as modoExecucao
  // == 1. A missing combo counts as not automatic.
  auto* c = janela_.findChild<QComboBox*>(QStringLiteral("cboModoExecucao"));
  return c && c->currentIndex() == 1;
}
void FrontEndJanela::MostrarAvisoConfiguracao(const AvisoConfiguracao& aviso) { janela_.MostrarAviso(aviso); }
// The label is updated before the base class shows its box, because that box blocks until it is
// clicked.
void FrontEndJanela::CicloInterrompido(Monitor& m, const FalhaCiclo& falha) {
  // The stopped state shows while the error box waits for its click.
  janela_.MostrarSituacao();
  FrontEnd::CicloInterrompido(m, falha);
}

// ---- window ----

JanelaPrincipal::JanelaPrincipal(const std::string& arqIni, std::function<void(Monitor&)> montar,
                                 const Esperas& esperas, QWidget* parent)
    : QMainWindow(parent), front_(*this), monitor_(std::make_unique<Monitor>(arqIni, front_)), montar_(std::move(montar)) {
  // front_ is declared before monitor_, so it already exists when the Monitor is given a reference
  // to it.
  setWindowTitle(QString::fromStdString(kCaption));
  setWindowIcon(IconeZebNFe());
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  // Default box: a modal dialog that returns only after OK is clicked.
  caixa = [this](TipoCaixa tipo, const QString& texto) {
    if (tipo == TipoCaixa::Erro)
      QMessageBox::critical(this, QStringLiteral("ZEBNFe"), texto, QMessageBox::Ok);
    else
      QMessageBox::information(this, QStringLiteral("ZEBNFe"), texto, QMessageBox::Ok);
  };
  // Ends the event loop directly; ExecutarJanela replaces this with a version that also records
  // the exit.
  aoEncerrar = [](int codigo) { QCoreApplication::exit(codigo); };

  // Must come first: it creates pageControl1_, which the layout below uses.
  CriarControles();
  auto* central = new QWidget;
  auto* h = new QHBoxLayout(central);

  auto* esquerda = new QWidget;
  esquerda->setFixedWidth(380);
  auto* v = new QVBoxLayout(esquerda);
  v->setContentsMargins(0, 0, 0, 0);
  auto* grupo = new QGroupBox(QStringLiteral("Configurações"));
  auto* vg = new QVBoxLayout(grupo);
  vg->addWidget(pageControl1_);
  v->addWidget(grupo, 1);
  auto Botao = [&](const char* nome, const QString& texto) {
    auto* b = new QPushButton(texto);
    b->setObjectName(QString::fromLatin1(nome));
    return b;
  };
  btnSalvarConfig_ = Botao("btnSalvarConfig", QStringLiteral("Salvar Configurações"));
  btnStart_ = Botao("BitBtn1", QStringLiteral("Start"));
  btnPause_ = Botao("BitBtn2", QStringLiteral("Pause"));
  btnSair_ = Botao("BitBtn3", QStringLiteral("Sair"));
  // Only the starting state; MostrarSituacao at the end sets the real one.
  btnPause_->setEnabled(false);
  v->addWidget(btnSalvarConfig_);
  auto* linha = new QHBoxLayout;
  linha->addWidget(btnStart_);
  linha->addWidget(btnPause_);
  linha->addWidget(btnSair_);
  v->addLayout(linha);
  lblSituacao_ = new QLabel;
  lblSituacao_->setObjectName(QStringLiteral("lblSituacao"));
  lblSituacao_->setWordWrap(true);
  v->addWidget(lblSituacao_);
  lblResumo_ = new QLabel;
  lblResumo_->setObjectName(QStringLiteral("lblResumo"));
  lblResumo_->setWordWrap(true);
  lblResumo_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  v->addWidget(lblResumo_);
  h->addWidget(esquerda);
  h->addWidget(CriarPaginaLogs(), 1);
  setCentralWidget(central);
  resize(1025, 543);

  // Each button runs through Proteger, so a failing action is logged and never reaches the
  // toolkit.
  connect(btnSalvarConfig_, &QPushButton::clicked, this, [this] { Proteger([this] { SalvarConfiguracao(); }); });
  connect(btnStart_, &QPushButton::clicked, this, [this] { Proteger([this] { Start(); }); });
  connect(btnPause_, &QPushButton::clicked, this, [this] { Proteger([this] { Pause(); }); });
  connect(btnSair_, &QPushButton::clicked, this, [this] { Proteger([this] { Sair(); }); });

  tCriarEnviarNFe_ = new QTimer(this);
  tCriarEnviarNFe_->setObjectName(QStringLiteral("tCriarEnviarNFe"));
  // setInterval reads the count as milliseconds.
  tCriarEnviarNFe_->setInterval(static_cast<int>(esperas.ciclo.count()));
  connect(tCriarEnviarNFe_, &QTimer::timeout, this, [this] { TickCiclo(); });
  tMonitoramento_ = new QTimer(this);
  tMonitoramento_->setObjectName(QStringLiteral("tMonitoramento"));
  tMonitoramento_->setInterval(static_cast<int>(esperas.monitoramento.count()));
  connect(tMonitoramento_, &QTimer::timeout, this, [this] { TickMonitoramento(); });

  // CriarBandeja must come before MostrarSituacao, which enables and disables the tray actions.
  CriarBandeja();
  // LigarMemos finds the log widgets by name, which works only after setCentralWidget has made
  // them children of the window.
  LigarMemos();
  MostrarSituacao();
}

// The seven memos here are the same seven that LigarMemos connects.
JanelaPrincipal::~JanelaPrincipal() {
  // The memos outlive no widget: the core may log after the window is gone.
  auto& m = monitor_->logs.memos;
  for (Memo* memo : {&m.mResp, &m.mCriacao, &m.mCancelamento, &m.mInutilizacao, &m.mContingencia, &m.mEmail,
                     &m.mCartaCorrecao}) {
    memo->aoAdicionar = nullptr;
    memo->aoLimpar = nullptr;
  }
  if (bandeja_) bandeja_->hide();
}

QWidget* JanelaPrincipal::CriarPaginaLogs() {
  pageControl2_ = new QTabWidget;
  pageControl2_->setObjectName(QStringLiteral("PageControl2"));
  const std::pair<const char*, const char*> paginas[] = {
      {"mResp", "Informações Gerais"},
      {"mCriacao", "Novas NFes"},
      {"mCancelamento", "Cancelamentos de NFes"},
      {"mInutilizacao", "Inutilizações de NFes"},
      {"mContingencia", "Contingência de NFes"},
      {"mEmail", "Emails de NFes Saída/Devolução"},
      {"mCartaCorrecao", "Carta Correção"},
  };
  for (const auto& [nome, titulo] : paginas) {
    auto* m = new QPlainTextEdit;
    m->setObjectName(QString::fromLatin1(nome));
    m->setReadOnly(true);
    m->setLineWrapMode(QPlainTextEdit::NoWrap);
    m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The widget keeps at most as many lines as the Memo's default limit, dropping the oldest
    // first.
    m->setMaximumBlockCount(static_cast<int>(Memo::kLimitePadrao));
    pageControl2_->addTab(m, QString::fromUtf8(titulo));
  }
  // Opens on "Novas NFes", the second tab.
  pageControl2_->setCurrentIndex(1);
  return pageControl2_;
}

void JanelaPrincipal::LigarMemos() {
  auto& m = monitor_->logs.memos;
  const std::pair<Memo*, const char*> pares[] = {
      {&m.mResp, "mResp"},         {&m.mCriacao, "mCriacao"}, {&m.mCancelamento, "mCancelamento"},
      {&m.mInutilizacao, "mInutilizacao"}, {&m.mContingencia, "mContingencia"}, {&m.mEmail, "mEmail"},
      {&m.mCartaCorrecao, "mCartaCorrecao"},
  };
  for (const auto& [memo, nome] : pares) {
    // The names must be the object names given in CriarPaginaLogs.
    auto* tela = findChild<QPlainTextEdit*>(QString::fromLatin1(nome));
    // Replays the lines the memo already holds, for example those logged in the Monitor's
    // constructor.
    for (const auto& l : memo->Linhas()) tela->appendPlainText(Q(l));
    memo->aoAdicionar = [tela](const std::string& linha) {
      QString t = Q(linha);
      // Widgets may only be changed on their own thread: lines from another thread are queued to
      // it, and the text is copied into the queued call.
      if (QThread::currentThread() == tela->thread())
        tela->appendPlainText(t);
      else
        QMetaObject::invokeMethod(tela, [tela, t] { tela->appendPlainText(t); }, Qt::QueuedConnection);
    };
    memo->aoLimpar = [tela] {
      if (QThread::currentThread() == tela->thread())
        tela->clear();
      else
        QMetaObject::invokeMethod(tela, [tela] { tela->clear(); }, Qt::QueuedConnection);
    };
  }
}

void JanelaPrincipal::CriarBandeja() {
  pmTray_ = new QMenu(this);
  pmTray_->setObjectName(QStringLiteral("pmTray"));
  acRestaurar_ = pmTray_->addAction(QStringLiteral("Restaurar"));
  acOcultar_ = pmTray_->addAction(QStringLiteral("Ocultar"));
  pmTray_->addSeparator();
  acPause_ = pmTray_->addAction(QStringLiteral("Pause"));
  acStart_ = pmTray_->addAction(QStringLiteral("Start"));
  acEncerrar_ = pmTray_->addAction(QStringLiteral("Encerrar"));
  acPause_->setEnabled(false);
  connect(acRestaurar_, &QAction::triggered, this, [this] { Proteger([this] { Restaurar(); }); });
  connect(acOcultar_, &QAction::triggered, this, [this] { Proteger([this] { Ocultar(); }); });
  connect(acPause_, &QAction::triggered, this, [this] { Proteger([this] { Pause(); }); });
  connect(acStart_, &QAction::triggered, this, [this] { Proteger([this] { Start(); }); });
  connect(acEncerrar_, &QAction::triggered, this, [this] { Proteger([this] { Sair(); }); });

  // A bare X server has no notification area: the window works without the icon.
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
  bandeja_ = new QSystemTrayIcon(IconeZebNFe(), this);
  bandeja_->setContextMenu(pmTray_);
  connect(bandeja_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
    if (r != QSystemTrayIcon::DoubleClick) return;
    // A double click hides the window when it is visible and shows it otherwise.
    Proteger([this] { isVisible() ? Ocultar() : Restaurar(); });
  });
}

// The order matters: the Monitor reads its settings, montar plugs in the processors, the controls
// show the result, and only then do the timers follow the Monitor's flags.
void JanelaPrincipal::Iniciar() {
  monitor_->Iniciar();
  if (montar_) montar_(*monitor_);
  MostrarConfiguracao();
  SincronizarTimers();
  VerificarRegional(QLocale::system());
  if (monitor_->cfg.modoExecucao == 1) {
    show();
    // Through Proteger, a failure in Start is logged and Iniciar goes on; an EncerrarProcesso ends
    // the process through aoEncerrar.
    Proteger([this] { Start(); });
  }
}

// For example, a short format of "M/d/yy" gives the box "Favor verificar formato da Data M/d/yy";
// a "." decimal point gives the second box.
void JanelaPrincipal::VerificarRegional(const QLocale& local) {
  QString formato = local.dateFormat(QLocale::ShortFormat);
  if (formato != QStringLiteral("dd/MM/yyyy"))
    Caixa(TipoCaixa::Mensagem, "Favor verificar formato da Data " + formato.toStdString());
  if (local.decimalPoint() != QStringLiteral(","))
    Caixa(TipoCaixa::Mensagem, "Favor verificar formato do separador dos decimais");
}

// ---- message boxes and handlers ----

void JanelaPrincipal::Caixa(TipoCaixa tipo, const std::string& texto) {
  // With no box function set, the text is dropped.
  if (caixa) caixa(tipo, Q(texto));
}

void JanelaPrincipal::MostrarAviso(const AvisoConfiguracao& aviso) {
  Caixa(TipoCaixa::Erro, aviso.mensagem);
  // Selects the tab whose title matches the warning's page, then focuses the control with the
  // warning's object name; a name that matches nothing leaves that step out.
  for (int i = 0; i < pageControl1_->count(); ++i)
    if (pageControl1_->tabText(i) == Q(aviso.pagina)) pageControl1_->setCurrentIndex(i);
  if (auto* w = findChild<QWidget*>(Q(aviso.controle))) w->setFocus();
}

// After Terminar, handlers do nothing. A handler run while a tick is on the stack (for example
// from processEvents inside a cycle) sees ocupado_ above zero and leaves the pending shutdown to
// the outer tick.
void JanelaPrincipal::Proteger(const std::function<void()>& acao) {
  if (encerrado_) return;
  try {
    acao();
  } catch (const EncerrarProcesso&) {
    Encerrar();
  } catch (const std::exception& e) {
    monitor_->logs.TratarExcecao(e.what());
  } catch (...) {
    monitor_->logs.TratarExcecao("Erro desconhecido.");
  }
  // For example, Sair during a cycle sets encerrarPendente_; when TickCiclo's Proteger returns
  // with ocupado_ at 0, Terminar runs here.
  if (encerrarPendente_ && ocupado_ == 0) Terminar();
}

// The timers stop at once, so no new tick begins while the running one finishes.
void JanelaPrincipal::Encerrar() {
  encerrarPendente_ = true;
  tCriarEnviarNFe_->stop();
  tMonitoramento_->stop();
  if (ocupado_ == 0) Terminar();
}

// Runs its body at most once, whichever path gets here first.
void JanelaPrincipal::Terminar() {
  if (encerrado_) return;
  encerrado_ = true;
  encerrarPendente_ = false;
  tCriarEnviarNFe_->stop();
  tMonitoramento_->stop();
  try {
    // A failure in the Monitor's shutdown is logged and the window still closes.
    monitor_->Sair();
  } catch (const std::exception& e) {
    monitor_->logs.TratarExcecao(e.what());
  }
  if (bandeja_) bandeja_->hide();
  hide();
  // Exit code 0 on every path.
  if (aoEncerrar) aoEncerrar(0);
}

// ---- actions ----

void JanelaPrincipal::SalvarConfiguracao() {
  monitor_->SalvarConfiguracao(LerControles());
  // The checks may have rewritten the path edits and cleared the monitoring name; the
  // fields now hold what was written.
  const Configuracao& c = monitor_->cfg;
  edtPathLogs_->setText(Q(c.localArquivo));
  edtPathNFe_->setText(Q(c.localNfe));
  edtPathPDF_->setText(Q(c.localPdf));
  edtPathInu_->setText(Q(c.localInu));
  edtNomeMonitoramento_->setText(Q(c.nomeAppMonitoramento));
}

// The configuration pages are disabled while processing, so settings cannot change under a running
// cycle.
void JanelaPrincipal::DefinirEmExecucao(bool emExecucao) {
  btnStart_->setEnabled(!emExecucao);
  btnSalvarConfig_->setEnabled(!emExecucao);
  btnPause_->setEnabled(emExecucao);
  for (int i = 0; i < pageControl1_->count(); ++i) pageControl1_->widget(i)->setEnabled(!emExecucao);
}

QString JanelaPrincipal::TextoSituacao() const {
  switch (monitor_->Estado()) {
    case EstadoProcessamento::Pausado:
      return QStringLiteral("Pausado");
    case EstadoProcessamento::Rodando:
      return QStringLiteral("Processando");
    case EstadoProcessamento::ParadoPorErro:
      break;
  }
  QString causa = Q(UmaLinha(monitor_->Falha() ? monitor_->Falha()->causa : std::string()));
  // Longer causes become 199 characters plus an ellipsis, 200 in all.
  if (causa.size() > 200) causa = causa.left(199) + QChar(0x2026);
  return QStringLiteral("Parado por erro: ") + causa;
}

void JanelaPrincipal::MostrarSituacao() {
  const EstadoProcessamento estado = monitor_->Estado();
  // Both Rodando and ParadoPorErro count as running here, so the pages stay closed until Pause.
  DefinirEmExecucao(estado != EstadoProcessamento::Pausado);
  // Stopped by an error: Start resumes at once; Pause opens the pages for a fix first.
  if (estado == EstadoProcessamento::ParadoPorErro) btnStart_->setEnabled(true);
  acPause_->setEnabled(estado != EstadoProcessamento::Pausado);
  acStart_->setEnabled(estado != EstadoProcessamento::Rodando);
  lblSituacao_->setText(TextoSituacao());
  lblSituacao_->setStyleSheet(estado == EstadoProcessamento::ParadoPorErro ? QStringLiteral("color: #b01c1c;")
                                                                           : QString());
  if (bandeja_) bandeja_->setIcon(IconeZebNFe(estado));
  lblResumo_->setText(TextoResumo());
  AtualizarDicaBandeja();
}

// Counting the queues goes through the Monitor's connection, so it is done only after a cycle that
// completed, and at most once a minute. For example, counted at 10:00:00, a tick at 10:00:40
// reuses filas_ and erroFilas_, and a tick at 10:01:00 counts again.
QString JanelaPrincipal::TextoResumo() {
  Monitor& m = *monitor_;
  const Instante agora = m.relogio();
  FontesSituacao fontes{m.UltimoCiclo(), {}, m.vencimentoCertificado};
  // Counted on the cycle's open connection, after a cycle that completed.
  const bool contar =
      m.contarFilas && cicloConcluido_ && (!contagem_ || agora - *contagem_ >= std::chrono::minutes(1));
  // Without contarFilas in the sources, CalcularSituacao does not read the queues.
  if (contar) fontes.contarFilas = m.contarFilas;
  zeb::Situacao s = zeb::CalcularSituacao(m.cfg, fontes, agora);
  if (contar) {
    filas_ = s.filas;
    erroFilas_ = s.erroFilas;
    contagem_ = agora;
  } else {
    // Between counts, the last count and its error are shown again.
    s.filas = filas_;
    s.erroFilas = erroFilas_;
  }
  const std::string aviso = AvisoCertificado(s);
  lblResumo_->setStyleSheet(aviso.empty() ? QString() : QStringLiteral("color: #a35200;"));
  resumoBandeja_ = Q(ResumoSituacao(s));
  std::string texto;
  for (const auto& l : LinhasSituacao(s)) texto += (texto.empty() ? "" : "\n") + l;
  return Q(texto);
}

// Saving comes first, so a setting that fails its checks stops Start before processing begins.
void JanelaPrincipal::Start() {
  SalvarConfiguracao();
  DefinirEmExecucao(true);
  pageControl1_->setCurrentIndex(0);
  try {
    monitor_->IniciarProcessamento();
  } catch (...) {
    // A log that cannot be trimmed: processing runs, the rest of Start is skipped.
    SincronizarTimers();
    // The timers already follow the Monitor's flags; the exception goes on to Proteger to be
    // logged.
    throw;
  }
  SincronizarTimers();
  MostrarSituacao();
  // A successful Start hides the window to the tray.
  Ocultar();
}

void JanelaPrincipal::Pause() {
  monitor_->Pausar();
  SincronizarTimers();
  MostrarSituacao();
}

void JanelaPrincipal::Sair() {
  // Pausing first stops the timers, so no new tick begins.
  Pause();
  if (ocupado_ > 0) {
    // A cycle is inside a processor: it finishes its steps, then the process ends.
    hide();
    encerrarPendente_ = true;
    return;
  }
  Terminar();
}

void JanelaPrincipal::Restaurar() {
  // raise and activateWindow bring a restored window in front of the others.
  showNormal();
  raise();
  activateWindow();
}

void JanelaPrincipal::Ocultar() { hide(); }

void JanelaPrincipal::SincronizarTimers() {
  // Once shutdown has begun, no timer is started again.
  if (encerrado_ || encerrarPendente_) return;
  // start() on an active timer restarts its interval, so it is called only when the timer is
  // stopped.
  if (monitor_->cicloAtivo && !tCriarEnviarNFe_->isActive()) tCriarEnviarNFe_->start();
  if (!monitor_->cicloAtivo) tCriarEnviarNFe_->stop();
  if (monitor_->monitoramentoAtivo && !tMonitoramento_->isActive()) tMonitoramento_->start();
  if (!monitor_->monitoramentoAtivo) tMonitoramento_->stop();
}

void JanelaPrincipal::TickCiclo() {
  Proteger([this] {
    // Checked again, because a pause may have come between the timer firing and this call.
    if (!monitor_->cicloAtivo) return;
    {
      Ocupado o(ocupado_);
      // Whether the cycle completed decides whether TextoResumo may count the queues.
      cicloConcluido_ = monitor_->CicloProcessamento();
    }
    // The cycle may have ended the process; the widgets are not updated after that.
    if (!encerrado_) MostrarSituacao();
  });
}

void JanelaPrincipal::TickMonitoramento() {
  Proteger([this] {
    if (!monitor_->monitoramentoAtivo) return;
    // Stays raised until the lambda returns, before Proteger checks for a pending shutdown.
    Ocupado o(ocupado_);
    monitor_->Heartbeat();
  });
}

// ---- tray and window events ----

QString JanelaPrincipal::DicaBandeja() const {
  // Two spaces before the dash, as the header states.
  QString dica = QStringLiteral("ZebNFe - ") + edtFilial_->text();
  if (!edtFaixa_->text().isEmpty()) dica += QStringLiteral(" Faixa  - ") + edtFaixa_->text();
  return dica.left(127);
}

QString JanelaPrincipal::TextoDicaBandeja() const {
  return DicaBandeja() + QStringLiteral("\n") + TextoSituacao() +
         (resumoBandeja_.isEmpty() ? QString() : QStringLiteral("\n") + resumoBandeja_);
}

void JanelaPrincipal::AtualizarDicaBandeja() {
  if (!bandeja_) return;
  bandeja_->setToolTip(TextoDicaBandeja());
}

void JanelaPrincipal::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  // The tray icon first appears when the window is first shown.
  AtualizarDicaBandeja();
  if (bandeja_) bandeja_->show();
}

void JanelaPrincipal::changeEvent(QEvent* e) {
  // The hide is queued with a zero delay, so it runs after the state change has been handled.
  QMainWindow::changeEvent(e);
  // Minimizing hides to the tray; with no tray the window stays on the task bar.
  if (e->type() == QEvent::WindowStateChange && isMinimized() && bandeja_)
    QTimer::singleShot(0, this, [this] { Proteger([this] { Ocultar(); }); });
}

// Accepted only after Terminar; otherwise closing the window counts as Sair.
void JanelaPrincipal::closeEvent(QCloseEvent* e) {
  if (encerrado_) {
    e->accept();
    return;
  }
  // Ignoring the close keeps the window open; Sair hides it itself when it ends.
  e->ignore();
  Proteger([this] { Sair(); });
}

}  // namespace zeb
