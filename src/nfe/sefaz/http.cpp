#include "nfe/sefaz/http.hpp"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>

#include "base/parada.hpp"
#include "base/texto.hpp"

namespace zeb::nfe {

namespace {

void InicializarUmaVez() {
  static std::once_flag once;
  std::call_once(once, [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    InicializarOpenSSL();  // A1 files in RC2/3DES need the "legacy" provider
  });
}

size_t Acumular(char* p, size_t t, size_t n, void* ud) {
  auto* s = static_cast<std::string*>(ud);
  // A SEFAZ answer is small; refuse to keep an endless stream in memory.
  if (s->size() + t * n > 64u * 1024u * 1024u) return 0;
  s->append(p, t * n);
  return t * n;
}

// A failure before anything was sent, in the form the command layer reads.
EDFeException FalhaAntesDaTroca(const std::string& url, const std::string& motivo) {
  return EDFeException("Erro Interno: 0\r\nErro HTTP: 0\r\nURL: " + url + "\r\n" + motivo + "\r\n");
}

// curl's built-in list of authorities: its file and its hashed folder.
struct PadroesCurl {
  std::string arquivo, pasta;
};
const PadroesCurl& Padroes() {
  static const PadroesCurl p = [] {
    PadroesCurl r;
    if (CURL* c = curl_easy_init()) {
      char* arquivo = nullptr;
      char* pasta = nullptr;
      curl_easy_getinfo(c, CURLINFO_CAINFO, &arquivo);
      curl_easy_getinfo(c, CURLINFO_CAPATH, &pasta);
      r = {arquivo ? arquivo : "", pasta ? pasta : ""};
      curl_easy_cleanup(c);
    }
    return r;
  }();
  return p;
}

// Size and modification time of a file; empty when it cannot be read.
std::string Carimbo(const std::string& caminho) {
  struct stat st {};
  if (caminho.empty() || ::stat(caminho.c_str(), &st) != 0) return {};
  return std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
}

}  // namespace

// The authorities a server's certificate must chain to: the certificates of the system
// list (curl's built-in file) and of ArquivoCA, parsed once per process and per version
// of the files (reading the ~140 certificates of the system list costs about 20 ms of
// CPU, which every new connection of every sending worker paid), and the system's hashed
// folder, looked up when needed. Each connection gets a store of its own holding the
// shared certificates: the stores' lookup caches are not shared between threads.
struct ListaAutoridades {
  STACK_OF(X509)* certificados = nullptr;
  std::string pasta;
  ListaAutoridades() = default;
  ListaAutoridades(const ListaAutoridades&) = delete;
  ListaAutoridades& operator=(const ListaAutoridades&) = delete;
  ~ListaAutoridades() { sk_X509_pop_free(certificados, X509_free); }

