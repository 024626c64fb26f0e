// The main window over a real INI in a temp folder, on Qt's offscreen platform.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <cstdlib>
#include <filesystem>

#include "tests/support/arquivos.hpp"
#include "base/ini.hpp"
#include "base/texto.hpp"
#include "gui/janela_principal.hpp"
#include "main/montagem.hpp"
#include "tests/database/banco_teste.hpp"

namespace zeb {
namespace {

// Builds the process's single QApplication the first time it is called; every later call returns
// that same object, which is never deleted. argc and argv are static because QApplication requires
// them to stay valid for its whole lifetime. setenv with overwrite 0 keeps any QT_QPA_PLATFORM
// already set and otherwise selects offscreen, so no display is needed.
QApplication& App() {
  static int argc = 1;
  static char nome[] = "test_janela";
  static char* argv[] = {nome, nullptr};
  static QApplication* app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return new QApplication(argc, argv);
  }();
  return *app;
}

// Collects the tab titles in order, so a whole tab bar can be compared with a single QStringList
// equality.
QStringList Abas(const QTabWidget* t) {
  QStringList l;
  for (int i = 0; i < t->count(); ++i) l << t->tabText(i);
  return l;
}

// pasta holds the INI and every folder the window uses. caixas records each message box as (type,
// text) instead of showing it. encerrou receives the code passed to aoEncerrar. j is the window
// under test, replaced on each Abrir.
class Janela : public ::testing::Test {
 public:
  teste::PastaTemp pasta;
  std::string ini;
  std::vector<std::pair<TipoCaixa, std::string>> caixas;
  // -1 means aoEncerrar was never called; the window reports exit code 0, so tests compare against
  // this value.
  int encerrou = -1;
  std::unique_ptr<JanelaPrincipal> j;

  // A valid configuration (SQLite, certificate by serial number, homologation) with the
  // folders the save checks for; `extra` lines are added before the first section.
  std::string IniBase(const std::string& extra = "") {
    std::filesystem::create_directories(pasta.Caminho("nfe"));
    std::filesystem::create_directories(pasta.Caminho("inu"));
    return extra + "\n[Banco de Dados]\nTipo=2\nDataBase=" + pasta.Caminho("erp.db") +
           "\n[Certificado]\nNumSerie=1234\n[WebService]\nAmbiente=2\nUF=SP\n[Arquivo]\nPathNFe=" +
           pasta.Caminho("nfe") + "\nPathInu=" + pasta.Caminho("inu") + "\n";
  }

  // App() must run before any widget is built. The hooks are installed after construction but
  // before Iniciar, so boxes and exit requests raised during startup are captured. montar, when
  // given, adjusts the Monitor while the window is being built.
  void Abrir(const std::string& conteudo, std::function<void(Monitor&)> montar = {}) {
    App();
    ini = pasta.Caminho("m.ini");
    teste::Gravar(ini, conteudo);
    j = std::make_unique<JanelaPrincipal>(ini, std::move(montar));
    j->caixa = [this](TipoCaixa t, const QString& s) { caixas.emplace_back(t, s.toStdString()); };
    j->aoEncerrar = [this](int c) { encerrou = c; };
    j->Iniciar();
    caixas.clear();  // the regional warnings depend on the machine
  }

