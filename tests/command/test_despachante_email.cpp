// enviaremail in the dispatcher: what goes out with the message and which DANFE, against a
// real SMTP server; and the quoting that keeps outside values inside their parameter.
#include <gtest/gtest.h>

#include <filesystem>

#include "command/despachante.hpp"
#include "danfe/danfe_pdf.hpp"
#include "nfe/motor/motor.hpp"
#include "tests/danfe/apoio.hpp"
#include "tests/database/banco_teste.hpp"
#include "tests/support/nfe_exemplo_danfe.hpp"
#include "tests/support/servidor_smtp.hpp"

using namespace zeb;
namespace fs = std::filesystem;

namespace {

// Drives the dispatcher's e-mail command against a local SMTP test server running in simple mode.
// SetUp writes an example NF-e as XML, two JPEG logos and the SMTP and folder settings. Executar
// wraps its parameters in an NFE.EnviarEmail command, runs it with the fixture's engine, database,
// logs, settings and DANFE, and returns the reply. Because the DANFE and settings are shared,
// tests can check them after a call, along with the messages the server kept. The tests cover
// which attachments go out, which logo the DANFE uses and when the cancellation mark is drawn.
class EnviarEmail : public ::testing::Test {
 protected:
  void SetUp() override {
    teste::OpcoesSmtp o;
    o.modo = "simples";
    smtp = std::make_unique<teste::ServidorSmtpTeste>(pastaSmtp.Caminho(), o);
    cfg.hostSmtp = "127.0.0.1";
    cfg.portaSmtp = std::to_string(smtp->Porta());
    cfg.usuarioSmtp = "nfe@zeb.com.br";
    cfg.assuntoEmail = "NF-e 4321";
    cfg.localPdf = erp.pasta.Caminho("PDF");
    cfg.localLogo = erp.pasta.Caminho("configurado.jpg");
    // The two logos differ in size, so a test can tell which file the DANFE was given.
    teste::GravarJpeg(cfg.localLogo);
    teste::GravarJpeg(erp.pasta.Caminho("da-nota.jpg"), 200, 80);
    nfe::TNotasFiscais notas;
    teste::PreencherNFeExemplo(notas.Add().NFe);
    chave = teste::ChaveExemplo(notas[0].NFe);
    xml = erp.pasta.Caminho(chave + "-nfe.xml");
    notas.GravarXML(0, xml);
    // This is where the dispatcher is expected to write the DANFE. Tests compare the mailed
    // attachment with this file byte for byte.
    pdf = cfg.localPdf + "/" + chave + "-nfe.pdf";
    // Connecting last makes a database failure stop SetUp with the ERP log as its message, instead
    // of surfacing later as an unclear test failure.
    if (!erp.Conectar()) throw std::runtime_error(erp.Log());
  }

  std::string Executar(const std::string& parametros) {
    cmd::TNFeCmd c;
    c.SetComando("NFE.EnviarEmail(" + parametros + ")");
    cmd::ContextoComando ctx{motor, erp.banco, logs, cfg, &danfe, "10", "S", "1", "", erp.log};
    cmd::ExecutarComando(ctx, c);
    return c.Resposta();
  }

  teste::PastaTemp pastaSmtp;
  std::unique_ptr<teste::ServidorSmtpTeste> smtp;
  teste::BancoErp erp{2};
  nfe::TMotorNFe motor;
  danfe::TNFeDANFEPdf danfe;
  Logs logs;
  Configuracao cfg;
  std::string chave, xml, pdf;
};

}  // namespace

TEST_F(EnviarEmail, ArquivoAusenteNadaEnvia) {
  // The parameters are the recipient, the XML path and the PDF flag. Appending "x" names a file
  // that does not exist, so the reply names the missing file and the server receives nothing.
  EXPECT_EQ(Executar("cliente@x.com.br," + xml + "x,1,,"), "Arquivo " + xml + "x não encontrado.");
  EXPECT_TRUE(smtp->Recebidas().empty());
}

TEST_F(EnviarEmail, DanfeComOLogoDaNotaOuOConfigurado) {
  motor.Configuracoes().Geral.LogoDanfe = erp.pasta.Caminho("da-nota.jpg");
  EXPECT_EQ(Executar("cliente@x.com.br," + xml + ",1,,"), "Email enviado com sucesso");
  EXPECT_EQ(danfe.Configuracao.Logo, erp.pasta.Caminho("da-nota.jpg"));
  const auto recebidas = smtp->Recebidas();
  ASSERT_EQ(recebidas.size(), 1u);
  ASSERT_EQ(recebidas[0].partes.size(), 2u);  // no body configured: the XML and the PDF
  EXPECT_EQ(recebidas[0].partes[1].conteudo, teste::Ler(pdf));
  EXPECT_EQ(recebidas[0].campos.at("assunto"), "NF-e 4321");

  // A logo of the note that does not exist: the configured one.
  fs::remove(pdf);
  // The PDF was removed, so this send must rebuild it. A note logo whose file is missing falls
  // back to the configured logo.
  motor.Configuracoes().Geral.LogoDanfe = erp.pasta.Caminho("nao-existe.jpg");
  EXPECT_EQ(Executar("cliente@x.com.br," + xml + ",1,,"), "Email enviado com sucesso");
  EXPECT_EQ(danfe.Configuracao.Logo, cfg.localLogo);
  // Without the PDF flag no DANFE goes.
  EXPECT_EQ(Executar("cliente@x.com.br," + xml + ",0,,"), "Email enviado com sucesso");
  // The third message, at index 2, has only the XML part because the PDF flag is 0.
  EXPECT_EQ(smtp->Recebidas().at(2).partes.size(), 1u);
}

TEST_F(EnviarEmail, CanceladaRefazODanfeComAMarca) {
  EXPECT_EQ(Executar("cliente@x.com.br," + xml + ",1,,"), "Email enviado com sucesso");
  // The first send draws no cancellation mark.
  EXPECT_EQ(teste::TextoDoPdf(pdf).find("CANCELADA"), std::string::npos);
  const std::string evento = erp.pasta.Caminho("110111" + chave + "01-procEventoNFe.xml");
  teste::Gravar(evento, "<procEventoNFe/>");
  // With "C" and the event path as the fourth and fifth parameters, the PDF is redrawn with the
  // mark even though it already exists. The event file then goes as the third attachment.
  EXPECT_EQ(Executar("cliente@x.com.br," + xml + ",1,C," + evento), "Email enviado com sucesso");
  EXPECT_NE(teste::TextoDoPdf(pdf).find("NF-e CANCELADA"), std::string::npos);
  const auto m = smtp->Recebidas().at(1);
  ASSERT_EQ(m.partes.size(), 3u);
  EXPECT_EQ(m.partes[1].conteudo, teste::Ler(pdf));
  EXPECT_EQ(m.partes[2].nome, "110111" + chave + "01-procEventoNFe.xml");
  // The mark belongs to that message only.
  EXPECT_FALSE(danfe.NFeCancelada);
}
