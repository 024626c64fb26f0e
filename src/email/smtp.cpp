/*
 * Sends one e-mail through libcurl's SMTP client. EnviarEmailSMTP validates the server URL, the
 * addresses and the event file, then builds a MIME message from an optional UTF-8 text body and
 * the XML, PDF and event attachments, adds its own Date, From, To, Subject and Message-ID headers
 * and runs one session. A Dialogo fed by curl's debug callback tracks which SMTP step is running
 * and keeps the server's last refusal and the answer to QUIT. After perform, a stop request
 * becomes ParadaInterrompeu, and a refusal or a failed QUIT becomes ErroSmtp with the step's
 * label, the enhanced status code and the server's full text.
 */
#include "email/smtp.hpp"

#include <curl/curl.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>

#include "configuracao/configuracao.hpp"
#include "base/parada.hpp"
#include "base/texto.hpp"

namespace zeb {
namespace fs = std::filesystem;

namespace {

// Login covers everything before MAIL FROM is seen: greeting, EHLO, STARTTLS and AUTH.
enum class Etapa { Login, MailFrom, MailTo, MailData, Logout };

// A stop request ends a session that waits on a silent server, instead of its time-outs.
int AbortarSeParada(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) { return ParadaSolicitada() ? 1 : 0; }

// Label that opens every ErroSmtp message; the fallback only serves values outside the enum.
const char* Rotulo(Etapa e) {
  switch (e) {
    case Etapa::Login: return "SMTP ERROR: Login:";
    case Etapa::MailFrom: return "SMTP ERROR: MailFrom:";
    case Etapa::MailTo: return "SMTP ERROR: MailTo:";
    case Etapa::MailData: return "SMTP ERROR: MailData:";
    case Etapa::Logout: return "SMTP ERROR: Logout:";
  }
  return "SMTP ERROR:";
}

struct Resposta {
  int codigo = 0;
  std::string texto;  // every line as the server sent it, joined by CR LF
  Etapa etapa = Etapa::Login;
};

// "5.7.8" from "535 5.7.8 ..."; the basic code when the server gives no enhanced one.
std::string CodigoEstendido(const Resposta& r) {
  // The enhanced code is looked for after "NNN " at offset 4, up to the first space or CR: "535
  // 5.7.8 Bad" gives "5.7.8", while "250 OK" gives "OK", which fails the check below.
  size_t ini = r.texto.size() > 4 ? 4 : r.texto.size();
  size_t fim = r.texto.find_first_of(" \r", ini);
  std::string t = r.texto.substr(ini, fim == std::string::npos ? std::string::npos : fim - ini);
  int pontos = 0;
  // Accepted shape: class 2, 4 or 5, digits and exactly two non-adjacent dots, no trailing dot;
  // "5.7" or "5..7" fall back to the basic code, such as "535".
  bool ok = !t.empty() && (t[0] == '2' || t[0] == '4' || t[0] == '5');
  for (size_t i = 0; ok && i < t.size(); ++i) {
    if (t[i] == '.') {
      ok = i > 0 && t[i - 1] != '.';
      ++pontos;
    } else {
      ok = std::isdigit(static_cast<unsigned char>(t[i])) != 0;
    }
  }
  if (ok && pontos == 2 && t.back() != '.') return t;
  return std::to_string(r.codigo);
}

// Follows the dialogue through curl's debug hook: which step is running and what the
// server answered. Only command verbs are looked at; what follows AUTH (the credentials)
// is never read or kept.
class Dialogo {
 public:
  // Each final reply of 400 or more, or below 100, replaces it, and any later success clears it.
  std::optional<Resposta> falha;     // the last reply, when it was a refusal
  std::optional<Resposta> fimSessao;  // the answer to QUIT
  // Step of the last command sent; it labels the error when curl fails without a server refusal.
  Etapa etapa = Etapa::Login;