  template <typename T>
  T* C(const char* nome) {
    // Looks a control up by its objectName. A missing name is recorded as a failure that names it,
    // and the null pointer is returned as is.
    T* w = j->findChild<T*>(QString::fromLatin1(nome));
    EXPECT_NE(w, nullptr) << nome;
    return w;
  }
  std::string Memo(const char* nome) { return C<QPlainTextEdit>(nome)->toPlainText().toStdString(); }
};

// Checks the window as it opens paused: the tab order, the Log page selected at index 1 ("Novas
// NFes"), Start enabled and Pause disabled, and both timers idle.
TEST_F(Janela, AbreComTituloPaginasBotoesEMenuDaBandeja) {
  Abrir(IniBase());
  j->show();
  EXPECT_EQ(j->windowTitle().toStdString(), "ZEBNFe - Gestor de Notas Fiscais Tessarim. Versão 8.0.0.18");
  EXPECT_EQ(Abas(j->PaginasConfiguracao()),
            (QStringList{"Certificado", "Geral", "Diretórios", "WebService", "Email", "Banco de Dados", "DANFE (pdf)"}));
  EXPECT_EQ(Abas(j->PaginasLog()),
            (QStringList{"Informações Gerais", "Novas NFes", "Cancelamentos de NFes", "Inutilizações de NFes",
                         "Contingência de NFes", "Emails de NFes Saída/Devolução", "Carta Correção"}));
  EXPECT_EQ(j->PaginasLog()->currentIndex(), 1);
  EXPECT_EQ(j->BotaoSalvar()->text(), "Salvar Configurações");
  EXPECT_TRUE(j->BotaoStart()->isEnabled());
  EXPECT_FALSE(j->BotaoPause()->isEnabled());
  EXPECT_EQ(j->BotaoSair()->text(), "Sair");

  QStringList menu;
  // Separators become "-", so the action order, including where the separator sits, compares as
  // one list.
  for (QAction* a : j->MenuBandeja()->actions()) menu << (a->isSeparator() ? "-" : a->text());
  EXPECT_EQ(menu, (QStringList{"Restaurar", "Ocultar", "-", "Pause", "Start", "Encerrar"}));
  // Index 3 is "Pause" in the list above; it stays disabled until Start is pressed.
  EXPECT_FALSE(j->MenuBandeja()->actions()[3]->isEnabled());

  EXPECT_EQ(C<QComboBox>("cboTipoBd")->count(), 4);
  EXPECT_EQ(C<QComboBox>("cboTipoBd")->itemText(3), "PostgreSQL");
  EXPECT_EQ(C<QComboBox>("cbSSLType")->itemText(7), "LT_SSHv2");
  // 27 entries, one per UF.
  EXPECT_EQ(C<QComboBox>("cbUF")->count(), 27);
  EXPECT_FALSE(j->TimerCiclo()->isActive());
  EXPECT_FALSE(j->TimerMonitoramento()->isActive());  // no monitoring name

  // ZEBNFE_CAPTURA=/tmp/janela saves /tmp/janela-0.png ... one picture per configuration page.
  if (const char* destino = std::getenv("ZEBNFE_CAPTURA")) {
    for (int i = 0; i < j->PaginasConfiguracao()->count(); ++i) {
      // Each page is made current before grab, so every picture shows a different page.
      j->PaginasConfiguracao()->setCurrentIndex(i);
      j->grab().save(QString::fromLocal8Bit(destino) + QStringLiteral("-%1.png").arg(i));
    }
  }
}

// fields → controls → record, with the index rules and the control limits.
TEST_F(Janela, CamposControlesERegistro) {
  // Table of cases: each one writes its keys over the base INI, opens a fresh window, and checks
  // both the control and what LerControles builds back from the controls.
  struct Chave {
    const char *secao, *chave, *valor;
  };
  struct Caso {
    std::vector<Chave> chaves;
    std::function<void(Janela&, const Configuracao&)> confere;
  };
  const Caso casos[] = {
      {{{"WebService", "Ambiente", "1"}},
       [](Janela& t, const Configuracao& c) {
         // The radio id is the stored value minus one: Ambiente 1 gives id 0, and DANFE Tipo 2
         // gives id 1. A value of 0 matches no button, so checkedId is -1, and reading it back
         // gives 0.
         EXPECT_EQ(t.C<QButtonGroup>("rgTipoAmb")->checkedId(), 0);
         EXPECT_EQ(c.ambienteWs, 1);
       }},
      {{{"WebService", "Ambiente", "0"}},  // no selection; saved back as 0
       [](Janela& t, const Configuracao& c) {
         EXPECT_EQ(t.C<QButtonGroup>("rgTipoAmb")->checkedId(), -1);
         EXPECT_EQ(c.ambienteWs, 0);
       }},
      {{{"DANFE", "Tipo", "2"}, {"DANFE", "DecimaisQTD", "2"}},
       [](Janela& t, const Configuracao& c) {
         EXPECT_EQ(t.C<QButtonGroup>("rgTipoDanfe")->checkedId(), 1);
         EXPECT_EQ(c.tipoDanfe, 2);
         EXPECT_EQ(c.impCasasDecimaisQtd, 2);
       }},
      {{{"DANFE", "Tipo", "0"}}, [](Janela&, const Configuracao& c) { EXPECT_EQ(c.tipoDanfe, 0); }},
      {{{"Geral", "LimiteLog", "100"}, {"DANFE", "FonteRazaoSocial", "99"}},  // clamped by the spin limits
       [](Janela& t, const Configuracao& c) {
         // Out-of-range values are pulled to the spin limits: LimiteLog 100 is raised to 5000, the
         // minimum, and FonteRazaoSocial 99 is lowered to 36, the maximum.
         EXPECT_EQ(t.C<QSpinBox>("sedLogLinhas")->value(), 5000);
         EXPECT_EQ(c.limLog, 5000);
         EXPECT_EQ(c.impFonteRazaoSocial, 36);
         EXPECT_EQ(c.impFonteEndereco, 4);  // absent key reads 0, below the minimum
       }},
      {{{"WebService", "UF", "rs"}, {"WebService", "Sincrono", "0"}, {"WebService", "Timeout", "30"},
        {"WebService", "Tentativa", "3"}},
       [](Janela&, const Configuracao& c) {
         // The UF match ignores case: "rs" selects the RS entry. With Sincrono 0 the timeout of 30
         // is kept as written.
         EXPECT_EQ(c.ufWs, "RS");
         EXPECT_EQ(c.tempoRetorno, 30);
         EXPECT_EQ(c.tentativaRetorno, 3);
         EXPECT_FALSE(c.sincrono);
       }},
      {{{"WebService", "UF", "XX"}},
       [](Janela& t, const Configuracao& c) {
         // An unknown UF selects no entry, so LerControles returns an empty UF.
         EXPECT_EQ(t.C<QComboBox>("cbUF")->currentIndex(), -1);
         EXPECT_EQ(c.ufWs, "");
         EXPECT_EQ(c.tempoRetorno, 5);  // synchronous: read as 1, the control holds 5..300
       }},
      {{{"Certificado", "SSLLib", "1"}, {"Certificado", "HttpLib", "3"}, {"Certificado", "XmlSignLib", "4"}},
       [](Janela& t, const Configuracao& c) {
         // SSLLib 1 selects libOpenSSL and enables the SSL type combo.
         EXPECT_EQ(t.C<QComboBox>("cbSSLLib")->currentText(), "libOpenSSL");
         EXPECT_TRUE(t.C<QComboBox>("cbSSLType")->isEnabled());
         EXPECT_EQ(c.SSLLib, 1);
         EXPECT_EQ(c.HttpLib, 3);
       }},
      {{{"Banco de Dados", "Tipo", "3"}, {"Banco de Dados", "Servidor", "pg"}, {"Banco de Dados", "Usuario", "u"}},
       [](Janela& t, const Configuracao& c) {
         // Tipo 3 is the fourth combo entry, which is PostgreSQL.
         EXPECT_EQ(t.C<QComboBox>("cboTipoBd")->currentText(), "PostgreSQL");
         EXPECT_EQ(c.tipoBd, 3);
         EXPECT_EQ(c.hostBd, "pg");
       }},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.chaves.front().chave);
    ini = pasta.Caminho("m.ini");
    // Each case starts from a fresh base INI. ArquivoIni puts the keys into their sections, and
    // Salvar writes the file before the window reads it.
    teste::Gravar(ini, IniBase());
    ArquivoIni arquivo(ini);
    for (const auto& k : caso.chaves) arquivo.GravarTexto(k.secao, k.chave, k.valor);
    arquivo.Salvar();
    // The old window is destroyed first, so at most one window exists when the next one is built.
    j.reset();
    // Writes the same text back to the same path; Abrir always rewrites the INI it opens.
    Abrir(teste::Ler(ini));
    caso.confere(*this, j->LerControles());
  }
}

