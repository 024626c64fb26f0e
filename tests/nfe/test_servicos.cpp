/*
 * Resolves which URL, version and SOAP action each SEFAZ service uses, from an INI-style table
 * whose sections are named prefix_place_environment (NFe_SP_H in homologação). A Usar key in a
 * section redirects the lookup to another section. TMotorWS wraps the table with the settings from
 * Configuracoes and aligns versions with the schema files present. Embutida builds the built-in
 * table once and shares it, and Mensagem turns a thrown error into its text so messages can be
 * compared exactly. The access-key check and SOAP body extraction are tested here as well.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "nfe/sefaz/consulta.hpp"
#include "nfe/sefaz/servicos.hpp"
#include "nfe/sefaz/webservice.hpp"
#include "tests/support/arquivos.hpp"
#include "tests/support/simulador.hpp"

using namespace zeb::nfe;

namespace {

// A function-local static is built on first use and reused by every test. "NFeServicos" is the
// file name quoted in error messages.
const TabelaServicos& Embutida() {
  static TabelaServicos t(ServicosEmbutidos(), "NFeServicos");
  return t;
}

// Exceptions not derived from std::exception propagate. When f throws nothing, "(sem erro)" makes
// a mismatch readable.
std::string Mensagem(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(sem erro)";
}

}  // namespace

// The built-in table: shared authorizers through Usar, contingency sections, own states.
TEST(TabelaServicos, EmbutidaSegueUsarParaOAutorizador) {
  struct Caso {
    std::string lugar;
    TTipoAmbiente amb;
    std::string servico;
    std::string url;
  };
  // AC and DF resolve through SVRS sections and MA through SVAN. The contingency sections are
  // requested by name directly, and SP uses its own section.
  const std::vector<Caso> casos{
      {"AC", TTipoAmbiente::taHomologacao, "NfeStatusServico",
       "https://nfe-homologacao.svrs.rs.gov.br/ws/NfeStatusServico/NfeStatusServico4.asmx"},
      {"DF", TTipoAmbiente::taProducao, "NfeConsultaProtocolo", "https://nfe.svrs.rs.gov.br/ws/NfeConsulta/NfeConsulta4.asmx"},
      {"MA", TTipoAmbiente::taProducao, "NfeAutorizacao",
       "https://www.sefazvirtual.fazenda.gov.br/NFeAutorizacao4/NFeAutorizacao4.asmx"},
      {"MA", TTipoAmbiente::taHomologacao, "NfeStatusServico",
       "https://hom.sefazvirtual.fazenda.gov.br/NFeStatusServico4/NFeStatusServico4.asmx"},
      {"SVC-AN", TTipoAmbiente::taHomologacao, "NfeStatusServico",
       "https://hom.sefazvirtual.fazenda.gov.br/NFeStatusServico4/NFeStatusServico4.asmx"},
      {"SVC-RS", TTipoAmbiente::taProducao, "NfeAutorizacao",
       "https://nfe.svrs.rs.gov.br/ws/NfeAutorizacao/NFeAutorizacao4.asmx"},
      {"SP", TTipoAmbiente::taProducao, "NfeStatusServico", "https://nfe.fazenda.sp.gov.br/ws/nfestatusservico4.asmx"},
  };
  for (const auto& c : casos) {
    // Versions are integers here: 400 stands for "4.00", and the found key's version comes back in
    // Versao.
    auto r = Embutida().LerServicoDeParams("NFe", c.lugar, c.amb, c.servico, 400);
    EXPECT_EQ(r.URL, c.url) << c.lugar;
    EXPECT_EQ(r.Versao, 400) << c.lugar;
  }
  // MA's own sections hold nothing but the redirection.
  EXPECT_EQ(Embutida().Valor("NFe_MA_P", "Usar"), "NFe_SVAN_P");
  // The homologação section redirects too, to the matching _H section.
  EXPECT_EQ(Embutida().Valor("NFe_AC_H", "Usar"), "NFe_SVRS_H");
  // BA names its SOAP actions.
  auto ba = Embutida().LerServicoDeParams("NFe", "BA", TTipoAmbiente::taProducao, "NfeStatusServico", 400);
  // A SoapAction is read from the table alongside the URL.
  EXPECT_EQ(ba.SoapAction, "http://www.portalfiscal.inf.br/nfe/wsdl/NFeStatusServico4/nfeStatusServicoNF");
}

// The engine picks the contingency section whatever the UF, and aligns versions with the
// schema files (event reception goes with envEvento_v1.00.xsd).
TEST(TabelaServicos, MotorEscolheContingenciaEVersaoDoSchema) {
  Configuracoes cfg;
  // The official schema folder is needed because the returned version follows the xsd files
  // present.
  cfg.PathSchemas = teste::PastaSchemasOficiais();
  cfg.WebServices.UF = "SP";
  cfg.WebServices.Ambiente = TTipoAmbiente::taProducao;
  // With FormaEmissao 7, the SP request resolves to an SVRS URL.
  cfg.Geral.FormaEmissao = 7;
  TMotorWS motor(cfg);
  auto r = motor.LerServicoDeParams(TLayOutNFe::LayNfeStatusServico);
  EXPECT_EQ(r.URL, "https://nfe.svrs.rs.gov.br/ws/NfeStatusServico/NfeStatusServico4.asmx");
  // The engine returns the version as text, unlike the table's integer.
  EXPECT_EQ(r.Versao, "4.00");
  cfg.Geral.FormaEmissao = 1;
  // Event reception answers 1.00 even though other services use 4.00.
  EXPECT_EQ(motor.LerServicoDeParams(TLayOutNFe::LayNfeEvento).Versao, "1.00");
}

TEST(TabelaServicos, RedirecionamentosInvalidos) {
  // AA points at itself. BB's lowercase nfe_cc_h still reaches NFe_CC_H, which points back to BB.
  // DD points to a missing section. EE lacks the requested service.
  TabelaServicos t(
      "[NFe_AA_H]\nUsar=NFe_AA_H\n"
      "[NFe_BB_H]\nUsar=nfe_cc_h\n[NFe_CC_H]\nUsar=NFe_BB_H\n"
      "[NFe_DD_H]\nUsar=NFe_NADA_H\n"
      "[NFe_EE_H]\nNfeAutorizacao_4.00=https://x\n",
      "NFeServicos");
  auto erro = [&](const std::string& lugar) {
    return Mensagem([&] { t.LerServicoDeParams("NFe", lugar, TTipoAmbiente::taHomologacao, "NfeStatusServico", 400); });
  };
  EXPECT_EQ(erro("AA"), "Redirecionamento circular detectado: Sessão \"NFe_AA_H\" no arquivo \"NFeServicos\"");
  // The loop is reported from the section where the lookup started.
  EXPECT_EQ(erro("BB"), "Redirecionamento circular detectado: Sessão \"NFe_BB_H\" no arquivo \"NFeServicos\"");
  EXPECT_EQ(erro("DD"), "Sessão \"NFe_NADA_H\", não encontrada no arquivo \"NFeServicos\"");
  EXPECT_EQ(erro("EE"),
            "URL para o serviço \"NfeStatusServico\" não encontrada na sessão \"NFe_EE_H\" no arquivo \"NFeServicos\"");
  EXPECT_EQ(erro(""), "UF não pode ser vazia");
}

// Only an older key: it is used, V becomes its version, and the schema files decide.
TEST(TabelaServicos, ChaveSo310EAlinhamentoComSchemas) {
  // With 4.00 asked for, the highest key not above it (3.10) is chosen over 2.00. For
  // NfeConsultaProtocolo the _5.00 key is passed over, and the unversioned key wins with version
  // 0.
  TabelaServicos t(
      "[NFe_SP_H]\nNfeStatusServico_3.10=https://v310\nNfeStatusServico_2.00=https://v200\n"
      "NfeConsultaProtocolo=https://sem-versao\nNfeConsultaProtocolo_5.00=https://futuro\n",
      "NFeServicos");
  auto r = t.LerServicoDeParams("NFe", "SP", TTipoAmbiente::taHomologacao, "NfeStatusServico", 400);
  EXPECT_EQ(r.URL, "https://v310");
  EXPECT_EQ(r.Versao, 310);
  int v = 400;
  EXPECT_EQ(t.LerServicoChaveDeParams("NFe_SP_H", "NfeConsultaProtocolo", v), "https://sem-versao");
  EXPECT_EQ(v, 0);

  teste::PastaTemp dir;
  // The upper-case file name below is still matched, so schema names compare without regard to
  // case.
  teste::Gravar(dir.Caminho("consStatServ_v3.10.xsd"), "");
  teste::Gravar(dir.Caminho("CONSSTATSERV_V2.00.XSD"), "");
  ListaSchemas s;
  EXPECT_EQ(s.VersaoSchema(dir.Caminho(), "consStatServ", 400), 310);
  // Asking for 300 skips the 3.10 file and gives 200. A schema prefix with no file gives 0.
  EXPECT_EQ(s.VersaoSchema(dir.Caminho(), "consStatServ", 300), 200);
  EXPECT_EQ(s.VersaoSchema(dir.Caminho(), "consSitNFe", 400), 0);
  teste::PastaTemp vazia;
  ListaSchemas s2;
  // An empty folder throws, with the folder after a CRLF.
  EXPECT_EQ(Mensagem([&] { s2.VersaoSchema(vazia.Caminho(), "consStatServ", 400); }),
            "Nenhum arquivo de Schema encontrado na pasta: \r\n" + vazia.Caminho());
}

// NFeServicos.ini of the instance replaces the built-in table completely; ArquivoServicos
// names another file, which must exist.
TEST(TabelaServicos, ArquivoDaInstanciaSubstituiAEmbutida) {
  teste::PastaTemp inst;
  std::filesystem::create_directories(inst.Caminho("Schemas"));
  std::filesystem::copy_file(teste::PastaSchemasOficiais() + "/consStatServ_v4.00.xsd",
                             inst.Caminho("Schemas/consStatServ_v4.00.xsd"));
  // The local file uses CRLF line ends and sits beside the Schemas folder set as PathSchemas.
  teste::Gravar(inst.Caminho("NFeServicos.ini"), "[NFe_SP_H]\r\nNfeStatusServico_4.00=https://local/sta\r\n");
  Configuracoes cfg;
  cfg.PathSchemas = inst.Caminho("Schemas");
  cfg.WebServices.UF = "SP";
  {
    TMotorWS motor(cfg);
    EXPECT_EQ(motor.LerServicoDeParams(TLayOutNFe::LayNfeStatusServico).URL, "https://local/sta");
    // Changing cfg after construction changes this engine's lookup. MG is missing because the
    // built-in table is no longer consulted.
    cfg.WebServices.UF = "MG";
    EXPECT_EQ(Mensagem([&] { motor.LerServicoDeParams(TLayOutNFe::LayNfeStatusServico); }),
              "Sessão \"NFe_MG_H\", não encontrada no arquivo \"NFeServicos\"");
  }
  teste::Gravar(inst.Caminho("outra.ini"), "[NFe_MG_H]\nUsar=NFe_X_H\n[NFe_X_H]\nNfeStatusServico_4.00=https://outra\n");
  cfg.WebServices.ArquivoServicos = inst.Caminho("outra.ini");
  {
    TMotorWS motor(cfg);
    EXPECT_EQ(motor.LerServicoDeParams(TLayOutNFe::LayNfeStatusServico).URL, "https://outra");
  }
  cfg.WebServices.ArquivoServicos = inst.Caminho("nao-existe.ini");
  TMotorWS motor(cfg);
  // A missing ArquivoServicos does not fail construction. It fails when the table is first needed,
  // and the message names the file.
  EXPECT_NE(Mensagem([&] { motor.Tabela(); }).find("nao-existe.ini"), std::string::npos);
}

TEST(WebService, ExtrairElementoComESemPrefixo) {
  // The first listed name found gives its inner content with surrounding whitespace trimmed.
  // Prefixes and letter case are ignored, a longer name is not matched, and an unclosed element
  // gives "".
  EXPECT_EQ(ExtrairElemento({"nfeResultMsg"}, "<a><nfeResultMsg xmlns=\"x\"> <r/> </nfeResultMsg></a>"), "<r/>");
  EXPECT_EQ(ExtrairElemento({"nada", "nfeResultMsg"}, "<s:B><w:NFERESULTMSG><r/></w:NFERESULTMSG></s:B>"), "<r/>");
  EXPECT_EQ(ExtrairElemento({"nfeResultMsg"}, "<nfeResultMsgX>1</nfeResultMsgX>"), "");
  EXPECT_EQ(ExtrairElemento({"nfeResultMsg"}, "<nfeResultMsg><retCons"), "");
}

TEST(Consulta, ChaveDeAcesso) {
  Configuracoes cfg;
  TMotorWS motor(cfg);
  TNFeConsulta c(motor);
  // 35 2512 11222333000181 55 001 000000001 1 00000001 + DV
  const std::string valida = "35251211222333000181550010000000011000000016";
  ASSERT_TRUE(ValidarChaveAcesso(valida));
  // The setter accepts the "NFe" prefix and keeps only the 44 digits.
  c.NFeChave("NFe" + valida);
  EXPECT_EQ(c.NFeChave(), valida);
  std::string dvErrado = valida;
  // Index 43 is the last character. Changing it from 6 to 7 breaks the check digit, and the setter
  // throws.
  dvErrado[43] = '7';
  EXPECT_EQ(Mensagem([&] { c.NFeChave(dvErrado); }), "Chave \"" + dvErrado + "\" inválida.");
  std::string mes13 = valida;
  // Positions 4 and 5 hold the month. 13 is refused.
  mes13.replace(4, 2, "13");
  EXPECT_FALSE(ValidarChaveAcesso(mes13));
  // Replacing the first two digits with 99 is refused as well.
  EXPECT_FALSE(ValidarChaveAcesso("99" + valida.substr(2)));
}
