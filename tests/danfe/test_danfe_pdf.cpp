// DANFE documents rendered to PDF and read back with poppler (pdftotext, pdfinfo) and
// zbar (zbarimg): captions, values, page continuation and the bar code of the key.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <regex>

#include "danfe/danfe_pdf.hpp"
#include "danfe/formatacao.hpp"
#include "nfe/modelo/chave.hpp"
#include "tests/support/arquivos.hpp"
#include "tests/danfe/apoio.hpp"
#include "tests/support/nfe_exemplo_danfe.hpp"

using namespace zeb;
using danfe::TNFeDANFEPdf;

namespace {

// pdftotext output with every run of white space as one blank, so wrapped text still matches.
std::string Normalizado(const std::string& t) { return std::regex_replace(t, std::regex("\\s+"), " "); }

// Counts non-overlapping matches: each search resumes just past the previous hit, so "aa" in
// "aaaa" counts 2.
size_t Ocorrencias(const std::string& texto, const std::string& trecho) {
  size_t n = 0;
  for (size_t p = texto.find(trecho); p != std::string::npos; p = texto.find(trecho, p + trecho.size())) ++n;
  return n;
}

// tpEmis is one of the key's parts, so changing the emission type means recomposing the key from
// ide and emit and storing it with the "NFe" prefix that TEST_P strips with substr(3).
void TrocarChave(nfe::TNFe& n, int tpEmis) {
  std::string chave =
      nfe::ComporChaveAcesso(n.Ide.cUF, n.Ide.dEmi, n.Emit.CNPJCPF, n.Ide.modelo, n.Ide.serie, n.Ide.nNF, tpEmis, n.Ide.cNF);
  n.infNFe.Id = "NFe" + chave;
}

// Captions every rendered case must contain, whatever its items, status or layout; the last one
// must match the Sistema string set in TEST_P.
const char* kLegendasComuns[] = {
    "DATA DE RECEBIMENTO", "IDENTIFICAÇÃO E ASSINATURA DO RECEBEDOR", "NF-e", "IDENTIFICAÇAO DO EMITENTE", "DANFE",
    "DOCUMENTO AUXILIAR DA", "NOTA FISCAL ELETRÔNICA", "0 - ENTRADA", "1 - SAÍDA", "Nº 000.004.321", "SÉRIE 1",
    "CHAVE DE ACESSO", "Consulta de autenticidade no portal nacional da NF-e", "www.nfe.fazenda.gov.br/portal",
    "ou no site da Sefaz Autorizadora", "NATUREZA DE OPERAÇÃO", "INSCRIÇÃO ESTADUAL",
    "INSCRIÇÃO ESTADUAL DO SUBST. TRIB.", "CNPJ / CPF", "DESTINATÁRIO / REMETENTE", "DATA DA EMISSÃO",
    "DATA SAÍDA / ENTRADA", "HORA DA SAÍDA", "DUPLICATAS", "PAGAMENTO", "CÁLCULO DO IMPOSTO",
    "VALOR APROX. DOS TRIBUTOS", "TRANSPORTADOR / VOLUMES TRANSPORTADOS", "DADOS DO PRODUTO / SERVIÇOS", "NCM / SH",
    "CST", "CFOP", "UNID.", "QUANT.", "DADOS ADICIONAIS", "INFORMAÇÕES COMPLEMENTARES", "RESERVADO AO FISCO",
    "DATA / HORA DA IMPRESSÃO: ", "Gerado por Tessarim"};

// One parametrised document: itens is the item count for PreencherNFeExemplo, preparar (may be
// null) edits the note, the printer and uses the temp folder, esperados must appear, ausentes must
// not, and minPaginas is a lower bound on pages.
struct Caso {
  std::string nome;
  int itens = 1;
  std::function<void(nfe::TNFe&, TNFeDANFEPdf&, const teste::PastaTemp&)> preparar;
  std::vector<std::string> esperados;
  std::vector<std::string> ausentes;
  int minPaginas = 1;
};

// Lets gtest print a failing parameter by its name instead of a raw byte dump.
void PrintTo(const Caso& c, std::ostream* os) { *os << c.nome; }

class DanfeDocumentos : public ::testing::TestWithParam<Caso> {};

TEST_P(DanfeDocumentos, TextosEChaveLidosDoPdf) {
  const Caso& caso = GetParam();
  teste::PastaTemp pasta;
  nfe::TNFe n;
  teste::PreencherNFeExemplo(n, caso.itens);
  TNFeDANFEPdf d;
  d.Configuracao.Sistema = "Gerado por Tessarim";
  d.Usuario = "operador";
  d.Configuracao.PathPDF = pasta.Caminho("pdf");
  // preparar runs after the defaults, so a case can override both the note and the printer
  // settings.
  if (caso.preparar) caso.preparar(n, d, pasta);
  // Read after preparar, since TrocarChave may have replaced the Id.
  const std::string chave = n.infNFe.Id.substr(3);

  auto arquivos = [&] {
    nfe::TNotasFiscais notas;
    notas.Add().NFe = n;
    // The collection overload returns the paths it wrote; one note must give one file named
    // <key>-nfe.pdf inside PathPDF.
    return d.ImprimirDANFEPDF(notas);
  }();
  ASSERT_EQ(arquivos.size(), 1u);
  const std::string pdf = arquivos[0];
  EXPECT_EQ(pdf, pasta.Caminho("pdf/" + chave + "-nfe.pdf"));

  const std::string texto = Normalizado(teste::TextoDoPdf(pdf));
  for (const char* l : kLegendasComuns) EXPECT_NE(texto.find(l), std::string::npos) << l;
  for (const auto& e : caso.esperados) EXPECT_NE(texto.find(e), std::string::npos) << e;
  for (const auto& a : caso.ausentes) EXPECT_EQ(texto.find(a), std::string::npos) << a;
  // The key must also appear as printed text, in the grouping FormatarChave gives it, besides the
  // bar code.
  EXPECT_NE(texto.find(danfe::FormatarChave(chave)), std::string::npos);
  const int paginas = teste::Paginas(pdf);
  EXPECT_GE(paginas, caso.minPaginas);
  // Ties the footer's page total to the page count pdfinfo reports.
  EXPECT_NE(texto.find("FOLHA 1/" + std::to_string(paginas)), std::string::npos);
  EXPECT_EQ(teste::CodigoDeBarrasDaPagina(pdf, pasta.Caminho()), chave);
}

std::vector<Caso> Casos() {
  std::vector<Caso> c;
  // A plain authorised one-page note: none of the cancel, test-environment or continuation marks
  // may show.
  c.push_back({"um_item", 1, nullptr,
               {"ZEBRA DISTRIBUIDORA DE PECAS E FERRAMENTAS LTDA", "CLIENTE EXEMPLO COMERCIO DE MAQUINAS LTDA",
                "12.345.678/0001-95", "98.765.432/0001-98", "PROTOCOLO DE AUTORIZAÇÃO DE USO",
                "135240000012345 - 15/03/2024 10:31:05", "VENDA DE MERCADORIA ADQUIRIDA DE TERCEIROS", "PRD1001",
                "PARAFUSO SEXTAVADO ACO INOX M7", "73181500", "5102", "3,50", "12,35", "43,21", "13010-001",
                "1-Destinatário", "TRANSPORTES RAPIDOS LTDA", "Boleto Bancário", "Venc. 15/04/2024", "operador",
                "Pedido 98765.", "CÓDIGO DO PROD. / SERV.", "DESCRIÇÃO DO PRODUTO / SERVIÇO"},
               {"NF-e CANCELADA", "HOMOLOGAÇÃO", "CONTINUAÇÃO"}});
  // 60 items overflow page 1; PRD1060 and the lot text confirm that the last item and its extra
  // detail still reach a later page.
  c.push_back({"sessenta_itens", 60, nullptr,
               {"CONTINUAÇÃO DOS DADOS DO PRODUTO / SERVIÇOS", "PRD1001", "PRD1030", "PRD1060", "FOLHA 2/",
                "Lote 156 fabricado em 02/2024"},
               {},
               2});
  // 400 sentences of about 28 characters each, roughly 11,000 characters, overflow the
  // additional-data box onto a continuation page.
  c.push_back({"informacao_longa", 3,
               [](nfe::TNFe& n, TNFeDANFEPdf&, const teste::PastaTemp&) {
                 std::string s;
                 for (int i = 0; i < 400; ++i) s += "Observacao " + std::to_string(i) + " do contribuinte. ";
                 n.InfAdic.infCpl = s;
               },
               {"CONTINUAÇÃO DAS INFORMAÇÕES COMPLEMENTARES", "Observacao 0 do", "Observacao 399 do contribuinte."},
               {},
               2});
  c.push_back({"paisagem", 12,
               [](nfe::TNFe&, TNFeDANFEPdf& d, const teste::PastaTemp&) {
                 d.Configuracao.TipoDANFE = danfe::TTipoDANFE::tiPaisagem;
               },
               {"PRD1012", "135240000012345"}});
  // Status 101 replaces the authorisation caption with the cancellation one and adds the cancelled
  // mark.
  c.push_back({"cancelada_101", 2,
               [](nfe::TNFe& n, TNFeDANFEPdf&, const teste::PastaTemp&) {
                 n.procNFe.cStat = 101;
                 n.procNFe.xMotivo = "Cancelamento de NF-e homologado";
               },
               {"PROTOCOLO DE HOMOLOGAÇÃO DE CANCELAMENTO", "NF-e CANCELADA"},
               {"PROTOCOLO DE AUTORIZAÇÃO DE USO"}});
  c.push_back({"denegada_110", 2,
               [](nfe::TNFe& n, TNFeDANFEPdf&, const teste::PastaTemp&) {
                 n.procNFe.cStat = 110;
                 n.procNFe.xMotivo = "Uso Denegado";
               },
               {"PROTOCOLO DE DENEGAÇÃO DE USO", "NF-e DENEGADA", "135240000012345"},
               {"PROTOCOLO DE AUTORIZAÇÃO DE USO"}});
  // Clearing procNFe leaves no protocol, so neither the authorisation caption nor the protocol
  // number may appear.
  c.push_back({"nao_enviada", 2,
               [](nfe::TNFe& n, TNFeDANFEPdf&, const teste::PastaTemp&) { n.procNFe = {}; },
               {"NF-E NÃO ENVIADA PARA SEFAZ", "NF-e NÃO PROTOCOLADA NA SEFAZ - SEM VALOR FISCAL"},
               {"PROTOCOLO DE AUTORIZAÇÃO DE USO", "135240000012345"}});
  c.push_back({"homologacao", 2,
               [](nfe::TNFe& n, TNFeDANFEPdf&, const teste::PastaTemp&) {
                 n.Ide.tpAmb = nfe::TTipoAmbiente::taHomologacao;
               },
               {"AMBIENTE DE HOMOLOGAÇÃO - NF-E SEM VALOR FISCAL", "PROTOCOLO DE AUTORIZAÇÃO DE USO"}});
  // EPEC with no SEFAZ protocol: the key is recomposed with tpEmis 4 and the registration number
  // comes from the printer's Protocolo field instead of the note.
  c.push_back({"epec_com_recibo", 2,
               [](nfe::TNFe& n, TNFeDANFEPdf& d, const teste::PastaTemp&) {
                 n.Ide.tpEmis = nfe::TTipoEmissao::teDPEC;
                 n.Ide.dhCont = nfe::DataHora(2024, 3, 15, 9, 0, 0);
                 n.Ide.xJust = "SEFAZ AUTORIZADORA FORA DO AR DESDE AS 08H";
                 n.procNFe = {};
                 TrocarChave(n, 4);
                 d.Protocolo = "335240000099999";
               },
               {"NÚMERO DE REGISTRO DO EPEC", "335240000099999",
                "DANFE impresso em contingência - DPEC regularmente recebida pela Receita Federal do Brasil",
                "Data / Hora da entrada em contingência: 15/03/2024 09:00:00 Motivo contingência: SEFAZ AUTORIZADORA"},
               {"NF-E NÃO ENVIADA"}});
  c.push_back({"logo_jpeg_expandido", 2,
               [](nfe::TNFe&, TNFeDANFEPdf& d, const teste::PastaTemp& p) {
                 teste::GravarJpeg(p.Caminho("logo.jpg"));
                 d.Configuracao.Logo = p.Caminho("logo.jpg");
                 d.Configuracao.ExpandeLogoMarca = true;
               },
               {},
               {"AVENIDA PAULISTA"}});  // the expanded logo takes the place of name and address
  // Four decimals for commercial quantity and unit value make each value print with four places,
  // e.g. 3,5000; the discount column is headed DESC. % when shown as a percentage.
  c.push_back({"logo_png_unidades_e_decimais", 2,
               [](nfe::TNFe&, TNFeDANFEPdf& d, const teste::PastaTemp& p) {
                 teste::GravarPng(p.Caminho("logo.png"));
                 d.Configuracao.Logo = p.Caminho("logo.png");
                 d.Configuracao.ExpandeLogoMarca = false;
                 d.Configuracao.ImprimeValor = danfe::TImprimirUnidQtdeValor::iuComercialETributavel;
                 d.Configuracao.CasasDecimais.qCom = 4;
                 d.Configuracao.CasasDecimais.vUnCom = 4;
                 d.Configuracao.ImprimeDescPorPercentual = true;
               },
               {"AVENIDA PAULISTA, 1000", "3,5000", "350,0000", "12,3456", "0,1235", "DESC. %"}});
  // The CST enums must print as their three-digit codes beside NCM and CFOP, never as their enum
  // names.
  c.push_back({"cst_de_partilha_e_st_retido", 2,
               [](nfe::TNFe& n, TNFeDANFEPdf&, const teste::PastaTemp&) {
                 n.Det[0].Imposto.ICMS.CST = nfe::TCSTIcms::cstRep60;
                 n.Det[1].Imposto.ICMS.CST = nfe::TCSTIcms::cstPart90;
               },
               {"73181500 060 5102", "73181500 090 5102"},
               {"060rep", "090part"}});
  return c;
}

// Each test is named after Caso::nome, so names may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Conjunto, DanfeDocumentos, ::testing::ValuesIn(Casos()),
                         [](const auto& info) { return info.param.nome; });

