#include "nfe/sefaz/http.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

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

std::string LerArquivo(const std::string& caminho) {
  std::ifstream in(caminho, std::ios::binary);
  if (!in) return {};
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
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
  ultimaResposta_.clear();

  if (!curl_) curl_ = std::unique_ptr<void, void (*)(void*)>(curl_easy_init(), [](void* h) { curl_easy_cleanup(h); });
  if (!curl_) throw EDFeException("Erro Interno: 0\r\nErro HTTP: 0\r\nURL: " + url + "\r\nlibcurl não inicializada\r\n");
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

  if (opcoes_.UsarCertificado && !opcoes_.DadosPFX.empty()) {
    curl_blob p12{const_cast<char*>(opcoes_.DadosPFX.data()), opcoes_.DadosPFX.size(), CURL_BLOB_NOCOPY};
    curl_easy_setopt(c, CURLOPT_SSLCERTTYPE, "P12");
    curl_easy_setopt(c, CURLOPT_SSLCERT_BLOB, &p12);
    curl_easy_setopt(c, CURLOPT_KEYPASSWD, opcoes_.Senha.c_str());
  } else if (opcoes_.UsarCertificado && !opcoes_.ArquivoPFX.empty()) {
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
    if (!opcoes_.ArquivoCA.empty()) {
      if (bundleCAFonte_ != opcoes_.ArquivoCA || bundleCA_.empty()) {
        std::string extra = LerArquivo(opcoes_.ArquivoCA);
        if (extra.empty())
          throw EDFeException("Erro Interno: 0\r\nErro HTTP: 0\r\nURL: " + url +
                              "\r\nArquivo de certificados de AC não encontrado ou vazio: " + opcoes_.ArquivoCA + "\r\n");
        char* padrao = nullptr;
        curl_easy_getinfo(c, CURLINFO_CAINFO, &padrao);
        std::string sistema = LerArquivo(padrao ? padrao : "/etc/ssl/certs/ca-certificates.crt");
        bundleCA_ = sistema + "\n" + extra + "\n";
        bundleCAFonte_ = opcoes_.ArquivoCA;
      }
      // Not copied: the bundle (the whole system list) lives as long as this handle's options.
      curl_blob blob{bundleCA_.data(), bundleCA_.size(), CURL_BLOB_NOCOPY};
      curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &blob);
    }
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

  CURLcode rc = suportado ? curl_easy_perform(c) : CURLE_SSL_CONNECT_ERROR;
  long conexoes = 0, cabecalho = 0;
  curl_easy_getinfo(c, CURLINFO_NUM_CONNECTS, &conexoes);
  curl_easy_getinfo(c, CURLINFO_HEADER_SIZE, &cabecalho);
  conexoesAbertas_ = static_cast<int>(conexoes);
  // What an earlier exchange left (the kept-alive connection, or the TLS session a new
  // connection resumes) may be gone or refused on the server's side. A failure before any
  // byte of the answer is then the request not delivered: once more, on a fresh
  // connection with a full handshake.
  if (suportado && houveTroca_ && cabecalho == 0 && resposta.empty() &&
      (rc == CURLE_SEND_ERROR || rc == CURLE_RECV_ERROR || rc == CURLE_GOT_NOTHING || rc == CURLE_SSL_CONNECT_ERROR)) {
    if (rc == CURLE_SSL_CONNECT_ERROR) semRetomada_ = true;
    erro[0] = '\0';
    curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_SESSIONID_CACHE, 0L);
    rc = curl_easy_perform(c);
    conexoesAbertas_ = static_cast<int>(conexoes) + 1;
  }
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

  if (rc != CURLE_OK) {
    std::string desc = erro[0] ? erro : curl_easy_strerror(rc);
    if (!suportado) desc = "Versão de protocolo SSL não suportada";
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
    ultimoErro_ = desc;
  }
  if (rc != CURLE_OK || (validarStatus && (status < 200 || status > 202))) {
    char cab[96];
    std::snprintf(cab, sizeof cab, "Erro Interno: %d\r\nErro HTTP: %d\r\nURL: ", internalErrorCode_, httpResultCode_);
    throw EDFeException(cab + url + "\r\n" + ultimoErro_ + "\r\n" + resposta);
  }
  return resposta;
}

std::string TDFeHttpCurl::Enviar(const std::string& conteudo, const std::string& url, const std::string& soapAction,
                                 const std::string& mimeType, const std::string& authorizationHeader) {
  OpcoesHttp o;
  o.UsarCertificado = ssl_.UseCertificateHTTP;
  if (o.UsarCertificado && ssl_.CertificadoCarregado()) {
    if (auto cert = ssl_.SSLCryptClass().Certificado()) o.DadosPFX = cert->Pkcs12();
    o.Senha = ssl_.Senha();
  }
  o.ProxyHost = ssl_.ProxyHost;
  o.ProxyPort = ssl_.ProxyPort;
  o.ProxyUser = ssl_.ProxyUser;
  o.ProxyPass = ssl_.ProxyPass;
  o.SSLType = ssl_.SSLType;
  o.TimeOut = ssl_.TimeOut;
  o.OciosidadeMaximaConexao = ssl_.OciosidadeMaximaConexao;
  o.ArquivoCA = ssl_.ArquivoCA;
  o.VerificarCertificadoServidor = ssl_.VerificarCertificadoServidor;
  http_.DefinirOpcoes(o);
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
