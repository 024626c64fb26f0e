#pragma once
// Certificates with their private key: the face the signer and the TLS client use,
// whatever holds the key (a PKCS#12 file here, a token in token.hpp); PKCS#12 loading,
// the certificate data the engine shows and checks (CNPJ, holder, expiry), the CNPJ rules
// of signing, and the folder of PKCS#12 files that stands for the Windows store when a
// certificate is chosen by serial number.
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "nfe/modelo/excecoes.hpp"

namespace zeb::nfe {

enum class TSSLTipoCertificado { tpcDesconhecido, tpcA1, tpcA3 };

struct TDadosCertificado {
  std::string NumeroSerie;   // hexadecimal, upper case, no separators
  std::string SubjectName;   // "CN=...,O=...,C=BR"
  std::string IssuerName;
  std::string Certificadora; // common name of the issuer
  std::string RazaoSocial;   // holder: the common name before ":"
  std::string CNPJ;          // digits only; empty when the certificate names none
  std::chrono::system_clock::time_point DataInicio{};
  std::chrono::system_clock::time_point DataVenc{};
  TSSLTipoCertificado Tipo = TSSLTipoCertificado::tpcDesconhecido;
  std::string DER64base;     // DER in Base64, one line
};

struct ECertificado : EDFeException {
  using EDFeException::EDFeException;
};

// The key is out of reach: a token removed or locked, a wrong PIN, its module missing.
// Nothing can be signed or sent until someone acts, so processing stops instead of
// recording every document as failed.
struct ECertificadoIndisponivel : ECertificado {
  using ECertificado::ECertificado;
};

// Loads the OpenSSL "legacy" and "default" providers once per process: many A1 files
// still use RC2/3DES, which OpenSSL 3 refuses otherwise.
void InicializarOpenSSL();

// A certificate, its private key and the issuers presented with it; immutable once
// loaded, so threads that sign at the same time can share it.
class CertificadoDigital {
 public:
  virtual ~CertificadoDigital();
  CertificadoDigital(const CertificadoDigital&) = delete;
  CertificadoDigital& operator=(const CertificadoDigital&) = delete;

  EVP_PKEY* Chave() const { return chave_; }
  X509* Cert() const { return cert_; }
  STACK_OF(X509)* Cadeia() const { return cadeia_; }  // may be null
  const TDadosCertificado& Dados() const { return dados_; }
  const std::string& Origem() const { return origem_; }  // file name or pkcs11: URI

  // Held while the key works: a token does one operation at a time.
  virtual std::unique_lock<std::mutex> Reservar() const { return {}; }
  // Throws ECertificadoIndisponivel when the key can no longer be reached (a cheap check).
  virtual void ConferirPresenca() const {}
  // After a failed operation with the key: throws ECertificadoIndisponivel when the key
  // is what failed, and returns otherwise.
  virtual void DiagnosticarFalha() const {}
  // Whether the key signs RSA-PSS, which TLS 1.3 requires of the client.
  virtual bool AceitaRsaPss() const { return true; }
  // Whether a signature should be checked against the certificate before it is used.
  virtual bool ConferirAssinaturas() const { return false; }

 protected:
  CertificadoDigital() = default;
  // Takes ownership; checks that the key belongs to the certificate and reads its data
  // (the type from the ICP-Brasil policy, else `tipoSemPolitica`).
  void Definir(EVP_PKEY* chave, X509* cert, STACK_OF(X509)* cadeia, std::string origem,
               TSSLTipoCertificado tipoSemPolitica);

 private:
  EVP_PKEY* chave_ = nullptr;
  X509* cert_ = nullptr;
  STACK_OF(X509)* cadeia_ = nullptr;
  TDadosCertificado dados_;
  std::string origem_;
};

// Certificate, private key and chain of one PKCS#12 file.
class CertificadoA1 : public CertificadoDigital {
 public:
  // Throws ECertificado. Expired certificates load (SEFAZ is the one to refuse them).
  static std::shared_ptr<const CertificadoA1> DePkcs12(std::string_view bytes, const std::string& senha);
  static std::shared_ptr<const CertificadoA1> DeArquivo(const std::string& caminho, const std::string& senha);

 private:
  CertificadoA1() = default;
  static std::shared_ptr<CertificadoA1> Ler(std::string_view bytes, const std::string& senha,
                                            const std::string& origem);
};

TDadosCertificado LerDadosCertificado(X509* cert);
// CNPJ from the ICP-Brasil otherName 2.16.76.1.3.3, else from the common name after ":".
std::string CNPJDoCertificado(X509* cert);

// Empty when `cnpj` (14 digits) has correct check digits, else the reason.
std::string ValidarCNPJ(const std::string& cnpj);
// Signing check between the document's emitter and the certificate; throws ECertificado.
// Compared only when both sides have 14 digits (an emitter with CPF is never compared).
void ValidarCNPJCertificado(const std::string& cnpjDocumento, const std::string& cnpjCertificado);

// A certificate one can choose by serial number: a file of the folder, or a certificate
// on a token (its pkcs11: URI).
struct CertificadoDisponivel {
  std::string origem;
  TDadosCertificado dados;
};

// Folder of PKCS#12 files that stands for the certificate store. Each *.pfx / *.p12 is
// opened with `senha` (the configured certificate password, usually empty in serial
// number mode); files that do not open are skipped.
std::vector<CertificadoDisponivel> ListarCertificadosDaPasta(const std::string& pasta, const std::string& senha);
// Throws ECertificado when no file of the folder holds that serial number.
std::shared_ptr<const CertificadoA1> CarregarPorNumeroSerie(const std::string& pasta, const std::string& numeroSerie,
                                                           const std::string& senha);
// Serial number as compared: hexadecimal digits only, upper case, leading zeros dropped.
std::string NormalizarNumeroSerie(const std::string& serie);

std::string FormatarDataHora(std::chrono::system_clock::time_point t);  // "DD/MM/YYYY hh:nn:ss", local time

}  // namespace zeb::nfe