// A server in UTC with "TZ Antigo" on writes the document's times in the state's zone; the
// print time in the footer is that zone's too (Acre, five hours behind UTC).
TEST(DanfePdf, HoraDaImpressaoNoFusoDaUFComMaquinaEmUtc) {
  const char* tz = std::getenv("TZ");
  const std::string antes = tz ? tz : "";
  // Forces the process clock to UTC so the footer's zone must come from the state (cUF) and not
  // the machine.
  setenv("TZ", "UTC", 1);
  tzset();
  teste::PastaTemp pasta;
  nfe::TNFe n;
  teste::PreencherNFeExemplo(n, 1);
  n.Ide.cUF = 12;
  TNFeDANFEPdf d;
  d.Configuracao.HoraPelaUF = true;
  auto minuto = [] {
    // Expected text is UTC minus five hours, formatted with gmtime_r so it does not depend on TZ.
    std::time_t t = std::time(nullptr) - 5 * 3600;
    std::tm l{};
    gmtime_r(&t, &l);
    char b[32];
    std::strftime(b, sizeof b, "%d/%m/%Y %H:%M", &l);
    return std::string("DATA / HORA DA IMPRESSÃO: ") + b;
  };
  // Minutes taken before and after printing; either may match, so a render crossing a minute
  // boundary still passes.
  const std::string inicio = minuto();
  d.ImprimirDANFEPDF(n, pasta.Caminho("x.pdf"));
  const std::string fim = minuto();
  // TZ is restored before any assertion, so a failure cannot leave other tests running in UTC.
  if (tz) setenv("TZ", antes.c_str(), 1); else unsetenv("TZ");
  tzset();
  const std::string texto = Normalizado(teste::TextoDoPdf(pasta.Caminho("x.pdf")));
  EXPECT_TRUE(texto.find(inicio) != std::string::npos || texto.find(fim) != std::string::npos)
      << inicio << " | " << texto.substr(texto.find("DATA / HORA DA IMPRESS"), 60);
}

