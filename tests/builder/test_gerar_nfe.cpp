// The column rules and failures of the construction, on a real SQLite ERP database:
// the example documents and a minimal document (2001) changed case by case.
#include <gtest/gtest.h>

#include <set>

#include "configuracao/configuracao.hpp"
#include "base/texto.hpp"
#include "documentos_teste.hpp"

using namespace zeb::nfe;

namespace {

// Document 2001 with one item, a queue row and a complementary row, each holding only the columns
// the construction needs. Tests change it with updates instead of keeping their own copies. The
// filanfe and complementonfsaida rows give the failure cases something to remove and to change.
const char* kMinimo =
    "INSERT INTO dadosnotanfe (numord, tpemis, natop, nnf, mod, serie, demi, iddest, indfinal, indpres, tpnf, finnfe, "
    "cuf, cmunfg, cnpj, ie, xnome, crt, cep, xlgr, nro, xbairro, cmun, xmun, uf, cpais, xpais, cnpjd, xnomed, "
    "indiedest, cepd, xlgrd, nrod, xbairrod, cmund, xmund, ufd, cpaisd, xpaisd, vnf) VALUES (2001, 1, 'VENDA', 5, 55, "
    "1, '2024-03-15 10:00:00', 1, 0, 1, 1, 1, 35, 3550308, '12345678000195', '110042490114', 'Emitente', '3', "
    "'01001000', 'Rua A', '1', 'Centro', 3550308, 'Sao Paulo', 'SP', 55, 'BRASIL', '11222333000181', 'Dest', 1, "
    "'01001000', 'Rua B', '2', 'Centro', 3550308, 'Sao Paulo', 'SP', 55, 'BRASIL', 100);"
    "INSERT INTO dadositemnfe (numord, nitem, cprod, xprod, cfop, qcom, vprod, cstpis, cstcofins) VALUES (2001, 1, "
    "'P1', 'Produto', '5102', 1, 100, '01', '01');"
    "INSERT INTO filanfe (numord, tiponfe, filial, situacaonfe, sitanterior) VALUES (2001, 'S', '01', '2', '1');"
    "INSERT INTO complementonfsaida (numord, situacaonfe) VALUES (2001, '2');";

// Each test builds on a fresh SQLite ERP (engine 2) that holds the example documents 1001 to 1006
// plus the minimal document 2001.
class Construcao : public ::testing::Test {
 protected:
  // gtest runs this before each test, and FalhasRegistradasComOsCodigosDoMetodo calls it again for
  // each case. The make_unique replaces the whole ERP, so every case starts from the same rows.
  void SetUp() override {
    erp = std::make_unique<teste::ErpComDocumentos>(2);
    teste::ExecutarScript(erp->erp, kMinimo);
  }
  // EXPECT rather than ASSERT, so a failed build still returns the document and the log text is
  // shown. The default "2001" is the minimal document.
  TNFe& Montar(const std::string& numord = "2001") {
    EXPECT_TRUE(erp->Gerar(numord)) << erp->mCriacao.Texto();
    return erp->NFe();
  }
  // Compared with single values, so each query here selects one column of one row.
  std::string Texto(const std::string& sql) { return erp->erp.Texto(sql); }
  std::unique_ptr<teste::ErpComDocumentos> erp;
};

// cNF comes from nnf alone and matches CalcularCodigoNumerico: nnf 123 gives 81837610 and nnf 5
// gives 21450648.
TEST_F(Construcao, IdentificacaoEEmitente) {
  TNFe& n = Montar("1001");
  EXPECT_EQ(n.Ide.cNF, 81837610);  // nnf 123
  EXPECT_EQ(n.Ide.verProc, "ZEB: 8.0.0.18");
  EXPECT_EQ(n.Ide.indIntermed, TindIntermed::iiOperacaoComIntermediador);
  EXPECT_EQ(n.infIntermed.CNPJ, "09876543000141");
  EXPECT_EQ(n.Dest.EnderDest.cMun, 3509502);  // cmund 0: Campinas from MunIBGE-UF35.txt
  EXPECT_EQ(Montar().Ide.cNF, 21450648);       // nnf 5

  struct Caso {
    std::string crt;
    TCRT esperado;
  };
  // Only "1" and "2" choose a Simples regime; "3", an unknown "4" and an empty column all give the
  // normal regime.
  for (const Caso& c : {Caso{"1", TCRT::crtSimplesNacional}, Caso{"2", TCRT::crtSimplesExcessoReceita},
                        Caso{"3", TCRT::crtRegimeNormal}, Caso{"4", TCRT::crtRegimeNormal},
                        Caso{"", TCRT::crtRegimeNormal}}) {
    erp->Sql("update dadosnotanfe set crt = '" + c.crt + "' where numord = 2001");
    EXPECT_EQ(Montar().Emit.CRT, c.esperado) << "crt '" << c.crt << "'";
  }
}

// An empty emitter number becomes "SEM NUMERO", while a destination number of blanks comes out
// empty. Country 55 becomes 1058 and any other code (249) passes through. The four-digit phone
// "3133" is dropped.
TEST_F(Construcao, EnderecosNumeroPaisEFone) {
  erp->Sql("update dadosnotanfe set nro = '', nrod = '  ', cpais = 55, cpaisd = 249, foned = '3133' where numord = 2001");
  erp->Sql(
      "insert into dadoslocalnfe (numord, tipolocal, cnpj, xlgr, nro, xbairro, cmun, xmun, uf, cep, cpais, fone) "
      "values (2001, 'E', '11222333000181', 'Rua C', '', 'Bairro', 0, 'São Paulo', 'SP', '01001000', '55', ' 1')");
  TNFe& n = Montar();
  EXPECT_EQ(n.Emit.EnderEmit.nro, "SEM NUMERO");
  EXPECT_EQ(n.Dest.EnderDest.nro, "");
  EXPECT_EQ(n.Emit.EnderEmit.cPais, 1058);
  EXPECT_EQ(n.Dest.EnderDest.cPais, 249);
  EXPECT_EQ(n.Dest.EnderDest.fone, "");
  // The delivery place has cmun 0 and the accented name "São Paulo", yet it still resolves to
  // 3550308.
  EXPECT_EQ(n.Entrega.cPais, 1058);  // the ERP's 55 is Brazil for the places too
  EXPECT_EQ(n.Entrega.nro, "SEM NUMERO");
  EXPECT_EQ(n.Entrega.cMun, 3550308);
  EXPECT_EQ(n.Entrega.fone, "");  // one character after trimming

  // A 20-digit phone keeps its first 14 digits, and ufembarq " SP " is trimmed to "SP".
  erp->Sql("update dadosnotanfe set cpaisd = 55, foned = '12345678901234567890', ufd = 'EX', ufembarq = ' SP ', "
           "xlocembarq = 'Santos' where numord = 2001");
  TNFe& m = Montar();
  EXPECT_EQ(m.Dest.EnderDest.cPais, 1058);
  EXPECT_EQ(m.Dest.EnderDest.fone, "12345678901234");
  EXPECT_EQ(m.exporta.UFSaidaPais, "SP");
  EXPECT_EQ(m.exporta.xLocExporta, "Santos");

  // Punctuation does not take the place of digits.
  erp->Sql("update dadosnotanfe set foned = '(019) 3232-3232' where numord = 2001");
  // Only the digits are kept: "(019) 3232-3232" gives the eleven digits 01932323232.
  EXPECT_EQ(Montar().Dest.EnderDest.fone, "01932323232");
}

// With tpemis 1, the justification and contingency time in the row are ignored, and the build
// writes the document's form of emission into the engine's Geral.FormaEmissao.
TEST_F(Construcao, TipoDeEmissaoEContingencia) {
  erp->Sql("update dadosnotanfe set xjust = 'Sem comunicacao com a SEFAZ', dhcont = '2024-03-15 09:00:00' "
           "where numord = 2001");
  TNFe& n = Montar();
  EXPECT_EQ(n.Ide.tpEmis, TTipoEmissao::teNormal);
  EXPECT_EQ(n.Ide.xJust, "");
  EXPECT_FALSE(n.Ide.dhCont.TemData());
  EXPECT_EQ(erp->motor.Geral.FormaEmissao, 1);

  erp->Sql("update dadosnotanfe set tpemis = 9 where numord = 2001");
  TNFe& m = Montar();
  EXPECT_EQ(m.Ide.tpEmis, TTipoEmissao::teOffLine);
  EXPECT_EQ(m.Ide.xJust, "Sem comunicacao com a SEFAZ");
  EXPECT_EQ(m.Ide.dhCont, DataHora(2024, 3, 15, 9, 0, 0));
  EXPECT_EQ(erp->motor.Geral.FormaEmissao, 9);  // the engine setting stays changed
}

// Document 1002 carries six references of five kinds. They are turned into strings and sorted, so
// the order in which the build adds them does not matter.
TEST_F(Construcao, DocumentosReferenciados) {
  TNFe& n = Montar("1002");
  ASSERT_EQ(n.Ide.NFref.Count(), 6u);
  std::vector<std::string> chaves;
  for (const auto& r : n.Ide.NFref) {
    if (!r.refNFe.empty()) chaves.push_back("NFe " + r.refNFe);
    if (!r.refCTe.empty()) chaves.push_back("CTe " + r.refCTe);
    if (r.RefECF.modelo != TECFModRef::ECFModRefVazio)
      chaves.push_back("ECF " + CodigoDe(r.RefECF.modelo) + " " + r.RefECF.nECF + " " + r.RefECF.nCOO);
    if (!r.RefNF.CNPJ.empty()) chaves.push_back("NF mod " + std::to_string(r.RefNF.modelo));
    if (!r.RefNFP.CNPJCPF.empty()) chaves.push_back("NFP " + r.RefNFP.modelo + " " + r.RefNFP.CNPJCPF);
  }
  std::sort(chaves.begin(), chaves.end());
  EXPECT_EQ(chaves, (std::vector<std::string>{"CTe 35240311222333000181570010000004561000004567", "ECF 2D 001 000123",
                                              "NF mod 1", "NFP 04 12345678909",
                                              "NFe 35240312345678000195550010000001231818376108",
                                              "NFe 35240312345678000195550010000001261214506480"}));

  // A 43-character key and a ModECF "02" on a plain note.
  erp->Sql("insert into referencianfcomplementar (numordnfcomplementar, RefNfe, chavedeacessonfe) values "
           "(2001, 'RefNFe', '3524031234567800019555001000000123181837610')");
  // ModECF "02" on an RefNF row gives model 2. The 43-character key still adds an entry, but an
  // empty one, so the count is 2 and exactly one entry has neither key nor CNPJ.
  erp->Sql("insert into referencianfcomplementar (numordnfcomplementar, RefNfe, cUF, AAMM, CNPJ, Serie, nNF, ModECF) "
           "values (2001, 'RefNF', '35', '2403', '11222333000181', '2', '9', '02')");
  TNFe& m = Montar();
  ASSERT_EQ(m.Ide.NFref.Count(), 2u);
  int vazios = 0, modelo2 = 0;
  for (const auto& r : m.Ide.NFref) {
    if (r.refNFe.empty() && r.RefNF.CNPJ.empty()) ++vazios;
    if (r.RefNF.modelo == 2) ++modelo2;
  }
  EXPECT_EQ(vazios, 1);
  EXPECT_EQ(modelo2, 1);
}

// Document 1001 has eleven items. The table below picks items by zero-based index, and
// SCOPED_TRACE prints the one-based item number.
TEST_F(Construcao, ItensEImpostos) {
  TNFe& n = Montar("1001");
  ASSERT_EQ(n.Det.Count(), 11u);
  EXPECT_EQ(n.Det[0].Prod.xProd, "Caneta  azul");  // three blanks keep two
  EXPECT_EQ(n.Det[10].infAdProd, "Peca_Lote 10; Validade");
  struct Caso {
    size_t item;
    TCSTIcms cst;
    TMotivoDesoneracaoICMS mot;
    TCstIpi ipi;
    TCSTPis pis;
  };
  using M = TMotivoDesoneracaoICMS;
  for (const Caso& c : {Caso{0, TCSTIcms::cst00, M::mdiTaxi, TCstIpi::ipi99, TCSTPis::pis01},
                        Caso{4, TCSTIcms::cst40, M::mdiTaxi, TCstIpi::ipi99, TCSTPis::pis07},
                        Caso{5, TCSTIcms::cst41, M::mdiOutros, TCstIpi::ipi99, TCSTPis::pis01},
                        Caso{6, TCSTIcms::cst50, M::mdiOutros, TCstIpi::ipi99, TCSTPis::pis01},
                        Caso{8, TCSTIcms::cst60, M::mdiTaxi, TCstIpi::ipi99, TCSTPis::pis01},
                        Caso{10, TCSTIcms::cst90, M::mdiTaxi, TCstIpi::ipi50, TCSTPis::pis01}}) {
    const auto& im = n.Det[c.item].Imposto;
    SCOPED_TRACE(c.item + 1);
    EXPECT_EQ(im.ICMS.CST, c.cst);
    EXPECT_EQ(im.ICMS.motDesICMS, c.mot);
    EXPECT_EQ(im.IPI.CST, c.ipi);
    EXPECT_EQ(im.PIS.CST, c.pis);
  }
  // Item 1's IPI: value 5 with a producer CNPJ of zeros and enquadramento "999".
  EXPECT_EQ(n.Det[0].Imposto.IPI.vIPI, Fixed4(5));
  EXPECT_EQ(n.Det[0].Imposto.IPI.CNPJProd, "00000000000000");
  EXPECT_EQ(n.Det[0].Imposto.IPI.cEnq, "999");

  // Fuel CST 60 with pGLP becomes 60rep; an import with cstipi 50 gives IPI 00, 51 gives 05 without values.
  TNFe& c = Montar("1003");
  // The first fuel item has CST 60 with pGLP and becomes cstRep60. The second, of CST 61, keeps
  // its retained monophase ICMS of 112.
  EXPECT_EQ(c.Det[0].Imposto.ICMS.CST, TCSTIcms::cstRep60);
  EXPECT_EQ(c.Det[1].Imposto.ICMS.CST, TCSTIcms::cst61);
  EXPECT_EQ(c.Det[1].Imposto.ICMS.vICMSMonoRet, Fixed4(112));
  EXPECT_EQ(c.Det[2].Prod.med.Count(), 1u);
  EXPECT_EQ(c.Det[3].Prod.rastro.Count(), 1u);
  EXPECT_EQ(c.Det[3].Prod.med.Count(), 0u);
  // Document 1004 is an entry note, the import case: item 1 (cstipi 50) gets IPI 00 with its value
  // 10, and item 2 (51) gets IPI 05 with zero.
  TNFe& i = Montar("1004");
  EXPECT_EQ(i.Det[0].Imposto.IPI.CST, TCstIpi::ipi00);
  EXPECT_EQ(i.Det[0].Imposto.IPI.vIPI, Fixed4(10));
  EXPECT_EQ(i.Det[1].Imposto.IPI.CST, TCstIpi::ipi05);
  EXPECT_TRUE(i.Det[1].Imposto.IPI.vIPI.Zero());
  EXPECT_EQ(i.Det[0].Imposto.II.vII, Fixed4(10));
  ASSERT_EQ(i.Det[0].Prod.DI.Count(), 1u);
  EXPECT_EQ(i.Det[0].Prod.DI[0].adi.Count(), 1u);

  // CST 41 with a relief takes motdesicms; vicmsdeson 0 kept mdiOutros above (motdesicms "3").
  erp->Sql("update dadositemnfe set vicmsdeson = 10, motdesicms = '3', inddeduzdeson = '1' where numord = 1001 and "
           "nitem = 6");
  // Index 5 is nitem 6, the CST 41 item whose relief now has a value, so motdesicms "3" takes
  // effect.
  TNFe& d = Montar("1001");
  EXPECT_EQ(d.Det[5].Imposto.ICMS.motDesICMS, M::mdiProdutorAgropecuario);
  EXPECT_EQ(d.Det[5].Imposto.ICMS.indDeduzDeson, TIndicadorEx::tieSim);

  // A line with two batches is one item with both; its medicine group once.
  erp->Sql("insert into dadoslotenfe (numord, ritem, nlote, qlote, dfab, dval, cprodanvisa, vpmc) values (1003, 3, "
           "'L2024B', 2, '2024-01-20 00:00:00', '2026-01-20 00:00:00', '1234567890123', 150)");
  // The new batch has ritem 3, so it joins item 3 instead of adding an item. The set comparison
  // leaves the order of the two batches open.
  TNFe& b = Montar("1003");
  ASSERT_EQ(b.Det.Count(), 4u);
  EXPECT_EQ(b.Det[2].Prod.nItem, 3);
  ASSERT_EQ(b.Det[2].Prod.rastro.Count(), 2u);
  EXPECT_EQ((std::set<std::string>{b.Det[2].Prod.rastro[0].nLote, b.Det[2].Prod.rastro[1].nLote}),
            (std::set<std::string>{"L2024A", "L2024B"}));
  EXPECT_EQ(b.Det[2].Prod.med.Count(), 1u);
  EXPECT_EQ(b.Det[3].Prod.nItem, 4);

  // A Simples Nacional issuer's fuel item of CST 61 keeps its monophase values.
  erp->Sql("update dadosnotanfe set crt = '1' where numord = 1003");
  erp->Sql("update dadositemnfe set CSOSN = 500 where numord = 1003");
  TNFe& sn = Montar("1003");
  EXPECT_EQ(sn.Det[1].Imposto.ICMS.CST, TCSTIcms::cst61);
  EXPECT_EQ(sn.Det[1].Imposto.ICMS.vICMSMonoRet, Fixed4(112));
}

// With CST and CSOSN null the ICMS CST stays empty. Setting CST to 0 gives cst00, and cstpis "",
// "0" and "00" each fall back to pis01.
TEST_F(Construcao, SemICMSECstPisVazio) {
  TNFe& n = Montar();
  EXPECT_EQ(n.Det[0].Imposto.ICMS.CST, TCSTIcms::cstVazio);  // CST and CSOSN null
  for (const char* pis : {"", "0", "00"}) {
    erp->Sql(std::string("update dadositemnfe set cstpis = '") + pis + "', CST = 0 where numord = 2001");
    TNFe& m = Montar();
    EXPECT_EQ(m.Det[0].Imposto.PIS.CST, TCSTPis::pis01) << "'" << pis << "'";
    EXPECT_EQ(m.Det[0].Imposto.ICMS.CST, TCSTIcms::cst00);
  }
}

// A REAL column holding binary noise (0.1*3 - 0.3 is 5.55e-17) or a tiny amount is a
// number like any other, rounded to the field's places, not a column refused.
TEST_F(Construcao, ColunaRealComRuidoBinario) {
  erp->Sql("update dadositemnfe set vdesc = 0.1*3-0.3, vfrete = 0.00001 where numord = 2001");
  TNFe& n = Montar();
  EXPECT_TRUE(n.Det[0].Prod.vDesc.Zero());
  EXPECT_TRUE(n.Det[0].Prod.vFrete.Zero());
}

// Dates kept as text in SQLite, as the ERP's own tools write them: the time is kept
// whatever the separator; a text that is no plain date fails naming the column.
TEST_F(Construcao, DataGuardadaComoTexto) {
  // Space or "T" as separator both keep the time. Fractional seconds are dropped (23:59:59.123
  // gives 23:59:59), and a bare date gets midnight.
  for (const auto& [texto, esperado] : std::vector<std::pair<std::string, std::string>>{
           {"2024-03-15 10:20:30", "2024-03-15T10:20:30"},
           {"2024-03-15T10:20:30", "2024-03-15T10:20:30"},
           {"2024-03-15T23:59:59.123", "2024-03-15T23:59:59"},
           {"2024-03-15", "2024-03-15T00:00:00"}}) {
    erp->Sql("update dadosnotanfe set demi = '" + texto + "' where numord = 2001");
    EXPECT_EQ(Montar().Ide.dEmi.DataHoraISO(), esperado) << texto;
  }
  // Date-time zero, as ERPs write "no date": not set, like a NULL.
  erp->Sql("update dadosnotanfe set dsaient = '1899-12-30 00:00:00' where numord = 2001");
  EXPECT_FALSE(Montar().Ide.dSaiEnt.TemData());
  // A zone suffix, missing seconds or day-first order each make Gerar fail. The creation log names
  // column demi, the text and the expected pattern.
  for (const std::string texto :
       {"2024-03-15T10:20:30Z", "2024-03-15T10:20:30-03:00", "2024-03-15 10:20", "15/03/2024 10:20:30"}) {
    erp->Sql("update dadosnotanfe set demi = '" + texto + "' where numord = 2001");
    EXPECT_FALSE(erp->Gerar("2001")) << texto;
    EXPECT_NE(erp->mCriacao.Texto().find("Coluna demi: '" + texto + "' não é uma data válida (AAAA-MM-DD HH:MM:SS)"),
              std::string::npos)
        << erp->mCriacao.Texto();
  }
}

TEST_F(Construcao, Reforma) {
  TNFe& n = Montar("1006");
  // EXPECT_DOUBLE_EQ because these tax-reform fields are doubles, unlike the Fixed4 amounts of the
  // other groups.
  const auto& ib = n.Det[0].Imposto.IBSCBS;
  EXPECT_EQ(ib.CST, TCSTIBSCBS::cst000);
  EXPECT_DOUBLE_EQ(ib.gIBSCBS.vIBS, 0.001);               // vIBS 0
  EXPECT_DOUBLE_EQ(ib.gIBSCBS.gIBSUF.gRed.pAliqEfet, 0);   // pRedAliqUF 0
  EXPECT_DOUBLE_EQ(ib.gIBSCBS.gCBS.gRed.pAliqEfet, 0.72);  // pRedAliqCBS 20
  EXPECT_EQ(n.Det[0].Imposto.ISel.CSTIS, "000");
  EXPECT_EQ(n.Det[1].Imposto.IBSCBS.CST, TCSTIBSCBS::cst620);
  EXPECT_EQ(n.Ide.gCompraGov.tpEnteGov, TtpEnteGov::tcgUniao);
  ASSERT_EQ(n.Ide.gPagAntecipado.Count(), 1u);
  EXPECT_DOUBLE_EQ(n.Total.vNFTot, 215.5);
  EXPECT_DOUBLE_EQ(n.Total.IBSCBSTot.gMono.vCBSMono, 4);
}

// Document 1001's billing: two of its three installments are printed, and the invoice number
// defaults to "123".
TEST_F(Construcao, TotaisCobrancaEPagamentos) {
  TNFe& n = Montar("1001");
  EXPECT_EQ(n.Cobr.Fat.nFat, "123");
  EXPECT_EQ(n.Cobr.Fat.vOrig, Fixed4::DeBruto(9385000));  // 1000 − (15 + 6.50 + 30 + 10)
  EXPECT_EQ(n.Cobr.Fat.vLiq, Fixed4::DeBruto(9385000));
  EXPECT_TRUE(n.Cobr.Fat.vDesc.Zero());
  ASSERT_EQ(n.Cobr.Dup.Count(), 2u);  // the third is blocked
  EXPECT_EQ(n.Cobr.Dup[1].nDup, "002");
  EXPECT_EQ(n.InfAdic.infCpl, "Pedido 4471; Entrega em horario comercial");  // infcpl_xml of blanks
  ASSERT_EQ(n.pag.Count(), 2u);
  EXPECT_EQ(n.pag[0].tpIntegra, TtpIntegra::tiPagNaoIntegrado);
  EXPECT_EQ(n.pag[0].tBand, TBandeiraCartao::bcMasterCard);
  EXPECT_EQ(n.pag[1].tPag, TFormaPagamento::fpOutro);
  EXPECT_EQ(n.pag[1].xPag, "Permuta de mercadorias");
  ASSERT_EQ(n.InfAdic.obsCont.Count(), 2u);
  EXPECT_EQ(n.InfAdic.obsCont[0].xTexto, "Maria");

  // A description in the card payment row (tpag "03") is not carried, while the "Outro" payment
  // keeps its own. A non-zero nfsimplesfaturamento replaces the invoice number.
  erp->Sql("update dadospagamentonfe set xpag = 'Ignorado' where numord = 1001 and tpag = '03'");
  erp->Sql("update dadosnotanfe set nfsimplesfaturamento = 777 where numord = 1001");
  TNFe& m = Montar("1001");
  EXPECT_EQ(m.pag[0].xPag, "");
  EXPECT_EQ(m.Cobr.Fat.nFat, "777");

  TNFe& b = Montar("1002");  // every billing row blocked
  EXPECT_EQ(b.Cobr.Fat.nFat, "");
  EXPECT_EQ(b.Cobr.Dup.Count(), 0u);

  // A row without the flag is billed; equal due dates keep the numbers' order.
  erp->Sql("update dadoscobrancanfe set bloqueiaimpfatdup = NULL, dvenc = '2024-04-15 00:00:00' where numord = 1001 "
           "and ndup = '003'");
  erp->Sql("update dadoscobrancanfe set dvenc = '2024-04-15 00:00:00' where numord = 1001 and ndup = '002'");
  // Renaming 001 to 004 makes the order by number differ from the stored order. With 002 and 003
  // now sharing 2024-04-15, the expected sequence is 002, 003, 004.
  erp->Sql("update dadoscobrancanfe set ndup = '004' where numord = 1001 and ndup = '001'");
  TNFe& c = Montar("1001");
  ASSERT_EQ(c.Cobr.Dup.Count(), 3u);
  EXPECT_EQ(c.Cobr.Dup[0].nDup + c.Cobr.Dup[1].nDup + c.Cobr.Dup[2].nDup, "002003004");
}

TEST_F(Construcao, TransporteVolumesEVeiculo) {
  // pesoL has four places: 10.123456 rounds to 10.1235, which is the raw value 101235.
  erp->Sql("update dadostransportenfe set pesol = 10.123456 where numord = 1001 and nVol = 'V2'");
  TNFe& n = Montar("1001");
  EXPECT_EQ(n.Transp.veicTransp.placa, "ABC1D23");
  ASSERT_EQ(n.Transp.Vol.Count(), 2u);  // the row with nVol "0" and nothing else adds none
  EXPECT_EQ(n.Transp.Vol[0].qVol, 3);
  EXPECT_EQ(n.Transp.Vol[0].Lacres[0].nLacre, "LACRE-001");
  EXPECT_EQ(n.Transp.Vol[1].pesoL, Fixed4::DeBruto(101235));
  EXPECT_EQ(Montar("1002").Transp.veicTransp.placa, "");  // interstate
  // A one-character plate is dropped, just like the plate of the interstate document.
  erp->Sql("update dadostransportenfe set placa = 'A' where numord = 1001");
  EXPECT_EQ(Montar("1001").Transp.veicTransp.placa, "");
}

// Document 1006 lists three authorized readers. With tpemis 7 the list has two and a different
// first CNPJ. Document 1001 has one.
TEST_F(Construcao, LeitoresAutorizadosDaBahia) {
  TNFe& n = Montar("1006");
  ASSERT_EQ(n.autXML.Count(), 3u);
  EXPECT_EQ(n.autXML[0].CNPJCPF, "13937073000156");
  erp->Sql("update dadosnotanfe set tpemis = 7 where numord = 1006");
  TNFe& m = Montar("1006");
  ASSERT_EQ(m.autXML.Count(), 2u);
  EXPECT_EQ(m.autXML[0].CNPJCPF, "99888777000100");
  EXPECT_EQ(Montar("1001").autXML.Count(), 1u);
}

TEST_F(Construcao, ResponsavelTecnicoSoComAChave) {
  // DefinirResponsavelTecnico is process-wide, so it is turned off again before the checks and
  // later tests build without it.
  zeb::DefinirResponsavelTecnico(false);
  EXPECT_EQ(Montar().infRespTec.CNPJ, "");
  zeb::DefinirResponsavelTecnico(true);
  TNFe& n = Montar();
  zeb::DefinirResponsavelTecnico(false);
  EXPECT_EQ(n.infRespTec.CNPJ, "11222333000181");
  EXPECT_EQ(n.infRespTec.email, "suporte@zeb.com.br");
}

// Each failure ends in the caller's codes, recorded in the real database.
TEST_F(Construcao, FalhasRegistradasComOsCodigosDoMetodo) {
  // preparo breaks document 2001, and metodo is passed to Gerar. codigo and situacao are the
  // expected codmensagem and situacaonfe, and an empty descricao is not checked. contingencia
  // picks the contingency log over the creation log.
  struct Caso {
    std::string preparo, metodo, codigo, situacao, descricao;
    bool contingencia;
  };
  // The code's letter follows the method (N for criarenviarnfe, D for enviardpecnfe, T for
  // gerarfsda) and the digits follow the failure: 01 no header, 02 no items, 03 a bad value. FSDA
  // ends in situation G, the others in B.
  const std::vector<Caso> casos = {
      {"delete from dadosnotanfe where numord = 2001", "criarenviarnfe", "N01", "B",
       "Erro ao enviar NFe. Mensagem: Registro não encontrado na tabela [dadosnotanfe].", false},
      {"delete from dadositemnfe where numord = 2001", "criarenviarnfe", "N02", "B",
       "Erro ao enviar NFe. Mensagem: Nenhum registro encontrado na tabela [dadositemnfe].", false},
      {"update dadositemnfe set CST = 99 where numord = 2001", "criarenviarnfe", "N03", "B",
       "Erro ao enviar NFe. Mensagem: Valor string inválido para TCSTIcms: 99", false},
      {"update dadosnotanfe set cep = '' where numord = 2001", "criarenviarnfe", "N03", "B", "", false},
      {"update dadosnotanfe set indiedest = null where numord = 2001", "enviardpecnfe", "D03", "B",
       "Erro ao enviar NFe. Mensagem: Valor string inválido para TindIEDest: 0", false},
      {"delete from dadosnotanfe where numord = 2001", "gerarfsda", "T01", "G", "", true},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.preparo);
    // Rebuilds the ERP and kMinimo so each case starts with the rows the previous one deleted.
    SetUp();
    erp->Sql(c.preparo);
    EXPECT_FALSE(erp->Gerar("2001", c.metodo));
    EXPECT_EQ(Texto("select codmensagem from inconsistencianfe where numord = 2001"), c.codigo);
    if (!c.descricao.empty()) {
      EXPECT_EQ(Texto("select descricao from inconsistencianfe where numord = 2001"), c.descricao);
    }
    // The history line differs only in the method's suffix: none, [DPEC] or [FSDA].
    EXPECT_EQ(Texto("select historico from historiconfe where numord = 2001"),
              c.metodo == "criarenviarnfe"  ? "Erro ao enviar NFe."
              : c.metodo == "enviardpecnfe" ? "Erro ao enviar NFe [DPEC]."
                                            : "Erro ao enviar NFe [FSDA].");
    // The queue row is removed, while filaretornonfe and complementonfsaida get the failure
    // situation.
    EXPECT_EQ(erp->erp.Contar("filanfe", "numord = 2001"), 0);
    EXPECT_EQ(Texto("select situacaonfe from filaretornonfe where numord = 2001"), c.situacao);
    EXPECT_EQ(Texto("select situacaonfe from complementonfsaida where numord = 2001"), c.situacao);
    zeb::Memo& tela = c.contingencia ? erp->mContingencia : erp->mCriacao;
    ASSERT_EQ(tela.Quantidade(), 1u);
    EXPECT_NE(tela.Linhas()[0].find(" ERRO] Numord: 2001. Erro ao enviar NFe. Mensagem: "), std::string::npos);
    EXPECT_NE(erp->erp.Log().find("Numord: 2001. Erro ao enviar NFe."), std::string::npos);
  }
}

// An empty order number is refused before any database write: one screen line, no history, and the
// note list still holds its single entry.
TEST_F(Construcao, NumordVazioSoNaTela) {
  EXPECT_FALSE(erp->Gerar(""));
  ASSERT_EQ(erp->mCriacao.Quantidade(), 1u);
  EXPECT_NE(erp->mCriacao.Linhas()[0].find(" ERRO] Numord vazio."), std::string::npos);
  EXPECT_EQ(erp->erp.Contar("historiconfe"), 0);
  EXPECT_EQ(erp->notas.Count(), 1u);
}

// An order number that is not a number names no document; it never reaches the SQL.
TEST_F(Construcao, NumordComAspas) {
  EXPECT_FALSE(erp->Gerar("1' or '1'='1"));
  // Seven rows remain, the six example documents plus 2001. The number is recorded once as not
  // found (N01).
  EXPECT_EQ(Texto("select count(*) as n from dadosnotanfe"), "7");
  EXPECT_EQ(Texto("select count(*) as n from inconsistencianfe where codmensagem = 'N01'"), "1");
}

}  // namespace
