// EnviarEmailSMTP against a real SMTP server (aiosmtpd) on 127.0.0.1.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include "base/parada.hpp"
#include "base/texto.hpp"
#include "email/smtp.hpp"
#include "tests/support/arquivos.hpp"
#include "tests/support/servidor_smtp.hpp"
#include "tools/certgen/certgen.hpp"

namespace {

const std::string kRemetente = "nfe@empresa.com.br";
const std::string kDestinatario = "cliente@exemplo.com.br";

// Iniciar starts a local test server and points cfg_ at it with matching credentials. Each test
// then sends through cfg_ or a copy of it and reads what the server received.
class EnvioSmtp : public ::testing::Test {
 protected:
  // The caller's options supply only the mode and flags such as recusarQuit; the credentials and
  // the three refusal triggers are always overwritten. tls is set for "starttls" and ssl for
  // "ssl".
  void Iniciar(teste::OpcoesSmtp o = {}) {
    o.usuario = "monitor";
    o.senha = senha_;
    o.recusarRemetente = "bloqueado@empresa.com.br";
    o.recusarDestinatario = "inexistente@exemplo.com.br";
    o.recusarDados = "RECUSAR-CONTEUDO";
    servidor_ = std::make_unique<teste::ServidorSmtpTeste>(pasta_.Caminho(), o);
    cfg_.host = "127.0.0.1";
    cfg_.porta = std::to_string(servidor_->Porta());
    cfg_.usuario = "monitor";
    cfg_.senha = senha_;
    cfg_.remetente = kRemetente;
    cfg_.tls = o.modo == "starttls";
    cfg_.ssl = o.modo == "ssl";
    // The server's own certificate is the CA file, so certificate verification succeeds by
    // default.
    cfg_.arquivoCA = servidor_->Certificado();
  }
  std::string Arquivo(const std::string& nome, const std::string& conteudo) {
    teste::Gravar(pasta_.Caminho(nome), conteudo);
    return pasta_.Caminho(nome);
  }
  std::vector<teste::MensagemRecebida> Recebidas() { return servidor_->Recebidas(); }

