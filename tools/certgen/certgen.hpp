#pragma once
// Test certificates made at run time: a CA, server certificates and A1-like client
// certificates (ICP-Brasil CNPJ in subjectAltName otherName 2.16.76.1.3.3). Used by
// the SEFAZ simulator and by the tests; never by the monitor itself.
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

namespace zeb::certgen {

struct LiberaChave {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct LiberaX509 {
  void operator()(X509* x) const { X509_free(x); }
};

struct Certificado {
  std::shared_ptr<EVP_PKEY> chave;
  std::shared_ptr<X509> cert;
};

struct Pedido {
  std::string nomeComum;                 // CN
  std::string organizacao = "ZebNFe Testes";
  std::string cnpjIcpBrasil;             // otherName 2.16.76.1.3.3 when not empty
  std::vector<std::string> dns;          // subjectAltName DNS
  std::vector<std::string> ips;          // subjectAltName IP
  long diasInicio = -1;                  // notBefore, days from now
  long diasValidade = 365;               // notAfter, days from now (negative: expired)
  bool servidor = false;                 // extendedKeyUsage serverAuth
  bool cliente = false;                  // extendedKeyUsage clientAuth
  long serial = 0;                       // 0: random
  int bits = 2048;
};

// Self-signed CA.
Certificado GerarCA(const std::string& nomeComum, long diasValidade = 3650);
// Certificate signed by `ca`.
Certificado Emitir(const Pedido& pedido, const Certificado& ca);

// Files. Throws std::runtime_error on failure.
void SalvarPem(const std::string& caminho, const Certificado& c, bool comChave = false);
void SalvarPkcs12(const std::string& caminho, const Certificado& c, const std::string& senha,
                  const Certificado* ca = nullptr);
// A password of 16 random letters and digits.
std::string SenhaAleatoria();

}  // namespace zeb::certgen
