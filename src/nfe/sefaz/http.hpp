#pragma once
// HTTPS transport to the authorizers (libcurl): the company's client certificate (its
// key from a PKCS#12 file or a token), proxy, protocol version, time-out, and the server's certificate
// checked against the system store plus an optional PEM bundle. One lock per object:
// exchanges of one engine never overlap.
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "nfe/modelo/configuracoes.hpp"
#include "nfe/modelo/excecoes.hpp"
#include "nfe/assinatura/ssl.hpp"

namespace zeb::nfe {

// Internal error codes of the exchanges, in the numbering the command layer knows.
inline constexpr int kErroTimeOut = 10060;
inline constexpr int kErroConexaoReiniciada = 10054;
inline constexpr const char* kDescTimeOut = "The operation timed out";
inline constexpr const char* kDescConexaoReiniciada = "The connection with the server was reset";

struct OpcoesHttp {
  // Client certificate already loaded, wherever its key lives; used instead of the
  // PKCS#12 options when set.
  std::shared_ptr<const CertificadoDigital> Certificado;
  std::string ArquivoPFX, Senha;  // client certificate
  std::string DadosPFX;           // PKCS#12 bytes; used instead of the file when set
  bool UsarCertificado = true;
  std::string ProxyHost, ProxyPort, ProxyUser, ProxyPass;
  TSSLType SSLType = TSSLType::LT_all;
  int TimeOut = 5000;  // ms
  // A kept-alive connection idle this long is not reused: servers and their load
  // balancers drop idle connections, and a request sent on one is lost.
  int OciosidadeMaximaConexao = kOciosidadeMaximaConexaoPadrao;  // ms
  std::string ArquivoCA;
  bool VerificarCertificadoServidor = true;
};

struct ListaAutoridades;

class THttpSefaz {
 public:
  THttpSefaz() = default;
  explicit THttpSefaz(OpcoesHttp opcoes) : opcoes_(std::move(opcoes)) {}

  void DefinirOpcoes(const OpcoesHttp& opcoes);
  OpcoesHttp Opcoes() const;

  // One POST (GET for an empty body). Returns the response body. Throws EDFeException
  // "Erro Interno: ...\r\nErro HTTP: ...\r\nURL: ..." when the request fails, or when
  // `validarStatus` is set and the status is not 200-202. An empty MIME type is SOAP 1.2's.
  std::string Enviar(const std::string& corpo, const std::string& url, bool validarStatus,
                     const std::string& authorization, const std::string& mimeType, const std::string& soapAction);

  // Of the last exchange.
  int HTTPResultCode() const { return httpResultCode_; }
  int InternalErrorCode() const { return internalErrorCode_; }
  const std::string& UltimoErro() const { return ultimoErro_; }
  // Why the last exchange failed, in Portuguese from curl's code ("conexão recusada",
  // "nome do servidor não encontrado (DNS)", ...); empty when it did not.
  const std::string& UltimoMotivo() const { return ultimoMotivo_; }
  // What was received before the failure, if anything.
  const std::string& UltimaResposta() const { return ultimaResposta_; }
  // Connections opened by the last exchange: 0 when it reused the kept-alive one, one
  // more when what it carried over had been dropped or refused and the request went again
  // on a fresh connection.
  int ConexoesAbertas() const { return conexoesAbertas_; }

 private:
  mutable std::mutex lock_;
  // The libcurl handle lives as long as this object, so the connection and its TLS
  // session are reused by the next exchange with the same authorizer.
  std::unique_ptr<void, void (*)(void*)> curl_{nullptr, nullptr};
  OpcoesHttp opcoes_;
  std::shared_ptr<const ListaAutoridades> autoridadesDaConexao_;  // what the open connection's server was checked against
  std::shared_ptr<const CertificadoDigital> certificadoDaConexao_;  // the one the open connection presented
  int httpResultCode_ = 0;
  int internalErrorCode_ = 0;
  std::string ultimoErro_;
  std::string ultimoMotivo_;
  std::string ultimaResposta_;
  int conexoesAbertas_ = 0;
  std::optional<std::chrono::steady_clock::time_point> ultimoUso_;  // end of the last answered exchange
  bool houveTroca_ = false;   // an exchange went through: a connection or TLS session may be carried over
  bool semRetomada_ = false;  // the server refused a resumed TLS session once: full handshakes only
};

// The HTTP provider of TDFeSSL on this platform (every HTTP kind but httpNone): the
// certificate TDFeSSL loaded, its transport settings, an HTTP status outside 200-202
// is a failure.
class TDFeHttpCurl : public TDFeSSLHttpClass {
 public:
  using TDFeSSLHttpClass::TDFeSSLHttpClass;
  std::string NomeClasse() const override { return "TDFeHttpCurl"; }
  std::string Enviar(const std::string& conteudo, const std::string& url, const std::string& soapAction,
                     const std::string& mimeType, const std::string& authorizationHeader) override;
  // What was received of the last exchange, also when it failed.
  const std::string& UltimaResposta() const { return http_.UltimaResposta(); }
  const std::string& UltimoMotivo() const { return http_.UltimoMotivo(); }
  // Whether the server of `url` can be reached with this engine's settings (a GET of
  // the address, whatever its HTTP status): empty when it answers, otherwise why not.
  std::string Sondar(const std::string& url);
  int ConexoesAbertas() const { return http_.ConexoesAbertas(); }

 private:
  OpcoesHttp OpcoesAtuais() const;
  THttpSefaz http_;
};

// Registers TDFeHttpCurl with TDFeSSL (idempotent) and gives `ssl` one when it still
// has the provider that sends nothing.
void RegistrarTransporteHttp();
void GarantirTransporteHttp(TDFeSSL& ssl);

}  // namespace zeb::nfe
