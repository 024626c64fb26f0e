// The e-mail processor on a real SQLite ERP database, with the real dispatcher and a real
// SMTP server: recipients, attachments, mail flags and the daily report.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "base/texto.hpp"
#include "command/despachante.hpp"
#include "danfe/danfe_pdf.hpp"
#include "nfe/modelo/chave.hpp"
#include "nfe/motor/motor.hpp"
#include "queue/email.hpp"
#include "queue/email_comum.hpp"
#include "queue/selecao.hpp"
#include "tests/database/banco_teste.hpp"
#include "tests/support/nfe_exemplo_danfe.hpp"
#include "tests/support/servidor_smtp.hpp"

using namespace zeb;
namespace fs = std::filesystem;

namespace {

// Audit copy address; the first test gives a customer the same address in another letter case and
// expects one message to it, kept in the customer's spelling.
const std::string kAuditoria = "auditoria@zeb.com.br";

// Each test gets a fresh SMTP server and ERP database through Iniciar, and every Processar call
// runs the e-mail queue once against them with the settings in cfg.
class FilaEmail : public ::testing::Test {
 protected:
  // Tests that need other SMTP options reset smtp and call Iniciar again with them, which also
  // replaces the database.
  void SetUp() override { Iniciar({}); }

  void Iniciar(teste::OpcoesSmtp o) {
    // The mode is forced here, whatever the caller's options hold.
    o.modo = "simples";
    smtp = std::make_unique<teste::ServidorSmtpTeste>(pastaSmtp.Caminho(), o);
    erp = std::make_unique<teste::BancoErp>(2);
    ASSERT_TRUE(erp->Conectar()) << erp->Log();
    // Cleared so the branch list is read from this test's fresh database.
    fila::LimparCacheListaFiliais();
    logs.arquivos = ArquivosLog::Nomear(erp->pasta.Caminho("z"));
    cfg.filial = "01";
    cfg.hostSmtp = "127.0.0.1";
    cfg.portaSmtp = std::to_string(smtp->Porta());
    cfg.usuarioSmtp = "nfe@zeb.com.br";
    cfg.assuntoEmail = "NF-e";
    cfg.assuntoEmailCancelado = "NF-e cancelada";
    cfg.mensagem = {"Segue a NF-e."};
    cfg.mensagemCancelado = {"A NF-e foi cancelada."};
    cfg.emailAuditoria = kAuditoria;
    cfg.localNfe = erp->pasta.Caminho("NFe");
    cfg.localPdf = erp->pasta.Caminho("PDF");
    // With monthly folders the XML is looked up under localNfe/MesAtual(), the same path Documento
    // writes and Arquivo returns.
    cfg.pastaMensal = true;
    motor.Configuracoes().Arquivos.PathEvento = erp->pasta.Caminho("Eventos");
    // Matches the tpo '5102' that Documento gives every outgoing document.
    erp->Sql("insert into tpo_r (oid, hierarquianumero) values (201, '5102')");
  }

  // An outgoing authorized document of number nnf, its customer with `enderecos` and,
  // unless `semArquivo`, its nfeProc saved in this month's folder (not the key's).
  std::string Documento(int nnf, int femail, const std::vector<std::string>& enderecos, bool semArquivo = false) {
    // numord and numnota are both nnf, and the customer code is 1000 + nnf: document 10 belongs to
    // customer 1010, whose addresses are the comunicacao rows with ritem 1010.
    const std::string numord = std::to_string(nnf), cliente = std::to_string(1000 + nnf);
    nfe::TNotasFiscais notas;
    auto& n = notas.Add().NFe;
    teste::PreencherNFeExemplo(n);
    n.Ide.nNF = nnf;
    // Model 55, series 1 and form 1, so each nnf gives a distinct key.
    const std::string chave = nfe::ComporChaveAcesso(n.Ide.cUF, n.Ide.dEmi, n.Emit.CNPJCPF, 55, 1, nnf, 1, n.Ide.cNF);
    n.infNFe.Id = "NFe" + chave;
    n.procNFe.chNFe = chave;
    if (!semArquivo) notas.GravarXML(0, cfg.localNfe + "/" + fila::MesAtual() + "/" + chave + "-nfe.xml");
    erp->Sql("insert into nfsaidacad (numord, numnota, filial, codclie, numped, tpo, modelonf) values (" + numord +
             ", " + numord + ", '01', " + cliente + ", 0, '5102', '55')");
    // femail is the flag the processor reads and rewrites. The tests use 1 (to send) and 8
    // (carrier only), and expect 2 after a success, 3 with no address, 4 with no file, 5 with no
    // usable key and 6 when sending failed.
    erp->Sql("insert into dadosnotanfe (numord, nnf, tpnf, femail, demi) values (" + numord + ", " + numord + ", 1, " +
             std::to_string(femail) + ", '2024-03-15 10:00:00')");
    erp->Sql("insert into complementonfsaida (numord, chavedeacessonfe, numeroprotocolo) values (" + numord + ", '" +
             chave + "', 135240000012345)");
    for (const auto& e : enderecos)
      erp->Sql("insert into comunicacao (ritem, rtipo, valor) values (" + cliente + ", 32979, '" + e + "')");
    return chave;
  }
  std::string Arquivo(const std::string& chave) {
    return cfg.localNfe + "/" + fila::MesAtual() + "/" + chave + "-nfe.xml";
  }
  std::string Flag(const std::string& numord) {
    return erp->Texto("select femail from dadosnotanfe where numord = " + numord);
  }
  void Processar() {
    // The real dispatcher and DANFE generator run; relatorio is a member, so what it remembers
    // carries over from one call to the next.
    fila::ContextoFila ctx{motor, erp->banco, logs, cfg, &danfe, cmd::ExecutarComando, {}};
    fila::ProcessarFilaEmail(ctx, relatorio);
  }
  // Recipient of each message received, sorted.
  std::vector<std::string> Destinatarios() {
    std::vector<std::string> r;
    // at() throws if a message lacks the rcpt field, which fails the test.
    for (const auto& m : smtp->Recebidas()) r.push_back(m.campos.at("rcpt"));
    // Sorted so the comparison does not depend on the order of sending.
    std::sort(r.begin(), r.end());
    return r;
  }

