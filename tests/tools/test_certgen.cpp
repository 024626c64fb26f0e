/*
 * Issues a client certificate carrying a CNPJ from a fresh CA and saves it as PKCS#12, with the CA
 * as PEM. It then uses the openssl command line to check that the file opens with the password,
 * chains to the CA and holds the otherName OID that Emitir writes.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/arquivos.hpp"
#include "tools/certgen/certgen.hpp"

using namespace zeb::certgen;

// The independent openssl tool must read what we write: chain, password, ICP-Brasil CNPJ.
TEST(Certgen, Pkcs12LegivelPeloOpenssl) {
  teste::PastaTemp dir;
  auto ca = GerarCA("AC Teste");
  Pedido p;
  p.nomeComum = "EMPRESA TESTE LTDA:12345678000195";
  p.cnpjIcpBrasil = "12345678000195";
  p.cliente = true;
  auto c = Emitir(p, ca);
  std::string senha = SenhaAleatoria();
  SalvarPkcs12(dir.Caminho("c.pfx"), c, senha, &ca);
  SalvarPem(dir.Caminho("ca.pem"), ca);
  // The password reaches openssl through env: rather than on the command line.
  setenv("ZEBNFE_TESTE_SENHA", senha.c_str(), 1);
  std::string cmd = "openssl pkcs12 -in " + dir.Caminho("c.pfx") + " -passin env:ZEBNFE_TESTE_SENHA -nokeys -clcerts -out " +
                    dir.Caminho("c.pem") + " 2>/dev/null && openssl verify -CAfile " + dir.Caminho("ca.pem") + " " +
                    dir.Caminho("c.pem") + " >/dev/null && openssl x509 -in " + dir.Caminho("c.pem") +
                    " -noout -ext subjectAltName > " + dir.Caminho("san.txt");
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_NE(teste::Ler(dir.Caminho("san.txt")).find("2.16.76.1.3.3"), std::string::npos);
}
