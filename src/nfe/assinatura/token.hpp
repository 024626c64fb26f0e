#pragma once
// A3 certificates: the private key never leaves a PKCS#11 token or smart card. Tokens
// and their certificates are found through p11-kit's list of installed modules (or the
// one module a setting names), so any vendor's module works. The key reaches OpenSSL
// through a pkcs11 provider when one is installed, else through the pkcs11 engine
// (libp11); from there the signer and the TLS client use it like any other key.
#include <memory>
#include <string>
#include <vector>

#include "nfe/assinatura/certificado.hpp"

namespace zeb::nfe {

// A "pkcs11:" URI (RFC 7512) chooses a certificate where a serial number would.
bool EhUriPkcs11(const std::string& selecao);

// End-entity certificates on the tokens present; certificates are public objects, so no
// PIN is asked. `modulo` empty: every module p11-kit knows. Throws
// ECertificadoIndisponivel when the module named cannot be loaded.
std::vector<CertificadoDisponivel> ListarCertificadosDosTokens(const std::string& modulo);

// The certificate with serial number (or pkcs11: URI) `selecao` on a token present,
// with its key, after one login with `pin`; null when no token present holds it.
// Throws ECertificadoIndisponivel for a missing or wrong PIN (a PIN once refused for a
// token is not tried again by this process: every wrong try brings the lock closer), a
// locked token, a missing module or key; ECertificado for a malformed URI.
std::shared_ptr<const CertificadoDigital> CarregarDoToken(const std::string& selecao, const std::string& pin,
                                                          const std::string& modulo);

}  // namespace zeb::nfe