TEST(DanfePdf, ItensEInformacoesContinuamSemPerdaNemRepeticao) {
  teste::PastaTemp pasta;
  nfe::TNFe n;
  teste::PreencherNFeExemplo(n, 60);
  std::string s;
  // The "fim" suffix stops a shorter number matching inside a longer one: "Linha1" is a prefix of
  // "Linha10", "Linha1fim" is not.
  for (int i = 0; i < 300; ++i) s += "Linha" + std::to_string(i) + "fim ";
  n.InfAdic.infCpl = s;
  TNFeDANFEPdf d;
  d.ImprimirDANFEPDF(n, pasta.Caminho("x.pdf"));
  const std::string texto = Normalizado(teste::TextoDoPdf(pasta.Caminho("x.pdf")));
  // Each item code must appear exactly once: not lost at a page break and not repeated on the next
  // page.
  for (int i = 1; i <= 60; ++i) EXPECT_EQ(Ocorrencias(texto, "PRD" + std::to_string(1000 + i) + " "), 1u) << i;
  for (int i = 0; i < 300; ++i) EXPECT_EQ(Ocorrencias(texto, "Linha" + std::to_string(i) + "fim"), 1u) << i;
  // Every page after the first repeats the issuer block.
  const int paginas = teste::Paginas(pasta.Caminho("x.pdf"));
  // 60 items plus 300 lines of information need at least three pages, so more than one
  // continuation page is checked.
  ASSERT_GE(paginas, 3);
  for (int p = 2; p <= paginas; ++p) {
    std::string pg = Normalizado(teste::TextoDaPagina(pasta.Caminho("x.pdf"), p));
    EXPECT_NE(pg.find("IDENTIFICAÇAO DO EMITENTE"), std::string::npos) << p;
    EXPECT_NE(pg.find("FOLHA " + std::to_string(p) + "/" + std::to_string(paginas)), std::string::npos) << p;
    // The receipt stub is only on page 1, so it must be missing from the continuation pages.
    EXPECT_EQ(pg.find("DATA DE RECEBIMENTO"), std::string::npos) << p;  // the stub is on page 1 only
  }
}

