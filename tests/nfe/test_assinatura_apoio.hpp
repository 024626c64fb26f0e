/*
 * Builds run-time test certificates for the NFe tests. NovaEmpresa issues a client certificate
 * from one CA, which is shared for the whole process, and writes it into a temporary folder as a
 * password-protected PKCS#12 file plus PEM copies. EmpresaPadrao issues the usual company's
 * certificate, and ConfigurarA1 points a TDFeSSL at the resulting file through OpenSSL and
 * libxml2.
 */
#pragma once
// Shared by the certificate, signature and validation tests: run-time certificates in a
// temporary folder, the fixtures and the official schemas.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "nfe/assinatura/ssl.hpp"
#include "tests/support/arquivos.hpp"
#include "tests/support/processo.hpp"
#include "tests/support/schemas.hpp"
#include "tools/certgen/certgen.hpp"

namespace teste {

// Reads a fixture by name from tests/nfe/dados under the source tree.
inline std::string Dados(const std::string& nome) { return Ler(std::string(ZEBNFE_SOURCE_DIR) + "/tests/nfe/dados/" + nome); }

inline const std::string kCnpjEmpresa = "12345678000195";

// A CA and a PKCS#12 file of one company, written to `dir`.
struct Empresa {
  zeb::certgen::Certificado ca;
  zeb::certgen::Certificado cert;
  std::string pfx;
  std::string senha;
  std::string caPem;
  std::string certPem;
};

inline Empresa NovaEmpresa(const PastaTemp& dir, const std::string& nome, const std::string& cnpjExtensao,
                           const std::string& nomeComum, long diasValidade = 365) {
  // This is a function-local static, so the CA is generated on the first call only, and every
  // company of a test run chains to the same CA and issuer name.
  static zeb::certgen::Certificado ca = zeb::certgen::GerarCA("AC ZebNFe Testes");
  Empresa e;
  e.ca = ca;
  zeb::certgen::Pedido p;
  p.nomeComum = nomeComum;
  p.cnpjIcpBrasil = cnpjExtensao;
  p.cliente = true;
  p.diasValidade = diasValidade;
  // A negative validity produces a certificate that has already expired; with -30 the start offset
  // becomes -395, a year earlier than the end.
  if (diasValidade < 0) p.diasInicio = diasValidade - 365;
  e.cert = zeb::certgen::Emitir(p, ca);
  e.senha = zeb::certgen::SenhaAleatoria();
  e.pfx = dir.Caminho(nome + ".pfx");
  e.caPem = dir.Caminho(nome + "-ca.pem");
  e.certPem = dir.Caminho(nome + "-cert.pem");
  // The CA is passed along with the certificate, and the password is the random one kept in the
  // Empresa.
  zeb::certgen::SalvarPkcs12(e.pfx, e.cert, e.senha, &ca);
  zeb::certgen::SalvarPem(e.caPem, ca);
  zeb::certgen::SalvarPem(e.certPem, e.cert);
  return e;
}

inline Empresa EmpresaPadrao(const PastaTemp& dir, long diasValidade = 365) {
  return NovaEmpresa(dir, "empresa", kCnpjEmpresa, "EMPRESA TESTE LTDA:" + kCnpjEmpresa, diasValidade);
}

inline void ConfigurarA1(zeb::nfe::TDFeSSL& ssl, const Empresa& e) {
  ssl.SetSSLCryptLib(zeb::nfe::TSSLCryptLib::cryOpenSSL);
  ssl.SetSSLXmlSignLib(zeb::nfe::TSSLXmlSignLib::xsLibXml2);
  ssl.SetArquivoPFX(e.pfx);
  ssl.SetSenha(e.senha);
}

}  // namespace teste