  // Declared before smtp, so the server is destroyed before its folder.
  teste::PastaTemp pastaSmtp;
  std::unique_ptr<teste::ServidorSmtpTeste> smtp;
  std::unique_ptr<teste::BancoErp> erp;
  nfe::TMotorNFe motor;
  danfe::TNFeDANFEPdf danfe;
  Logs logs;
  Configuracao cfg;
  fila::RelatorioNotasParadas relatorio;
};

}  // namespace

TEST_F(FilaEmail, CadaEnderecoRecebeOXmlEODanfeDoDisco) {
  // Two addresses of the customer, one of them repeating the audit address in another
  // letter case, and a carrier the settings ask for.
  const std::string chave = Documento(10, 1, {"compras@cliente.com.br", "Auditoria@zeb.com.br", "fiscal@cliente.com.br"});
  // The carrier is found by the transport CNPJ 22333444000181 matching the person's identifier
  // written with punctuation, 22.333.444/0001-81.
  cfg.transportadoraEmail = true;
  erp->Sql("insert into pessoa (oid, identificador) values (900, '22.333.444/0001-81')");
  erp->Sql("insert into comunicacao (ritem, rtipo, valor) values (900, 32979, 'expedicao@transp.com.br')");
  erp->Sql("insert into dadostransportenfe (numord, cnpj) values (10, '22333444000181')");
  Processar();
  // The e-mail memo is printed with any failure below.
  SCOPED_TRACE(logs.memos.mEmail.Texto());
  EXPECT_EQ(Destinatarios(), (std::vector<std::string>{"Auditoria@zeb.com.br", "compras@cliente.com.br",
                                                       "expedicao@transp.com.br", "fiscal@cliente.com.br"}));
  // One flag of 2 for the document, though four messages went out.
  EXPECT_EQ(Flag("10"), "2");
  // The test writes no PDF, so a non-empty file shows the processor generated the DANFE.
  const std::string xml = teste::Ler(Arquivo(chave)), pdf = teste::Ler(cfg.localPdf + "/" + chave + "-nfe.pdf");
  ASSERT_FALSE(pdf.empty());
  for (const auto& m : smtp->Recebidas()) {
    // Subject is assuntoEmail, a space and the document number.
    EXPECT_EQ(m.campos.at("assunto"), "NF-e 10");
    ASSERT_EQ(m.partes.size(), 3u);
    EXPECT_EQ(m.partes[0].conteudo, "Segue a NF-e.");
    EXPECT_EQ(m.partes[1].nome, chave + "-nfe.xml");
    EXPECT_EQ(m.partes[1].conteudo, xml);
    EXPECT_EQ(m.partes[2].nome, chave + "-nfe.pdf");
    EXPECT_EQ(m.partes[2].conteudo, pdf);
  }
  // One history row per document, not per recipient.
  EXPECT_EQ(erp->Contar("historiconfe", "numord = 10 and historico = 'Nota selecionada para envio via e-mail com êxito'"), 1);
  // The log names each recipient and the XML file sent to them.
  EXPECT_NE(teste::Ler(logs.arquivos.arqLogEmail).find("E-mail enviado com sucesso para: fiscal@cliente.com.br. Arquivo: " +
                                                       Arquivo(chave)),
            std::string::npos);
}