  teste::PastaTemp pasta_;
  // Random for each fixture, so any appearance of it in an error text is a leak.
  std::string senha_ = zeb::certgen::SenhaAleatoria();
  std::unique_ptr<teste::ServidorSmtpTeste> servidor_;
  zeb::ServidorSmtp cfg_;
};

// 300 runs of all 256 byte values (76,800 bytes), followed by line breaks and lone dots that would
// end the SMTP data if sent unescaped.
std::string Binario() {
  std::string s;
  for (int r = 0; r < 300; ++r)
    for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
  return s + "\r\n.\r\n.";  // a lone dot line must not end the data
}

TEST_F(EnvioSmtp, MensagemCompletaChegaIntactaPorStartTls) {
  Iniciar();
  const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><NFe><xNome>José Conceição</xNome></NFe>";
  const std::string pdf = Binario();
  const std::string evento = "<procEventoNFe><xJust>Cancelamento por erro de digitação</xJust></procEventoNFe>";
  const std::string arqXml = Arquivo("31260112345678000195550010000001231000001234-nfe.xml", xml);
  const std::string arqPdf = Arquivo("31260112345678000195550010000001231000001234-nfe.pdf", pdf);
  const std::string arqEvento = Arquivo("evento de cancelação \"nº 1\".xml", evento);
  const std::vector<std::string> corpo = {"Prezado cliente,", "", "Segue a NF-e nº 123 — emissão de ação "
                                          "promocional com açúcar, pão e café, conforme pedido.",
                                          ".", "Atenciosamente"};
  const std::string assunto = "Nota Fiscal Eletrônica nº 000.000.123 — Distribuidora São João de Açaí Ltda. "
                              "emitiu sua nota 😀";

  // The arguments are body, event, PDF, XML, subject and recipient. The parts arrive in the order
  // XML, PDF, event, after the text part.
  zeb::EnviarEmailSMTP(cfg_, corpo, arqEvento, arqPdf, arqXml, assunto, kDestinatario);

  auto r = Recebidas();
  ASSERT_EQ(r.size(), 1u);
  auto& m = r[0];
  EXPECT_EQ(m.campos["assunto"], assunto);
  EXPECT_EQ(m.campos["para"], kDestinatario);
  EXPECT_EQ(m.campos["de"], kRemetente);
  EXPECT_EQ(m.campos["mail_from"], kRemetente);
  EXPECT_EQ(m.campos["rcpt"], kDestinatario);
  EXPECT_FALSE(m.campos["data"].empty());
  EXPECT_NE(m.campos["message_id"].find("@empresa.com.br>"), std::string::npos);
  // the declared size is the size of the message, not of the sender
  EXPECT_EQ(m.campos["mail_options"], "SIZE=" + m.campos["tamanho"]);
  EXPECT_EQ(m.campos["tipo"], "multipart/mixed");
  // every header and name is encoded: the message is plain 7-bit text
  EXPECT_TRUE(std::all_of(m.bruto.begin(), m.bruto.end(), [](char c) { return (c & 0x80) == 0; }));

  ASSERT_EQ(m.partes.size(), 4u);
  EXPECT_EQ(m.partes[0].tipo, "text/plain");
  EXPECT_EQ(m.partes[0].charset, "utf-8");
  std::string texto;
  for (const auto& l : corpo) texto += l + "\r\n";
  // The body lines are joined with CRLF and have no line break after the last one.
  texto.resize(texto.size() - 2);
  EXPECT_EQ(m.partes[0].conteudo, texto);
  EXPECT_EQ(m.partes[1].tipo, "application/xml");
  EXPECT_EQ(m.partes[1].nome, "31260112345678000195550010000001231000001234-nfe.xml");
  EXPECT_EQ(m.partes[1].conteudo, xml);
  EXPECT_EQ(m.partes[2].tipo, "application/pdf");
  EXPECT_EQ(m.partes[2].nome, "31260112345678000195550010000001231000001234-nfe.pdf");
  EXPECT_TRUE(m.partes[2].conteudo == pdf);
  EXPECT_EQ(m.partes[3].nome, "evento de cancelação \"nº 1\".xml");
  EXPECT_EQ(m.partes[3].conteudo, evento);
}

TEST_F(EnvioSmtp, TlsImplicito) {
  teste::OpcoesSmtp o;
  o.modo = "ssl";
  Iniciar(o);
  // With no body (nullopt), the message has no text part, and the XML is its only part.
  zeb::EnviarEmailSMTP(cfg_, std::nullopt, "", "", Arquivo("a-nfe.xml", "<NFe/>"), "Teste", kDestinatario);
  auto r = Recebidas();
  ASSERT_EQ(r.size(), 1u);
  ASSERT_EQ(r[0].partes.size(), 1u);
  EXPECT_EQ(r[0].partes[0].conteudo, "<NFe/>");
}

TEST_F(EnvioSmtp, PdfAusenteFicaDeFora) {
  Iniciar();
  // A PDF path that does not exist is skipped without an error, leaving text and XML.
  zeb::EnviarEmailSMTP(cfg_, std::vector<std::string>{"Segue."}, "", pasta_.Caminho("nao-existe.pdf"),
                       Arquivo("a-nfe.xml", "<NFe/>"), "NF-e", kDestinatario);
  auto r = Recebidas();
  ASSERT_EQ(r.size(), 1u);
  ASSERT_EQ(r[0].partes.size(), 2u);
  EXPECT_EQ(r[0].partes[0].tipo, "text/plain");
  EXPECT_EQ(r[0].partes[1].nome, "a-nfe.xml");
}

// Text the ERP stored as Windows-1252 (a correction letter's text) arrives as the UTF-8 it is declared.
TEST_F(EnvioSmtp, TextoWindows1252DoErpChegaComoUtf8) {
  Iniciar();
  zeb::EnviarEmailSMTP(cfg_, std::vector<std::string>{"Corre\xE7\xE3o: endere\xE7o \x96 n\xBA 5"}, "", "", "",
                       "Carta de corre\xE7\xE3o", kDestinatario);
  auto r = Recebidas();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].campos["assunto"], "Carta de correção");
  ASSERT_EQ(r[0].partes.size(), 1u);
  // The subject and body arrive converted, as the expected UTF-8 strings show.
  EXPECT_EQ(r[0].partes[0].conteudo, "Correção: endereço – nº 5");
}

// A server that takes the connection and never greets: a stop request ends the session
// (the cycle stops) instead of it waiting out its time-outs.
TEST(SmtpMudo, PedidoDeParadaEncerraASessao) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(s, 0);
  // Port 0 lets the kernel choose a free port, and getsockname reads back which one it chose.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(s, 4), 0);  // the kernel completes the handshake; nobody ever answers
  ASSERT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&a), &n), 0);
  zeb::ServidorSmtp cfg;
  cfg.host = "127.0.0.1";
  cfg.porta = std::to_string(ntohs(a.sin_port));
  cfg.remetente = kRemetente;
  // Requests a stop 300 ms after the session starts. The send must then throw ParadaInterrompeu
  // instead of waiting out its time-outs.
  std::thread parar([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    zeb::SolicitarParada();
  });
  EXPECT_THROW(zeb::EnviarEmailSMTP(cfg, std::vector<std::string>{"x"}, "", "", "", "NF-e", kDestinatario),
               zeb::ParadaInterrompeu);
  parar.join();
  // The stop request is global, so it is cleared before any other test runs.
  zeb::RedefinirParada();
  close(s);
}