TEST_F(Janela, SalvarGravaOQueOsControlesMostram) {
  // ModoExecucao=1 selects automatic mode. The Pass and Mensagem keys hold stored forms that must
  // come back as the plain texts checked below.
  Abrir(IniBase(
      "[Geral]\nFilial=01,02\nFaixa=1,3\nModoExecucao=1\nNomeAppMonitoramento=ZEB1\nSalvarXmlBd=1\n"
      "[Email]\nHost=smtp.exemplo\nPort=587\nUser=nfe\nPass=Y2Jh\nMensagem=4F6C610D0A4C696E6861320D0A\n"
      "[Proxy]\nHost=proxy\nPass=Y2Jh\n"
      "[WebService]\nAmbiente=2\nUF=SP\nSincrono=0\nTimeout=1500\nIntervalo=2000\nTentativa=20\n"));
  // Automatic mode started and hid the window; pause to edit.
  ASSERT_FALSE(j->BotaoStart()->isEnabled());
  // Pause re-enables the pages so the controls can be edited and saved.
  j->BotaoPause()->click();
  // Copy of the configuration as loaded at startup, compared below with what the controls hold.
  Configuracao lido = j->monitor().cfg;
  Configuracao controles = j->LerControles();
  EXPECT_EQ(controles.filial, "01,02");
  EXPECT_EQ(controles.senhaSmtp, "abc");
  EXPECT_EQ(controles.mensagem, (std::vector<std::string>{"Ola", "Linha2"}));
  EXPECT_EQ(controles.nomeAppMonitoramento, lido.nomeAppMonitoramento);

  // These keys are absent from the INI; they are set only through the controls, so the reread
  // proves that Salvar wrote them.
  C<QLineEdit>("edtDriverSQLServer")->setText("ODBC Driver 18 for SQL Server");
  C<QLineEdit>("edtArquivoCA")->setText("/etc/ssl/ca.pem");
  C<QCheckBox>("cbVerificarCertificadoServidor")->setChecked(false);
  C<QLineEdit>("edtRespTecCNPJ")->setText("11222333000181");
  C<QLineEdit>("edtSenhaBd")->setText("segredo-bd");
  C<QLineEdit>("edtPinToken")->setText("pin-do-token");
  EXPECT_EQ(C<QLineEdit>("edtPinToken")->echoMode(), QLineEdit::Password);
  C<QSpinBox>("edtTentativas")->setValue(7);
  // An empty caixas afterwards means every save check passed.
  j->BotaoSalvar()->click();
  EXPECT_TRUE(caixas.empty());

  // A fresh Configuracao reads the INI apart from the window; arqIni must be set before
  // LerConfiguracao, and the log path receives its messages.
  Configuracao relido;
  relido.arqIni = ini;
  LerConfiguracao(relido, pasta.Caminho("log.txt"));
  EXPECT_EQ(relido.filial, "01,02");
  EXPECT_EQ(relido.faixa, "1,3");
  EXPECT_EQ(relido.modoExecucao, 1);
  EXPECT_EQ(relido.nomeAppMonitoramento, "ZEB1");
  EXPECT_EQ(relido.senhaSmtp, "abc");
  EXPECT_EQ(relido.senhaProxy, "abc");
  EXPECT_EQ(relido.senhaBd, "segredo-bd");
  EXPECT_EQ(relido.mensagem, (std::vector<std::string>{"Ola", "Linha2"}));
  EXPECT_EQ(relido.ambienteWs, 2);
  EXPECT_EQ(relido.driverSqlServer, "ODBC Driver 18 for SQL Server");
  EXPECT_EQ(relido.arquivoCA, "/etc/ssl/ca.pem");
  EXPECT_FALSE(relido.verificarCertificadoServidor);
  EXPECT_EQ(relido.respTecCNPJ, "11222333000181");
  // The database password reads back equal, yet the raw INI text does not contain it; the PIN
  // below follows the same rule.
  EXPECT_EQ(teste::Ler(ini).find("segredo-bd"), std::string::npos);
  EXPECT_EQ(relido.pinTokenCert, "pin-do-token");
  EXPECT_EQ(teste::Ler(ini).find("pin-do-token"), std::string::npos);
  // Waits in milliseconds beyond the boxes' range stay as written; what was changed is saved.
  EXPECT_EQ(relido.tempoRetorno, 1500);
  EXPECT_EQ(relido.intervaloBuscaWs, 2000);
  // 7 is the value just set in the spin box, which replaced the 20 from the INI.
  EXPECT_EQ(relido.tentativaRetorno, 7);

  // Manual mode saves no monitoring name, and the edit shows it.
  C<QComboBox>("cboModoExecucao")->setCurrentIndex(0);
  j->BotaoSalvar()->click();
  EXPECT_EQ(C<QLineEdit>("EdtNomeMonitoramento")->text(), "");
  EXPECT_EQ(ArquivoIni(ini).LerTexto("Geral", "NomeAppMonitoramento"), "");
}