// Text without blanks wider than its box (keys joined by ";", a long product name) breaks
// inside the word instead of being cut at the box's edge.
TEST(DanfePdf, TextoSemEspacosQuebraSemPerda) {
  teste::PastaTemp pasta;
  nfe::TNFe n;
  teste::PreencherNFeExemplo(n, 1);
  std::string chaves;
  // Five 44-digit keys (31 fixed digits plus a 13-digit number) joined by ";" make 224 characters
  // without a blank.
  for (int i = 0; i < 5; ++i) chaves += (i ? ";" : "") + std::string("3524031234567800019555001000000") + std::to_string(1000000000000 + i);
  n.InfAdic.infCpl = "Referencias: " + chaves + " fim";
  const std::string produto = std::string(60, 'A') + std::string(60, 'B');
  n.Det[0].Prod.xProd = produto;
  TNFeDANFEPdf d;
  d.ImprimirDANFEPDF(n, pasta.Caminho("x.pdf"));
  // All white space is removed, so a word split across lines joins up again and the whole run can
  // be found intact.
  const std::string texto = std::regex_replace(teste::TextoDoPdf(pasta.Caminho("x.pdf")), std::regex("\\s+"), "");
  EXPECT_NE(texto.find(chaves + "fim"), std::string::npos) << texto;
  EXPECT_NE(texto.find(produto), std::string::npos);
}