TEST_F(EnvioSmtp, SemCorpoNemArquivosAindaEnvia) {
  Iniciar();
  zeb::EnviarEmailSMTP(cfg_, std::nullopt, "", "", "", "Só o assunto", kDestinatario);
  auto r = Recebidas();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].campos["tipo"], "multipart/mixed");
  EXPECT_EQ(r[0].campos["assunto"], "Só o assunto");
  // No body and no files still sends a multipart/mixed message, with no parts.
  EXPECT_TRUE(r[0].partes.empty());
}

// Each case breaks one step. The error carries the step name and the enhanced code, then the
// server's reply lines joined by CRLF, and never the password.
TEST_F(EnvioSmtp, RecusasDoServidorDaoOErroRotuladoComAResposta) {
  Iniciar();
  struct Caso {
    const char* nome;
    std::function<void(zeb::ServidorSmtp&, std::string& dest, std::string& assunto)> ajuste;
    std::string erro;
  };
  const std::vector<Caso> casos = {
      {"login", [](auto& s, auto&, auto&) { s.senha = "x" + zeb::certgen::SenhaAleatoria(); },  // never the right one
       "SMTP ERROR: Login: 5.7.8\r\n535 5.7.8 Authentication credentials invalid"},
      {"remetente", [](auto& s, auto&, auto&) { s.remetente = "bloqueado@empresa.com.br"; },
       "SMTP ERROR: MailFrom: 5.7.1\r\n550 5.7.1 Sender rejected by policy"},
      {"destinatario", [](auto&, auto& d, auto&) { d = "inexistente@exemplo.com.br"; },
       "SMTP ERROR: MailTo: 5.1.1\r\n550-5.1.1 Mailbox unavailable\r\n550 5.1.1 No such user here"},
      {"dados", [](auto&, auto&, auto& a) { a = "RECUSAR-CONTEUDO"; },
       "SMTP ERROR: MailData: 5.6.0\r\n554 5.6.0 Message content rejected"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    // Each case starts from a fresh copy of cfg_, so changes from one case do not carry into the
    // next.
    zeb::ServidorSmtp s = cfg_;
    std::string dest = kDestinatario, assunto = "NF-e";
    c.ajuste(s, dest, assunto);
    try {
      zeb::EnviarEmailSMTP(s, std::nullopt, "", "", "", assunto, dest);
      ADD_FAILURE() << "sem erro";
    } catch (const zeb::ErroSmtp& e) {
      EXPECT_EQ(std::string(e.what()), c.erro);
      EXPECT_EQ(std::string(e.what()).find(senha_), std::string::npos);
    }
  }
  // None of the refused sessions delivered a message.
  EXPECT_TRUE(Recebidas().empty());
}

TEST_F(EnvioSmtp, QuitRecusadoDepoisDaEntregaEhErroDeLogout) {
  teste::OpcoesSmtp o;
  o.recusarQuit = true;
  Iniciar(o);
  try {
    zeb::EnviarEmailSMTP(cfg_, std::nullopt, "", "", "", "NF-e", kDestinatario);
    ADD_FAILURE() << "sem erro";
  } catch (const zeb::ErroSmtp& e) {
    // The QUIT reply is refused after the data was accepted. The error is labeled Logout even
    // though the message arrived, as the next line checks.
    EXPECT_EQ(std::string(e.what()), "SMTP ERROR: Logout: 4.3.0\r\n421 4.3.0 Shutting down badly");
  }
  EXPECT_EQ(Recebidas().size(), 1u);
}

TEST_F(EnvioSmtp, CertificadoDoServidorEhVerificado) {
  Iniciar();
  zeb::ServidorSmtp s = cfg_;
  s.arquivoCA = pasta_.Caminho("outra-ca.pem");  // an empty store: nothing is trusted
  // With the empty CA file, the handshake fails before login. The error starts with "Login:" and
  // has no code, because the server never replied.
  teste::Gravar(s.arquivoCA, "");
  try {
    zeb::EnviarEmailSMTP(s, std::nullopt, "", "", "", "NF-e", kDestinatario);
    ADD_FAILURE() << "sem erro";
  } catch (const zeb::ErroSmtp& e) {
    EXPECT_EQ(std::string(e.what()).rfind("SMTP ERROR: Login:\r\n", 0), 0u) << e.what();
  }
  EXPECT_TRUE(Recebidas().empty());

  // an internal relay with a certificate of its own: checking turned off
  s.verificarCertificado = false;
  // With verification off, the same untrusted certificate is accepted and the message is
  // delivered.
  zeb::EnviarEmailSMTP(s, std::nullopt, "", "", "", "NF-e", kDestinatario);
  EXPECT_EQ(Recebidas().size(), 1u);
}

TEST_F(EnvioSmtp, ListaDeEnderecosEhUmSoDestinatario) {
  Iniciar();
  const std::string lista = "a@exemplo.com.br;b@exemplo.com.br";
  // callers split lists; here the whole text goes in one RCPT TO, which this server refuses
  try {
    zeb::EnviarEmailSMTP(cfg_, std::nullopt, "", "", "", "NF-e", lista);
    ADD_FAILURE() << "sem erro";
  } catch (const zeb::ErroSmtp& e) {
    EXPECT_EQ(std::string(e.what()).rfind("SMTP ERROR: MailTo: 501\r\n501 ", 0), 0u) << e.what();
  }
  // rcpt.txt shows the whole list went out as a single RCPT TO argument.
  EXPECT_EQ(teste::Ler(pasta_.Caminho("rcpt.txt")), "TO:<" + lista + ">\n");
}

TEST_F(EnvioSmtp, ArgumentosRuinsFalhamAntesDeConectar) {
  Iniciar();
  // a missing event file, and addresses that would add commands or headers
  EXPECT_THROW(zeb::EnviarEmailSMTP(cfg_, std::nullopt, pasta_.Caminho("sem-evento.xml"), "", "", "NF-e",
                                    kDestinatario),
               std::runtime_error);
  // CR/LF in the recipient or the sender is refused before connecting, since it would add SMTP
  // commands or headers.
  EXPECT_THROW(zeb::EnviarEmailSMTP(cfg_, std::nullopt, "", "", "", "NF-e",
                                    kDestinatario + ">\r\nRCPT TO:<outro@exemplo.com.br"),
               std::runtime_error);
  zeb::ServidorSmtp s = cfg_;
  s.remetente = kRemetente + "\r\nBcc: outro@exemplo.com.br";
  EXPECT_THROW(zeb::EnviarEmailSMTP(s, std::nullopt, "", "", "", "NF-e", kDestinatario), std::runtime_error);
  EXPECT_TRUE(Recebidas().empty());

  // a line break in the subject cannot add a header either
  zeb::EnviarEmailSMTP(cfg_, std::nullopt, "", "", "", "NF-e\r\nBcc: outro@exemplo.com.br", kDestinatario);
  auto r = Recebidas();
  ASSERT_EQ(r.size(), 1u);
  // CR/LF in the subject is accepted, but the raw message contains no Bcc header line.
  EXPECT_EQ(r[0].bruto.find("\r\nBcc:"), std::string::npos);
}

TEST(CabecalhoSmtp, PalavrasCodificadasCurtasSemPartirCaracteres) {
  // Plain ASCII text is returned unchanged.
  EXPECT_EQ(zeb::CodificarCabecalho("NF-e 123 emitida"), "NF-e 123 emitida");
  std::string longo;
  for (int i = 0; i < 40; ++i) longo += "ação 😀 ";
  // 40 repetitions of accented and four-byte characters force the text to be split into several
  // folded encoded words.
  std::string c = zeb::CodificarCabecalho(longo);
  size_t ini = 0;
  while (ini < c.size()) {
    size_t fim = c.find("\r\n", ini);
    std::string linha = c.substr(ini, fim == std::string::npos ? std::string::npos : fim - ini);
    if (ini > 0) linha.erase(0, 1);  // the folding blank
    EXPECT_LE(linha.size(), 75u);
    EXPECT_EQ(linha.rfind("=?UTF-8?B?", 0), 0u);
    // Drops the 10-character "=?UTF-8?B?" prefix and the 2-character "?=" suffix, leaving the
    // Base64 payload.
    std::string b64 = linha.substr(10, linha.size() - 12);
    std::string bytes = zeb::Base64Decodificar(b64);
    // each word holds whole characters: it neither starts nor ends inside one
    ASSERT_FALSE(bytes.empty());
    // A first byte of the form 10xxxxxx would be the continuation of a character started in the
    // previous word.
    EXPECT_NE(static_cast<unsigned char>(bytes[0]) & 0xC0, 0x80);
    ini = fim == std::string::npos ? c.size() : fim + 2;
  }
  // ASCII names are quoted with backslash-escaped quotes. Non-ASCII names use the UTF-8'' form
  // with percent-encoding, so 'ç' becomes %C3%A7 and the space becomes %20.
  EXPECT_EQ(zeb::DisposicaoAnexo("a \"b\".xml"), "attachment; filename=\"a \\\"b\\\".xml\"");
  EXPECT_EQ(zeb::DisposicaoAnexo("ação 1.pdf"), "attachment; filename*=UTF-8''a%C3%A7%C3%A3o%201.pdf");
}

}  // namespace
