#pragma once
// One e-mail message to one recipient over SMTP, with up to three attached files.
// A new session per message; nothing is kept between calls.
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zeb {

struct Configuracao;

// A failure of the SMTP exchange. The text is the step's label ("SMTP ERROR: Login:",
// "SMTP ERROR: MailFrom:", "SMTP ERROR: MailTo:", "SMTP ERROR: MailData:",
// "SMTP ERROR: Logout:"), a blank, the server's enhanced status code (its basic code when
// it gives none), CR LF and the server's whole reply. Without a reply (no connection,
// TLS failure) the code is left out and the reply is the client's own error text.
struct ErroSmtp : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Everything about the server; the instance's comes from ServidorSmtpDe.
struct ServidorSmtp {
  std::string host, porta;      // empty port: 25, or 465 with ssl
  std::string usuario, senha;   // login name and password; no login when the name is empty
  std::string remetente;        // the sender (MAIL FROM and "From")
  bool tls = false;             // STARTTLS after the greeting, before the login
  bool ssl = false;             // TLS from the first byte
  bool verificarCertificado = true;  // off only for internal relays with their own certificates
  std::string arquivoCA;        // PEM file of trusted CAs; empty: the system store
};

// hostSmtp, portaSmtp, usuario2Smtp (login), senhaSmtp, usuarioSmtp (sender), tlsEmail,
// sslEmail, verificarCertificadoSmtp.
ServidorSmtp ServidorSmtpDe(const Configuracao& cfg);

// A "mixed" multipart message: the text part when `corpo` is given, then the XML file and
// the PDF file when their names are not empty and the files exist, then the event file
// when its name is not empty (a missing event file is an error, raised before connecting).
// `destinatario` is one "To" entry and one RCPT TO argument as given: callers split lists.
// Throws ErroSmtp on a failed exchange and std::runtime_error on bad arguments.
void EnviarEmailSMTP(const ServidorSmtp& servidor, const std::optional<std::vector<std::string>>& corpo,
                     const std::string& arquivoEvento, const std::string& arquivoPdf,
                     const std::string& arquivoXml, const std::string& assunto,
                     const std::string& destinatario);

// Header helpers, public for their tests.
// RFC 2047 "B" encoded words of at most 75 characters, folded with CR LF + blank; plain
// printable ASCII stays as it is. CR and LF in the text become blanks.
std::string CodificarCabecalho(const std::string& utf8);
// The Content-Disposition value of an attachment: filename="..." for plain ASCII names,
// RFC 2231 filename*=UTF-8''... otherwise.
std::string DisposicaoAnexo(const std::string& nomeArquivo);

}  // namespace zeb
