#pragma once
// A1 certificates: PKCS#12 loading through OpenSSL, the certificate data the engine shows
// and checks (CNPJ, holder, expiry), the CNPJ rules of signing, and the folder of PKCS#12
// files that stands for the Windows store when a certificate is chosen by serial number.
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <chrono>
#include <memory>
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

// Loads the OpenSSL "legacy" and "default" providers once per process: many A1 files
// still use RC2/3DES, which OpenSSL 3 refuses otherwise.
void InicializarOpenSSL();

// Certificate, private key and chain of one PKCS#12 file; immutable once loaded, so it
// can be shared by threads that sign at the same time.
class CertificadoA1 {
 public:
  // Throws ECertificado. Expired certificates load (SEFAZ is the one to refuse them).
  static std::shared_ptr<const CertificadoA1> DePkcs12(std::string_view bytes, const std::string& senha);
  static std::shared_ptr<const CertificadoA1> DeArquivo(const std::string& caminho, const std::string& senha);
  ~CertificadoA1();
  CertificadoA1(const CertificadoA1&) = delete;
  CertificadoA1& operator=(const CertificadoA1&) = delete;

  EVP_PKEY* Chave() const { return chave_; }
  X509* Cert() const { return cert_; }
  const TDadosCertificado& Dados() const { return dados_; }
  const std::string& Pkcs12() const { return pkcs12_; }  // the file as read (for the HTTPS client)
  const std::string& Origem() const { return origem_; }  // file name, when it came from one

 private:
  CertificadoA1() = default;
  static std::shared_ptr<CertificadoA1> Ler(std::string_view bytes, const std::string& senha);
  EVP_PKEY* chave_ = nullptr;
  X509* cert_ = nullptr;
  TDadosCertificado dados_;
  std::string pkcs12_;
  std::string origem_;
};

TDadosCertificado LerDadosCertificado(X509* cert);
// CNPJ from the ICP-Brasil otherName 2.16.76.1.3.3, else from the common name after ":".
std::string CNPJDoCertificado(X509* cert);

// Empty when `cnpj` (14 digits) has correct check digits, else the reason.
std::string ValidarCNPJ(const std::string& cnpj);
// Signing check between the document's emitter and the certificate; throws ECertificado.
// Compared only when both sides have 14 digits (an emitter with CPF is never compared).
void ValidarCNPJCertificado(const std::string& cnpjDocumento, const std::string& cnpjCertificado);

// Folder of PKCS#12 files that stands for the certificate store. Each *.pfx / *.p12 is
// opened with `senha` (the configured certificate password, usually empty in serial
// number mode); files that do not open are skipped.
struct CertificadoDaPasta {
  std::string arquivo;
  TDadosCertificado dados;
};
std::vector<CertificadoDaPasta> ListarCertificadosDaPasta(const std::string& pasta, const std::string& senha);
// Throws ECertificado when no file of the folder holds that serial number.
std::shared_ptr<const CertificadoA1> CarregarPorNumeroSerie(const std::string& pasta, const std::string& numeroSerie,
                                                           const std::string& senha);
// Serial number as compared: hexadecimal digits only, upper case, leading zeros dropped.
std::string NormalizarNumeroSerie(const std::string& serie);

std::string FormatarDataHora(std::chrono::system_clock::time_point t);  // "DD/MM/YYYY hh:nn:ss", local time

}  // namespace zeb::nfe
