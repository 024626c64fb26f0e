// Every example document builds from the ERP tables, signs with the emitter's
// certificate and validates against the official nfe_v4.00.xsd, on SQLite and on
// PostgreSQL.
#include <gtest/gtest.h>

#include "documentos_teste.hpp"
#include "nfe/assinatura/ssl.hpp"
#include "nfe/xml/validacao.hpp"
#include "tests/nfe/test_assinatura_apoio.hpp"
#include "tests/support/locale_ptbr.hpp"

namespace {

class Documentos : public ::testing::TestWithParam<int> {
 protected:
  static void SetUpTestSuite() {
    pastaCert = new teste::PastaTemp;
    empresa = new teste::Empresa(teste::EmpresaPadrao(*pastaCert));
  }
  static void TearDownTestSuite() {
    delete empresa;
    delete pastaCert;
  }
  static teste::PastaTemp* pastaCert;
  static teste::Empresa* empresa;
};
teste::PastaTemp* Documentos::pastaCert = nullptr;
teste::Empresa* Documentos::empresa = nullptr;

TEST_P(Documentos, CadaDocumentoMontaAssinaEValida) {
  teste::ErpComDocumentos erp(GetParam());
  zeb::nfe::TDFeSSL ssl;
  teste::ConfigurarA1(ssl, *empresa);
  const std::string schema = teste::SchemasOficiais() + "nfe_v4.00.xsd";
  for (const char* numord : {"1001", "1002", "1003", "1004", "1005", "1006"}) {
    SCOPED_TRACE(numord);
    ASSERT_TRUE(erp.Gerar(numord, "criarenviarnfe", numord == std::string("1004") ? "E" : "S"))
        << erp.mCriacao.Texto();
    auto& nota = erp.notas[0];
    nota.GerarXML();
    std::string assinado = zeb::nfe::AssinarNFe(ssl, nota.XMLOriginal, nota.NFe.Emit.CNPJCPF);
    std::string msg;
    EXPECT_TRUE(zeb::nfe::ValidarSchema(assinado, schema, msg)) << msg << "\n" << assinado.substr(0, 400);
    if (numord == std::string("1006")) {  // the selective tax the ERP computed reaches the XML
      EXPECT_NE(assinado.find("<IS><CSTIS>000</CSTIS><cClassTribIS>000001</cClassTribIS><vBCIS>100.00</vBCIS>"
                              "<pIS>5.0000</pIS><vIS>5.00</vIS></IS><IBSCBS>"),
                std::string::npos)
          << assinado;
      EXPECT_NE(assinado.find("</ICMSTot><ISTot><vIS>5.00</vIS></ISTot><IBSCBSTot>"), std::string::npos);
    }
    std::string alerta;
    EXPECT_TRUE(zeb::nfe::VerificarAssinaturaNFe(ssl, assinado, nota.XMLOriginal, std::to_string(nota.NFe.Ide.nNF),
                                                 alerta))
        << alerta;
  }
  EXPECT_EQ(erp.erp.Contar("inconsistencianfe"), 0);
}

// The window runs under the desktop's locale: on a Brazilian desktop every number read
// from the ERP and written into the document must come out as under "C".
TEST_P(Documentos, SobLocalePtBrOXmlEhOMesmo) {
  teste::ErpComDocumentos erp(GetParam());
  const char* numords[] = {"1001", "1002", "1003", "1004", "1005", "1006"};
  auto gerar = [&](const char* numord) {
    EXPECT_TRUE(erp.Gerar(numord, "criarenviarnfe", numord == std::string("1004") ? "E" : "S")) << erp.mCriacao.Texto();
    erp.notas[0].GerarXML();
    return erp.notas[0].XMLOriginal;
  };
  std::vector<std::string> emC;
  for (const char* n : numords) emC.push_back(gerar(n));
  teste::LocalePtBr pt;
  ASSERT_TRUE(pt.Ativo()) << teste::LocalePtBr::kAusente;
  for (size_t i = 0; i < std::size(numords); ++i) {
    SCOPED_TRACE(numords[i]);
    std::string xml = gerar(numords[i]);
    EXPECT_NE(xml.find("versao=\"4.00\""), std::string::npos);
    EXPECT_EQ(xml, emC[i]);
  }
}

INSTANTIATE_TEST_SUITE_P(Motores, Documentos, ::testing::Values(2, 3),
                         [](const auto& i) { return teste::NomeMotor(i.param); });

}  // namespace
