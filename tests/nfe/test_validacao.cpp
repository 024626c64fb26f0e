/*
 * Tests XML signing and schema validation of NF-e documents through TDFeSSL and the free functions
 * ValidarSchema, ValidarNFe, ExtrairNFe and the schema path helpers. The fixture builds one
 * temporary folder and one company for the whole suite, then configures a fresh TDFeSSL from them
 * before each test, so every test signs with the same A1 setup. Documents come from teste::Dados
 * and are altered with zeb::SubstituirTodos to break one rule. They are signed over infNFe and
 * checked against the official schemas, or against small schemas written into temporary folders.
 * The expected texts are the exact messages callers see, including their \r\n separators.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "base/texto.hpp"
#include "nfe/xml/validacao.hpp"
#include "tests/nfe/test_assinatura_apoio.hpp"

using namespace zeb::nfe;

namespace {

class Validacao : public ::testing::Test {
 protected:
  // The folder and company are built once for the suite and kept in static pointers. The company
  // is made from the folder, so TearDownTestSuite deletes the company first.
  static void SetUpTestSuite() {
    dir = new teste::PastaTemp;
    empresa = new teste::Empresa(teste::EmpresaPadrao(*dir));
  }
  static void TearDownTestSuite() {
    delete empresa;
    delete dir;
  }
  // Runs before each test, so each one starts from a TDFeSSL configured only with the suite's
  // company.
  void SetUp() override { teste::ConfigurarA1(ssl, *empresa); }
  std::string Assinado(const std::string& xml) { return ssl.Assinar(xml, "NFe", "infNFe"); }
  std::string Schema() { return ArquivoSchemaNFe(teste::SchemasOficiais()); }

  static teste::PastaTemp* dir;
  static teste::Empresa* empresa;
  TDFeSSL ssl;
};
teste::PastaTemp* Validacao::dir = nullptr;
teste::Empresa* Validacao::empresa = nullptr;

TEST_F(Validacao, NFeAssinadaValidaEcEANErradoFalhaComMensagemDaLibxml2) {
  std::string msg;
  // A signed, unaltered document must pass; msg is printed only when the check fails.
  EXPECT_TRUE(ssl.Validar(Assinado(teste::Dados("nfe_assinar.xml")), Schema(), msg)) << msg;

  // Replacing SEM GTIN with 123 breaks only the cEAN pattern, so the message should name that
  // element and that value.
  std::string ruim = zeb::SubstituirTodos(teste::Dados("nfe_assinar.xml"), "<cEAN>SEM GTIN</cEAN>", "<cEAN>123</cEAN>");
  EXPECT_FALSE(ssl.Validar(Assinado(ruim), Schema(), msg));
  // libxml2's own text, untranslated, naming the element in the NF-e namespace.
  EXPECT_NE(msg.find("Element '{http://www.portalfiscal.inf.br/nfe}cEAN': [facet 'pattern'] The value '123' is not "
                     "accepted by the pattern"),
            std::string::npos)
      << msg;

  // Unsigned: the schema asks for the Signature.
  EXPECT_FALSE(ssl.Validar(teste::Dados("nfe_assinar.xml"), Schema(), msg));
  EXPECT_NE(msg.find("{http://www.w3.org/2000/09/xmldsig#}Signature"), std::string::npos) << msg;
  // Not well-formed: the parser's message.
  EXPECT_FALSE(ssl.Validar("<NFe><infNFe></NFe>", Schema(), msg));
  EXPECT_FALSE(msg.empty());
}

TEST_F(Validacao, ArquivoDeSchema) {
  std::string msg;
  // Returns the exception text, or (sem erro) when Validar returns without throwing, so a bad
  // schema path is expected to throw rather than return false.
  auto erro = [&](const std::string& schema) {
    try {
      ssl.Validar("<NFe/>", schema, msg);
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
    return std::string("(sem erro)");
  };
  EXPECT_EQ(erro(""), "Arquivo de Schema não especificado");
  // The missing path is wrapped between two \r\n pairs.
  EXPECT_EQ(erro("/nao/existe/nfe_v4.00.xsd"), "Arquivo \r\n/nao/existe/nfe_v4.00.xsd\r\nNão encontrado");
  // An empty first folder falls back to the second one with Schemas/ appended; a folder that is
  // given just gets a trailing slash.
  EXPECT_EQ(PastaSchemas("", "/opt/zebnfe"), "/opt/zebnfe/Schemas/");
  EXPECT_EQ(PastaSchemas("/srv/esquemas", "/opt/zebnfe"), "/srv/esquemas/");
  EXPECT_EQ(ArquivoSchemaNFe("/opt/zebnfe/Schemas/"), "/opt/zebnfe/Schemas/nfe_v4.00.xsd");
}

// Schemas are read from their own folder only: an include that leaves it, or reaches for
// the network, does not load.
TEST_F(Validacao, SchemaSoCarregaArquivosDaPropriaPasta) {
  teste::PastaTemp d;
  std::filesystem::create_directories(d.Caminho("esquemas"));
  teste::Gravar(d.Caminho("fora.xsd"),
                "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:element name=\"a\"/></xs:schema>");
  // One include climbs out of the schema folder and the other points at a local TCP port; in both
  // cases the main schema itself only declares b.
  for (const char* local : {"../fora.xsd", "http://127.0.0.1:9/fora.xsd"}) {
    SCOPED_TRACE(local);
    std::string arq = d.Caminho("esquemas/principal.xsd");
    teste::Gravar(arq, std::string("<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:include schemaLocation=\"") +
                           local + "\"/><xs:element name=\"b\"/></xs:schema>");
    std::string msg;
    bool valido = false;
    // Either outcome counts as not loading: ValidarSchema returning false, or throwing EValidacao,
    // in which case valido stays false.
    try {
      valido = ValidarSchema("<a/>", arq, msg);
    } catch (const EValidacao&) {
    }
    EXPECT_FALSE(valido);
  }
}

// A new schema package usually changes an included file, not nfe_v4.00.xsd, and an archive
// keeps its files' times: the next validation uses the files as they now stand.
TEST_F(Validacao, ArquivoIncluidoAlteradoValeNaProximaValidacao) {
  namespace fs = std::filesystem;
  teste::PastaTemp d;
  // Works on a copy, so the edit below never touches the shared official schemas.
  fs::copy(teste::PastaSchemasOficiais(), d.Caminho("s"), fs::copy_options::recursive);
  const std::string doc = Assinado(teste::Dados("nfe_assinar.xml"));
  std::string msg;
  EXPECT_TRUE(ssl.Validar(doc, d.Caminho("s/nfe_v4.00.xsd"), msg)) << msg;
  const std::string leiaute = d.Caminho("s/leiauteNFe_v4.00.xsd");
  const auto hora = fs::last_write_time(leiaute);
  teste::Gravar(leiaute, zeb::SubstituirTodos(teste::Ler(leiaute), "name=\"natOp\"", "name=\"natOperacao\""));
  // Puts the old write time back, so only the content of the included file differs from the first
  // validation.
  fs::last_write_time(leiaute, hora);
  // Another spelling of the same file: the check of the files is not skipped as recent.
  EXPECT_FALSE(ssl.Validar(doc, d.Caminho("s/./nfe_v4.00.xsd"), msg));
  // With the element renamed in the layout, the document's natOp no longer matches, and the
  // message names it.
  EXPECT_NE(msg.find("natOp"), std::string::npos) << msg;
}

TEST_F(Validacao, NFeDentroDoNfeProc) {
  std::string assinado = Assinado(teste::Dados("nfe_assinar.xml"));
  // Drops the XML declaration so the NFe can be nested inside nfeProc.
  std::string nfe = assinado.substr(assinado.find("<NFe"));
  const std::string prot = "<protNFe versao=\"4.00\"><infProt><tpAmb>2</tpAmb></infProt></protNFe>";
  std::string proc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\" "
                     "versao=\"4.00\">" + nfe + prot + "</nfeProc>";
  EXPECT_EQ(ExtrairNFe(proc), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + nfe);
  // The nfeProc text goes in the first text argument here and in the second one below; the NFe is
  // found either way.
  EXPECT_NO_THROW(ValidarNFe(ssl, proc, "", "123", "", Schema(), true));

  // NFe inheriting the namespace from nfeProc gets its own declaration.
  std::string herdado = zeb::SubstituirTodos(proc, "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\">", "<NFe>");
  EXPECT_EQ(ExtrairNFe(herdado), ExtrairNFe(proc));
  EXPECT_NO_THROW(ValidarNFe(ssl, "", herdado, "123", "", Schema(), true));

  try {
    // An nfeProc without an NFe must throw; reaching ADD_FAILURE means it did not.
    ValidarNFe(ssl, "", "<nfeProc/>", "123", "", Schema(), true);
    ADD_FAILURE();
  } catch (const EValidacao& e) {
    EXPECT_STREQ(e.what(), "NFe não encontrada no XML");
  }
}

TEST_F(Validacao, TextosCurtoECompletoDaFalha) {
  std::string ruim = Assinado(zeb::SubstituirTodos(teste::Dados("nfe_assinar.xml"), "<cEAN>SEM GTIN</cEAN>", "<cEAN>1</cEAN>"));
  const std::string alerta = "Campo:Razão Social ou Nome do destinatário - Tamanho maior que o máximo permitido [X]";
  // Both settings give the same two texts; exibir only chooses which of them what() returns.
  for (bool exibir : {false, true}) {
    try {
      ValidarNFe(ssl, ruim, "", "123", alerta, Schema(), exibir);
      ADD_FAILURE();
    } catch (const EValidacaoNFe& e) {
      EXPECT_EQ(e.ErroValidacao, "Falha na validação dos dados da nota: 123\r\n" + alerta);
      // The complete text is the short one, then \r\n, then libxml2's message about cEAN.
      EXPECT_EQ(e.ErroValidacaoCompleto.rfind(e.ErroValidacao + "\r\nElement '{http://www.portalfiscal.inf.br/nfe}cEAN'", 0), 0u)
          << e.ErroValidacaoCompleto;
      EXPECT_EQ(std::string(e.what()), exibir ? e.ErroValidacaoCompleto : e.ErroValidacao);
    }
  }
}

// The compiled schema is shared: several threads validating at once all get the right answer.
TEST_F(Validacao, ValidacoesSimultaneas) {
  std::string bom = Assinado(teste::Dados("nfe_assinar.xml"));
  std::string ruim = zeb::SubstituirTodos(bom, "<cEAN>SEM GTIN</cEAN>", "<cEAN>1</cEAN>");
  std::atomic<int> erros{0};
  std::vector<std::thread> ts;
  // Four threads run 25 validations each, 100 in all. The parity of i + k alternates good and bad
  // documents within a thread, and neighbouring threads start on opposite ones, so good and bad
  // validations overlap.
  for (int i = 0; i < 4; ++i)
    ts.emplace_back([&, i] {
      for (int k = 0; k < 25; ++k) {
        std::string msg;
        bool esperado = (i + k) % 2 == 0;
        if (ValidarSchema(esperado ? bom : ruim, Schema(), msg) != esperado) ++erros;
        // A failed validation must also report cEAN, so each failure carries its own document's
        // message.
        if (!esperado && msg.find("cEAN") == std::string::npos) ++erros;
      }
    });
  for (auto& t : ts) t.join();
  EXPECT_EQ(erros.load(), 0);
}

}  // namespace