  void PorNaConexao(X509_STORE* store) const {
    for (int i = 0; i < sk_X509_num(certificados); ++i) X509_STORE_add_cert(store, sk_X509_value(certificados, i));
    if (!pasta.empty()) X509_STORE_load_path(store, pasta.c_str());
    // curl trusts an intermediate listed in the file as an anchor; so does this store.
    X509_STORE_set_flags(store, X509_V_FLAG_PARTIAL_CHAIN | X509_V_FLAG_TRUSTED_FIRST);
    ERR_clear_error();
  }
};

namespace {

std::shared_ptr<const ListaAutoridades> Autoridades(const std::string& arquivoCA, const std::string& url) {
  const std::string& arquivo = Padroes().arquivo;
  const std::string carimboCA = Carimbo(arquivoCA);
  if (!arquivoCA.empty() && (carimboCA.empty() || carimboCA.compare(0, 2, "0:") == 0))
    throw FalhaAntesDaTroca(url, "Arquivo de certificados de AC não encontrado ou vazio: " + arquivoCA);
  const std::string versao = Carimbo(arquivo) + "|" + carimboCA;

  struct Lida {
    std::string versao;
    std::shared_ptr<const ListaAutoridades> lista;
  };
  static std::mutex trava;
  static std::map<std::string, Lida> lidas;  // by ArquivoCA
  std::lock_guard g(trava);
  Lida& l = lidas[arquivoCA];
  if (l.lista && l.versao == versao) return l.lista;

  std::unique_ptr<X509_STORE, void (*)(X509_STORE*)> leitura(X509_STORE_new(), X509_STORE_free);
  auto lista = std::make_shared<ListaAutoridades>();
  if (!leitura) throw FalhaAntesDaTroca(url, "Sem memória");
  // A missing system list leaves only ArquivoCA, as curl did.
  if (!arquivo.empty()) X509_STORE_load_file(leitura.get(), arquivo.c_str());
  ERR_clear_error();
  if (!arquivoCA.empty() && X509_STORE_load_file(leitura.get(), arquivoCA.c_str()) != 1) {
    ERR_clear_error();
    throw FalhaAntesDaTroca(url, "Arquivo de certificados de AC sem certificado PEM legível: " + arquivoCA);
  }
  lista->certificados = X509_STORE_get1_all_certs(leitura.get());
  if (!lista->certificados) throw FalhaAntesDaTroca(url, "Sem memória");
  // OpenSSL fills a certificate's extension cache on its first use, under the certificate's
  // lock but read elsewhere without it: filled here, before the workers share them.
  for (int i = 0; i < sk_X509_num(lista->certificados); ++i) X509_check_purpose(sk_X509_value(lista->certificados, i), -1, 0);
  ERR_clear_error();
  lista->pasta = Padroes().pasta;
  l = {versao, lista};
  return lista;
}

std::string Contem(const std::string& s, const char* x) { return s.find(x) != std::string::npos ? x : ""; }

long VersaoCurl(TSSLType t, bool& suportado) {
  suportado = true;
  switch (t) {
    case TSSLType::LT_all: return CURL_SSLVERSION_DEFAULT;
    case TSSLType::LT_TLSv1: return static_cast<long>(CURL_SSLVERSION_TLSv1_0) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_0);
    case TSSLType::LT_TLSv1_1: return static_cast<long>(CURL_SSLVERSION_TLSv1_1) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_1);
    case TSSLType::LT_TLSv1_2: return static_cast<long>(CURL_SSLVERSION_TLSv1_2) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_2);
    case TSSLType::LT_TLSv1_3: return static_cast<long>(CURL_SSLVERSION_TLSv1_3) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_3);
    default: suportado = false; return CURL_SSLVERSION_DEFAULT;
  }
}

// A stop request ends the transfer at the next progress call (at least once a second).
int InterromperSeParada(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) { return ParadaSolicitada() ? 1 : 0; }

bool Tem(const std::string& s, const char* x) { return s.find(x) != std::string::npos; }

// Why an exchange failed, for people: from curl's code, the system's error and curl's text.
std::string MotivoDaFalha(CURLcode rc, long osErrno, const std::string& texto) {
  const std::string t = zeb::Minusculas(texto);
  const bool certificadoRecusado =
      Tem(t, "alert") && (Tem(t, "certificate") || Tem(t, "unknown ca") || Tem(t, "handshake failure"));
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST: return "nome do servidor não encontrado (DNS)";
    case CURLE_COULDNT_RESOLVE_PROXY: return "nome do proxy não encontrado (DNS)";
    case CURLE_COULDNT_CONNECT:
      if (osErrno == ECONNREFUSED) return "conexão recusada";
      if (osErrno == EHOSTUNREACH || osErrno == ENETUNREACH) return "servidor inalcançável pela rede";
      return "não foi possível conectar";
    case CURLE_OPERATION_TIMEDOUT: return "tempo limite esgotado sem resposta";
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      return "certificado do servidor recusado (não confiável para esta instalação)";
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CLIENTCERT:
      return "certificado digital da empresa recusado";
    case CURLE_SSL_CONNECT_ERROR:
      return certificadoRecusado ? "certificado digital da empresa recusado pelo servidor" : "falha na negociação TLS";
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
      if (certificadoRecusado) return "certificado digital da empresa recusado pelo servidor";
      return "conexão interrompida pelo servidor";
    case CURLE_GOT_NOTHING: return "conexão encerrada pelo servidor sem resposta";
    case CURLE_ABORTED_BY_CALLBACK: return "envio interrompido pelo pedido de parada";
    default: return "falha de comunicação (curl " + std::to_string(static_cast<int>(rc)) + ")";
  }
}

struct DadosTls {
  const CertificadoDigital* certificado = nullptr;
  const ListaAutoridades* autoridades = nullptr;
};