TEST_F(Janela, StartOcultaTravaAsPaginasEPauseDestrava) {
  Abrir(IniBase());
  j->show();
  // Both lines go only to the memos. The Envio line lands in mCriacao and the Contingencia line in
  // mContingencia.
  j->monitor().logs.GravarLog(AreaLog::Envio, "OK", "antes", Destino::Memo);
  j->monitor().logs.GravarLog(AreaLog::Contingencia, "OK", "fica", Destino::Memo);
  // Page 3 is selected so the switch back to page 0 on Start can be seen.
  j->PaginasConfiguracao()->setCurrentIndex(3);
  EXPECT_NE(Memo("mCriacao").find("antes"), std::string::npos);

  // Start hides the window, locks every configuration page, returns to page 0, swaps the button
  // states and the tray actions, and starts the 10000 ms cycle timer. It also clears mCriacao but
  // keeps mContingencia.
  j->BotaoStart()->click();
  EXPECT_FALSE(j->isVisible());
  EXPECT_FALSE(j->BotaoStart()->isEnabled());
  EXPECT_FALSE(j->BotaoSalvar()->isEnabled());
  EXPECT_TRUE(j->BotaoPause()->isEnabled());
  EXPECT_EQ(j->PaginasConfiguracao()->currentIndex(), 0);
  for (int i = 0; i < j->PaginasConfiguracao()->count(); ++i)
    EXPECT_FALSE(j->PaginasConfiguracao()->widget(i)->isEnabled()) << i;
  EXPECT_TRUE(j->MenuBandeja()->actions()[3]->isEnabled());
  EXPECT_FALSE(j->MenuBandeja()->actions()[4]->isEnabled());
  EXPECT_TRUE(j->TimerCiclo()->isActive());
  EXPECT_EQ(j->TimerCiclo()->interval(), 10000);
  EXPECT_EQ(Memo("mCriacao"), "");
  EXPECT_NE(Memo("mContingencia").find("fica"), std::string::npos);

  // Pause reverses each of these changes and never requests an exit, so encerrou stays -1.
  j->BotaoPause()->click();
  EXPECT_FALSE(j->TimerCiclo()->isActive());
  EXPECT_TRUE(j->BotaoStart()->isEnabled());
  EXPECT_FALSE(j->BotaoPause()->isEnabled());
  for (int i = 0; i < j->PaginasConfiguracao()->count(); ++i)
    EXPECT_TRUE(j->PaginasConfiguracao()->widget(i)->isEnabled()) << i;
  EXPECT_FALSE(j->MenuBandeja()->actions()[3]->isEnabled());
  EXPECT_TRUE(j->MenuBandeja()->actions()[4]->isEnabled());
  EXPECT_EQ(encerrou, -1);
}