TEST(DanfePdf, PaisagemTemPaginaA4Deitada) {
  teste::PastaTemp pasta;
  nfe::TNFe n;
  teste::PreencherNFeExemplo(n, 1);
  TNFeDANFEPdf d;
  d.Configuracao.TipoDANFE = danfe::TTipoDANFE::tiPaisagem;
  d.ImprimirDANFEPDF(n, pasta.Caminho("p.pdf"));
  // 841.89 x 595.276 points is A4 landscape; portrait swaps the two.
  EXPECT_NE(teste::Executar("pdfinfo '" + pasta.Caminho("p.pdf") + "'").find("841.89 x 595.276"), std::string::npos);
  d.Configuracao.TipoDANFE = danfe::TTipoDANFE::tiRetrato;
  d.ImprimirDANFEPDF(n, pasta.Caminho("r.pdf"));
  EXPECT_NE(teste::Executar("pdfinfo '" + pasta.Caminho("r.pdf") + "'").find("595.276 x 841.89"), std::string::npos);
}

TEST(DanfePdf, LogoJpegEmbutidoComOsBytesOriginais) {
  teste::PastaTemp pasta;
  teste::GravarJpeg(pasta.Caminho("logo.jpg"));
  nfe::TNFe n;
  teste::PreencherNFeExemplo(n, 1);
  TNFeDANFEPdf d;
  d.Configuracao.Logo = pasta.Caminho("logo.jpg");
  // GerarPDFEmMemoria returns the PDF bytes; finding the JPEG file's exact bytes and the DCTDecode
  // filter shows the logo was embedded without re-encoding.
  const std::string pdf = d.GerarPDFEmMemoria(n);
  EXPECT_NE(pdf.find(teste::Ler(pasta.Caminho("logo.jpg"))), std::string::npos);
  EXPECT_NE(pdf.find("/DCTDecode"), std::string::npos);
  // With a watermark the page carries a second image.
  teste::GravarPng(pasta.Caminho("marca.png"));
  d.Configuracao.MarcadAgua = pasta.Caminho("marca.png");
  d.ImprimirDANFEPDF(n, pasta.Caminho("m.pdf"));
  const std::string lista = teste::Executar("pdfimages -list '" + pasta.Caminho("m.pdf") + "'");
  EXPECT_NE(lista.find("jpeg"), std::string::npos) << lista;
  // pdfimages -list prints two header lines, then one line per image: logo and watermark make at
  // least four.
  EXPECT_GE(std::count(lista.begin(), lista.end(), '\n'), 4) << lista;  // two header lines + two images
}