// libcurl hands over each new connection's TLS context: the authorities already parsed,
// and the client certificate and its key as OpenSSL objects, so a key on a token serves
// as well as one from a file (curl 7.88 loads keys only from files, blobs or an engine it
// logs into on its own).
CURLcode PrepararTls(CURL*, void* contexto, void* dados) {
  const auto* d = static_cast<const DadosTls*>(dados);
  auto* ctx = static_cast<SSL_CTX*>(contexto);
  if (d->autoridades) d->autoridades->PorNaConexao(SSL_CTX_get_cert_store(ctx));
  const CertificadoDigital* cert = d->certificado;
  if (!cert) return CURLE_OK;
  if (SSL_CTX_use_certificate(ctx, cert->Cert()) != 1 || SSL_CTX_use_PrivateKey(ctx, cert->Chave()) != 1)
    return CURLE_SSL_CERTPROBLEM;
  if (STACK_OF(X509)* cadeia = cert->Cadeia())
    for (int i = 0; i < sk_X509_num(cadeia); ++i) SSL_CTX_add1_chain_cert(ctx, sk_X509_value(cadeia, i));
  if (!cert->AceitaRsaPss()) {
    // TLS 1.3 requires RSA-PSS of the client; a token without it signs PKCS#1 v1.5 in TLS 1.2.
    SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set1_client_sigalgs_list(ctx, "RSA+SHA256:RSA+SHA384:RSA+SHA512:RSA+SHA1");
  }
  return CURLE_OK;
}