  void Saida(const char* dados, size_t n) {
    std::string linha(dados, n);
    while (!linha.empty() && (linha.back() == '\n' || linha.back() == '\r')) linha.pop_back();
    // While AUTH is in progress every outgoing line is SASL data and is dropped unread, until
    // Final sees a reply other than 334.
    if (autenticando_) return;  // SASL continuation lines
    std::string cmd = Maiusculas(linha.substr(0, 10));
    // "AUTH" alone or followed by a space starts the SASL exchange; the rest of that line is not
    // examined.
    if (cmd.rfind("AUTH", 0) == 0 && (linha.size() == 4 || linha[4] == ' ')) {
      autenticando_ = true;
    } else if (cmd.rfind("MAIL FROM:", 0) == 0) {
      etapa = Etapa::MailFrom;
    } else if (cmd.rfind("RCPT TO:", 0) == 0) {
      etapa = Etapa::MailTo;
    } else if (cmd == "DATA") {
      etapa = Etapa::MailData;
    } else if (cmd == "QUIT") {
      // curl also says goodbye after a failure; that answer is not the failure.
      if (aceita_) etapa = Etapa::Logout;
      else encerrado_ = true;
    }
  }

  // Replies can arrive in pieces: bytes wait in pendente_ until a full LF-ended line is there, and
  // a trailing CR is dropped.
  void Entrada(const char* dados, size_t n) {
    pendente_.append(dados, n);
    size_t pos;
    while ((pos = pendente_.find('\n')) != std::string::npos) {
      std::string linha = pendente_.substr(0, pos);
      pendente_.erase(0, pos + 1);
      if (!linha.empty() && linha.back() == '\r') linha.pop_back();
      Linha(linha);
    }
  }

 private:
  void Linha(const std::string& linha) {
    if (!linhas_.empty()) linhas_ += "\r\n";
    linhas_ += linha;
    // A "-" after the code marks a continuation, so "250-A" then "250 B" make one reply with text
    // "250-A\r\n250 B".
    bool continua = linha.size() > 3 && linha[3] == '-';
    if (continua) return;
    Resposta r;
    // The code comes from the closing line only; a line that does not start with a digit gives 0,
    // which Final treats as a refusal.
    r.codigo = linha.size() >= 3 && std::isdigit(static_cast<unsigned char>(linha[0]))
                   ? std::atoi(linha.substr(0, 3).c_str())
                   : 0;
    r.texto = std::move(linhas_);
    r.etapa = etapa;
    linhas_.clear();
    Final(std::move(r));
  }

  void Final(Resposta r) {
    if (autenticando_ && r.codigo != 334) autenticando_ = false;
    // After a failure curl still sends QUIT; its answer is ignored so falha keeps the real
    // refusal.
    if (encerrado_) return;
    // The QUIT answer after an accepted message goes to fimSessao and never touches falha.
    if (etapa == Etapa::Logout) {
      fimSessao = std::move(r);
      return;
    }
    // DATA's final 2xx (not the intermediate 354) marks the message as taken, which makes the
    // coming QUIT the Logout step.
    if (etapa == Etapa::MailData && r.codigo / 100 == 2) aceita_ = true;
    if (r.codigo >= 400 || r.codigo < 100) falha = std::move(r);
    else falha.reset();  // a refusal curl got past (EHLO then HELO) is not the failure
  }

