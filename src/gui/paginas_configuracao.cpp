// The seven configuration pages: their controls, fields → controls, controls → record,
// and the small editing aids (pickers, library combos, printer, certificate expiry).
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariant>
#include <algorithm>

#include "gui/janela_principal.hpp"

namespace zeb {
namespace {

// Converts a std::string to a QString, reading its bytes as UTF-8 as QString::fromStdString does;
// S below goes the other way, producing UTF-8 bytes.
QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

// Builds a list of display names from a fixed array, decoding each byte as Latin-1. The order is
// kept, so combo item i is array entry i; AoEscolherBiblioteca relies on this when it turns a
// combo index back into a value with the same array.
template <size_t N>
QStringList Nomes(const std::array<const char*, N>& nomes) {
  QStringList l;
  for (const char* n : nomes) l << QString::fromLatin1(n);
  return l;
}

// A page is a scrollable form: the left panel is narrow and some pages are long.
QFormLayout* NovaPagina(QWidget*& pagina, const char* nome) {
  auto* conteudo = new QWidget;
  auto* form = new QFormLayout(conteudo);
  // On a narrow panel, a long row puts its field below its label instead of squeezing the field.
  form->setRowWrapPolicy(QFormLayout::WrapLongRows);
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  auto* rolagem = new QScrollArea;
  // Without this the content keeps its own size and does not stretch to the panel's width.
  rolagem->setWidgetResizable(true);
  rolagem->setFrameShape(QFrame::NoFrame);
  rolagem->setWidget(conteudo);
  rolagem->setObjectName(QString::fromLatin1(nome));
  pagina = rolagem;
  return form;
}

// Splits the text on '\n' into lines. An empty box gives no lines rather than one empty line, and
// a trailing newline is dropped, so "a\nb\n" gives {"a","b"} and not three entries. Blank lines
// inside are kept: "a\n\nb" gives {"a","","b"}.
std::vector<std::string> LinhasDe(const QPlainTextEdit* m) {
  QString t = m->toPlainText();
  std::vector<std::string> linhas;
  if (t.isEmpty()) return linhas;
  QStringList l = t.split(QLatin1Char('\n'));
  // split on a text ending in '\n' yields a final empty piece; removing it keeps a typed final
  // Enter from adding an empty line.
  if (t.endsWith(QLatin1Char('\n'))) l.removeLast();
  for (const auto& x : l) linhas.push_back(S(x));
  return linhas;
}

// Joins the lines with '\n' and no trailing newline, so {"a","b"} shows as "a\nb", which LinhasDe
// reads back as the same two lines.
void MostrarLinhas(QPlainTextEdit* m, const std::vector<std::string>& linhas) {
  QStringList l;
  for (const auto& x : linhas) l << Q(x);
  m->setPlainText(l.join(QLatin1Char('\n')));
}

// The ";;" separates the two filters offered in the file dialog; it is shared by the logo and
// watermark pickers.
const char* kFiltroJpg = "Arquivos JPG (*.jpg);;Todos os Arquivos (*.*)";

// A value above the box's range shows clamped (a wait of 1500 ms in a box of 5 to 300
// seconds); unless the operator changes it, the value the file holds is the one saved.
void MostrarNoSpin(QSpinBox* s, int valor) {
  // setValue clamps to the box's range, so the unclamped number is kept beside it in a dynamic
  // property for LerDoSpin.
  s->setValue(valor);
  // For example, valor 1500 in a 5 to 300 box shows 300 while "valorLido" holds 1500.
  s->setProperty("valorLido", valor);
}

// Returns the value the file held only when that value was above the maximum and the box still
// shows the maximum; otherwise it returns what the box shows. With 1500 stored and 300 shown it
// gives 1500; after the operator picks 120 it gives 120. Values below the minimum are not kept: 2
// in a 5 to 300 box reads back as 5. A box never filled by MostrarNoSpin has no property, so its
// plain value is used.
int LerDoSpin(const QSpinBox* s) {
  const QVariant lido = s->property("valorLido");
  if (lido.isValid() && lido.toInt() > s->maximum() && s->value() == s->maximum()) return lido.toInt();
  return s->value();
}

}  // namespace

// ---- form helpers ----

QLineEdit* JanelaPrincipal::Edit(QFormLayout* f, const char* nome, const QString& rotulo, bool senha) {
  auto* e = new QLineEdit;
  e->setObjectName(QString::fromLatin1(nome));
  if (senha) e->setEchoMode(QLineEdit::Password);
  f->addRow(rotulo, e);
  return e;
}

// Puts a line edit and a "..." tool button on one row, inside a widget with zero margins so the
// edit lines up with plain rows. The stretch factor 1 gives the extra width to the edit while the
// button keeps its size. aoClicar is copied into the click handler, so it stays valid after this
// call and runs through Proteger on each click.
QLineEdit* JanelaPrincipal::EditComBotao(QFormLayout* f, const char* nome, const QString& rotulo,
                                         const char* nomeBotao, std::function<void()> aoClicar) {
  auto* linha = new QWidget;
  auto* h = new QHBoxLayout(linha);
  h->setContentsMargins(0, 0, 0, 0);
  auto* e = new QLineEdit;
  e->setObjectName(QString::fromLatin1(nome));
  auto* b = new QToolButton;
  b->setObjectName(QString::fromLatin1(nomeBotao));
  b->setText(QStringLiteral("..."));
  h->addWidget(e, 1);
  h->addWidget(b);
  f->addRow(rotulo, linha);
  connect(b, &QToolButton::clicked, this, [this, aoClicar] { Proteger(aoClicar); });
  return e;
}

// A single-widget addRow spans both columns with no label; the check box carries its own text.
QCheckBox* JanelaPrincipal::Check(QFormLayout* f, const char* nome, const QString& texto) {
  auto* c = new QCheckBox(texto);
  c->setObjectName(QString::fromLatin1(nome));
  f->addRow(c);
  return c;
}

// The range is set here, before any value, so a later setValue outside it is clamped by QSpinBox.
QSpinBox* JanelaPrincipal::Spin(QFormLayout* f, const char* nome, const QString& rotulo, int min, int max) {
  auto* s = new QSpinBox;
  s->setObjectName(QString::fromLatin1(nome));
  s->setRange(min, max);
  f->addRow(rotulo, s);
  return s;
}

// Items keep the list's order, so the current index is a position in itens. Adding items to an
// empty non-editable combo selects the first one.
QComboBox* JanelaPrincipal::Combo(QFormLayout* f, const char* nome, const QString& rotulo, const QStringList& itens) {
  auto* c = new QComboBox;
  c->setObjectName(QString::fromLatin1(nome));
  c->addItems(itens);
  f->addRow(rotulo, c);
  return c;
}

// Lays the options out side by side in a titled box and gives button i the id i, so ids match list
// positions. The group is parented to the box and is deleted with it. A QButtonGroup is exclusive
// by default, and no button starts checked, so checkedId is -1 until DefinirRadio runs.
QButtonGroup* JanelaPrincipal::Radios(QFormLayout* f, const char* nome, const QString& titulo,
                                      const QStringList& itens) {
  auto* caixa = new QGroupBox(titulo);
  caixa->setObjectName(QString::fromLatin1(nome));
  auto* h = new QHBoxLayout(caixa);
  auto* g = new QButtonGroup(caixa);
  g->setObjectName(QString::fromLatin1(nome));
  for (int i = 0; i < itens.size(); ++i) {
    auto* r = new QRadioButton(itens[i]);
    h->addWidget(r);
    g->addButton(r, i);
  }
  f->addRow(caixa);
  return g;
}

void JanelaPrincipal::DefinirRadio(QButtonGroup* g, int indice) {
  // button returns null for an id that was never added, such as -1 or 3 in a three-option group.
  if (QAbstractButton* b = g->button(indice)) {
    b->setChecked(true);
    return;
  }
  // An index out of range shows no choice, as the saved value then reads back.
  g->setExclusive(false);
  for (auto* b : g->buttons()) b->setChecked(false);
  g->setExclusive(true);
}

// Gives -1 when no button is checked; callers that add 1 then store 0.
int JanelaPrincipal::IndiceRadio(const QButtonGroup* g) { return g->checkedId(); }

// ---- pages ----

void JanelaPrincipal::CriarControles() {
  pageControl1_ = new QTabWidget;
  pageControl1_->setObjectName(QStringLiteral("PageControl1"));
  pageControl1_->addTab(CriarPaginaCertificado(), QStringLiteral("Certificado"));
  pageControl1_->addTab(CriarPaginaGeral(), QStringLiteral("Geral"));
  pageControl1_->addTab(CriarPaginaDiretorios(), QStringLiteral("Diretórios"));
  pageControl1_->addTab(CriarPaginaWebService(), QStringLiteral("WebService"));
  pageControl1_->addTab(CriarPaginaEmail(), QStringLiteral("Email"));
  pageControl1_->addTab(CriarPaginaBanco(), QStringLiteral("Banco de Dados"));
  pageControl1_->addTab(CriarPaginaDanfe(), QStringLiteral("DANFE (pdf)"));
}

QWidget* JanelaPrincipal::CriarPaginaCertificado() {
  QWidget* p;
  QFormLayout* f = NovaPagina(p, "tsCertificado");
  // The lambda reads edtCaminho_ when the button is clicked, not when it is built. By then
  // EditComBotao has returned and the member holds the edit.
  edtCaminho_ = EditComBotao(f, "edtCaminho", QStringLiteral("Caminho do certificado (.pfx)"), "sbtnCaminhoCert",
                             [this] {
                               EscolherArquivo(edtCaminho_, QStringLiteral("Selecione o Certificado"),
                                               QStringLiteral("Arquivos PFX (*.pfx);;Todos os Arquivos (*.*)"));
                             });
  edtSenha_ = Edit(f, "edtSenha", QStringLiteral("Senha"), true);
  edtNumSerie_ = EditComBotao(f, "edtNumSerie", QStringLiteral("Número de Série"), "sbtnGetCert",
                              [this] { EscolherCertificado(); });
  edtPastaCertificados_ = EditComBotao(f, "edtPastaCertificados", QStringLiteral("Pasta dos certificados"),
                                       "sbtnPastaCertificados", [this] { EscolherPasta(edtPastaCertificados_); });
  edtPinToken_ = Edit(f, "edtPinToken", QStringLiteral("PIN do token (A3)"), true);
  edtModuloPKCS11_ = EditComBotao(f, "edtModuloPKCS11", QStringLiteral("Módulo PKCS#11 (A3)"), "sbtnModuloPKCS11",
                                  [this] {
                                    EscolherArquivo(edtModuloPKCS11_, QStringLiteral("Selecione o Módulo PKCS#11"),
                                                    QStringLiteral("Módulos PKCS#11 (*.so);;Todos os Arquivos (*.*)"));
                                  });
  // Shows the loaded certificate's expiry; the work is in MostrarValidade, wrapped in Proteger
  // like every other button here.
  auto* validade = new QPushButton(QStringLiteral("Validade"));
  validade->setObjectName(QStringLiteral("btnValidade"));
  connect(validade, &QPushButton::clicked, this, [this] { Proteger([this] { MostrarValidade(); }); });
  f->addRow(validade);
  // Each library combo lists its names in the same order as the values AoEscolherBiblioteca and
  // AtualizarCombosBiblioteca convert to and from, so an index equals an ordinal.
  cbSSLLib_ = Combo(f, "cbSSLLib", QStringLiteral("SSLLib"), Nomes(nfe::NomesSSLLib));
  cbCryptLib_ = Combo(f, "cbCryptLib", QStringLiteral("CryptLib"), Nomes(nfe::NomesCryptLib));
  cbHttpLib_ = Combo(f, "cbHttpLib", QStringLiteral("HttpLib"), Nomes(nfe::NomesHttpLib));
  cbXmlSignLib_ = Combo(f, "cbXmlSignLib", QStringLiteral("XmlSignLib"), Nomes(nfe::NomesXmlSignLib));
  for (QComboBox* c : {cbSSLLib_, cbCryptLib_, cbHttpLib_, cbXmlSignLib_}) {
    c->setCurrentIndex(0);
    // activated: the user's choice only, not MostrarConfiguracao's.
    connect(c, &QComboBox::activated, this, [this, c](int i) { Proteger([=, this] { AoEscolherBiblioteca(c, i); }); });
  }
  return p;
}

QWidget* JanelaPrincipal::CriarPaginaGeral() {
  QWidget* p;
  QFormLayout* f = NovaPagina(p, "tsGeral");
  // The index is saved as modoExecucao: 0 is Manual and 1 is Automático.
  cboModoExecucao_ = Combo(f, "cboModoExecucao", QStringLiteral("Modo de Execução"),
                           {QStringLiteral("Manual"), QStringLiteral("Automático")});
  edtPathLogs_ = EditComBotao(f, "edtPathLogs", QStringLiteral("Local dos Arquivos XML"), "btnPathSalvar",
                              [this] { EscolherPasta(edtPathLogs_); });
  edtLogoMarca_ = EditComBotao(f, "edtLogoMarca", QStringLiteral("Logo Marca"), "sbtnLogoMarca", [this] {
    EscolherArquivo(edtLogoMarca_, QStringLiteral("Selecione o Logo"), QString::fromLatin1(kFiltroJpg));
  });
  edtMarcadagua_ = EditComBotao(f, "edtMarcadagua", QStringLiteral("Marca-dágua"), "btnMarcadagua", [this] {
    EscolherArquivo(edtMarcadagua_, QStringLiteral("Selecione a Marca-dágua"), QString::fromLatin1(kFiltroJpg));
  });
  edtFilial_ = Edit(f, "edtFilial", QStringLiteral("Filial de Controle Ex: 01,02"));
  edtFaixa_ = Edit(f, "edtFaixa", QStringLiteral("Faixa de NumOrd Ex:1,3,5,7,9"));
  // This box is loaded with plain setValue, not MostrarNoSpin, so a count outside 5000 to 50000 is
  // saved back clamped.
  sedLogLinhas_ = Spin(f, "sedLogLinhas", QStringLiteral("Linhas dos arquivos de log"), 5000, 50000);
  cbSalvarXmlBd_ = Check(f, "cbSalvarXmlBd", QStringLiteral("Salvar arquivo XML processado no BD."));
  edtNomeMonitoramento_ = Edit(f, "EdtNomeMonitoramento", QStringLiteral("Nome do Monitoramento"));
  cbNaoMostrarFatDesc_ = Check(f, "cbNaoMostrarFatDesc", QStringLiteral("Não Mostrar Tag Fat vDesc"));
  cbGerarTag938_ = Check(f, "cbGerarTag938", QStringLiteral("Gerar Tag Rejeição 938"));
  cbMostrarResponsavel_ = Check(f, "cbMostrarResponsavel", QStringLiteral("Mostrar Responsável Técnico"));
  edtRespTecCNPJ_ = Edit(f, "edtRespTecCNPJ", QStringLiteral("Resp. Técnico CNPJ"));
  edtRespTecContato_ = Edit(f, "edtRespTecContato", QStringLiteral("Resp. Técnico Contato"));
  edtRespTecEmail_ = Edit(f, "edtRespTecEmail", QStringLiteral("Resp. Técnico Email"));
  edtRespTecFone_ = Edit(f, "edtRespTecFone", QStringLiteral("Resp. Técnico Fone"));
  return p;
}

QWidget* JanelaPrincipal::CriarPaginaDiretorios() {
  QWidget* p;
  QFormLayout* f = NovaPagina(p, "tsDiretorios");
  cbxPastaMensal_ = Check(f, "cbxPastaMensal", QStringLiteral("Criar Pastas Mensalmente"));
  edtPathNFe_ = EditComBotao(f, "edtPathNFe", QStringLiteral("Pasta Arquivos NFe"), "sbPathNFe",
                             [this] { EscolherPasta(edtPathNFe_); });
  edtPathCan_ = EditComBotao(f, "edtPathCan", QStringLiteral("Pasta Arquivos Eventos( Cancelamento, EPEC e CCe)"),
                             "sbPathCan", [this] { EscolherPasta(edtPathCan_); });
  edtPathPDF_ = EditComBotao(f, "edtPathPDF", QStringLiteral("Salvar arquivos PDF ou HTML"), "SpeedButton1",
                             [this] { EscolherPasta(edtPathPDF_); });
  edtPathInu_ = EditComBotao(f, "edtPathInu", QStringLiteral("Pasta Arquivos Inutilização"), "sbPathInu",
                             [this] { EscolherPasta(edtPathInu_); });
  return p;
}

QWidget* JanelaPrincipal::CriarPaginaWebService() {
  QWidget* p;
  QFormLayout* f = NovaPagina(p, "tsWebService");
  QStringList ufs;
  for (const auto& uf : ListaUFs()) ufs << Q(uf);
  cbUF_ = Combo(f, "cbUF", QStringLiteral("UF"), ufs);
  // Preselects "SP" only until MostrarConfiguracao sets the saved state.
  cbUF_->setCurrentText(QStringLiteral("SP"));
  // Produção is index 0 and Homologação index 1; the record stores index + 1, so ambienteWs is 1
  // or 2.
  rgTipoAmb_ = Radios(f, "rgTipoAmb", QStringLiteral("Ambiente"), {QStringLiteral("Produção"), QStringLiteral("Homologação")});
  // The three timing boxes below are loaded with MostrarNoSpin and read with LerDoSpin, so a value
  // above a box's maximum survives a save the operator did not touch.
  edtAguardar_ = Spin(f, "edtAguardar", QStringLiteral("Aguardar (seg)"), 5, 300);
  edtTentativas_ = Spin(f, "edtTentativas", QStringLiteral("Tentativas"), 1, 10);
  edtIntervalo_ = Spin(f, "edtIntervalo", QStringLiteral("Intervalo (seg)"), 5, 300);
  cbSincrono_ = Check(f, "cbSincrono", QStringLiteral("Síncrono"));
  cbConexaoLenta_ = Check(f, "cbConexaoLenta", QStringLiteral("Conexão Lenta"));
  cbFuso_ = Check(f, "cbFuso", QStringLiteral("Fuso (eventos)"));
  cbTZAntigo_ = Check(f, "cbTZAntigo", QStringLiteral("TZ Antigo"));
  // Enabled or disabled by AtualizarSSLType according to the engine's HTTP library.
  cbSSLType_ = Combo(f, "cbSSLType", QStringLiteral("SSLType"), Nomes(nfe::NomesSSLType));
  cbSSLType_->setCurrentIndex(0);
  cbVerificarCertificadoServidor_ =
      Check(f, "cbVerificarCertificadoServidor", QStringLiteral("Verificar o certificado do servidor"));
  edtArquivoCA_ = EditComBotao(f, "edtArquivoCA", QStringLiteral("Arquivo de CAs (PEM)"), "sbtnArquivoCA", [this] {
    EscolherArquivo(edtArquivoCA_, QStringLiteral("Selecione o arquivo de CAs"),
                    QStringLiteral("Arquivos PEM (*.pem *.crt);;Todos os Arquivos (*.*)"));
  });
  edtArquivoServicos_ =
      EditComBotao(f, "edtArquivoServicos", QStringLiteral("Arquivo de serviços"), "sbtnArquivoServicos", [this] {
        EscolherArquivo(edtArquivoServicos_, QStringLiteral("Selecione o arquivo de serviços"),
                        QStringLiteral("Arquivos INI (*.ini);;Todos os Arquivos (*.*)"));
      });
  // A label-only row used as a section heading; the <b> tag makes QLabel render it as rich text.
  f->addRow(new QLabel(QStringLiteral("<b>Proxy</b>")));
  edtProxyHost_ = Edit(f, "edtProxyHost", QStringLiteral("Host"));
  // The port is free text and is saved as a string, with no numeric check here.
  edtProxyPorta_ = Edit(f, "edtProxyPorta", QStringLiteral("Porta"));
  edtProxyUser_ = Edit(f, "edtProxyUser", QStringLiteral("Usuário"));
  edtProxySenha_ = Edit(f, "edtProxySenha", QStringLiteral("Senha"), true);
  return p;
}

QWidget* JanelaPrincipal::CriarPaginaEmail() {
  QWidget* p;
  QFormLayout* f = NovaPagina(p, "tsEmail");
  edtSmtpHost_ = Edit(f, "edtSmtpHost", QStringLiteral("Servidor SMTP"));
  edtSmtpPort_ = Edit(f, "edtSmtpPort", QStringLiteral("Porta"));
  edtSmtpUser_ = Edit(f, "edtSmtpUser", QStringLiteral("Usuário"));
  edtSmtpUser2_ = Edit(f, "edtSmtpUser2", QStringLiteral("Usuário SMTP"));
  edtSmtpPass_ = Edit(f, "edtSmtpPass", QStringLiteral("Senha"), true);
  edtUsuarioResponsavel_ = Edit(f, "edtUsuarioResponsavel", QStringLiteral("Usuário Responsável"));
  edtEmailAuditoria_ = Edit(f, "edtEmailAuditoria", QStringLiteral("Email Auditoria"));
  edtEmailAssunto_ = Edit(f, "edtEmailAssunto", QStringLiteral("Assunto"));
  edtEmailAssuntoCancelado_ = Edit(f, "edtEmailAssuntoCancelado", QStringLiteral("Assunto Cancelado"));
  cbEmailSSL_ = Check(f, "cbEmailSSL", QStringLiteral("SSL"));
  cbEmailTLS_ = Check(f, "cbEmailTLS", QStringLiteral("TLS"));
  cbTransportadora_ = Check(f, "cbTransportadora", QStringLiteral("Transp. Remessa"));
  cbTransportadoraSimples_ = Check(f, "cbTransportadoraSimples", QStringLiteral("Transp. Simp."));
  cbVerificarCertificadoSmtp_ =
      Check(f, "cbVerificarCertificadoSmtp", QStringLiteral("Verificar o certificado do servidor SMTP"));
  // Multi-line messages: the record holds them as a list of lines, converted by MostrarLinhas and
  // LinhasDe.
  mmEmailMsg_ = new QPlainTextEdit;
  mmEmailMsg_->setObjectName(QStringLiteral("mmEmailMsg"));
  f->addRow(QStringLiteral("Mensagem"), mmEmailMsg_);
  mmEmailMsgCancelado_ = new QPlainTextEdit;
  mmEmailMsgCancelado_->setObjectName(QStringLiteral("mmEmailMsgCancelado"));
  f->addRow(QStringLiteral("Mensagem Cancelado"), mmEmailMsgCancelado_);
  return p;
}

QWidget* JanelaPrincipal::CriarPaginaBanco() {
  QWidget* p;
  QFormLayout* f = NovaPagina(p, "tsBancoDados");
  // The record stores the index in this order: 0 SQL Server, 1 Oracle, 2 SQLite, 3 PostgreSQL.
  cboTipoBd_ = Combo(f, "cboTipoBd", QStringLiteral("Tipo"),
                     {QStringLiteral("SQL Server"), QStringLiteral("Oracle"), QStringLiteral("SQLite"),
                      QStringLiteral("PostgreSQL")});
  edtHostBd_ = Edit(f, "edtHostBd", QStringLiteral("Servidor"));
  edtNomeBd_ = Edit(f, "edtNomeBd", QStringLiteral("Banco de Dados"));
  edtUsuarioBd_ = Edit(f, "edtUsuarioBd", QStringLiteral("Usuário"));
  edtSenhaBd_ = Edit(f, "edtSenhaBd", QStringLiteral("Senha"), true);
  edtDriverSQLServer_ = Edit(f, "edtDriverSQLServer", QStringLiteral("Driver ODBC SQL Server"));
  edtDriverOracle_ = Edit(f, "edtDriverOracle", QStringLiteral("Driver ODBC Oracle"));
  cbClientSQL11_ = Check(f, "cbClientSQL11", QStringLiteral("Client SQL 11 "));
  // Hidden, but still loaded and read back, so the saved clientSQL11 value is kept.
  cbClientSQL11_->setVisible(false);
  return p;
}

QWidget* JanelaPrincipal::CriarPaginaDanfe() {
  QWidget* p;
  QFormLayout* f = NovaPagina(p, "tsDanfe");
  edtSiteEmpresa_ = Edit(f, "edtSiteEmpresa", QStringLiteral("Site"));
  edtEmailEmpresa_ = Edit(f, "edtEmailEmpresa", QStringLiteral("Email"));
  edtFaxEmpresa_ = new QLineEdit;  // kept in the file, never shown
  edtFaxEmpresa_->setObjectName(QStringLiteral("edtFaxEmpresa"));
  // Parenting it to the page without a form row makes the page own and delete it while nothing
  // lays it out; its text still goes to and from c.fax.
  edtFaxEmpresa_->setParent(p);
  edtFaxEmpresa_->hide();
  // The list of printers is taken once, when the page is built.
  cbxImpressora_ = Combo(f, "cbxImpressora", QStringLiteral("Impressora"), ListarImpressoras());
  // Because the combo is editable, setCurrentText in MostrarConfiguracao puts the saved name into
  // the edit even when it is not listed, and currentText returns whatever is typed.
  cbxImpressora_->setEditable(true);  // free text: the printer may be absent here
  auto* btn = new QPushButton(QStringLiteral("Impressora"));
  btn->setObjectName(QStringLiteral("btnImpressora"));
  connect(btn, &QPushButton::clicked, this, [this] { Proteger([this] { MostrarImpressoraPadrao(); }); });
  f->addRow(btn);
  cbxImpDescPorc_ = Check(f, "cbxImpDescPorc", QStringLiteral("Desconto em %"));
  cbxUnComercialTributavel_ = Check(f, "cbxUnComercialTributavel", QStringLiteral("Unidade Comercial e Tributável"));
  cbxHoraSaida_ = new QCheckBox;  // hidden, as the fax
  cbxHoraSaida_->setObjectName(QStringLiteral("cbxHoraSaida"));
  cbxHoraSaida_->setParent(p);
  cbxHoraSaida_->hide();
  cbxImpValLiq_ = Check(f, "cbxImpValLiq", QStringLiteral("Valor Líquido do Produto"));
  cbxExpandirLogo_ = Check(f, "cbxExpandirLogo", QStringLiteral("Expandir Logo "));
  seLarguraCodProd_ = Spin(f, "seLarguraCodProd", QStringLiteral("Largura Cód. Produto"), 1, 100);
  seFonteRazaoSocial_ = Spin(f, "seFonteRazaoSocial", QStringLiteral("Fonte Razão Social"), 6, 36);
  seFonteEndereco_ = Spin(f, "seFonteEndereco", QStringLiteral("Fonte Endereço"), 4, 36);
  seFonteDemais_ = Spin(f, "seFonteDemais", QStringLiteral("Fonte Demais Campos"), 4, 36);
  seFonteInformacao_ = Spin(f, "seFonteInformacao", QStringLiteral("Fonte Inf. Complementares"), 4, 36);
  seAlturaCampos1_ = Spin(f, "seAlturaCampos1", QStringLiteral("Altura dos Campos"), 10, 100);
  // The saved value is the option's index, not the digit count: impCasasDecimaisQtd 1 shows "3".
  const QStringList decimais{QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")};
  rgCasasDecimaisQtd_ = Radios(f, "rgCasasDecimaisQtd", QStringLiteral("Casas decimais Qtd"), decimais);
  rgCasasDecimaisValor_ = Radios(f, "rgCasasDecimaisValor", QStringLiteral("Casas decimais Valor"), decimais);
  // Retrato is index 0 and Paisagem index 1; the record stores 1 and 2.
  rgTipoDanfe_ = Radios(f, "rgTipoDanfe", QStringLiteral("Tipo DANFE"), {QStringLiteral("Retrato"), QStringLiteral("Paisagem")});
  return p;
}

// ---- fields ↔ controls ----

void JanelaPrincipal::MostrarConfiguracao() {
  // Copies every field of monitor_->cfg that has a control into that control; LerControles reads
  // the same controls back in the same groups. Enum-like fields go in as raw indices.
  const Configuracao& c = monitor_->cfg;
  cboTipoBd_->setCurrentIndex(c.tipoBd);
  edtHostBd_->setText(Q(c.hostBd));
  edtNomeBd_->setText(Q(c.nomeBd));
  edtUsuarioBd_->setText(Q(c.usuarioBd));
  edtSenhaBd_->setText(Q(c.senhaBd));
  cbClientSQL11_->setChecked(c.clientSQL11);
  edtDriverSQLServer_->setText(Q(c.driverSqlServer));
  edtDriverOracle_->setText(Q(c.driverOracle));

  edtNumSerie_->setText(Q(c.numSerieCert));
  edtCaminho_->setText(Q(c.caminhoCert));
  edtSenha_->setText(Q(c.senhaCert));
  edtPastaCertificados_->setText(Q(c.pastaCertificados));
  edtPinToken_->setText(Q(c.pinTokenCert));
  edtModuloPKCS11_->setText(Q(c.moduloPKCS11));
  // setCurrentIndex does not emit activated, so loading these four does not call
  // AoEscolherBiblioteca or change the engine.
  cbSSLLib_->setCurrentIndex(c.SSLLib);
  cbCryptLib_->setCurrentIndex(c.CryptLib);
  cbHttpLib_->setCurrentIndex(c.HttpLib);
  cbXmlSignLib_->setCurrentIndex(c.XmlSignLib);

  cboModoExecucao_->setCurrentIndex(c.modoExecucao);
  edtPathLogs_->setText(Q(c.localArquivo));
  edtLogoMarca_->setText(Q(c.localLogo));
  edtMarcadagua_->setText(Q(c.marcadagua));
  edtFilial_->setText(Q(c.filial));
  edtFaixa_->setText(Q(c.faixa));
  sedLogLinhas_->setValue(c.limLog);
  cbSalvarXmlBd_->setChecked(c.salvarXmlBd);
  edtNomeMonitoramento_->setText(Q(c.nomeAppMonitoramento));
  cbNaoMostrarFatDesc_->setChecked(c.naoMostrarFatDesc);
  cbGerarTag938_->setChecked(c.gerarTag938);
  cbMostrarResponsavel_->setChecked(c.mostrarResponsavel);
  edtRespTecCNPJ_->setText(Q(c.respTecCNPJ));
  edtRespTecContato_->setText(Q(c.respTecContato));
  edtRespTecEmail_->setText(Q(c.respTecEmail));
  edtRespTecFone_->setText(Q(c.respTecFone));

  cbxPastaMensal_->setChecked(c.pastaMensal);
  edtPathNFe_->setText(Q(c.localNfe));
  edtPathCan_->setText(Q(c.localCan));
  edtPathPDF_->setText(Q(c.localPdf));
  edtPathInu_->setText(Q(c.localInu));

  edtSiteEmpresa_->setText(Q(c.site));
  edtEmailEmpresa_->setText(Q(c.email));
  edtFaxEmpresa_->setText(Q(c.fax));
  cbxImpressora_->setCurrentText(Q(c.impressora));
  cbxImpDescPorc_->setChecked(c.impDesc);
  cbxUnComercialTributavel_->setChecked(c.unComercialTributavel);
  cbxHoraSaida_->setChecked(c.impHoraData);
  cbxImpValLiq_->setChecked(c.impValLiq);
  cbxExpandirLogo_->setChecked(c.impExpLogo);
  seLarguraCodProd_->setValue(c.impLarguraCodProd);
  seFonteRazaoSocial_->setValue(c.impFonteRazaoSocial);
  seFonteEndereco_->setValue(c.impFonteEndereco);
  seFonteDemais_->setValue(c.impFonteDemais);
  seFonteInformacao_->setValue(c.impFonteInformacoes);
  seAlturaCampos1_->setValue(c.impAlturaCampos);
  DefinirRadio(rgCasasDecimaisQtd_, c.impCasasDecimaisQtd);
  DefinirRadio(rgCasasDecimaisValor_, c.impCasasDecimaisValor);
  // tipoDanfe 1 selects index 0 (Retrato) and 2 selects index 1; 0 gives index -1, which
  // DefinirRadio shows as no choice.
  DefinirRadio(rgTipoDanfe_, c.tipoDanfe - 1);

  // The state codes compare without regard to case; an unknown one shows no choice.
  cbUF_->setCurrentIndex(cbUF_->findText(Q(c.ufWs), Qt::MatchFixedString));
  // ambienteWs 1 selects Produção and 2 Homologação.
  DefinirRadio(rgTipoAmb_, c.ambienteWs - 1);
  MostrarNoSpin(edtAguardar_, c.tempoRetorno);
  MostrarNoSpin(edtTentativas_, c.tentativaRetorno);
  MostrarNoSpin(edtIntervalo_, c.intervaloBuscaWs);
  cbSincrono_->setChecked(c.sincrono);
  cbConexaoLenta_->setChecked(c.conexaolenta);
  cbFuso_->setChecked(c.fuso);
  cbTZAntigo_->setChecked(c.tzantigo);
  cbSSLType_->setCurrentIndex(c.SSLType);
  cbVerificarCertificadoServidor_->setChecked(c.verificarCertificadoServidor);
  edtArquivoCA_->setText(Q(c.arquivoCA));
  edtArquivoServicos_->setText(Q(c.arquivoServicos));
  edtProxyHost_->setText(Q(c.hostProxy));
  edtProxyPorta_->setText(Q(c.portaProxy));
  edtProxyUser_->setText(Q(c.usuarioProxy));
  edtProxySenha_->setText(Q(c.senhaProxy));

  edtSmtpHost_->setText(Q(c.hostSmtp));
  edtSmtpPort_->setText(Q(c.portaSmtp));
  edtSmtpUser_->setText(Q(c.usuarioSmtp));
  edtSmtpUser2_->setText(Q(c.usuario2Smtp));
  edtSmtpPass_->setText(Q(c.senhaSmtp));
  edtUsuarioResponsavel_->setText(Q(c.usuarioResponsavel));
  edtEmailAuditoria_->setText(Q(c.emailAuditoria));
  edtEmailAssunto_->setText(Q(c.assuntoEmail));
  edtEmailAssuntoCancelado_->setText(Q(c.assuntoEmailCancelado));
  cbEmailSSL_->setChecked(c.sslEmail);
  cbEmailTLS_->setChecked(c.tlsEmail);
  cbTransportadora_->setChecked(c.transportadoraEmail);
  cbTransportadoraSimples_->setChecked(c.transportadoraSimplesEmail);
  cbVerificarCertificadoSmtp_->setChecked(c.verificarCertificadoSmtp);
  MostrarLinhas(mmEmailMsg_, c.mensagem);
  MostrarLinhas(mmEmailMsgCancelado_, c.mensagemCancelado);

  // Enables SSLType from the engine's current HTTP library (motor.Geral), not from c.HttpLib,
  // which is only shown in the combo above.
  AtualizarSSLType();
}

// Returns a new record built from the controls without changing monitor_->cfg. Starting from a
// copy keeps every field that has no control here.
Configuracao JanelaPrincipal::LerControles() const {
  Configuracao c = monitor_->cfg;  // fields without a control keep their values
  c.tipoBd = cboTipoBd_->currentIndex();
  c.hostBd = S(edtHostBd_->text());
  c.nomeBd = S(edtNomeBd_->text());
  c.usuarioBd = S(edtUsuarioBd_->text());
  c.senhaBd = S(edtSenhaBd_->text());
  c.clientSQL11 = cbClientSQL11_->isChecked();
  c.driverSqlServer = S(edtDriverSQLServer_->text());
  c.driverOracle = S(edtDriverOracle_->text());

  c.numSerieCert = S(edtNumSerie_->text());
  c.caminhoCert = S(edtCaminho_->text());
  c.senhaCert = S(edtSenha_->text());
  c.pastaCertificados = S(edtPastaCertificados_->text());
  c.pinTokenCert = S(edtPinToken_->text());
  c.moduloPKCS11 = S(edtModuloPKCS11_->text());
  // These are raw combo indices, in the order of the name arrays.
  c.SSLLib = cbSSLLib_->currentIndex();
  c.CryptLib = cbCryptLib_->currentIndex();
  c.HttpLib = cbHttpLib_->currentIndex();
  c.XmlSignLib = cbXmlSignLib_->currentIndex();

  c.modoExecucao = cboModoExecucao_->currentIndex();
  c.localArquivo = S(edtPathLogs_->text());
  c.localLogo = S(edtLogoMarca_->text());
  c.marcadagua = S(edtMarcadagua_->text());
  c.filial = S(edtFilial_->text());
  c.faixa = S(edtFaixa_->text());
  c.limLog = sedLogLinhas_->value();
  c.salvarXmlBd = cbSalvarXmlBd_->isChecked();
  c.nomeAppMonitoramento = S(edtNomeMonitoramento_->text());
  c.naoMostrarFatDesc = cbNaoMostrarFatDesc_->isChecked();
  c.gerarTag938 = cbGerarTag938_->isChecked();
  c.mostrarResponsavel = cbMostrarResponsavel_->isChecked();
  c.respTecCNPJ = S(edtRespTecCNPJ_->text());
  c.respTecContato = S(edtRespTecContato_->text());
  c.respTecEmail = S(edtRespTecEmail_->text());
  c.respTecFone = S(edtRespTecFone_->text());

  c.pastaMensal = cbxPastaMensal_->isChecked();
  c.localNfe = S(edtPathNFe_->text());
  c.localCan = S(edtPathCan_->text());
  c.localPdf = S(edtPathPDF_->text());
  c.localInu = S(edtPathInu_->text());

  c.site = S(edtSiteEmpresa_->text());
  c.email = S(edtEmailEmpresa_->text());
  c.fax = S(edtFaxEmpresa_->text());
  // With the editable combo this is the typed or chosen text, listed or not.
  c.impressora = S(cbxImpressora_->currentText());
  c.impDesc = cbxImpDescPorc_->isChecked();
  c.unComercialTributavel = cbxUnComercialTributavel_->isChecked();
  c.impHoraData = cbxHoraSaida_->isChecked();
  c.impValLiq = cbxImpValLiq_->isChecked();
  c.impExpLogo = cbxExpandirLogo_->isChecked();
  c.impLarguraCodProd = seLarguraCodProd_->value();
  c.impFonteRazaoSocial = seFonteRazaoSocial_->value();
  c.impFonteEndereco = seFonteEndereco_->value();
  c.impFonteDemais = seFonteDemais_->value();
  c.impFonteInformacoes = seFonteInformacao_->value();
  c.impAlturaCampos = seAlturaCampos1_->value();
  // Stores the option index, 0 to 2, or -1 when no button is checked.
  c.impCasasDecimaisQtd = IndiceRadio(rgCasasDecimaisQtd_);
  c.impCasasDecimaisValor = IndiceRadio(rgCasasDecimaisValor_);
  // Retrato gives 1, Paisagem 2, and no choice gives 0.
  c.tipoDanfe = IndiceRadio(rgTipoDanfe_) + 1;

  // The state is saved as its code text, not as a list index, which is how MostrarConfiguracao's
  // findText locates it again.
  c.ufWs = S(cbUF_->currentText());
  c.ambienteWs = IndiceRadio(rgTipoAmb_) + 1;
  // May return a value above the box's maximum; see LerDoSpin.
  c.tempoRetorno = LerDoSpin(edtAguardar_);
  c.tentativaRetorno = LerDoSpin(edtTentativas_);
  c.intervaloBuscaWs = LerDoSpin(edtIntervalo_);
  c.sincrono = cbSincrono_->isChecked();
  c.conexaolenta = cbConexaoLenta_->isChecked();
  c.fuso = cbFuso_->isChecked();
  c.tzantigo = cbTZAntigo_->isChecked();
  c.SSLType = cbSSLType_->currentIndex();
  c.verificarCertificadoServidor = cbVerificarCertificadoServidor_->isChecked();
  c.arquivoCA = S(edtArquivoCA_->text());
  c.arquivoServicos = S(edtArquivoServicos_->text());
  c.hostProxy = S(edtProxyHost_->text());
  c.portaProxy = S(edtProxyPorta_->text());
  c.usuarioProxy = S(edtProxyUser_->text());
  c.senhaProxy = S(edtProxySenha_->text());

  c.hostSmtp = S(edtSmtpHost_->text());
  c.portaSmtp = S(edtSmtpPort_->text());
  c.usuarioSmtp = S(edtSmtpUser_->text());
  c.usuario2Smtp = S(edtSmtpUser2_->text());
  c.senhaSmtp = S(edtSmtpPass_->text());
  c.usuarioResponsavel = S(edtUsuarioResponsavel_->text());
  c.emailAuditoria = S(edtEmailAuditoria_->text());
  c.assuntoEmail = S(edtEmailAssunto_->text());
  c.assuntoEmailCancelado = S(edtEmailAssuntoCancelado_->text());
  c.sslEmail = cbEmailSSL_->isChecked();
  c.tlsEmail = cbEmailTLS_->isChecked();
  c.transportadoraEmail = cbTransportadora_->isChecked();
  c.transportadoraSimplesEmail = cbTransportadoraSimples_->isChecked();
  c.verificarCertificadoSmtp = cbVerificarCertificadoSmtp_->isChecked();
  // Trailing newline and empty box handling are described at LinhasDe.
  c.mensagem = LinhasDe(mmEmailMsg_);
  c.mensagemCancelado = LinhasDe(mmEmailMsgCancelado_);
  return c;
}

// ---- editing aids ----

void JanelaPrincipal::EscolherArquivo(QLineEdit* destino, const QString& titulo, const QString& filtro) {
  // The dialog always starts in the monitor's base folder, whatever the field holds. A cancelled
  // dialog returns an empty string, and the field is then left as it was.
  QString f = QFileDialog::getOpenFileName(this, titulo, Q(monitor_->PastaBase()), filtro);
  if (!f.isEmpty()) destino->setText(f);
}

void JanelaPrincipal::EscolherPasta(QLineEdit* destino) {
  // Starts from the field's folder unless it is blank or only spaces. The trim is used only for
  // this test; the untrimmed text is what the dialog gets.
  QString inicio = destino->text().trimmed().isEmpty() ? Q(monitor_->PastaBase()) : destino->text();
  QString p = QFileDialog::getExistingDirectory(this, QStringLiteral("Selecione a pasta"), inicio);
  if (!p.isEmpty()) destino->setText(p);
}

// Writes the chosen library into the engine's general settings. The SSL library goes through
// DefinirSSLLib while the other three are assigned directly. A negative index changes nothing, but
// the combos are refreshed either way.
void JanelaPrincipal::AoEscolherBiblioteca(QComboBox* qual, int i) {
  auto& g = monitor_->motor.Geral;
  using namespace nfe;
  if (i >= 0) {
    if (qual == cbSSLLib_)
      g.DefinirSSLLib(EnumDeOrdinal<TSSLLib>(i, NomesSSLLib));
    else if (qual == cbCryptLib_)
      g.SSLCryptLib = EnumDeOrdinal<TSSLCryptLib>(i, NomesCryptLib);
    else if (qual == cbHttpLib_)
      g.SSLHttpLib = EnumDeOrdinal<TSSLHttpLib>(i, NomesHttpLib);
    else if (qual == cbXmlSignLib_)
      g.SSLXmlSignLib = EnumDeOrdinal<TSSLXmlSignLib>(i, NomesXmlSignLib);
  }
  // Re-reads all four combos from the engine, so they show what it holds after the change,
  // including any of the other three that DefinirSSLLib may have altered.
  AtualizarCombosBiblioteca();
}

// Casts each engine value to int and uses it as a combo index, which relies on combo order
// matching the value order. It ends with AtualizarSSLType because the HTTP library may have
// changed.
void JanelaPrincipal::AtualizarCombosBiblioteca() {
  const auto& g = monitor_->motor.Geral;
  cbSSLLib_->setCurrentIndex(static_cast<int>(g.SSLLib));
  cbCryptLib_->setCurrentIndex(static_cast<int>(g.SSLCryptLib));
  cbHttpLib_->setCurrentIndex(static_cast<int>(g.SSLHttpLib));
  cbXmlSignLib_->setCurrentIndex(static_cast<int>(g.SSLXmlSignLib));
  AtualizarSSLType();
}

void JanelaPrincipal::AtualizarSSLType() {
  auto http = monitor_->motor.Geral.SSLHttpLib;
  // SSLType is editable only with WinHttp or OpenSSL as the HTTP library; any other library greys
  // it out and keeps its index.
  cbSSLType_->setEnabled(http == nfe::TSSLHttpLib::httpWinHttp || http == nfe::TSSLHttpLib::httpOpenSSL);
}

void JanelaPrincipal::MostrarValidade() {
  // validadeCertificado is a callable that may be empty; in that case a notice is shown instead of
  // calling it.
  if (!monitor_->validadeCertificado) {
    Caixa(TipoCaixa::Mensagem, "Nenhum certificado carregado: a leitura de certificados ainda não está disponível.");
    return;
  }
  Caixa(TipoCaixa::Mensagem, monitor_->validadeCertificado());
}

void JanelaPrincipal::MostrarImpressoraPadrao() {
  QString p = ImpressoraPadrao();
  // An empty name from ImpressoraPadrao is reported as no default printer found.
  Caixa(TipoCaixa::Mensagem, p.isEmpty() ? std::string("Nenhuma impressora Padrão foi detectada") : S(p));
}

void JanelaPrincipal::EscolherCertificado() {
  std::vector<nfe::CertificadoDisponivel> certificados;
  // The list is fetched only when the callable is set; otherwise it stays empty and the notice
  // below is shown.
  if (monitor_->certificadosDisponiveis) certificados = monitor_->certificadosDisponiveis();
  if (certificados.empty()) {
    Caixa(TipoCaixa::Mensagem, "Nenhum certificado disponível para seleção.");
    return;
  }
  // Serial number, holder, CNPJ, expiry and where it is (a file, or "Token A3").
  QStringList itens;
  for (const auto& c : certificados) {
    const auto& d = c.dados;
    // rfind with position 0 tests whether origem starts with "pkcs11:"; such entries are shown as
    // "Token A3" instead of their origin.
    const bool token = c.origem.rfind("pkcs11:", 0) == 0;
    // Counts whole seconds from the clock's epoch, which fromSecsSinceEpoch reads as the Unix
    // epoch, and formats the result in local time as dd/MM/yyyy.
    const auto vence = QDateTime::fromSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::seconds>(d.DataVenc.time_since_epoch()).count());
    // Each line reads serial - holder - CNPJ cnpj - vence date - origin, with "-" standing in for
    // an empty CNPJ.
    itens << Q(d.NumeroSerie + " - " + d.RazaoSocial + " - CNPJ " + (d.CNPJ.empty() ? "-" : d.CNPJ) + " - vence ") +
                 vence.toString(QStringLiteral("dd/MM/yyyy")) + Q(" - " + (token ? std::string("Token A3") : c.origem));
  }
  bool ok = false;
  // A non-editable list with the first entry preselected; ok stays false when the dialog is
  // cancelled.
  QString escolhido = QInputDialog::getItem(this, QStringLiteral("Selecione o Certificado"),
                                            QStringLiteral("Número de Série"), itens, 0, false, &ok);
  if (!ok) return;
  // Maps the chosen line back to its certificate by position. Lines start with the serial number,
  // so two identical lines give the same serial and the first match is enough.
  const int i = static_cast<int>(itens.indexOf(escolhido));
  // Only the serial number goes into the field, not the whole descriptive line.
  if (i >= 0) edtNumSerie_->setText(Q(certificados[static_cast<size_t>(i)].dados.NumeroSerie));
}

}  // namespace zeb