TEST_F(FilaEmail, CanceladaLevaOEventoEOAssuntoDeCancelamento) {
  const std::string chave = Documento(11, 1, {"compras@cliente.com.br"});
  // A cancellation protocol makes the document go out as cancelled, with the cancelled subject and
  // message.
  erp->Sql("update complementonfsaida set numeroprotocolocancelamento = 135240000099999 where numord = 11");
  // The event is saved under the event folder's current month, where the processor is expected to
  // find it.
  const std::string evento = motor.Configuracoes().Arquivos.PathEvento + "/" + fila::MesAtual() + "/110111" + chave +
                             "01-procEventoNFe.xml";
  fs::create_directories(fs::path(evento).parent_path());
  teste::Gravar(evento, "<procEventoNFe versao=\"1.00\"><evento/></procEventoNFe>");
  Processar();
  const auto recebidas = smtp->Recebidas();
  // One message to the customer and one to the audit address.
  ASSERT_EQ(recebidas.size(), 2u) << logs.memos.mEmail.Texto();
  for (const auto& m : recebidas) {
    EXPECT_EQ(m.campos.at("assunto"), "NF-e cancelada 11");
    // Body, XML and PDF come first, then the event.
    ASSERT_EQ(m.partes.size(), 4u);
    EXPECT_EQ(m.partes[0].conteudo, "A NF-e foi cancelada.");
    EXPECT_EQ(m.partes[3].nome, "110111" + chave + "01-procEventoNFe.xml");
    EXPECT_EQ(m.partes[3].conteudo, teste::Ler(evento));
  }
  EXPECT_EQ(Flag("11"), "2");
  EXPECT_NE(teste::Ler(logs.arquivos.arqLogEmail).find("  Arquivo Cancelamento: " + evento), std::string::npos);
}

TEST_F(FilaEmail, CadaFalhaDeixaSeuSinalizadorEANotaSeguinteVai) {
  // The old server is stopped before Iniciar starts one that refuses the given recipient.
  smtp.reset();
  teste::OpcoesSmtp o;
  o.recusarDestinatario = "recusado@cliente.com.br";
  Iniciar(o);
  // Without the audit address, the only recipients are the customers'.
  cfg.emailAuditoria.clear();
  Documento(20, 1, {"a@cliente.com.br"});
  erp->Sql("update complementonfsaida set chavedeacessonfe = NULL where numord = 20");  // no key
  Documento(21, 1, {"b@cliente.com.br"}, true);                                     // no file
  Documento(22, 1, {});                                                               // no address
  Documento(23, 1, {"recusado@cliente.com.br", "c@cliente.com.br"});                  // one refused
  Documento(24, 1, {"d@cliente.com.br"});
  Documento(25, 2, {"e@cliente.com.br"});  // already mailed
  // A stored key that climbs out of the XML folder to a file that is there.
  const std::string fora = "../../outro/" + std::string(32, 'x');
  fs::create_directories(erp->pasta.Caminho("outro"));
  // The copy of document 26's XML sits where that key would lead, so flag 5 shows the file was not
  // read through it.
  teste::Gravar(erp->pasta.Caminho("outro/" + std::string(32, 'x') + "-nfe.xml"), teste::Ler(Arquivo(Documento(26, 1, {"f@cliente.com.br"}))));
  erp->Sql("update complementonfsaida set chavedeacessonfe = '" + fora + "' where numord = 26");
  Processar();
  SCOPED_TRACE(logs.memos.mEmail.Texto());
  EXPECT_EQ(Flag("20"), "5");
  EXPECT_EQ(Flag("21"), "4");
  EXPECT_EQ(Flag("22"), "3");
  // The refused recipient is not hidden by the other one, who still got the document.
  EXPECT_EQ(Flag("23"), "6");
  EXPECT_EQ(Flag("24"), "2");
  EXPECT_EQ(Flag("25"), "2");
  EXPECT_EQ(Flag("26"), "5");
  // e@ is skipped because its flag was already 2, and recusado@ was refused by the server.
  EXPECT_EQ(Destinatarios(), (std::vector<std::string>{"c@cliente.com.br", "d@cliente.com.br"}));
  // Joins the inconsistency code and its description.
  auto inconsistencia = [&](const std::string& n) {
    return erp->Texto("select codmensagem from inconsistencianfe where numord = " + n) + " " +
           erp->Texto("select descricao from inconsistencianfe where numord = " + n);
  };
  EXPECT_EQ(inconsistencia("20"),
            "E05 Erro ao enviar NFe via e-mail. Mensagem: Chave de acesso não encontrada ou incorreta na base de dados.");
  // rfind at position 0 returning 0 checks that the text starts with this prefix; the file path
  // that follows varies.
  EXPECT_EQ(inconsistencia("21").rfind("E04 Erro ao enviar NFe via e-mail. Mensagem: Arquivo para envio não encontrado [", 0),
            0u);
  EXPECT_EQ(inconsistencia("23").rfind("E07 Erro ao enviar NFe via e-mail. Mensagem: Falha conexão SMTP.Erro ao enviar "
                                       "email. SMTP ERROR: MailTo: 5.1.1",
                                       0),
            0u);
  // No address is recorded as history only.
  EXPECT_EQ(erp->Contar("historiconfe", "numord = 22 and historico = 'Não encontrou e-mail para envio'"), 1);
}

