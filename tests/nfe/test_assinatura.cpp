/*
 * Signs NF-e, cancellation event and inutilização XML with TDFeSSL, using an A1 certificate that
 * SetUp creates in a temporary folder for each test. Each signed text is checked three ways: by
 * the signer's own verifier, by the external xmlsec1 against the company CA, and by xmllint
 * against the official schemas, so a pass does not rest on the library checking itself. XmlSec1
 * and XmlLint write the text to a file in the temp folder, run the tool, and return its exit
 * status, with 0 meaning success. The tests cover the layout, tampering, re-signing, batches,
 * structural errors, concurrent signing, input encoding, key type and expired certificates.
 */
#include <gtest/gtest.h>

#include <thread>

#include "base/texto.hpp"
#include "nfe/assinatura/assinatura.hpp"
#include "tests/nfe/test_assinatura_apoio.hpp"

using namespace zeb::nfe;

namespace {

// Id attribute of infNFe in the sample nfe_assinar.xml; the Reference URI is "#" followed by this
// value, and several tests rewrite it or search for it.
const std::string kIdNFe = "NFe35261212345678000195550010000001231123456781";

class Assinatura : public ::testing::Test {
 protected:
  // Order matters: the company's key, certificate and CA files must exist before ConfigurarA1
  // points ssl at them.
  void SetUp() override {
    empresa = teste::EmpresaPadrao(dir);
    teste::ConfigurarA1(ssl, empresa);
  }
  // The independent tools: xmlsec1 for the signature, xmllint for the schema.
  int XmlSec1(const std::string& xml, const std::string& infElement, std::string* saida = nullptr) {
    std::string arq = dir.Caminho("verificar.xml");
    teste::Gravar(arq, xml);
    return teste::Executar("xmlsec1 --verify --id-attr:Id " + infElement + " --trusted-pem " + empresa.caPem + " " + arq,
                           saida);
  }
  // The schema name is joined straight onto SchemasOficiais(), so that value must already end with
  // a path separator.
  int XmlLint(const std::string& xml, const std::string& schema, std::string* saida = nullptr) {
    std::string arq = dir.Caminho("validar.xml");
    teste::Gravar(arq, xml);
    return teste::Executar("xmllint --noout --schema " + teste::SchemasOficiais() + schema + " " + arq, saida);
  }
  teste::PastaTemp dir;
  teste::Empresa empresa;
  TDFeSSL ssl;
};

TEST_F(Assinatura, NFeAssinadaConfereComXmlsec1EValidaComXmllint) {
  std::string assinado = ssl.Assinar(teste::Dados("nfe_assinar.xml"), "NFe", "infNFe");

  // The output must contain neither CR nor LF anywhere.
  EXPECT_EQ(assinado.find_first_of("\r\n"), std::string::npos);
  // rfind with position 0 works as a starts-with check: the UTF-8 declaration comes first,
  // directly followed by the NFe root with no whitespace between them.
  EXPECT_EQ(assinado.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?><NFe ", 0), 0u);
  // Signature is the last child of NFe, after infNFe, with the layout SEFAZ expects.
  EXPECT_NE(assinado.find("</infNFe><Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"
                          "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
                          "<SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\"/>"
                          "<Reference URI=\"#" + kIdNFe + "\"><Transforms>"
                          "<Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>"
                          "<Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/></Transforms>"
                          "<DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/><DigestValue>"),
            std::string::npos)
      << assinado;
  // KeyInfo carries the loaded certificate as base64 DER, and the text ends right after it by
  // closing Signature and NFe.
  EXPECT_NE(assinado.find("<X509Certificate>" + ssl.DadosCertificado().DER64base + "</X509Certificate></X509Data>"
                          "</KeyInfo></Signature></NFe>"),
            std::string::npos);

  std::string saida;
  // Three independent verdicts on the same text: xmlsec1 checks the signature, xmllint checks the
  // schema, and the signer's own verifier must agree.
  EXPECT_EQ(XmlSec1(assinado, "infNFe", &saida), 0) << saida;
  EXPECT_EQ(XmlLint(assinado, "nfe_v4.00.xsd", &saida), 0) << saida;
  std::string msg;
  EXPECT_TRUE(ssl.VerificarAssinatura(assinado, msg, "infNFe")) << msg;
}

TEST_F(Assinatura, EventoEInutilizacaoPeloMesmoCaminho) {
  struct Caso {
    const char* arquivo;
    const char* doc;
    const char* inf;
    const char* schema;
  };
  // The same Assinar call handles the other document types when given their root and inner element
  // names; the signature must close the document root, for example "</Signature></inutNFe>".
  for (const Caso& c : {Caso{"evento_cancelamento.xml", "evento", "infEvento", "eventoCancNFe_v1.00.xsd"},
                        Caso{"inutilizacao.xml", "inutNFe", "infInut", "inutNFe_v4.00.xsd"}}) {
    SCOPED_TRACE(c.arquivo);
    std::string assinado = ssl.Assinar(teste::Dados(c.arquivo), c.doc, c.inf);
    EXPECT_NE(assinado.find(std::string("</Signature></") + c.doc + ">"), std::string::npos);
    std::string saida;
    EXPECT_EQ(XmlSec1(assinado, c.inf, &saida), 0) << saida;
    EXPECT_EQ(XmlLint(assinado, c.schema, &saida), 0) << saida;
    std::string msg;
    EXPECT_TRUE(ssl.VerificarAssinatura(assinado, msg, c.inf)) << msg;
  }
}

// Line breaks of the input (indentation, or character references inside a text) leave
// before signing, so the output has none and the signature still holds.
TEST_F(Assinatura, QuebrasDeLinhaSaemAntesDeAssinar) {
  std::string xml = teste::Dados("nfe_assinar.xml");
  // Adds a CRLF before <ide> and character references for LF and CR inside infCpl. The expected
  // "<infCpl>LINHA 1LINHA 2</infCpl>" shows that these references are removed outright, not turned
  // into spaces.
  xml = zeb::SubstituirTodos(xml, "<ide>", "\r\n  <ide>");
  xml = zeb::SubstituirTodos(xml, "<infCpl>DOCUMENTO DE TESTE", "<infCpl>LINHA 1&#10;LINHA 2&#13;&#xA;");
  std::string assinado = ssl.Assinar(xml, "NFe", "infNFe");
  EXPECT_EQ(assinado.find_first_of("\r\n"), std::string::npos);
  EXPECT_NE(assinado.find("<infCpl>LINHA 1LINHA 2</infCpl>"), std::string::npos);
  std::string saida;
  EXPECT_EQ(XmlSec1(assinado, "infNFe", &saida), 0) << saida;
}

TEST_F(Assinatura, AlteracaoDepoisDeAssinarEhDetectada) {
  std::string assinado = ssl.Assinar(teste::Dados("nfe_assinar.xml"), "NFe", "infNFe");
  // Changing vNF from 100.00 to 1.00 alters infNFe, so the recomputed digest no longer matches;
  // the message must name DigestValue, and xmlsec1 must also reject the text.
  std::string alterado = zeb::SubstituirTodos(assinado, "<vNF>100.00</vNF>", "<vNF>1.00</vNF>");
  ASSERT_NE(alterado, assinado);
  std::string msg;
  EXPECT_FALSE(ssl.VerificarAssinatura(alterado, msg, "infNFe"));
  EXPECT_NE(msg.find("DigestValue"), std::string::npos) << msg;
  EXPECT_NE(XmlSec1(alterado, "infNFe"), 0);

  // A valid signature moved onto another element does not vouch for infNFe.
  std::string outroId = zeb::SubstituirTodos(assinado, "URI=\"#" + kIdNFe, "URI=\"#NFe0");
  EXPECT_FALSE(ssl.VerificarAssinatura(outroId, msg, "infNFe"));
  EXPECT_NE(msg.find("não se refere"), std::string::npos) << msg;
}

TEST_F(Assinatura, ReassinarUmTextoJaAssinadoMantemUmaSoAssinatura) {
  std::string uma = ssl.Assinar(teste::Dados("nfe_assinar.xml"), "NFe", "infNFe");
  // Signing an already signed text: equal first and last positions of "<Signature " mean no second
  // Signature element was added.
  std::string duas = ssl.Assinar(uma, "NFe", "infNFe");
  EXPECT_EQ(duas.find("<Signature "), duas.rfind("<Signature "));
  std::string saida;
  EXPECT_EQ(XmlSec1(duas, "infNFe", &saida), 0) << saida;
}

// An existing Signature is recomputed with the algorithms it names, whatever the
// settings say now; one naming a transform this signer does not compute is refused.
TEST_F(Assinatura, ReassinarSegueOsAlgoritmosDaAssinaturaExistente) {
  // Signs with SHA-256, then switches the settings to SHA-1 before re-signing; the re-signed text
  // must still name the SHA-256 signature and digest URIs.
  ssl.SSLDgst = TSSLDgst::dgstSHA256;
  std::string sha256 = ssl.Assinar(teste::Dados("nfe_assinar.xml"), "NFe", "infNFe");
  ssl.SSLDgst = TSSLDgst::dgstSHA1;
  std::string reassinado = ssl.Assinar(sha256, "NFe", "infNFe");
  EXPECT_NE(reassinado.find("xmldsig-more#rsa-sha256"), std::string::npos);
  EXPECT_NE(reassinado.find("xmlenc#sha256"), std::string::npos);
  std::string saida;
  EXPECT_EQ(XmlSec1(reassinado, "infNFe", &saida), 0) << saida;

  // Adds an XPath Transform to the existing signature. Assinar must throw EAssinatura naming that
  // algorithm, and ADD_FAILURE records a failure if it returns instead.
  std::string xpath = zeb::SubstituirTodos(
      reassinado, "</Transforms>", "<Transform Algorithm=\"http://www.w3.org/TR/1999/REC-xpath-19991116\"/></Transforms>");
  try {
    ssl.Assinar(xpath, "NFe", "infNFe");
    ADD_FAILURE() << "transform XPath aceito";
  } catch (const EAssinatura& e) {
    EXPECT_NE(std::string(e.what()).find("Transform não suportado: http://www.w3.org/TR/1999/REC-xpath-19991116"),
              std::string::npos)
        << e.what();
  }
}

// The last NFe of a batch is signed; the other note, already signed, is kept as it was,
// whether the output is the input text completed or the tree written out again (a
// character reference in the text).
TEST_F(Assinatura, UltimaNFeDeUmLoteComOutraNota) {
  std::string nfe = teste::Dados("nfe_assinar.xml");
  // The declaration is dropped so that the note can be embedded inside enviNFe.
  nfe = nfe.substr(nfe.find("<NFe"));
  std::string primeira = ssl.Assinar(nfe, "NFe", "infNFe");
  std::string outroId = "NFe35261212345678000195550010000001241123456782";
  // The second note gets its own Id and nNF, so the batch holds two distinct infNFe elements.
  std::string segunda = zeb::SubstituirTodos(zeb::SubstituirTodos(nfe, kIdNFe, outroId), "<nNF>123</nNF>", "<nNF>124</nNF>");
  // The second variant puts a character reference in infCpl, which forces the output path that
  // rewrites the tree instead of completing the input text.
  for (const char* infCpl : {"DOCUMENTO DE TESTE", "DOCUMENTO&#10;DE TESTE"}) {
    SCOPED_TRACE(infCpl);
    std::string lote = "<enviNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><idLote>1</idLote>"
                       "<indSinc>1</indSinc><!-- lote -->" +
                       primeira + zeb::SubstituirTodos(segunda, "<infCpl>DOCUMENTO DE TESTE", std::string("<infCpl>") + infCpl) +
                       "</enviNFe>";
    std::string assinado = ssl.Assinar(lote, "NFe", "infNFe");
    // The first note, signed earlier, must appear byte for byte, and the comment inside the batch
    // must survive.
    EXPECT_NE(assinado.find(primeira), std::string::npos);
    EXPECT_NE(assinado.find("<!-- lote -->"), std::string::npos);
    std::string msg;
    EXPECT_TRUE(ssl.Validar(assinado, teste::SchemasOficiais() + "enviNFe_v4.00.xsd", msg)) << msg;
    std::string saida;
    teste::Gravar(dir.Caminho("lote.xml"), assinado);
    // --node-xpath selects the second Signature in document order, the one just added to the last
    // NFe; xmlsec1 would otherwise verify only the first.
    EXPECT_EQ(teste::Executar("xmlsec1 --verify --id-attr:Id infNFe --trusted-pem " + empresa.caPem +
                                  " --node-xpath \"(//*[local-name()='Signature'])[2]\" " + dir.Caminho("lote.xml"),
                              &saida),
              0)
        << saida;
  }
}

TEST_F(Assinatura, ErrosDeEstrutura) {
  struct Caso {
    std::string xml, doc, inf, mensagem;
  };
  std::string nfe = teste::Dados("nfe_assinar.xml");
  // Four malformed inputs: a missing end tag of the root, a missing inner element, infNFe without
  // an Id, and XML that does not parse. Each must throw an exception whose text contains the
  // expected message.
  for (const Caso& c : {Caso{"<evento><infEvento Id=\"ID1\"/></evento>", "NFe", "infNFe",
                             "Não encontrei final do elemento: </NFe>"},
                        Caso{nfe, "NFe", "infEvento", "Elemento <infEvento> não encontrado em <NFe>"},
                        Caso{zeb::SubstituirTodos(nfe, " Id=\"" + kIdNFe + "\"", ""), "NFe", "infNFe",
                             "Atributo Id não encontrado em <infNFe>"},
                        Caso{"<NFe><infNFe Id=\"a\"></NFe>", "NFe", "infNFe", "Não foi possível carregar XML"}}) {
    try {
      ssl.Assinar(c.xml, c.doc, c.inf);
      ADD_FAILURE() << c.mensagem;
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.mensagem), std::string::npos) << e.what();
    }
  }
}

