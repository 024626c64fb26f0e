/*
 * Drives the built zebnfe-cli binary through a shell, end to end. A generated company certificate
 * is inspected, an NFe fixture is signed, and the signed file is validated against the official
 * schemas and read back. Failures are checked by exit status 1 and their message. The certificate
 * password travels only in the ZEBNFE_SENHA_CERT environment variable, which the test sets before
 * each use and clears at the end.
 */
#include <gtest/gtest.h>

#include "base/texto.hpp"
#include "tests/nfe/test_assinatura_apoio.hpp"

// zebnfe-cli certificado / assinar / validar, as support staff use them.
namespace {

const std::string kCli = std::string(ZEBNFE_BINARY_DIR) + "/zebnfe-cli";

TEST(ZebnfeCli, CertificadoAssinarValidar) {
  teste::PastaTemp dir;
  auto e = teste::EmpresaPadrao(dir);
  // Overwrite flag 1 replaces any earlier value; the checks below then make sure the password
  // never appears in the output.
  setenv("ZEBNFE_SENHA_CERT", e.senha.c_str(), 1);
  std::string saida;

  ASSERT_EQ(teste::Executar(kCli + " certificado --pfx " + e.pfx, &saida), 0) << saida;
  EXPECT_NE(saida.find("CNPJ=" + teste::kCnpjEmpresa + "\n"), std::string::npos) << saida;
  EXPECT_NE(saida.find("RazaoSocial=EMPRESA TESTE LTDA\n"), std::string::npos) << saida;
  EXPECT_NE(saida.find("DataVenc="), std::string::npos) << saida;
  EXPECT_EQ(saida.find(e.senha), std::string::npos);

  std::string nfe = std::string(ZEBNFE_SOURCE_DIR) + "/tests/nfe/dados/nfe_assinar.xml";
  std::string assinado = dir.Caminho("assinado.xml");
  // Output goes to a file, and test -s makes the whole command fail when that file is empty, so a
  // zero status means a non-empty result.
  ASSERT_EQ(teste::Executar(kCli + " assinar " + nfe + " --pfx " + e.pfx + " > " + assinado + " 2>&1; test -s " + assinado,
                            &saida),
            0);
  std::string xml = teste::Ler(assinado);
  EXPECT_NE(xml.find("</Signature></NFe>"), std::string::npos) << xml;
  // The signed XML must come out on a single line, with no CR or LF anywhere.
  EXPECT_EQ(xml.find_first_of("\r\n"), std::string::npos);

  std::string schemas = " --schemas " + teste::SchemasOficiais();
  EXPECT_EQ(teste::Executar(kCli + " validar " + assinado + schemas + " --assinatura", &saida), 0) << saida;
  EXPECT_NE(saida.find("XML válido"), std::string::npos) << saida;
  // Read and written back, a signed document (here standing for a third party's) is its
  // signed bytes: the signature still verifies, also for xmlsec1 on its own.
  const std::string lido = dir.Caminho("lido.xml");
  ASSERT_EQ(teste::Executar(kCli + " ler " + assinado + " > " + lido, &saida), 0) << saida;
  // ler must write back exactly the signed bytes, followed only by a newline.
  EXPECT_EQ(teste::Ler(lido), xml + "\n");
  EXPECT_EQ(teste::Executar(kCli + " validar " + lido + schemas + " --assinatura", &saida), 0) << saida;
  // --id-attr:Id infNFe tells xmlsec1 that the Id attribute of infNFe is the one the signature
  // reference points to.
  EXPECT_EQ(teste::Executar("xmlsec1 --verify --insecure --id-attr:Id infNFe " + lido, &saida), 0) << saida;

  // A second NFe beside the one the reader takes (a signed one hidden in another element)
  // is not validated in its place.
  const std::string soNFe = xml.substr(xml.find("<NFe"));
  const std::string duas = dir.Caminho("duas.xml");
  teste::Gravar(duas, "<nfeProc versao=\"4.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\"><x>" + soNFe + "</x>" +
                          soNFe + "</nfeProc>");
  EXPECT_EQ(teste::Executar(kCli + " validar " + duas + schemas + " --assinatura", &saida), 1);
  EXPECT_NE(saida.find("O arquivo deve ter uma só NFe, na raiz ou filha de nfeProc"), std::string::npos) << saida;

  // A one-digit cEAN breaks the schema; this run omits --assinatura, so the failure comes from
  // schema validation and names the element with its namespace.
  teste::Gravar(assinado, zeb::SubstituirTodos(xml, "<cEAN>SEM GTIN</cEAN>", "<cEAN>7</cEAN>"));
  EXPECT_EQ(teste::Executar(kCli + " validar " + assinado + schemas, &saida), 1);
  EXPECT_NE(saida.find("{http://www.portalfiscal.inf.br/nfe}cEAN"), std::string::npos) << saida;
  // A schema folder that does not exist also makes validation fail with status 1.
  EXPECT_EQ(teste::Executar(kCli + " validar " + assinado + " --schemas " + dir.Caminho("vazia"), &saida), 1);
  EXPECT_NE(saida.find("Não encontrado"), std::string::npos) << saida;

  // The emitter must belong to the certificate's company.
  auto outra = teste::NovaEmpresa(dir, "outra", "98765432000198", "OUTRA SA:98765432000198");
  setenv("ZEBNFE_SENHA_CERT", outra.senha.c_str(), 1);
  EXPECT_EQ(teste::Executar(kCli + " assinar " + nfe + " --pfx " + outra.pfx, &saida), 1);
  EXPECT_NE(saida.find("O CNPJ do Documento é diferente do CNPJ do Certificado Digital"), std::string::npos) << saida;
  // Also when the NFe sits inside another root.
  const std::string envolvida = dir.Caminho("envolvida.xml");
  const std::string original = teste::Ler(nfe);
  teste::Gravar(envolvida, "<nfeProc versao=\"4.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\">" +
                               original.substr(original.find("<NFe")) + "</nfeProc>");
  // --elemento and --info name the element to sign when it is not the root.
  EXPECT_EQ(teste::Executar(kCli + " assinar " + envolvida + " --pfx " + outra.pfx + " --elemento NFe --info infNFe",
                            &saida),
            1);
  EXPECT_NE(saida.find("O CNPJ do Documento é diferente do CNPJ do Certificado Digital"), std::string::npos) << saida;
  unsetenv("ZEBNFE_SENHA_CERT");
}

}  // namespace