TEST_F(Janela, AvisosDoSalvarMostramAPaginaEOCampo) {
  Abrir(IniBase());
  j->show();
  // A .pfx path that does not exist yields one error box; the Certificado page is shown and focus
  // moves to that field.
  C<QLineEdit>("edtCaminho")->setText(QString::fromStdString(pasta.Caminho("nao-existe.pfx")));
  j->BotaoSalvar()->click();
  ASSERT_EQ(caixas.size(), 1u);
  EXPECT_EQ(caixas[0].first, TipoCaixa::Erro);
  EXPECT_EQ(caixas[0].second, "Por favor, selecione um arquivo .pfx válido.");
  EXPECT_EQ(j->PaginasConfiguracao()->tabText(j->PaginasConfiguracao()->currentIndex()), "Certificado");
  EXPECT_EQ(j->focusWidget(), C<QLineEdit>("edtCaminho"));

  caixas.clear();
  // The pfx path is cleared so that check passes. Each missing folder then gives its own box, in
  // field order. The page shown is Diretórios, and focus ends on the last failing field,
  // edtPathInu.
  C<QLineEdit>("edtCaminho")->clear();
  C<QLineEdit>("edtPathNFe")->setText(QString::fromStdString(pasta.Caminho("falta") + "/"));
  C<QLineEdit>("edtPathInu")->setText(QString::fromStdString(pasta.Caminho("falta2")));
  j->BotaoSalvar()->click();
  ASSERT_EQ(caixas.size(), 2u);
  EXPECT_EQ(caixas[0].second, "Por favor, selecione um diretório para armazenar arquivos processados da NFe.");
  EXPECT_EQ(caixas[1].second,
            "Por favor, selecione um diretório para armazenar arquivos processados de inutilização NFe.");
  EXPECT_EQ(j->PaginasConfiguracao()->tabText(j->PaginasConfiguracao()->currentIndex()), "Diretórios");
  EXPECT_EQ(j->focusWidget(), C<QLineEdit>("edtPathInu"));
  // The save went on, with the trailing separator removed.
  EXPECT_EQ(C<QLineEdit>("edtPathNFe")->text().toStdString(), pasta.Caminho("falta"));
  EXPECT_EQ(ArquivoIni(ini).LerTexto("Arquivo", "PathNFe"), pasta.Caminho("falta"));
}

TEST_F(Janela, CicloPeloTimerEErrosDosHandlers) {
  int envios = 0;
  // Envio is replaced by a counter and Cancelamento by a step that throws, so a single cycle runs
  // one step and then fails.
  Abrir(IniBase(), [&](Monitor& m) {
    m.etapas[size_t(EtapaCiclo::Envio)] = [&] { ++envios; };
    m.etapas[size_t(EtapaCiclo::Cancelamento)] = [] { throw std::runtime_error(" falhou"); };
  });
  std::string situacaoNaCaixa;
  // Records the status text at the moment the box appears, to show the status is updated before
  // the box is raised.
  j->caixa = [&](TipoCaixa t, const QString& s) {
    caixas.emplace_back(t, s.toStdString());
    situacaoNaCaixa = j->Situacao()->text().toStdString();
  };
  // A tick while paused runs no step.
  j->TickCiclo();
  EXPECT_EQ(envios, 0);  // paused: the tick does nothing
  j->BotaoStart()->click();
  // The first tick counts one Envio and then fails on Cancelamento; the second tick runs nothing,
  // so envios stays 1 and only one box appears.
  j->TickCiclo();
  j->TickCiclo();
  EXPECT_EQ(envios, 1);  // a failed cycle stops the later ones
  ASSERT_EQ(caixas.size(), 1u);
  EXPECT_EQ(caixas[0], std::make_pair(TipoCaixa::Erro, std::string("Fechar aplicativo não esta processando corretamente! falhou")));
  EXPECT_EQ(j->Situacao()->text().toStdString(), "Parado por erro: falhou");
  EXPECT_EQ(situacaoNaCaixa, "Parado por erro: falhou");  // already shown while the box waits

  // An exception out of a button handler is logged, not thrown into the toolkit.
  j->monitor().validadeCertificado = [] () -> std::string { throw std::runtime_error("Certificado\r\nausente"); };
  j->BotaoPause()->click();
  C<QPushButton>("btnValidade")->click();
  EXPECT_NE(Memo("mResp").find(" ERRO] Certificado ausente"), std::string::npos);
  EXPECT_NE(teste::Ler(pasta.Caminho("mGeral.txt")).find(" ERRO] Certificado ausente"), std::string::npos);
  // With no validity function set, the button reports that no certificate is loaded instead of
  // failing.
  j->monitor().validadeCertificado = nullptr;
  caixas.clear();
  C<QPushButton>("btnValidade")->click();
  ASSERT_EQ(caixas.size(), 1u);
  EXPECT_NE(caixas[0].second.find("Nenhum certificado carregado"), std::string::npos);
  EXPECT_EQ(encerrou, -1);
}