// Flag 8 mails only the carrier, and the customer's address is ignored even though
// transportadoraEmail is off.
TEST_F(FilaEmail, SomenteATransportadoraQuandoOErpPede) {
  Documento(30, 8, {"cliente@cliente.com.br"});
  erp->Sql("insert into pessoa (oid, identificador) values (900, '22.333.444/0001-81')");
  erp->Sql("insert into comunicacao (ritem, rtipo, valor) values (900, 32979, 'expedicao@transp.com.br')");
  erp->Sql("insert into dadostransportenfe (numord, cnpj) values (30, '22333444000181')");
  Processar();
  EXPECT_EQ(Destinatarios(), std::vector<std::string>{"expedicao@transp.com.br"});
  EXPECT_EQ(Flag("30"), "2");
}

TEST_F(FilaEmail, RelatorioUmaVezPorDiaENuncaParaOCiclo) {
  cfg.usuarioResponsavel = "responsavel@zeb.com.br";
  // In std::tm, tm_year counts from 1900 and tm_mon from 0.
  std::tm agora{};
  agora.tm_year = 124, agora.tm_mon = 2, agora.tm_mday = 15, agora.tm_hour = 8;
  // The clock reads agora by reference, so the later assignments to agora move the time the report
  // sees.
  relatorio = fila::RelatorioNotasParadas([&] { return agora; });
  // One outgoing and one incoming document stuck in branch 01 give the two counts of 1 in the
  // body.
  erp->Sql("insert into nfsaidacad (numord, filial, modelonf) values (40, '01', '55')");
  erp->Sql("insert into complementonfsaida (numord, numeroprotocolo) values (40, 0)");
  erp->Sql("insert into nfentracad (numord, filial, modelonf) values (41, '01', '55')");
  erp->Sql("insert into complementonfentra (numord) values (41)");
  auto relatorios = [&] {
    const auto r = smtp->Recebidas();
    return std::count_if(r.begin(), r.end(), [](const teste::MensagemRecebida& m) {
      return m.campos.at("assunto") == "Notas Paradas no Gerenciador de Exceções";
    });
  };

  // The first cycle sends the report whatever the hour.
  Processar();  // the first cycle of the process: due
  ASSERT_EQ(relatorios(), 1);
  const auto m = smtp->Recebidas().at(0);
  EXPECT_EQ(m.campos.at("rcpt"), "responsavel@zeb.com.br");
  EXPECT_EQ(m.partes.at(0).conteudo,
            "Existem notas fiscais eletrônicas paradas no gerenciador de exceções: \r\n\r\nNota(s) de Saída : \r\n"
            "      Filial = 01 Quantidade = 1\r\n\r\nNota(s) de Entrada \r\n      Filial = 01 Quantidade = 1");
  // A later hour on the same day sends nothing new.
  agora.tm_hour = 17;  // same day
  Processar();
  EXPECT_EQ(relatorios(), 1);
  // The next day the report is due again.
  agora.tm_mday = 16;  // next day
  Processar();
  EXPECT_EQ(relatorios(), 2);

  // A mail server that is down: the report fails, is logged, and the documents are still
  // handled (their flag says the sending failed).
  agora.tm_mday = 17;
  Documento(42, 1, {"x@cliente.com.br"});
  // With the server gone, both the report and document 42 fail.
  smtp.reset();
  // A failed report must not stop the document from being handled.
  EXPECT_NO_THROW(Processar());
  EXPECT_EQ(Flag("42"), "6");
  // The log is read as ANSI and converted to UTF-8 before searching, since the expected text has
  // accented letters.
  EXPECT_NE(AnsiParaUtf8(teste::Ler(logs.arquivos.arqLogEmail)).find("ERRO] Erro ao enviar o relatório de notas paradas para "
                                                       "responsavel@zeb.com.br: SMTP ERROR: Login:"),
            std::string::npos);
}