struct LiberaCurl {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct LiberaLista {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

void THttpSefaz::DefinirOpcoes(const OpcoesHttp& opcoes) {
  std::lock_guard g(lock_);
  opcoes_ = opcoes;
}

OpcoesHttp THttpSefaz::Opcoes() const {
  std::lock_guard g(lock_);
  return opcoes_;
}

std::string THttpSefaz::Enviar(const std::string& corpo, const std::string& url, bool validarStatus,
                               const std::string& authorization, const std::string& mimeType,
                               const std::string& soapAction) {
  InicializarUmaVez();
  std::lock_guard g(lock_);
  httpResultCode_ = 0;
  internalErrorCode_ = 0;
  ultimoErro_.clear();
  ultimoMotivo_.clear();
  ultimaResposta_.clear();

  const std::shared_ptr<const CertificadoDigital> certificado = opcoes_.UsarCertificado ? opcoes_.Certificado : nullptr;
  const std::shared_ptr<const ListaAutoridades> autoridades =
      opcoes_.VerificarCertificadoServidor ? Autoridades(opcoes_.ArquivoCA, url) : nullptr;
  // An open connection speaks for the certificate it presented and was checked against
  // the authorities of its time: other ones need a connection of their own.
  if (curl_ && (certificado != certificadoDaConexao_ || autoridades != autoridadesDaConexao_)) curl_.reset();
  certificadoDaConexao_ = certificado;
  autoridadesDaConexao_ = autoridades;
  if (!curl_) curl_ = std::unique_ptr<void, void (*)(void*)>(curl_easy_init(), [](void* h) { curl_easy_cleanup(h); });
  if (!curl_) throw FalhaAntesDaTroca(url, "libcurl não inicializada");
  CURL* c = curl_.get();
  curl_easy_reset(c);  // options of the last exchange gone; its connection kept
  char erro[CURL_ERROR_SIZE] = {0};
  std::string resposta;
  std::string mime = mimeType.empty() ? "application/soap+xml; charset=utf-8" : mimeType;
  // SOAP 1.2 carries the action in the content type; the SOAPAction header is for
  // servers that still look there.
  if (!soapAction.empty() && mime.find("soap+xml") != std::string::npos && mime.find("action=") == std::string::npos)
    mime += "; action=\"" + soapAction + "\"";

  curl_slist* cab = nullptr;
  cab = curl_slist_append(cab, ("Content-Type: " + mime).c_str());
  if (!soapAction.empty()) cab = curl_slist_append(cab, ("SOAPAction: \"" + soapAction + "\"").c_str());
  if (!authorization.empty()) cab = curl_slist_append(cab, ("Authorization: " + authorization).c_str());
  cab = curl_slist_append(cab, "Expect:");
  std::unique_ptr<curl_slist, LiberaLista> cabecalhos(cab);

  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, erro);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, cabecalhos.get());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Acumular);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &resposta);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https,http");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &InterromperSeParada);
  if (corpo.empty()) {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, corpo.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(corpo.size()));
  }
  long timeout = opcoes_.TimeOut > 0 ? opcoes_.TimeOut : 5000;
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeout);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, timeout);

  bool suportado = true;
  curl_easy_setopt(c, CURLOPT_SSLVERSION, VersaoCurl(opcoes_.SSLType, suportado));

  DadosTls tls{certificado.get(), autoridades.get()};
  if (certificado || autoridades) {
    curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, &PrepararTls);
    curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, &tls);
  }
  if (!certificado && opcoes_.UsarCertificado && !opcoes_.DadosPFX.empty()) {
    curl_blob p12{const_cast<char*>(opcoes_.DadosPFX.data()), opcoes_.DadosPFX.size(), CURL_BLOB_NOCOPY};
    curl_easy_setopt(c, CURLOPT_SSLCERTTYPE, "P12");
    curl_easy_setopt(c, CURLOPT_SSLCERT_BLOB, &p12);
    curl_easy_setopt(c, CURLOPT_KEYPASSWD, opcoes_.Senha.c_str());
  } else if (!certificado && opcoes_.UsarCertificado && !opcoes_.ArquivoPFX.empty()) {
    curl_easy_setopt(c, CURLOPT_SSLCERTTYPE, "P12");
    curl_easy_setopt(c, CURLOPT_SSLCERT, opcoes_.ArquivoPFX.c_str());
    curl_easy_setopt(c, CURLOPT_KEYPASSWD, opcoes_.Senha.c_str());
  }

  if (!opcoes_.ProxyHost.empty()) {
    std::string proxy = opcoes_.ProxyHost + (opcoes_.ProxyPort.empty() ? "" : ":" + opcoes_.ProxyPort);
    curl_easy_setopt(c, CURLOPT_PROXY, proxy.c_str());
    if (!opcoes_.ProxyUser.empty()) {
      curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, opcoes_.ProxyUser.c_str());
      curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, opcoes_.ProxyPass.c_str());
    }
  } else {
    curl_easy_setopt(c, CURLOPT_PROXY, "");  // no proxy from the environment either
  }

  if (opcoes_.VerificarCertificadoServidor) {
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // The authorities go in through the TLS callback; curl reads no list of its own.
    curl_easy_setopt(c, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
  } else {
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
  }

  // A connection idle past the server's limit may already be gone on the other side.
  using Relogio = std::chrono::steady_clock;
  const auto limite = std::chrono::milliseconds(std::max(0, opcoes_.OciosidadeMaximaConexao));
  const bool reusar = ultimoUso_ && Relogio::now() - *ultimoUso_ < limite;
  curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, reusar ? 0L : 1L);
  curl_easy_setopt(c, CURLOPT_SSL_SESSIONID_CACHE, semRetomada_ ? 0L : 1L);

  // A token signs the handshake of each new connection: one operation at a time on it.
  auto reserva = certificado ? certificado->Reservar() : std::unique_lock<std::mutex>();
  CURLcode rc = suportado ? curl_easy_perform(c) : CURLE_SSL_CONNECT_ERROR;
  long conexoes = 0, cabecalho = 0;
  curl_easy_getinfo(c, CURLINFO_NUM_CONNECTS, &conexoes);
  curl_easy_getinfo(c, CURLINFO_HEADER_SIZE, &cabecalho);
  conexoesAbertas_ = static_cast<int>(conexoes);
  curl_off_t enviado = 0;
  curl_easy_getinfo(c, CURLINFO_SIZE_UPLOAD_T, &enviado);
  // What an earlier exchange left (the kept-alive connection, or the TLS session a new
  // connection resumes) may be gone or refused on the server's side. Only a request of
  // which nothing left is surely undelivered: once more, on a fresh connection with a full
  // handshake. One that left may have been acted on (an event registered), so it is not
  // sent again; its failure goes to the caller, which consults.
  if (suportado && houveTroca_ && cabecalho == 0 && resposta.empty() && enviado == 0 &&
      (rc == CURLE_SEND_ERROR || rc == CURLE_RECV_ERROR || rc == CURLE_GOT_NOTHING || rc == CURLE_SSL_CONNECT_ERROR)) {
    if (rc == CURLE_SSL_CONNECT_ERROR) semRetomada_ = true;
    erro[0] = '\0';
    curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_SESSIONID_CACHE, 0L);
    rc = curl_easy_perform(c);
    conexoesAbertas_ = static_cast<int>(conexoes) + 1;
  }
  if (reserva.owns_lock()) reserva.unlock();
  if (rc == CURLE_OK) {
    ultimoUso_ = Relogio::now();
    houveTroca_ = true;
  } else {
    ultimoUso_.reset();
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  long osErrno = 0;
  curl_easy_getinfo(c, CURLINFO_OS_ERRNO, &osErrno);
  httpResultCode_ = static_cast<int>(status);
  ultimaResposta_ = resposta;

  if (rc == CURLE_ABORTED_BY_CALLBACK && ParadaSolicitada()) throw ParadaInterrompeu{};
  if (rc != CURLE_OK) {
    std::string desc = erro[0] ? erro : curl_easy_strerror(rc);
    if (!suportado) desc = "Versão de protocolo SSL não suportada";
    ultimoMotivo_ = suportado ? MotivoDaFalha(rc, osErrno, desc) : desc;
    // The English phrases of a time-out and a reset stay: the command layer looks for them.
    if (rc == CURLE_OPERATION_TIMEDOUT) {
      internalErrorCode_ = kErroTimeOut;
      desc = std::string(kDescTimeOut) + " (" + desc + ")";
    } else if (rc == CURLE_GOT_NOTHING || osErrno == ECONNRESET || !Contem(desc, "reset").empty() ||
               !Contem(desc, "unexpected eof").empty()) {
      internalErrorCode_ = kErroConexaoReiniciada;
      desc = std::string(kDescConexaoReiniciada) + " (" + desc + ")";
    } else {
      internalErrorCode_ = static_cast<int>(rc);
    }
    ultimoErro_ = ultimoMotivo_ == desc ? desc : ultimoMotivo_ + ": " + desc;
  } else if (validarStatus && (status < 200 || status > 202)) {
    ultimoMotivo_ = "o servidor respondeu com erro HTTP " + std::to_string(status);
  }
  // A key that no longer answers (token removed) is no communication failure.
  if (rc != CURLE_OK && certificado) certificado->DiagnosticarFalha();
  if (rc != CURLE_OK || (validarStatus && (status < 200 || status > 202))) {
    char cab[96];
    std::snprintf(cab, sizeof cab, "Erro Interno: %d\r\nErro HTTP: %d\r\nURL: ", internalErrorCode_, httpResultCode_);
    throw EDFeException(cab + url + "\r\n" + ultimoErro_ + "\r\n" + resposta);
  }
  return resposta;
}