// The real cycle on a SQLite ERP whose file vanishes: processing stops with the cause in
// the window, the buttons and the tray; once the file is back, Pause and Start resume it.
TEST_F(Janela, BancoQueSomeParaComACausaEPauseStartRetoma) {
  // Copies the ERP database and its Schemas folder to the paths that IniBase names, so the real
  // Monitor built by MontarMonitor finds them.
  teste::BancoErp erp(2);
  std::filesystem::copy_file(erp.params.nomeBd, pasta.Caminho("erp.db"));
  std::filesystem::copy(erp.pasta.Caminho("Schemas"), pasta.Caminho("Schemas"));
  Abrir(IniBase(), MontarMonitor);
  // (Pause enabled, Start enabled) for the tray actions at indexes 3 and 4.
  auto estadoDoMenu = [&] {
    return std::make_pair(j->MenuBandeja()->actions()[3]->isEnabled(), j->MenuBandeja()->actions()[4]->isEnabled());
  };
  EXPECT_EQ(j->Situacao()->text().toStdString(), "Pausado");

  // Renaming the file makes the database vanish between Start and the first tick.
  std::filesystem::rename(pasta.Caminho("erp.db"), pasta.Caminho("erp-fora.db"));
  j->BotaoStart()->click();
  EXPECT_EQ(j->Situacao()->text().toStdString(), "Processando");
  j->TickCiclo();
  const std::string causa = "Arquivo do banco de dados não encontrado: " + pasta.Caminho("erp.db");
  EXPECT_EQ(j->Situacao()->text().toStdString(), "Parado por erro: " + causa);
  EXPECT_EQ(j->TextoSituacao().toStdString(), "Parado por erro: " + causa);
  // After a failure both Start and Pause are enabled while Save stays locked; the tray shows the
  // same pair.
  EXPECT_TRUE(j->BotaoStart()->isEnabled());
  EXPECT_TRUE(j->BotaoPause()->isEnabled());
  EXPECT_FALSE(j->BotaoSalvar()->isEnabled());
  EXPECT_EQ(estadoDoMenu(), std::make_pair(true, true));  // Pause, Start
  // Later ticks do nothing and add no line.
  j->TickCiclo();
  // The log file is not in UTF-8, so it is converted before searching. The loop counts each
  // occurrence of the cause, and only the first failing tick may have written it.
  std::string geral = AnsiParaUtf8(teste::Ler(pasta.Caminho("mGeral.txt")));
  size_t linhas = 0;
  for (size_t p = geral.find(causa); p != std::string::npos; p = geral.find(causa, p + 1)) ++linhas;
  EXPECT_EQ(linhas, 1u) << geral;

  // With the file back, Pause clears the error state and unlocks Save; Start and one tick then
  // resume with Falha false and Start disabled again.
  std::filesystem::rename(pasta.Caminho("erp-fora.db"), pasta.Caminho("erp.db"));
  j->BotaoPause()->click();
  EXPECT_EQ(j->Situacao()->text().toStdString(), "Pausado");
  EXPECT_TRUE(j->BotaoSalvar()->isEnabled());
  j->BotaoStart()->click();
  j->TickCiclo();
  EXPECT_EQ(j->Situacao()->text().toStdString(), "Processando");
  EXPECT_FALSE(j->monitor().Falha());
  EXPECT_FALSE(j->BotaoStart()->isEnabled());
  EXPECT_EQ(estadoDoMenu(), std::make_pair(true, false));
  EXPECT_EQ(encerrou, -1);
}

