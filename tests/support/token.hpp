#pragma once
// A3 tests: the process's SoftHSM2 in a temporary folder, and certificates signed by the
// simulator's CA (so the simulator accepts them on TLS) to put on its tokens.
#include <openssl/pem.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "tests/support/arquivos.hpp"
#include "tools/certgen/certgen.hpp"
#include "tools/certgen/token.hpp"

namespace teste {

// SoftHSM reads its configuration when the process first uses it: every test of one
// process shares this one, and the programs the test starts inherit it.
inline const std::string& SoftHsmDoProcesso() {
  static PastaTemp pasta;
  static const std::string conf = [] {
    std::string c = zeb::certgen::PrepararSoftHsm(pasta.Caminho("softhsm"));
    ::setenv("SOFTHSM2_CONF", c.c_str(), 1);
    return c;
  }();
  return conf;
}

// The serial number as the engine shows it (hexadecimal, upper case).
inline std::string Serie(const zeb::certgen::Certificado& c) {
  BIGNUM* bn = ASN1_INTEGER_to_BN(X509_get0_serialNumber(c.cert.get()), nullptr);
  char* hex = BN_bn2hex(bn);
  std::string r = hex;
  OPENSSL_free(hex);
  BN_free(bn);
  return r;
}

inline zeb::certgen::TokenTeste NovoToken(const std::string& rotulo, const zeb::certgen::Certificado& c,
                                          bool pss = true) {
  SoftHsmDoProcesso();
  return zeb::certgen::CriarToken(rotulo, c, pss);
}

// A client certificate of `cnpj` issued by the CA of the simulator's folder.
inline zeb::certgen::Certificado ClienteDoSimulador(const std::string& pastaSimulador, const std::string& cnpj,
                                                    const std::string& nome = "EMPRESA A3 LTDA") {
  BIO* b = BIO_new_file((pastaSimulador + "/ca-chave.pem").c_str(), "r");
  if (!b) throw std::runtime_error("CA do simulador não encontrada em " + pastaSimulador);
  zeb::certgen::Certificado ca;
  ca.cert.reset(PEM_read_bio_X509(b, nullptr, nullptr, nullptr), X509_free);
  ca.chave.reset(PEM_read_bio_PrivateKey(b, nullptr, nullptr, nullptr), EVP_PKEY_free);
  BIO_free(b);
  zeb::certgen::Pedido p;
  p.nomeComum = nome + ":" + cnpj;
  p.cnpjIcpBrasil = cnpj;
  p.cliente = true;
  return zeb::certgen::Emitir(p, ca);
}

}  // namespace teste