OpcoesHttp TDFeHttpCurl::OpcoesAtuais() const {
  OpcoesHttp o;
  o.UsarCertificado = ssl_.UseCertificateHTTP;
  if (o.UsarCertificado && ssl_.CertificadoCarregado()) o.Certificado = ssl_.SSLCryptClass().Certificado();
  o.ProxyHost = ssl_.ProxyHost;
  o.ProxyPort = ssl_.ProxyPort;
  o.ProxyUser = ssl_.ProxyUser;
  o.ProxyPass = ssl_.ProxyPass;
  o.SSLType = ssl_.SSLType;
  o.TimeOut = ssl_.TimeOut;
  o.OciosidadeMaximaConexao = ssl_.OciosidadeMaximaConexao;
  o.ArquivoCA = ssl_.ArquivoCA;
  o.VerificarCertificadoServidor = ssl_.VerificarCertificadoServidor;
  return o;
}

std::string TDFeHttpCurl::Sondar(const std::string& url) {
  http_.DefinirOpcoes(OpcoesAtuais());
  try {
    http_.Enviar("", url, false, "", "", "");
    return "";
  } catch (const EDFeException& e) {
    return http_.UltimoMotivo().empty() ? std::string(e.what()) : http_.UltimoMotivo();
  }
}

std::string TDFeHttpCurl::Enviar(const std::string& conteudo, const std::string& url, const std::string& soapAction,
                                 const std::string& mimeType, const std::string& authorizationHeader) {
  http_.DefinirOpcoes(OpcoesAtuais());
  try {
    std::string r = http_.Enviar(conteudo, url, true, authorizationHeader, mimeType, soapAction);
    HTTPResultCode = http_.HTTPResultCode();
    InternalErrorCode = http_.InternalErrorCode();
    UltimoErro = http_.UltimoErro();
    return r;
  } catch (...) {
    HTTPResultCode = http_.HTTPResultCode();
    InternalErrorCode = http_.InternalErrorCode();
    UltimoErro = http_.UltimoErro();
    throw;
  }
}

void RegistrarTransporteHttp() {
  static std::once_flag once;
  std::call_once(once, [] {
    TDFeSSL::RegistrarFabricaHttp([](TSSLHttpLib lib, TDFeSSL& ssl) -> std::unique_ptr<TDFeSSLHttpClass> {
      if (lib == TSSLHttpLib::httpNone) return nullptr;
      return std::make_unique<TDFeHttpCurl>(ssl);
    });
  });
}

void GarantirTransporteHttp(TDFeSSL& ssl) {
  RegistrarTransporteHttp();
  TSSLHttpLib lib = ssl.SSLHttpLib();
  if (lib == TSSLHttpLib::httpNone || dynamic_cast<TDFeHttpCurl*>(&ssl.SSLHttpClass())) return;
  ssl.SetSSLHttpLib(TSSLHttpLib::httpNone);
  ssl.SetSSLHttpLib(lib);
}

namespace {
// Engines made before any web service still get the transport.
const bool kRegistrado = (RegistrarTransporteHttp(), true);
}  // namespace

}  // namespace zeb::nfe