// Another database saved in the settings: the next cycle counts, selects and records in that
// one alone (the open connection stayed on the old one, while new sending workers went to
// the new one).
TEST_F(Janela, BancoTrocadoNasConfiguracoesValeNoProximoCiclo) {
  // outro.db differs from erp.db by one filanfe row with situacaonfe '2', which the count below
  // reports as in progress.
  teste::BancoErp erp(2);
  std::filesystem::copy_file(erp.params.nomeBd, pasta.Caminho("erp.db"));
  std::filesystem::copy_file(erp.params.nomeBd, pasta.Caminho("outro.db"));
  std::filesystem::copy(erp.pasta.Caminho("Schemas"), pasta.Caminho("Schemas"));
  {
    // The block closes this session before the window opens either file.
    soci::session s(soci::sqlite3, "db=\"" + pasta.Caminho("outro.db") + "\"");
    s << "insert into filanfe (numord, tiponfe, filial, situacaonfe, sitanterior) values (9001, 'S', '01', '2', '1')";
  }
  Abrir(IniBase(), MontarMonitor);
  // What the cycle's connection sees (the window itself counts once a minute).
  auto emAndamento = [&] { return j->monitor().contarFilas(std::tm{}).envio.emAndamento; };
  j->BotaoStart()->click();
  j->TickCiclo();
  // erp.db has no row in progress.
  EXPECT_EQ(emAndamento(), 0);
  j->BotaoPause()->click();
  // The path is changed only in the control while paused; the following Start and tick must use
  // outro.db, counting its single row.
  C<QLineEdit>("edtNomeBd")->setText(QString::fromStdString(pasta.Caminho("outro.db")));
  j->BotaoStart()->click();
  j->TickCiclo();
  EXPECT_FALSE(j->monitor().Falha());
  EXPECT_EQ(emAndamento(), 1);
}

// After a cycle the status line and the tray's tip show the numbers at a glance. With
// ZEBNFE_CAPTURA_INI (an instance such as the demo's) and ZEBNFE_CAPTURAS (a folder) it
// runs on that instance and saves both as PNG.
TEST_F(Janela, ResumoDepoisDeUmCiclo) {
  // Capture mode needs both variables; otherwise the test runs on the temp instance built below.
  const char* iniCaptura = std::getenv("ZEBNFE_CAPTURA_INI");
  const char* capturas = std::getenv("ZEBNFE_CAPTURAS");
  teste::BancoErp erp(2);
  if (iniCaptura && capturas) {
    App();
    j = std::make_unique<JanelaPrincipal>(iniCaptura, MontarMonitor);
    j->caixa = [this](TipoCaixa t, const QString& s) { caixas.emplace_back(t, s.toStdString()); };
    j->Iniciar();
  } else {
    std::filesystem::copy_file(erp.params.nomeBd, pasta.Caminho("erp.db"));
    std::filesystem::copy(erp.pasta.Caminho("Schemas"), pasta.Caminho("Schemas"));
    Abrir(IniBase(), MontarMonitor);
    // Before any cycle the summary reports that none is recorded.
    EXPECT_NE(j->Resumo()->text().toStdString().find("Último ciclo: nenhum registrado"), std::string::npos);
  }
  // An instance opened in automatic mode already has its cycle active, so Start is clicked only
  // when it does not.
  if (!j->monitor().cicloAtivo) j->BotaoStart()->click();
  j->TickCiclo();
  const std::string resumo = j->Resumo()->text().toStdString();
  const std::string dica = j->TextoDicaBandeja().toStdString();
  EXPECT_NE(resumo.find(", concluído\nEnvio: aguardando "), std::string::npos) << resumo;
  EXPECT_NE(resumo.find("\nCertificado: "), std::string::npos) << resumo;
  EXPECT_NE(dica.find("\nProcessando\nÚltimo ciclo: "), std::string::npos) << dica;
  if (!(iniCaptura && capturas)) {
    // The fresh database has no rows, so every count in the summary and the tray tip is 0.
    EXPECT_NE(resumo.find("\nEnvio: aguardando 0, em andamento 0, falhas hoje 0, autorizadas hoje 0\n"),
              std::string::npos)
        << resumo;
    EXPECT_NE(dica.find("\nFilas: 0 aguardando, 0 em andamento; hoje 0 falhas, 0 concluídas\n"), std::string::npos)
        << dica;
    return;
  }
  j->show();
  // Restaurar is called before grab so the picture shows the window in its normal state.
  j->Restaurar();
  EXPECT_TRUE(j->grab().save(QString::fromUtf8(capturas) + "/janela.png"));
  // A QLabel styled like a tooltip draws the tray tip text so it can be saved as a picture.
  QLabel dicaNaTela(j->TextoDicaBandeja());
  dicaNaTela.setStyleSheet(QStringLiteral("QLabel { background: #ffffdc; color: black; border: 1px solid #777; "
                                          "padding: 4px; }"));
  dicaNaTela.adjustSize();
  EXPECT_TRUE(dicaNaTela.grab().save(QString::fromUtf8(capturas) + "/bandeja.png"));
  j->Sair();
}