TEST(DanfePdf, LogoIlegivelViraAvisoENaoImpedeODanfe) {
  teste::PastaTemp pasta;
  // A GIF signature followed by junk: an unusable logo must become a warning naming the file, with
  // the DANFE still produced.
  teste::Gravar(pasta.Caminho("logo.gif"), "GIF89a...");
  nfe::TNFe n;
  teste::PreencherNFeExemplo(n, 1);
  TNFeDANFEPdf d;
  d.Configuracao.Logo = pasta.Caminho("logo.gif");
  int paginas = 0;
  // The optional out parameter receives the page count of the generated document.
  EXPECT_FALSE(d.GerarPDFEmMemoria(n, &paginas).empty());
  EXPECT_EQ(paginas, 1);
  ASSERT_EQ(d.Avisos.size(), 1u);
  EXPECT_NE(d.Avisos[0].find("logo.gif"), std::string::npos);
}

TEST(DanfePdf, ErrosDeArquivo) {
  teste::PastaTemp pasta;
  nfe::TNFe n;
  teste::PreencherNFeExemplo(n, 1);
  TNFeDANFEPdf d;
  try {
    // An empty file name must throw with this exact message.
    d.ImprimirDANFEPDF(n, "");
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Erro ao gerar PDF. Arquivo não informado");
  }
  teste::Gravar(pasta.Caminho("arquivo"), "x");
  // A path beneath a regular file can never be created as a folder, which triggers the folder
  // error.
  const std::string pastaImpossivel = pasta.Caminho("arquivo/sub");
  try {
    d.ImprimirDANFEPDF(n, pastaImpossivel + "/a.pdf");
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Erro ao gerar PDF. Diretório: " + pastaImpossivel + " não pode ser criado");
  }
  // A missing folder is created; a bare name goes to the base folder.
  d.ImprimirDANFEPDF(n, pasta.Caminho("nova/pasta/a.pdf"));
  EXPECT_TRUE(std::filesystem::exists(pasta.Caminho("nova/pasta/a.pdf")));
  // A bare file name is resolved against PastaBase, while the default PDF folder is PastaBase plus
  // "pdf".
  d.PastaBase = pasta.Caminho();
  d.ImprimirDANFEPDF(n, "b.pdf");
  EXPECT_TRUE(std::filesystem::exists(pasta.Caminho("b.pdf")));
  EXPECT_EQ(d.PastaPDF(), pasta.Caminho("pdf"));
}

}  // namespace