// One certificate, several threads signing at once (the key is shared read-only).
TEST_F(Assinatura, AssinaturasSimultaneas) {
  std::string xml = teste::Dados("nfe_assinar.xml");
  // Loads the certificate before any thread starts, so that loading does not happen concurrently;
  // the threads then share only the loaded key.
  ssl.CarregarCertificado();
  std::vector<std::string> resultados(4);
  std::vector<std::thread> ts;
  // Four threads each sign 20 times and write only their own slot, so the results vector has no
  // concurrent writes to the same element.
  for (size_t i = 0; i < resultados.size(); ++i)
    ts.emplace_back([&, i] {
      for (int k = 0; k < 20; ++k) resultados[i] = ssl.Assinar(xml, "NFe", "infNFe");
    });
  for (auto& t : ts) t.join();
  for (const auto& r : resultados) {
    std::string msg;
    // The free function verifies each result separately from the ssl object that produced it.
    EXPECT_TRUE(VerificarAssinaturaXml(r, "infNFe", msg)) << msg;
  }
}

// The NF-e steps around the signature: emitter check (only the company root counts),
// UTF-8 declaration, values read back; the digest recomputed with xmllint and openssl.
TEST_F(Assinatura, NFeDeOutraFilialEDigestIndependente) {
  std::string xml = teste::Dados("nfe_assinar.xml");
  xml = xml.substr(xml.find("<NFe"));  // without declaration: it is put back
  // Changes the emitter's CNPJ to a branch that keeps the same first eight digits; signing with
  // "12345678000276" passes the emitter check.
  std::string filial = zeb::SubstituirTodos(xml, "<CNPJ>12345678000195</CNPJ><xNome>EMPRESA", "<CNPJ>12345678000276</CNPJ><xNome>EMPRESA");
  TDadosAssinatura dados;
  std::string assinado = AssinarNFe(ssl, filial, "12345678000276", &dados);
  EXPECT_EQ(assinado.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?><NFe", 0), 0u);
  EXPECT_EQ(dados.URI, "#" + kIdNFe);
  EXPECT_EQ(dados.X509Certificate, ssl.DadosCertificado().DER64base);
  EXPECT_FALSE(dados.SignatureValue.empty());

  // infNFe alone, with the namespace it inherits, canonicalized and hashed by other tools.
  size_t ini = filial.find("<infNFe"), fim = filial.find("</infNFe>") + 9;
  std::string inf = filial.substr(ini, fim - ini);
  inf.insert(7, " xmlns=\"http://www.portalfiscal.inf.br/nfe\"");
  teste::Gravar(dir.Caminho("inf.xml"), inf);
  std::string digest;
  // Canonicalizes with xmllint, hashes with SHA-1 and encodes in base64; base64 ends its output
  // with a newline, hence the "\n" added in the comparison.
  ASSERT_EQ(teste::Executar("xmllint --c14n " + dir.Caminho("inf.xml") + " | openssl dgst -sha1 -binary | base64", &digest), 0);
  EXPECT_EQ(dados.DigestValue + "\n", digest);

  std::string alerta;
  // "123" is the note number used in the alert text. Changing nNF breaks the digest, and the alert
  // must begin with that number followed by CRLF and the DigestValue message.
  EXPECT_TRUE(VerificarAssinaturaNFe(ssl, assinado, "", "123", alerta)) << alerta;
  EXPECT_FALSE(VerificarAssinaturaNFe(ssl, zeb::SubstituirTodos(assinado, "<nNF>123</nNF>", "<nNF>124</nNF>"), "", "123", alerta));
  EXPECT_EQ(alerta.rfind("Falha na validação da assinatura da nota: 123\r\nDigestValue não confere", 0), 0u) << alerta;
  // With the first text argument empty and an inutilização text in the second, no NFe is found and
  // the alert is exactly that message.
  EXPECT_FALSE(VerificarAssinaturaNFe(ssl, "", teste::Dados("inutilizacao.xml"), "123", alerta));
  EXPECT_EQ(alerta, "NFe não encontrada no XML");

  // An emitter CNPJ with a different root is refused with ECertificado before anything is signed.
  EXPECT_THROW(AssinarNFe(ssl, xml, "98765432000198"), ECertificado);
}

// A text declared in another encoding (Windows-1252 on the ERP side) is signed as UTF-8.
TEST_F(Assinatura, TextoEmOutraCodificacaoViraUtf8) {
  std::string xml = teste::Dados("nfe_assinar.xml");
  // Declares ISO-8859-1 and inserts two single-byte characters; the signed text must contain their
  // UTF-8 forms, and the signature must still verify over them.
  xml = zeb::SubstituirTodos(xml, "encoding=\"UTF-8\"", "encoding=\"ISO-8859-1\"");
  xml = zeb::SubstituirTodos(xml, "PRODUTO DE TESTE", "PRODUTO DE CONSTRU\xC7\xC3O");
  std::string assinado = AssinarNFe(ssl, xml, teste::kCnpjEmpresa);
  EXPECT_NE(assinado.find("PRODUTO DE CONSTRUÇÃO"), std::string::npos);
  std::string saida;
  EXPECT_EQ(XmlSec1(assinado, "infNFe", &saida), 0) << saida;
}

// A certificate with an elliptic-curve key: refused with a clear message, never a document
// with an ECDSA value under an RSA signature method.
TEST_F(Assinatura, ChaveQueNaoEhRsaEhRecusada) {
  // Creates a self-signed certificate with a P-256 key whose subject carries the company CNPJ. The
  // password goes to openssl through a file, so it never appears on the command line.
  const std::string senha = zeb::certgen::SenhaAleatoria();
  const std::string k = dir.Caminho("ec-chave.pem"), c = dir.Caminho("ec-cert.pem"), p = dir.Caminho("ec.pfx");
  std::string saida;
  ASSERT_EQ(teste::Executar("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 30 -keyout " +
                                k + " -out " + c + " -subj '/CN=EMPRESA EC:" + teste::kCnpjEmpresa + "'",
                            &saida),
            0)
      << saida;
  const std::string arqSenha = dir.Caminho("ec-senha.txt");
  teste::Gravar(arqSenha, senha);
  ASSERT_EQ(teste::Executar("openssl pkcs12 -export -inkey " + k + " -in " + c + " -out " + p + " -passout file:" +
                                arqSenha,
                            &saida),
            0)
      << saida;
  TDFeSSL s;
  // A fresh TDFeSSL set to the OpenSSL crypto library and the libxml2 signer, loading the EC
  // bundle instead of the fixture's RSA certificate.
  s.SetSSLCryptLib(TSSLCryptLib::cryOpenSSL);
  s.SetSSLXmlSignLib(TSSLXmlSignLib::xsLibXml2);
  s.SetArquivoPFX(p);
  s.SetSenha(senha);
  try {
    s.Assinar(teste::Dados("nfe_assinar.xml"), "NFe", "infNFe");
    // FAIL ends the test if Assinar returns; only the exception path counts as a pass.
    FAIL() << "assinou com chave EC";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("Chave do certificado não suportada para assinatura"), std::string::npos)
        << e.what();
  }
}

TEST_F(Assinatura, CertificadoVencidoAindaAssina) {
  // The last argument produces a certificate whose expiry date, checked next, is already in the
  // past; signing and verification must still succeed.
  auto vencido = teste::NovaEmpresa(dir, "vencido", teste::kCnpjEmpresa, "EMPRESA VENCIDA:" + teste::kCnpjEmpresa, -10);
  TDFeSSL s;
  teste::ConfigurarA1(s, vencido);
  EXPECT_LT(s.GetCertDataVenc(), std::chrono::system_clock::now());
  std::string assinado = s.Assinar(teste::Dados("nfe_assinar.xml"), "NFe", "infNFe");
  std::string msg;
  EXPECT_TRUE(s.VerificarAssinatura(assinado, msg, "infNFe")) << msg;
}

}  // namespace
