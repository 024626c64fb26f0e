#pragma once
// TDFeSSL: the engine's certificate, signature and transport facade. It holds the
// certificate settings and delegates to three providers chosen by the stored settings:
//  - crypt (certificate loading and data): every value but cryNone is served by OpenSSL
//    from a PKCS#12 file or a PKCS#11 token here (CAPICOM and WinCrypt have no
//    equivalent off Windows);
//  - XML signature (signing, verification, schema validation): every value but xsNone is
//    served by libxml2 + xmlsec1-openssl;
//  - HTTP (transport): the provider class registered by the web-service layer (libcurl);
//    httpNone keeps the base class, which sends nothing.
// The send lock serializes every HTTP exchange of one engine.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "nfe/assinatura/assinatura.hpp"
#include "nfe/assinatura/certificado.hpp"
#include "nfe/modelo/configuracoes.hpp"

#include "nfe/modelo/excecoes.hpp"

namespace zeb::nfe {

class TDFeSSL;

struct EDFeSSL : EDFeException {
  using EDFeException::EDFeException;
};

// cryNone: every operation fails with "<operation> não suportado em: TDFeSSLCryptClass".
class TDFeSSLCryptClass {
 public:
  explicit TDFeSSLCryptClass(TDFeSSL& ssl) : ssl_(ssl) {}
  virtual ~TDFeSSLCryptClass() = default;
  virtual std::string NomeClasse() const { return "TDFeSSLCryptClass"; }
  virtual void CarregarCertificado();
  virtual void DescarregarCertificado() {}
  virtual bool CertificadoCarregado() const { return false; }
  // The loaded certificate (shared: a signature in progress keeps it alive).
  virtual std::shared_ptr<const CertificadoDigital> Certificado() const;
  virtual std::vector<CertificadoDisponivel> LerCertificadosStore();

 protected:
  [[noreturn]] void NaoSuportado(const std::string& operacao) const;
  TDFeSSL& ssl_;
};

// OpenSSL: DadosPFX, else ArquivoPFX, else NumeroSerie (a serial number or a pkcs11:
// URI) in the store: the folder of PKCS#12 files, then the tokens.
class TDFeOpenSSL : public TDFeSSLCryptClass {
 public:
  using TDFeSSLCryptClass::TDFeSSLCryptClass;
  std::string NomeClasse() const override { return "TDFeOpenSSL"; }
  void CarregarCertificado() override;
  void DescarregarCertificado() override;
  bool CertificadoCarregado() const override;
  std::shared_ptr<const CertificadoDigital> Certificado() const override;
  std::vector<CertificadoDisponivel> LerCertificadosStore() override;

 private:
  std::shared_ptr<const CertificadoDigital> CarregarDoStore() const;
  mutable std::mutex mutex_;
  std::shared_ptr<const CertificadoDigital> cert_;
};

// xsNone: "<class>.Assinar, não implementado" (and the same for the other operations).
class TDFeSSLXmlSignClass {
 public:
  explicit TDFeSSLXmlSignClass(TDFeSSL& ssl) : ssl_(ssl) {}
  virtual ~TDFeSSLXmlSignClass() = default;
  virtual std::string NomeClasse() const { return "TDFeSSLXmlSignClass"; }
  virtual std::string Assinar(const std::string& xml, const std::string& docElement, const std::string& infElement,
                              const std::string& idSignature, const std::string& idAttr);
  virtual bool VerificarAssinatura(const std::string& xml, std::string& msgErro, const std::string& infElement,
                                   const std::string& idAttr);
  virtual bool Validar(const std::string& xml, const std::string& arqSchema, std::string& msgErro);