namespace {

// Each row maps cStat, emission type and the cancelled flag to the protocol caption, status text
// and first watermark.
TEST(DanfeEstado, ProtocoloEMarcasPeloCStat) {
  using E = nfe::TTipoEmissao;
  struct C {
    int cStat;
    E tpEmis;
    bool cancelada;
    const char* legenda;
    const char* status;
    const char* marca;
  };
  const char* kAut = "PROTOCOLO DE AUTORIZAÇÃO DE USO";
  const char* kCanc = "PROTOCOLO DE HOMOLOGAÇÃO DE CANCELAMENTO";
  const char* kDen = "PROTOCOLO DE DENEGAÇÃO DE USO";
  const C casos[] = {
      {100, E::teNormal, false, kAut, "", ""},
      {150, E::teNormal, false, kAut, "", ""},
      {100, E::teNormal, true, kCanc, "NF-e CANCELADA", "NF-e CANCELADA"},
      {135, E::teNormal, false, kCanc, "NF-e CANCELADA", "NF-e CANCELADA"},
      {151, E::teNormal, false, kCanc, "NF-e CANCELADA", "NF-e CANCELADA"},
      {155, E::teNormal, false, kCanc, "NF-e CANCELADA", "NF-e CANCELADA"},
      {205, E::teNormal, false, kDen, "NF-e DENEGADA", "NF-e DENEGADA"},
      {301, E::teNormal, false, kDen, "NF-e DENEGADA", "NF-e DENEGADA"},
      {302, E::teNormal, false, kDen, "NF-e DENEGADA", "NF-e DENEGADA"},
      {0, E::teSCAN, false, "", "NF-E NÃO ENVIADA PARA SEFAZ", "NF-e NÃO PROTOCOLADA NA SEFAZ - SEM VALOR FISCAL"},
      {0, E::teDPEC, false, "NÚMERO DE REGISTRO DO EPEC", "", ""},
      {539, E::teNormal, false, "", "Rejeicao: Duplicidade", "Rejeicao: Duplicidade"},
  };
  for (const auto& c : casos) {
    nfe::TNFe n;
    teste::PreencherNFeExemplo(n, 1);
    // Rows with cStat 0 clear procNFe first, so nothing of the sample's protocol remains.
    if (c.cStat == 0) n.procNFe = {};
    n.procNFe.cStat = c.cStat;
    // Only the rejection row has a reason, and that text becomes both its status and its mark.
    n.procNFe.xMotivo = c.cStat == 539 ? "Rejeicao: Duplicidade" : "";
    n.Ide.tpEmis = c.tpEmis;
    // The third argument is the component's protocol text; empty leaves the document's own in use.
    auto e = danfe::AvaliarEstado(n, c.cancelada, "");
    SCOPED_TRACE(std::to_string(c.cStat));
    EXPECT_EQ(e.legendaProtocolo, c.legenda);
    EXPECT_EQ(e.textoStatus, c.status);
    EXPECT_EQ(e.marcas.empty() ? "" : e.marcas[0], std::string(c.marca));
    // Every row with a caption, except EPEC, shows the sample's protocol number with its receipt
    // time.
    if (*c.legenda && c.tpEmis != E::teDPEC) EXPECT_EQ(e.valorProtocolo, "135240000012345 - 15/03/2024 10:31:05");
    // EPEC with a cleared protocol and no component text yields "0" as the value.
    if (c.tpEmis == E::teDPEC) EXPECT_EQ(e.valorProtocolo, "0");
  }
  // The component's protocol text takes the place of the document's.
  nfe::TNFe n;
  teste::PreencherNFeExemplo(n, 1);
  EXPECT_EQ(danfe::AvaliarEstado(n, false, "999").valorProtocolo, "999");
  // Other contingency forms carry the technical-problem text and the entry line.
  n.Ide.tpEmis = nfe::TTipoEmissao::teFSDA;
  n.Ide.dhCont = nfe::DataHora(2024, 3, 15, 8, 5, 0);
  n.Ide.xJust = "Falha de comunicacao com a SEFAZ";
  auto e = danfe::AvaliarEstado(n, false, "");
  ASSERT_EQ(e.contingencia.size(), 2u);
  EXPECT_EQ(e.contingencia[0], "DANFE em Contingência - Impresso em decorrência de problemas técnicos");
  EXPECT_EQ(e.contingencia[1],
            "Data / Hora da entrada em contingência: 15/03/2024 08:05:00 Motivo contingência: Falha de comunicacao com a "
            "SEFAZ");
}

}  // namespace