// A connection whose ConectarBanco always reports failure; the other overrides do nothing, so no
// database is touched.
struct ConexaoRecusada : ConexaoMonitor {
  bool ConectarBanco() override { return false; }
  void DesconectarBanco() override {}
  void AtualizarMonitoramento() override {}
};

TEST_F(Janela, EncerramentoTerminaComCodigoZero) {
  // A database that fails its check ends the process after the box.
  Abrir(IniBase(), [](Monitor& m) { m.conexao = std::make_unique<ConexaoRecusada>(); });
  j->BotaoStart()->click();
  j->TickCiclo();
  ASSERT_EQ(caixas.size(), 1u);
  EXPECT_EQ(caixas[0].second,
            "Fechar aplicativo não esta conseguindo conectar no banco! Verificar arquivo ZEBNFeGeral.txt");
  EXPECT_EQ(encerrou, 0);
  EXPECT_FALSE(j->TimerCiclo()->isActive());
  EXPECT_FALSE(j->TimerMonitoramento()->isActive());
}

TEST_F(Janela, StartComConfiguracaoFatalEncerra) {
  Abrir(IniBase());
  // With SQLite selected and the database name empty, Start requests exit code 0 without starting
  // the timer, and the fatal message is written to mGeral.txt.
  C<QLineEdit>("edtNomeBd")->clear();  // SQLite without a database file
  j->BotaoStart()->click();
  EXPECT_EQ(encerrou, 0);
  EXPECT_FALSE(j->TimerCiclo()->isActive());
  EXPECT_NE(AnsiParaUtf8(teste::Ler(pasta.Caminho("mGeral.txt"))).find(kMsgFatalBanco), std::string::npos);
}

TEST_F(Janela, SairDuranteUmCicloEsperaOCicloTerminar) {
  int encerrouNoMeio = 99;
  // Envio clicks Sair in the middle of the cycle, and Cancelamento records encerrou at that point.
  // The -1 shows that the exit waits for the cycle to end, after which it is 0.
  Abrir(IniBase(), [&](Monitor& m) {
    // The click arrives while the cycle lets pending events run.
    m.etapas[size_t(EtapaCiclo::Envio)] = [&] { j->BotaoSair()->click(); };
    m.etapas[size_t(EtapaCiclo::Cancelamento)] = [&] { encerrouNoMeio = encerrou; };
  });
  j->BotaoStart()->click();
  j->TickCiclo();
  EXPECT_EQ(encerrouNoMeio, -1);
  EXPECT_EQ(encerrou, 0);
  EXPECT_FALSE(j->TimerCiclo()->isActive());
}

TEST_F(Janela, VerificacaoRegionalEDicaDaBandeja) {
  Abrir(IniBase());
  // A Brazilian Portuguese locale raises no warning; US English raises two, one with its short
  // date pattern M/d/yy and one for its decimal separator.
  j->VerificarRegional(QLocale(QLocale::Portuguese, QLocale::Brazil));
  EXPECT_TRUE(caixas.empty());
  j->VerificarRegional(QLocale(QLocale::English, QLocale::UnitedStates));
  ASSERT_EQ(caixas.size(), 2u);
  EXPECT_EQ(caixas[0].second, "Favor verificar formato da Data M/d/yy");
  EXPECT_EQ(caixas[1].second, "Favor verificar formato do separador dos decimais");

  C<QLineEdit>("edtFilial")->setText("01,02");
  EXPECT_EQ(j->DicaBandeja().toStdString(), "ZebNFe - 01,02");
  C<QLineEdit>("edtFaixa")->setText("1,3");
  // The tip joins the filial and the range with the fixed text " Faixa  - ", which has two spaces
  // before the dash.
  EXPECT_EQ(j->DicaBandeja().toStdString(), "ZebNFe - 01,02 Faixa  - 1,3");
  C<QLineEdit>("edtFilial")->setText(QString(200, QLatin1Char('9')));
  // 200 nines plus the 9-character prefix make 209 characters, which the tip cuts to 127.
  EXPECT_EQ(j->DicaBandeja().size(), 127);

  // The heartbeat follows the combo, not the saved mode.
  C<QComboBox>("cboModoExecucao")->setCurrentIndex(1);
  EXPECT_TRUE(j->monitor().Front().ModoAutomaticoSelecionado());
  C<QComboBox>("cboModoExecucao")->setCurrentIndex(0);
  EXPECT_FALSE(j->monitor().Front().ModoAutomaticoSelecionado());
}

}  // namespace
}  // namespace zeb