 protected:
  TDFeSSL& ssl_;
};

// libxml2 + xmlsec1-openssl.
class TDFeXmlSec : public TDFeSSLXmlSignClass {
 public:
  using TDFeSSLXmlSignClass::TDFeSSLXmlSignClass;
  std::string NomeClasse() const override { return "TDFeXmlSec"; }
  std::string Assinar(const std::string& xml, const std::string& docElement, const std::string& infElement,
                      const std::string& idSignature, const std::string& idAttr) override;
  bool VerificarAssinatura(const std::string& xml, std::string& msgErro, const std::string& infElement,
                           const std::string& idAttr) override;
  bool Validar(const std::string& xml, const std::string& arqSchema, std::string& msgErro) override;
};

// HTTP provider interface. The base class is httpNone: nothing is sent and the exchange
// ends with HTTP status 0. The web-service layer registers the platform's client
// (TDFeHttpCurl) with TDFeSSL::RegistrarFabricaHttp.
class TDFeSSLHttpClass {
 public:
  explicit TDFeSSLHttpClass(TDFeSSL& ssl) : ssl_(ssl) {}
  virtual ~TDFeSSLHttpClass() = default;
  virtual std::string NomeClasse() const { return "TDFeSSLHttpClass"; }
  // Returns the response body; sets HTTPResultCode, InternalErrorCode and UltimoErro.
  virtual std::string Enviar(const std::string& conteudo, const std::string& url, const std::string& soapAction,
                             const std::string& mimeType, const std::string& authorizationHeader);
  int HTTPResultCode = 0;
  int InternalErrorCode = 0;
  std::string UltimoErro;

 protected:
  TDFeSSL& ssl_;
};

class TDFeSSL {
 public:
  using FabricaHttp = std::function<std::unique_ptr<TDFeSSLHttpClass>(TSSLHttpLib, TDFeSSL&)>;
  // One factory per process (the transport of this platform); unset means httpNone.
  static void RegistrarFabricaHttp(FabricaHttp fabrica);

  TDFeSSL();
  ~TDFeSSL();
  TDFeSSL(const TDFeSSL&) = delete;
  TDFeSSL& operator=(const TDFeSSL&) = delete;

  // Certificate settings. Changing what selects the certificate unloads it.
  const std::string& ArquivoPFX() const { return arquivoPFX_; }
  void SetArquivoPFX(const std::string& v);
  const std::string& Senha() const { return senha_; }
  void SetSenha(const std::string& v);
  const std::string& NumeroSerie() const { return numeroSerie_; }
  void SetNumeroSerie(const std::string& v);
  const std::string& DadosPFX() const { return dadosPFX_; }  // PKCS#12 bytes
  void SetDadosPFX(const std::string& v);
  const std::string& URLPFX() const { return urlPFX_; }
  void SetURLPFX(const std::string& v);
  const std::string& PastaCertificados() const { return pastaCertificados_; }
  void SetPastaCertificados(const std::string& v);
  const std::string& PinToken() const { return pinToken_; }
  void SetPinToken(const std::string& v);
  const std::string& ModuloPKCS11() const { return moduloPKCS11_; }
  void SetModuloPKCS11(const std::string& v);
  bool VerificarValidade = false;
  TSSLDgst SSLDgst = TSSLDgst::dgstSHA1;
  TSSLC14NMode SSLC14NMode = TSSLC14NMode::cmC14N_1_0;

  // Transport settings, read by the HTTP provider.
  TSSLType SSLType = TSSLType::LT_all;
  int TimeOut = 5000;  // ms
  int OciosidadeMaximaConexao = kOciosidadeMaximaConexaoPadrao;  // ms
  std::string ProxyHost, ProxyPort, ProxyUser, ProxyPass;
  std::string ArquivoCA;
  bool VerificarCertificadoServidor = true;
  bool UseCertificateHTTP = true;

  // Providers. Changing one replaces the object; a new crypt provider starts unloaded.
  TSSLCryptLib SSLCryptLib() const { return cryptLib_; }
  void SetSSLCryptLib(TSSLCryptLib v);
  TSSLXmlSignLib SSLXmlSignLib() const { return xmlSignLib_; }
  void SetSSLXmlSignLib(TSSLXmlSignLib v);
  TSSLHttpLib SSLHttpLib() const { return httpLib_; }
  void SetSSLHttpLib(TSSLHttpLib v);
  TDFeSSLCryptClass& SSLCryptClass() { return *crypt_; }
  TDFeSSLXmlSignClass& SSLXmlSignClass() { return *xmlSign_; }
  TDFeSSLHttpClass& SSLHttpClass() { return *http_; }

  // Engine settings → this object (providers, certificate, transport).
  void AplicarConfiguracoes(const Configuracoes& c);