namespace {

// 70 duplicates in both orientations must all print once, yet not crowd the item table off page 1.
TEST(DanfePdf, MuitasDuplicatasNaoEmpurramOsItensParaForaDaPagina) {
  for (auto tipo : {danfe::TTipoDANFE::tiRetrato, danfe::TTipoDANFE::tiPaisagem}) {
    teste::PastaTemp pasta;
    nfe::TNFe n;
    teste::PreencherNFeExemplo(n, 3);
    n.Cobr.Dup.Clear();
    for (int i = 1; i <= 70; ++i) {
      auto& d = n.Cobr.Dup.New();
      d.nDup = "D" + std::to_string(100 + i);
      // 1 + i % 28 keeps the day within 1..28, valid in April; i = 28 gives day 1.
      d.dVenc = nfe::DataHora(2024, 4, 1 + i % 28);
      d.vDup = nfe::Fixed4(10);
    }
    TNFeDANFEPdf d;
    d.Configuracao.TipoDANFE = tipo;
    d.ImprimirDANFEPDF(n, pasta.Caminho("d.pdf"));
    const std::string texto = Normalizado(teste::TextoDoPdf(pasta.Caminho("d.pdf")));
    // The trailing blank makes each match end at the duplicate number, and a count of one rules
    // out loss and repetition.
    for (int i = 1; i <= 70; ++i) EXPECT_EQ(Ocorrencias(texto, "D" + std::to_string(100 + i) + " "), 1u) << i;
    // The first page still shows its item table above the additional data.
    const std::string p1 = Normalizado(teste::TextoDaPagina(pasta.Caminho("d.pdf"), 1));
    // The item table's caption must come before the additional data on page 1; a missing item
    // caption gives npos and fails.
    EXPECT_LT(p1.find("DADOS DO PRODUTO / SERVIÇOS"), p1.find("DADOS ADICIONAIS"));
    EXPECT_NE(p1.find("PRD1001"), std::string::npos);
  }
}

}  // namespace
