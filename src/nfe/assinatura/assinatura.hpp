#pragma once
// Enveloped XML-Signature of NF-e, events and voiding requests (made with libxml2's C14N
// and OpenSSL, verified with xmlsec1-openssl). The signature is the one SEFAZ accepts: inclusive C14N 1.0,
// RSA-SHA1 with a SHA-1 digest, the enveloped transform, Reference "#" + the Id of the
// signed element, the certificate in X509Certificate, and no CR or LF in the result.
#include <openssl/evp.h>

#include <stdexcept>
#include <string>
#include <string_view>

#include "nfe/modelo/excecoes.hpp"
#include "nfe/xml/xml_seguro.hpp"

namespace zeb::nfe {

enum class TSSLDgst { dgstSHA1, dgstSHA256, dgstSHA512 };
enum class TSSLC14NMode { cmC14N_1_0, cmC14N_EXCLUSIVE };

struct EAssinatura : EDFeException {
  using EDFeException::EDFeException;
};

struct OpcoesAssinatura {
  TSSLDgst Dgst = TSSLDgst::dgstSHA1;
  TSSLC14NMode C14N = TSSLC14NMode::cmC14N_1_0;
  std::string IdSignature;   // Id attribute of Signature, when not empty
  std::string IdAttr = "Id"; // attribute of the signed element that the Reference names
  // When set, the SignatureValue made is checked with this public key before it is used
  // (a token's answer is not taken on trust).
  EVP_PKEY* ConferirCom = nullptr;
};

struct TDadosAssinatura {
  std::string URI;
  std::string DigestValue;
  std::string SignatureValue;
  std::string X509Certificate;
};

// xmlsec set-up, once per process (thread-safe).
void InicializarXmlSec();

// The Signature element put before the last "</" + docElement + ">" (empty Reference URI,
// digest and values, as the provider fills them).
std::string TemplateAssinatura(const OpcoesAssinatura& op);

// Signs `infElement` (child of the last `docElement`) and returns the signed text, with
// the UTF-8 declaration when the input had one. Throws EAssinatura.
// `derBase64` is the certificate written in X509Certificate.
std::string AssinarXml(std::string_view xml, const std::string& docElement, const std::string& infElement,
                       EVP_PKEY* chave, const std::string& derBase64, const OpcoesAssinatura& op = {});

// The values of the first Signature of `texto` when it is the text this thread signed
// last and the Signature made is its first one; false otherwise (read the text then).
bool DadosDoAssinado(std::string_view texto, TDadosAssinatura& dados);

// True when the Signature beside `infElement` is sound: one Reference to its Id, digest
// and signature value matching, checked with the key of the enclosed certificate (the
// chain is not checked here). Otherwise false with the reason in `mensagem`.
bool VerificarAssinaturaXml(std::string_view xml, const std::string& infElement, std::string& mensagem,
                            const std::string& idAttr = "Id");

}  // namespace zeb::nfe