  // Certificate.
  void CarregarCertificado();
  void CarregarCertificadoSeNecessario();
  void DescarregarCertificado();
  bool CertificadoCarregado() const;
  TDadosCertificado DadosCertificado();
  std::chrono::system_clock::time_point GetCertDataVenc();
  std::string GetCertCNPJ();
  std::string GetCertNumeroSerie();
  std::string GetCertRazaoSocial();
  std::string GetCertSubjectName();
  std::string GetCertIssuerName();
  std::string GetCertCertificadora();
  TSSLTipoCertificado GetCertTipo();
  // The certificates this platform offers for choosing by serial number.
  std::vector<CertificadoDisponivel> LerCertificadosStore();
  void ValidarCNPJCertificado(const std::string& cnpjDocumento);
  // Before a document is taken: throws ECertificadoIndisponivel when the certificate's
  // key is out of reach (token removed, wrong PIN...). Other loading failures are left
  // to the signing of each document, which records them.
  void ConferirCertificado();

  // Signature and schema.
  std::string Assinar(const std::string& xml, const std::string& docElement, const std::string& infElement,
                      const std::string& idSignature = "", const std::string& idAttr = "Id");
  bool VerificarAssinatura(const std::string& xml, std::string& msgErro, const std::string& infElement = "",
                           const std::string& idAttr = "Id");
  bool Validar(const std::string& xml, const std::string& arqSchema, std::string& msgErro);

  // One HTTP exchange under the send lock.
  std::string Enviar(const std::string& conteudo, const std::string& url, const std::string& soapAction = "",
                     const std::string& mimeType = "", const std::string& authorizationHeader = "");
  int HTTPResultCode() const { return http_->HTTPResultCode; }
  int InternalErrorCode() const { return http_->InternalErrorCode; }
  std::mutex& LockEnvio() { return lockEnvio_; }

 private:
  void MudouCertificado();
  std::string arquivoPFX_, senha_, numeroSerie_, dadosPFX_, urlPFX_, pastaCertificados_, pinToken_, moduloPKCS11_;
  TSSLCryptLib cryptLib_ = TSSLCryptLib::cryOpenSSL;
  TSSLXmlSignLib xmlSignLib_ = TSSLXmlSignLib::xsLibXml2;
  TSSLHttpLib httpLib_ = TSSLHttpLib::httpOpenSSL;
  std::unique_ptr<TDFeSSLCryptClass> crypt_;
  std::unique_ptr<TDFeSSLXmlSignClass> xmlSign_;
  std::unique_ptr<TDFeSSLHttpClass> http_;
  std::mutex lockEnvio_;
};

// The store: the PKCS#12 files of `pasta` (opened with `senha`) and the certificates on
// the tokens present (of `modulo`, or of every module p11-kit knows). A part that cannot
// be read is left out; when nothing is found, its error is thrown.
std::vector<CertificadoDisponivel> ListarCertificados(const std::string& pasta, const std::string& senha,
                                                      const std::string& modulo);

// Values of the Signature group, read back from a signed text.
// Empty fields when the text has no Signature.
TDadosAssinatura LerDadosAssinatura(const std::string& xmlAssinado);

// Signing of one NF-e: the emitter's CNPJ against the certificate, the text made UTF-8
// with the UTF-8 declaration, the signature of infNFe, and the signature's values read
// back into `dados` when given.
std::string AssinarNFe(TDFeSSL& ssl, const std::string& xml, const std::string& cnpjEmitente,
                       TDadosAssinatura* dados = nullptr);

// Verification of one NF-e's signature: the signed text (the original when unsigned).
// False with "NFe não encontrada no XML", or with "Falha na validação da assinatura da
// nota: " + nNF + CR LF + the reason, in `alerta`.
bool VerificarAssinaturaNFe(TDFeSSL& ssl, const std::string& xmlAssinado, const std::string& xmlOriginal,
                            const std::string& nNF, std::string& alerta);

// Validation of one NF-e as the dispatcher does it before sending: the signed text (the
// original one while unsigned), its NFe element, the provider of `ssl`. On failure throws
// EValidacaoNFe with "Falha na validação dos dados da nota: " + nNF + CR LF + alerts, and
// the validator's message after another CR LF in the complete text.
void ValidarNFe(TDFeSSL& ssl, const std::string& xmlAssinado, const std::string& xmlOriginal, const std::string& nNF,
                const std::string& alertas, const std::string& arquivoSchema, bool exibirErroSchema);

}  // namespace zeb::nfe