  std::string pendente_, linhas_;
  // autenticando_ spans AUTH up to a non-334 reply, aceita_ follows DATA's 2xx, and encerrado_ is
  // set when QUIT follows no acceptance.
  bool autenticando_ = false, aceita_ = false, encerrado_ = false;
};

int Depurar(CURL*, curl_infotype tipo, char* dados, size_t n, void* usuario) {
  auto* d = static_cast<Dialogo*>(usuario);
  // Only command lines and server replies are followed; the message body and TLS records arrive
  // under other info types.
  if (tipo == CURLINFO_HEADER_OUT) d->Saida(dados, n);
  else if (tipo == CURLINFO_HEADER_IN) d->Entrada(dados, n);
  return 0;
}

// Control characters in an address would let one value add SMTP commands or headers.
void ExigirEnderecoLimpo(const std::string& endereco, const char* oque) {
  // Any byte below 0x20 or DEL refuses the address: an embedded CR LF would otherwise end the RCPT
  // line and start a new command.
  for (unsigned char c : endereco)
    if (c < 0x20 || c == 0x7f)
      throw std::runtime_error(std::string("Endereço de ") + oque + " do e-mail com caracteres inválidos.");
}

// Tabs, line breaks and every byte above 0x7E count as not printable; an empty string passes.
bool AsciiImprimivel(const std::string& s) {
  for (unsigned char c : s)
    if (c < 0x20 || c > 0x7e) return false;
  return true;
}

// RFC 5322 date in local time, with English names whatever the process locale.
std::string DataCabecalho() {
  static const char* dias[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* meses[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::time_t agora = std::time(nullptr);
  std::tm t{};
  localtime_r(&agora, &t);
  // tm_gmtoff is in seconds east of UTC: -10800 becomes -180 minutes and is written "-0300".
  long off = t.tm_gmtoff / 60;
  char sinal = off < 0 ? '-' : '+';
  if (off < 0) off = -off;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", dias[t.tm_wday], t.tm_mday,
                meses[t.tm_mon], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec, sinal, off / 60, off % 60);
  return buf;
}

std::string IdMensagem(const std::string& remetente) {
  unsigned char b[16];
  // 16 bytes from OpenSSL's generator give 32 hex characters, making a repeated Message-ID
  // unlikely.
  if (RAND_bytes(b, sizeof b) != 1) throw std::runtime_error("Falha ao gerar o identificador do e-mail.");
  static const char* hex = "0123456789abcdef";
  std::string id;
  for (unsigned char c : b) {
    id += hex[c >> 4];
    id += hex[c & 15];
  }
  std::string dominio = "zebnfe.local";
  size_t arroba = remetente.rfind('@');
  if (arroba != std::string::npos && arroba + 1 < remetente.size()) {
    std::string d = remetente.substr(arroba + 1);
    while (!d.empty() && (d.back() == '>' || d.back() == ' ')) d.pop_back();
    // Non-printable bytes, quotes, angle brackets or spaces would break the id's syntax, so such a
    // domain is not taken.
    if (!d.empty() && AsciiImprimivel(d) && d.find_first_of("<>\" ") == std::string::npos) dominio = d;
  }
  return "<" + id + "@" + dominio + ">";
}

std::string TipoConteudo(const std::string& nome) {
  // The extension is compared in lower case, so "NOTA.XML" is application/xml.
  std::string ext = Minusculas(fs::path(nome).extension().string());
  if (ext == ".xml") return "application/xml";
  if (ext == ".pdf") return "application/pdf";
  return "application/octet-stream";
}

std::string UrlServidor(const ServidorSmtp& s) {
  std::string host = Trim(s.host), porta = Trim(s.porta);
  if (host.empty()) throw std::runtime_error("Servidor SMTP não informado.");
  // Only characters used in host names and IPv6 literals are allowed, so the host cannot add a
  // path, user or other URL parts.
  for (unsigned char c : host)
    if (!std::isalnum(c) && c != '.' && c != '-' && c != '_' && c != ':' && c != '[' && c != ']')
      throw std::runtime_error("Servidor SMTP inválido: " + host);
  // The length is checked before stoi, so a long string of digits cannot overflow; the port must
  // be 1 to 65535.
  if (!porta.empty() && (!SoDigitos(porta) || porta.size() > 5 || std::stoi(porta) > 65535 || std::stoi(porta) == 0))
    throw std::runtime_error("Porta SMTP inválida: " + porta);
  // A bare IPv6 address such as "::1" becomes "[::1]", so its colons are not read as the port
  // separator.
  if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
  std::string url = (s.ssl ? "smtps://" : "smtp://") + host;
  if (!porta.empty()) url += ":" + porta;
  return url;
}

struct LiberaCurl {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct LiberaMime {
  void operator()(curl_mime* m) const { curl_mime_free(m); }
};
struct LiberaLista {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Lista = std::unique_ptr<curl_slist, LiberaLista>;

// Once the list is non-empty curl returns the same head, and reset() with the pointer already held
// would free it, so release() comes first; on a null result the old list stays owned and freed.
void Adicionar(Lista& l, const std::string& linha) {
  curl_slist* n = curl_slist_append(l.get(), linha.c_str());
  if (!n) throw std::bad_alloc();
  l.release();
  l.reset(n);
}

void Exigir(CURLcode rc, const char* oque) {
  if (rc != CURLE_OK) throw std::runtime_error(std::string(oque) + ": " + curl_easy_strerror(rc));
}

void AnexarArquivo(curl_mime* mime, const std::string& caminho) {
  curl_mimepart* parte = curl_mime_addpart(mime);
  if (!parte) throw std::bad_alloc();
  if (curl_mime_filedata(parte, caminho.c_str()) != CURLE_OK)
    throw std::runtime_error("Não foi possível ler o arquivo anexo: " + caminho);
  std::string nome = fs::path(caminho).filename().string();
  // The disposition below carries the name, encoded; curl would write it raw.
  curl_mime_filename(parte, nullptr);
  Exigir(curl_mime_type(parte, TipoConteudo(nome).c_str()), "MIME");
  Exigir(curl_mime_encoder(parte, "base64"), "MIME");
  Lista cab;
  Adicionar(cab, "Content-Disposition: " + DisposicaoAnexo(nome));
  Exigir(curl_mime_headers(parte, cab.get(), 1), "MIME");
  // The last argument 1 gave the list to the part, so cab lets go of it instead of freeing it a
  // second time.
  cab.release();
}

}  // namespace

std::string CodificarCabecalho(const std::string& utf8) {
  std::string s = utf8;
  for (char& c : s)
    if (c == '\r' || c == '\n') c = ' ';
  // Short printable ASCII without "=?" goes out as is, after CR and LF become spaces; anything
  // else becomes base64 encoded-words.
  if (AsciiImprimivel(s) && s.find("=?") == std::string::npos && s.size() <= 900) return s;
  // 39 bytes give a word of 64 characters: with "Subject: " the line stays under 76.
  constexpr size_t kBloco = 39;
  std::string r;
  size_t i = 0;
  while (i < s.size()) {
    size_t n = std::min(kBloco, s.size() - i);
    // never split a character: back off over continuation bytes
    while (i + n < s.size() && n > 1 && (static_cast<unsigned char>(s[i + n]) & 0xC0) == 0x80) --n;
    // Later words go on folded lines (CR LF and a space), which the header syntax joins into one
    // Subject.
    if (!r.empty()) r += "\r\n ";
    r += "=?UTF-8?B?" + Base64Codificar(std::string_view(s).substr(i, n)) + "?=";
    i += n;
  }
  return r;
}

// Printable ASCII names are quoted with '"' and '\' escaped; others are percent-encoded UTF-8, so
// "ação.pdf" gives "a%C3%A7%C3%A3o.pdf".
std::string DisposicaoAnexo(const std::string& nomeArquivo) {
  if (AsciiImprimivel(nomeArquivo)) {
    std::string q;
    for (char c : nomeArquivo) {
      if (c == '"' || c == '\\') q += '\\';
      q += c;
    }
    return "attachment; filename=\"" + q + "\"";
  }
  static const char* hex = "0123456789ABCDEF";
  std::string r = "attachment; filename*=UTF-8''";
  for (unsigned char c : nomeArquivo) {
    if (std::isalnum(c) || std::string_view("!#$&+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos) {
      r += static_cast<char>(c);
    } else {
      r += '%';
      r += hex[c >> 4];
      r += hex[c & 15];
    }
  }
  return r;
}

// Only host and port are trimmed; the login user and the From address come from different
// settings, and arquivoCA keeps its default.
ServidorSmtp ServidorSmtpDe(const Configuracao& cfg) {
  ServidorSmtp s;
  s.host = Trim(cfg.hostSmtp);
  s.porta = Trim(cfg.portaSmtp);
  s.usuario = cfg.usuario2Smtp;
  s.senha = cfg.senhaSmtp;
  s.remetente = cfg.usuarioSmtp;
  s.tls = cfg.tlsEmail;
  s.ssl = cfg.sslEmail;
  s.verificarCertificado = cfg.verificarCertificadoSmtp;
  return s;
}

void EnviarEmailSMTP(const ServidorSmtp& servidor, const std::optional<std::vector<std::string>>& corpo,
                     const std::string& arquivoEvento, const std::string& arquivoPdf,
                     const std::string& arquivoXml, const std::string& assunto,
                     const std::string& destinatario) {
  // The static runs curl_global_init once per process, on the first send; a failure is kept, so
  // every later send throws.
  static const bool iniciado = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
  if (!iniciado) throw std::runtime_error("Falha ao iniciar a biblioteca de rede.");

  const std::string url = UrlServidor(servidor);
  // These checks run before any curl handle exists, so bad input throws without opening a
  // connection.
  if (Trim(destinatario).empty()) throw std::runtime_error("E-mail sem destinatário.");
  ExigirEnderecoLimpo(destinatario, "destinatário");
  ExigirEnderecoLimpo(servidor.remetente, "remetente");
  std::error_code ec;
  // A missing event file is an error, while missing XML or PDF files are simply left out below.
  if (!arquivoEvento.empty() && !fs::is_regular_file(arquivoEvento, ec))
    throw std::runtime_error("Arquivo anexo não encontrado: " + arquivoEvento);

  std::unique_ptr<CURL, LiberaCurl> curl(curl_easy_init());
  if (!curl) throw std::runtime_error("Falha ao iniciar a sessão SMTP.");
  CURL* c = curl.get();

  std::unique_ptr<curl_mime, LiberaMime> mime(curl_mime_init(c));
  if (!mime) throw std::bad_alloc();
  if (corpo) {
    std::string texto;
    for (size_t i = 0; i < corpo->size(); ++i) {
      if (i) texto += "\r\n";
      // Declared UTF-8: ERP text stored as Windows-1252 is converted, not sent as stray bytes.
      texto += TextoUtf8((*corpo)[i]);
    }
    curl_mimepart* parte = curl_mime_addpart(mime.get());
    if (!parte) throw std::bad_alloc();
    Exigir(curl_mime_data(parte, texto.data(), texto.size()), "MIME");
    Exigir(curl_mime_type(parte, "text/plain; charset=UTF-8"), "MIME");
    // Base64 rather than quoted-printable: curl can size it beforehand, so MAIL FROM
    // declares the true size of the message.
    Exigir(curl_mime_encoder(parte, "base64"), "MIME");
  }
  if (!arquivoXml.empty() && fs::is_regular_file(arquivoXml, ec)) AnexarArquivo(mime.get(), arquivoXml);
  if (!arquivoPdf.empty() && fs::is_regular_file(arquivoPdf, ec)) AnexarArquivo(mime.get(), arquivoPdf);
  if (!arquivoEvento.empty()) AnexarArquivo(mime.get(), arquivoEvento);

  // curl writes no Date or Message-ID of its own and leaves Subject as given.
  Lista cabecalhos;
  Adicionar(cabecalhos, "Date: " + DataCabecalho());
  Adicionar(cabecalhos, "From: " + servidor.remetente);
  Adicionar(cabecalhos, "To: " + destinatario);
  Adicionar(cabecalhos, "Subject: " + CodificarCabecalho(TextoUtf8(assunto)));
  Adicionar(cabecalhos, "Message-ID: " + IdMensagem(servidor.remetente));

  Lista rcpt;
  // The only envelope recipient is the To text in angle brackets.
  Adicionar(rcpt, "<" + destinatario + ">");

  // Both must outlive curl_easy_perform, which writes into them through the debug hook and the
  // error buffer.
  Dialogo dialogo;
  char erro[CURL_ERROR_SIZE] = {};
  const std::string de = "<" + servidor.remetente + ">";
  Exigir(curl_easy_setopt(c, CURLOPT_URL, url.c_str()), "SMTP");
  Exigir(curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps"), "SMTP");
  // With ssl the session is TLS from the start; with tls alone STARTTLS is required and the send
  // fails if the server cannot do it.
  if (servidor.tls && !servidor.ssl) Exigir(curl_easy_setopt(c, CURLOPT_USE_SSL, (long)CURLUSESSL_ALL), "SMTP");
  if (!servidor.usuario.empty()) {
    Exigir(curl_easy_setopt(c, CURLOPT_USERNAME, servidor.usuario.c_str()), "SMTP");
    Exigir(curl_easy_setopt(c, CURLOPT_PASSWORD, servidor.senha.c_str()), "SMTP");
  }
  // Turning verification off disables both the certificate chain check and the host-name check.
  Exigir(curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, servidor.verificarCertificado ? 1L : 0L), "SMTP");
  Exigir(curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, servidor.verificarCertificado ? 2L : 0L), "SMTP");
  if (!servidor.arquivoCA.empty()) Exigir(curl_easy_setopt(c, CURLOPT_CAINFO, servidor.arquivoCA.c_str()), "SMTP");
  // MAIL FROM declares SIZE only when the server offers it, and then curl gives the real
  // size of the encoded message.
  Exigir(curl_easy_setopt(c, CURLOPT_MAIL_FROM, de.c_str()), "SMTP");
  Exigir(curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt.get()), "SMTP");
  // For an SMTP MIME post this list supplies the message's top-level headers.
  Exigir(curl_easy_setopt(c, CURLOPT_HTTPHEADER, cabecalhos.get()), "SMTP");
  Exigir(curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.get()), "SMTP");
  // One session per message: QUIT is sent before perform returns.
  Exigir(curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L), "SMTP");
  Exigir(curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L), "SMTP");
  // Progress reporting must be on for the transfer-info callback to run, which is how a stop
  // request aborts.
  Exigir(curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L), "SMTP");
  Exigir(curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &AbortarSeParada), "SMTP");
  Exigir(curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L), "SMTP");
  Exigir(curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L), "SMTP");
  // After connecting, only a rate under 1 byte/s for 120 s fails the session, so a slow large
  // attachment is not cut off by a fixed limit.
  Exigir(curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 120L), "SMTP");
  Exigir(curl_easy_setopt(c, CURLOPT_ERRORBUFFER, erro), "SMTP");
  // The server's whole reply is only seen through the debug hook.
  Exigir(curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, &Depurar), "SMTP");
  Exigir(curl_easy_setopt(c, CURLOPT_DEBUGDATA, &dialogo), "SMTP");
  // Without VERBOSE curl never calls the debug hook, and Dialogo would see nothing.
  Exigir(curl_easy_setopt(c, CURLOPT_VERBOSE, 1L), "SMTP");

  CURLcode rc = curl_easy_perform(c);
  // The handle goes first; the MIME data and lists it used are freed afterwards, as their holders
  // go out of scope.
  curl.reset();  // closes the session if curl kept it
  if (rc == CURLE_ABORTED_BY_CALLBACK && ParadaSolicitada()) throw ParadaInterrompeu{};
  if (rc != CURLE_OK) {
    // A server refusal takes precedence; otherwise the last step is reported with curl's error
    // buffer, or curl's generic text for the code.
    if (dialogo.falha) {
      const Resposta& r = *dialogo.falha;
      throw ErroSmtp(std::string(Rotulo(r.etapa)) + " " + CodigoEstendido(r) + "\r\n" + r.texto);
    }
    throw ErroSmtp(std::string(Rotulo(dialogo.etapa)) + "\r\n" + (erro[0] ? erro : curl_easy_strerror(rc)));
  }
  // The message was already accepted here, yet a QUIT answered with 400 or more is still raised as
  // a Logout error.
  if (dialogo.fimSessao && dialogo.fimSessao->codigo >= 400) {
    const Resposta& r = *dialogo.fimSessao;
    throw ErroSmtp(std::string(Rotulo(Etapa::Logout)) + " " + CodigoEstendido(r) + "\r\n" + r.texto);
  }
}

}  // namespace zeb
