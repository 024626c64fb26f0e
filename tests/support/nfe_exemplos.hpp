/*
 * Builds sample NF-e documents in place for tests, plus a libxml2 schema check for the XML written
 * from them. PreencherEmitente sets the identity and emitter fields that every scenario shares.
 * NovoItem appends a 21.00 item with PIS/COFINS 01. Totais sums item vProd into the totals, so it
 * must run after the last item. Pagamento appends one payment line. Each scenario function calls
 * PreencherEmitente first, then overrides fields, adds items, and ends with Totais and any total
 * overrides; where a payment takes vNF, Pagamento comes after Totais. ValidarNoEsquema returns
 * libxml2's error lines for a document against an XSD file.
 */
#pragma once
// Sample NF-e documents for tests: together they fill every group the builder fills.
#include <libxml/parserInternals.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlschemas.h>

#include <string>
#include <vector>

#include "nfe/modelo/nfe_classes.hpp"
#include "nfe/xml/xml_seguro.hpp"

namespace teste {

using namespace zeb::nfe;

// Later code may overwrite any of these; NFeSimplesNacional changes cUF, municipality, UF and IM
// afterwards.
inline void PreencherEmitente(TNFe& n, TCRT crt) {
  n.Ide.cUF = 35;
  n.Ide.cNF = 12345678;
  n.Ide.natOp = "VENDA DE MERCADORIA";
  n.Ide.modelo = 55;
  n.Ide.serie = 1;
  n.Ide.nNF = 123;
  n.Ide.dEmi = DataHora(2024, 3, 15, 10, 20, 30);
  n.Ide.cMunFG = 3550308;
  n.Ide.tpAmb = TTipoAmbiente::taHomologacao;
  n.Ide.verProc = "ZebNFe 8.0";
  n.Emit.CNPJCPF = "12345678000195";
  n.Emit.xNome = "Empresa de Teste Ltda";
  n.Emit.xFant = "Teste";
  n.Emit.EnderEmit.xLgr = "Rua das Flores";
  n.Emit.EnderEmit.nro = "100";
  n.Emit.EnderEmit.xCpl = "Sala 2";
  n.Emit.EnderEmit.xBairro = "Centro";
  n.Emit.EnderEmit.cMun = 3550308;
  n.Emit.EnderEmit.xMun = "São Paulo";
  n.Emit.EnderEmit.UF = "SP";
  n.Emit.EnderEmit.CEP = 1001000;
  n.Emit.EnderEmit.fone = "1133334444";
  n.Emit.IE = "123.456.789.110";
  n.Emit.IM = "12345";
  n.Emit.CNAE = "4751201";
  n.Emit.CRT = crt;
}

// The default CFOP 5102 is an in-state sale; callers pass 3102, 7102 or 1202 for import, export or
// return items.
inline TDetCollectionItem& NovoItem(TNFe& n, const std::string& cfop = "5102") {
  auto& d = n.Det.New();
  // Numbered after New() has appended, so the first item is 1 and the numbers follow the item
  // count; this only holds while items are added through New.
  d.Prod.nItem = static_cast<int>(n.Det.Count());
  d.Prod.cProd = "P" + std::to_string(d.Prod.nItem);
  d.Prod.xProd = "Produto número " + std::to_string(d.Prod.nItem);
  d.Prod.NCM = "84713012";
  d.Prod.CFOP = cfop;
  d.Prod.uCom = "UN";
  // Quantity 2 × 10.50 = 21.00 = vProd; PIS 21 × 1.65% = 0.3465, shown as 0.35; COFINS 21 × 7.6% =
  // 1.596, shown as 1.60.
  d.Prod.qCom = 2;
  d.Prod.vUnCom = 10.5;
  d.Prod.vProd = 21;
  d.Prod.uTrib = "UN";
  d.Prod.qTrib = 2;
  d.Prod.vUnTrib = 10.5;
  d.Imposto.PIS.CST = TCSTPis::pis01;
  d.Imposto.PIS.vBC = 21;
  d.Imposto.PIS.pPIS = 1.65;
  d.Imposto.PIS.vPIS = 0.35;
  d.Imposto.COFINS.CST = TCSTCofins::cof01;
  d.Imposto.COFINS.vBC = 21;
  d.Imposto.COFINS.pCOFINS = 7.6;
  d.Imposto.COFINS.vCOFINS = 1.6;
  return d;
}

// Only vProd and vNF come from the items; vBC, vICMS, vPIS, vCOFINS and vTotTrib are fixed values
// that do not depend on how many items there are.
inline void Totais(TNFe& n) {
  auto& t = n.Total.ICMSTot;
  // Resetting to zero first means a second call does not double the sum.
  t.vProd = 0;
  for (auto& d : n.Det) t.vProd += d.Prod.vProd;
  // vNF is just the product sum: no freight, insurance, discount or tax is added.
  t.vNF = t.vProd;
  t.vBC = 100;
  t.vICMS = 18;
  t.vPIS = 0.35;
  t.vCOFINS = 1.6;
  t.vTotTrib = 5.25;
}

inline void Pagamento(TNFe& n, TFormaPagamento forma, Fixed4 valor) {
  auto& p = n.pag.New();
  p.tPag = forma;
  p.vPag = valor;
}

// Regular regime, state of São Paulo: every ICMS family of that regime, IPI, II, the
// IBS/CBS groups, references, places, transport, billing, card payment and the rest.
inline void NFeRegimeNormal(TNFe& n) {
  PreencherEmitente(n, TCRT::crtRegimeNormal);
  n.Ide.idDest = TDestinoOperacao::doInterna;
  n.Ide.indFinal = TConsumidorFinal::cfConsumidorFinal;
  n.Ide.indPres = TPresencaComprador::pcPresencial;
  n.Ide.indIntermed = TindIntermed::iiOperacaoComIntermediador;
  n.Ide.dSaiEnt = DataHora(2024, 3, 15);
  // The time goes in a value with an all-zero date, kept apart from the date in dSaiEnt.
  n.Ide.hSaiEnt = DataHora(0, 0, 0, 11, 0, 0);
  n.Ide.dPrevEntrega = DataHora(2024, 3, 20);
  n.Ide.cMunFGIBS = 3550308;
  {
    // Five references, one of each kind: an NF-e key, a model 1 note, a producer note, an ECF
    // coupon and a CT-e key; each New() adds its own entry.
    auto& r = n.Ide.NFref.New();
    r.refNFe = "35240312345678000195550010000001001123456785";
  }
  {
    auto& r = n.Ide.NFref.New();
    r.RefNF.cUF = 35;
    r.RefNF.AAMM = "2402";
    r.RefNF.CNPJ = "12345678000195";
    r.RefNF.modelo = 1;
    r.RefNF.serie = 1;
    r.RefNF.nNF = 55;
  }
  {
    auto& r = n.Ide.NFref.New();
    r.RefNFP.cUF = 35;
    r.RefNFP.AAMM = "2401";
    r.RefNFP.CNPJCPF = "11144477735";
    r.RefNFP.IE = "123456789";
    r.RefNFP.modelo = "04";
    r.RefNFP.serie = 2;
    r.RefNFP.nNF = 77;
  }
  {
    auto& r = n.Ide.NFref.New();
    r.RefECF.modelo = TECFModRef::ECFModRef2D;
    r.RefECF.nECF = "1";
    r.RefECF.nCOO = "123";
  }
  n.Ide.NFref.New().refCTe = "35240312345678000195570010000000011000000017";
  n.Ide.gCompraGov.tpEnteGov = TtpEnteGov::tcgMunicipios;
  n.Ide.gCompraGov.pRedutor = 10;
  n.Ide.gCompraGov.tpOperGov = TtpOperGov::togFornecimento;
  n.Ide.gPagAntecipado.New().refNFe = "35240312345678000195550010000000991123456780";

  n.Dest.CNPJCPF = "11144477735";
  n.Dest.xNome = "Consumidor de Teste";
  n.Dest.EnderDest.xLgr = "Avenida Brasil";
  n.Dest.EnderDest.nro = "2000";
  n.Dest.EnderDest.xBairro = "Jardim América";
  n.Dest.EnderDest.cMun = 3550308;
  n.Dest.EnderDest.xMun = "São Paulo";
  n.Dest.EnderDest.UF = "SP";
  n.Dest.EnderDest.CEP = 1310100;
  n.Dest.EnderDest.fone = "11987654321";
  n.Dest.indIEDest = TindIEDest::inNaoContribuinte;
  n.Dest.email = "cliente@example.com";

  n.Retirada.CNPJCPF = "12345678000195";
  n.Retirada.xNome = "Depósito";
  n.Retirada.xLgr = "Rua do Depósito";
  n.Retirada.nro = "5";
  n.Retirada.xBairro = "Industrial";
  n.Retirada.cMun = 3550308;
  n.Retirada.xMun = "São Paulo";
  n.Retirada.UF = "SP";
  // Entrega starts as a copy of Retirada, so the name, number, district, municipality and UF not
  // overridden below stay those of the pickup place.
  n.Entrega = n.Retirada;
  n.Entrega.CNPJCPF = "11144477735";
  n.Entrega.xLgr = "Rua da Entrega";
  n.Entrega.CEP = 1310200;
  n.Entrega.cPais = 1058;
  n.Entrega.xPais = "BRASIL";
  n.Entrega.email = "entrega@example.com";

  // Two authorized parties, one by CNPJ and one by CPF.
  n.autXML.New().CNPJCPF = "13937073000156";
  n.autXML.New().CNPJCPF = "11144477735";

  // ICMS 00 with FCP, IPI taxed, a detailed product
  {
    // Item 1 has 18% ICMS on 21 = 3.78, 2% FCP = 0.42 and 5% IPI = 1.05; their sum, 5.25, is the
    // vTotTrib here and the one Totais sets.
    auto& d = NovoItem(n);
    d.Prod.cEAN = "7891234567895";
    d.Prod.cEANTrib = "7891234567895";
    d.Prod.CEST = "2104700";
    d.Prod.indEscala = TIndEscala::ieRelevante;
    d.Prod.cBenef = "SP123456";
    d.Prod.NVE.New().NVE = "AA0001";
    d.Prod.vFrete = 1.5;
    d.Prod.vSeg = 0.5;
    d.Prod.vDesc = 1;
    d.Prod.vOutro = 0.25;
    d.Prod.xPed = "PED-1";
    d.Prod.nItemPed = "1";
    auto& r = d.Prod.rastro.New();
    r.nLote = "L001";
    r.qLote = 10.5;
    r.dFab = DataHora(2024, 1, 10);
    r.dVal = DataHora(2025, 1, 10);
    auto& i = d.Imposto.ICMS;
    i.CST = TCSTIcms::cst00;
    i.orig = TOrigemMercadoria::oeNacional;
    i.modBC = TDeterminacaoBaseIcms::dbiValorOperacao;
    i.vBC = 21;
    i.pICMS = 18;
    i.vICMS = 3.78;
    i.pFCP = 2;
    i.vFCP = 0.42;
    auto& p = d.Imposto.IPI;
    p.CNPJProd = "00000000000000";
    p.cEnq = "999";
    p.CST = TCstIpi::ipi50;
    p.vBC = 21;
    p.pIPI = 5;
    p.vIPI = 1.05;
    d.Imposto.vTotTrib = 5.25;
    d.infAdProd = "Informação do item";
    d.obsCont.xCampo = "Campo";
    d.obsCont.xTexto = "Texto do contribuinte";
    d.vItem = 21;
    d.DFeReferenciado.chaveAcesso = "35240312345678000195550010000001001123456785";
    d.DFeReferenciado.nItem = 1;
    auto& g = d.Imposto.IBSCBS;
    g.CST = TCSTIBSCBS::cst000;
    g.cClassTrib = "000001";
    g.gIBSCBS.vBC = 21;
    g.gIBSCBS.gIBSUF.pIBSUF = 0.1;
    g.gIBSCBS.gIBSUF.gDif.pDif = 10;
    g.gIBSCBS.gIBSUF.gDif.vDif = 0.01;
    g.gIBSCBS.gIBSUF.vIBSUF = 0.02;
    g.gIBSCBS.gIBSMun.pIBSMun = 0.05;
    g.gIBSCBS.gIBSMun.gRed.pRedAliq = 60;
    g.gIBSCBS.gIBSMun.gRed.pAliqEfet = 0.02;
    g.gIBSCBS.gIBSMun.vIBSMun = 0.01;
    // The IBS total is the state part plus the municipal part: 0.02 + 0.01 = 0.03.
    g.gIBSCBS.vIBS = 0.03;
    g.gIBSCBS.gCBS.pCBS = 0.9;
    g.gIBSCBS.gCBS.gDevTrib.vDevTrib = 0.01;
    g.gIBSCBS.gCBS.vCBS = 0.19;
    g.gIBSCBS.gTribRegular.CSTReg = TCSTIBSCBS::cst200;
    g.gIBSCBS.gTribRegular.cClassTribReg = "200001";
    g.gIBSCBS.gTribRegular.pAliqEfetRegIBSUF = 0.1;
    g.gIBSCBS.gTribRegular.vTribRegIBSUF = 0.02;
    g.gIBSCBS.gTribRegular.pAliqEfetRegIBSMun = 0.05;
    g.gIBSCBS.gTribRegular.vTribRegIBSMun = 0.01;
    g.gIBSCBS.gTribRegular.pAliqEfetRegCBS = 0.9;
    g.gIBSCBS.gTribRegular.vTribRegCBS = 0.19;
    g.gEstornoCred.vIBSEstCred = 0.01;
    g.gEstornoCred.vCBSEstCred = 0.02;
  }
  // ICMS 10 with FCP and FCP-ST, IPI not taxed
  {
    // ST base with 40% margin: 21 × 1.40 = 29.40; ST due is 29.40 × 18% − own ICMS 3.78 = 5.292 −
    // 3.78 = 1.512, shown as 1.51; FCP-ST 29.40 × 2% = 0.59.
    auto& d = NovoItem(n);
    auto& i = d.Imposto.ICMS;
    i.CST = TCSTIcms::cst10;
    i.orig = TOrigemMercadoria::oeEstrangeiraImportacaoDireta;
    i.modBC = TDeterminacaoBaseIcms::dbiValorOperacao;
    i.vBC = 21;
    i.pICMS = 18;
    i.vICMS = 3.78;
    i.vBCFCP = 21;
    i.pFCP = 1;
    i.vFCP = 0.21;
    i.modBCST = TDeterminacaoBaseIcmsST::dbisMargemValorAgregado;
    i.pMVAST = 40;
    i.vBCST = 29.4;
    i.pICMSST = 18;
    i.vICMSST = 1.51;
    i.vBCFCPST = 29.4;
    i.pFCPST = 2;
    i.vFCPST = 0.59;
    i.vICMSSTDeson = 1;
    i.motDesICMSST = TMotivoDesoneracaoICMS::mdiOutros;
    d.Imposto.IPI.CNPJProd = "00000000000000";
    d.Imposto.IPI.cEnq = "301";
    d.Imposto.IPI.CST = TCstIpi::ipi53;
  }
  // ICMS 20 with relief; PIS/COFINS by quantity
  {
    // Base reduced by 33.33%: 21 × 0.6667 ≈ 14.00; ICMS 14 × 18% = 2.52; the relief is what full
    // taxation would add, 3.78 − 2.52 = 1.26.
    auto& d = NovoItem(n);
    auto& i = d.Imposto.ICMS;
    i.CST = TCSTIcms::cst20;
    i.modBC = TDeterminacaoBaseIcms::dbiValorOperacao;
    i.pRedBC = 33.33;
    i.vBC = 14;
    i.pICMS = 18;
    i.vICMS = 2.52;
    i.vICMSDeson = 1.26;
    i.motDesICMS = TMotivoDesoneracaoICMS::mdiOutros;
    i.indDeduzDeson = TIndicadorEx::tieSim;
    // Replacing the whole group clears the rate-based fields NovoItem set, so only the quantity
    // form remains: 2 × 0.10 = 0.20 PIS and 2 × 0.50 = 1.00 COFINS.
    d.Imposto.PIS = TPIS{};
    d.Imposto.PIS.CST = TCSTPis::pis03;
    d.Imposto.PIS.qBCProd = 2;
    d.Imposto.PIS.vAliqProd = 0.1;
    d.Imposto.PIS.vPIS = 0.2;
    d.Imposto.COFINS = TCOFINS{};
    d.Imposto.COFINS.CST = TCSTCofins::cof03;
    d.Imposto.COFINS.qBCProd = 2;
    d.Imposto.COFINS.vAliqProd = 0.5;
    d.Imposto.COFINS.vCOFINS = 1;
  }
  // ICMS 30; PIS/COFINS other with unit pair
  {
    // Same ST figures as item 2, without own ICMS; COFINS 49 by rate gives 21 × 3% = 0.63.
    auto& d = NovoItem(n);
    auto& i = d.Imposto.ICMS;
    i.CST = TCSTIcms::cst30;
    i.modBCST = TDeterminacaoBaseIcmsST::dbisMargemValorAgregado;
    i.vBCST = 29.4;
    i.pICMSST = 18;
    i.vICMSST = 1.51;
    d.Imposto.PIS = TPIS{};
    d.Imposto.PIS.CST = TCSTPis::pis99;
    d.Imposto.PIS.qBCProd = 2;
    d.Imposto.PIS.vAliqProd = 0.1;
    d.Imposto.PIS.vPIS = 0.2;
    d.Imposto.COFINS = TCOFINS{};
    d.Imposto.COFINS.CST = TCSTCofins::cof49;
    d.Imposto.COFINS.vBC = 21;
    d.Imposto.COFINS.pCOFINS = 3;
    d.Imposto.COFINS.vCOFINS = 0.63;
  }
  // ICMS 41 with relief; PIS/COFINS not taxed
  {
    // The relief is the whole ICMS the item would owe, 21 × 18% = 3.78.
    auto& d = NovoItem(n);
    auto& i = d.Imposto.ICMS;
    i.CST = TCSTIcms::cst41;
    i.vICMSDeson = 3.78;
    i.motDesICMS = TMotivoDesoneracaoICMS::mdiSuframa;
    d.Imposto.PIS = TPIS{};
    d.Imposto.PIS.CST = TCSTPis::pis07;
    d.Imposto.COFINS = TCOFINS{};
    d.Imposto.COFINS.CST = TCSTCofins::cof07;
  }
  // ICMS 51 in SP: every field
  {
    // Base 21 reduced by 10% = 18.90; operation ICMS 18.90 × 18% = 3.402, shown as 3.40; pDif 100
    // defers all of it, so vICMSDif equals vICMSOp and vICMS is zero; deferred FCP 18.90 × 1% =
    // 0.19.
    auto& d = NovoItem(n);
    auto& i = d.Imposto.ICMS;
    i.CST = TCSTIcms::cst51;
    i.modBC = TDeterminacaoBaseIcms::dbiValorOperacao;
    i.pRedBC = 10;
    i.cBenefRBC = "SP654321";
    i.vBC = 18.9;
    i.pICMS = 18;
    i.vICMSOp = 3.4;
    i.pDif = 100;
    i.vICMSDif = 3.4;
    i.vICMS = 0;
    i.pFCPDif = 1;
    i.vFCPDif = 0.19;
    i.vFCPEfet = 0;
  }
  // ICMS 60 with retained and effective values
  {
    // Retained ST is the full 20 × 18% = 3.60 less the substitute's own 1.50, giving 2.10;
    // retained FCP-ST 20 × 2% = 0.40.
    auto& d = NovoItem(n);
    auto& i = d.Imposto.ICMS;
    i.CST = TCSTIcms::cst60;
    i.vBCSTRet = 20;
    i.pST = 18;
    i.vICMSSubstituto = 1.5;
    i.vICMSSTRet = 2.1;
    i.vBCFCPSTRet = 20;
    i.pFCPSTRet = 2;
    i.vFCPSTRet = 0.4;
    i.pRedBCEfet = 0;
    i.vBCEfet = 21;
    i.pICMSEfet = 18;
    i.vICMSEfet = 3.78;
  }
  // ICMS 70 with both reliefs; interstate destination share
  {
    // Base 21 reduced by 20% = 16.80, ICMS at 12% = 2.016, shown as 2.02; ST 25 × 18% − 2.02 =
    // 2.48. The destination share is 21 × (18% − 12%) = 1.26, all to the destination since
    // pICMSInterPart is 100; FCP 21 × 2% = 0.42. Both figures reappear in the totals.
    auto& d = NovoItem(n);
    auto& i = d.Imposto.ICMS;
    i.CST = TCSTIcms::cst70;
    i.modBC = TDeterminacaoBaseIcms::dbiValorOperacao;
    i.pRedBC = 20;
    i.vBC = 16.8;
    i.pICMS = 12;
    i.vICMS = 2.02;
    i.modBCST = TDeterminacaoBaseIcmsST::dbisListaNeutra;
    i.vBCST = 25;
    i.pICMSST = 18;
    i.vICMSST = 2.48;
    i.vICMSDeson = 0.5;
    i.motDesICMS = TMotivoDesoneracaoICMS::mdiOutros;
    i.vICMSSTDeson = 0.3;
    i.motDesICMSST = TMotivoDesoneracaoICMS::mdiProdutorAgropecuario;
    auto& u = d.Imposto.ICMSUFDest;
    u.vBCUFDest = 21;
    u.vBCFCPUFDest = 21;
    u.pFCPUFDest = 2;
    u.pICMSUFDest = 18;
    u.pICMSInter = 12;
    u.pICMSInterPart = 100;
    u.vFCPUFDest = 0.42;
    u.vICMSUFDest = 1.26;
    u.vICMSUFRemet = 0;
  }
  // ICMS 90 with own and ST values
  {
    // ICMS 21 × 0.95 × 18% = 3.591, shown as 3.59; ST 28 × 18% − 3.59 = 5.04 − 3.59 = 1.45.
    auto& d = NovoItem(n);
    auto& i = d.Imposto.ICMS;
    i.CST = TCSTIcms::cst90;
    i.modBC = TDeterminacaoBaseIcms::dbiValorOperacao;
    i.vBC = 21;
    i.pRedBC = 5;
    i.pICMS = 18;
    i.vICMS = 3.59;
    i.modBCST = TDeterminacaoBaseIcmsST::dbisMargemValorAgregado;
    i.pMVAST = 35.5;
    i.vBCST = 28;
    i.pICMSST = 18;
    i.vICMSST = 1.45;
  }
  // ICMS ST (60rep) for fuel; import item with II and DI
  {
    // CFOP 3102 makes this an import item, carrying both the ANP fuel group and one DI with one
    // addition. Retained ST is 3.60 − 1.00 = 2.60, and the destination ST is 20 × 18% = 3.60.
    auto& d = NovoItem(n, "3102");
    d.Prod.comb.cProdANP = 210203001;
    d.Prod.comb.descANP = "GLP";
    d.Prod.comb.pGLP = 100;
    d.Prod.comb.UFcons = "SP";
    auto& di = d.Prod.DI.New();
    di.nDI = "2400001";
    di.dDI = DataHora(2024, 2, 1);
    di.xLocDesemb = "Santos";
    di.UFDesemb = "SP";
    di.dDesemb = DataHora(2024, 2, 3);
    di.tpViaTransp = TTipoViaTransp::tvMaritima;
    di.vAFRMM = 12.34;
    di.tpIntermedio = TTipoIntermedio::tiContaOrdem;
    di.CNPJ = "12345678000195";
    di.UFTerceiro = "RJ";
    di.cExportador = "EXP01";
    auto& a = di.adi.New();
    a.nAdicao = 1;
    a.nSeqAdi = 1;
    a.cFabricante = "FAB01";
    a.vDescDI = 1;
    auto& i = d.Imposto.ICMS;
    i.CST = TCSTIcms::cstRep60;
    i.vBCSTRet = 20;
    i.pST = 18;
    i.vICMSSubstituto = 1;
    i.vICMSSTRet = 2.6;
    i.vBCSTDest = 20;
    i.vICMSSTDest = 3.6;
  }
  // ICMS 61 single-phase fuel; medicine
  {
    // Single-phase retained ICMS: quantity 100 × rate 1.2345 = 123.45, repeated in ICMSTot below;
    // the returned IPI is given with a 50% return share.
    auto& d = NovoItem(n);
    auto& m = d.Prod.med.New();
    m.cProdANVISA = "1234567890123";
    m.vPMC = 35.9;
    auto& i = d.Imposto.ICMS;
    i.CST = TCSTIcms::cst61;
    i.qBCMonoRet = 100;
    i.adRemICMSRet = 1.2345;
    i.vICMSMonoRet = 123.45;
    d.pDevol = 50;
    d.vIPIDevol = 0.5;
  }
  // ICMS 10part, 90part: the sharing groups
  {
    // The two sharing items differ in operation share (100 and 50) and ST state; ST is 30 × 18% −
    // 2.52 = 2.88 in both.
    auto& d = NovoItem(n);
    auto& i = d.Imposto.ICMS;
    i.CST = TCSTIcms::cstPart10;
    i.modBC = TDeterminacaoBaseIcms::dbiValorOperacao;
    i.vBC = 21;
    i.pRedBC = 33.33;
    i.pICMS = 12;
    i.vICMS = 2.52;
    i.modBCST = TDeterminacaoBaseIcmsST::dbisMargemValorAgregado;
    i.vBCST = 30;
    i.pICMSST = 18;
    i.vICMSST = 2.88;
    i.pBCOp = 100;
    i.UFST = "MG";
  }
  {
    auto& d = NovoItem(n);
    auto& i = d.Imposto.ICMS;
    i.CST = TCSTIcms::cstPart90;
    i.modBC = TDeterminacaoBaseIcms::dbiValorOperacao;
    i.vBC = 21;
    i.pICMS = 12;
    i.vICMS = 2.52;
    i.modBCST = TDeterminacaoBaseIcmsST::dbisMargemValorAgregado;
    i.pMVAST = 40;
    i.vBCST = 30;
    i.pICMSST = 18;
    i.vICMSST = 2.88;
    i.pBCOp = 50;
    i.UFST = "RJ";
  }
  // Totais first: the fields set below are ones Totais never writes, so they are added alongside
  // its sums.
  Totais(n);
  n.Total.ICMSTot.vFCPUFDest = 0.42;
  n.Total.ICMSTot.vICMSUFDest = 1.26;
  n.Total.ICMSTot.qBCMonoRet = 100;
  n.Total.ICMSTot.vICMSMonoRet = 123.45;
  n.Total.retTrib.vRetPIS = 6.5;
  n.Total.retTrib.vBCIRRF = 100;
  n.Total.retTrib.vIRRF = 15;
  // These IBS/CBS totals repeat item 1's values, since item 1 is the only item with the group
  // filled.
  auto& b = n.Total.IBSCBSTot;
  b.vBCIBSCBS = 21;
  b.gIBS.gIBSUF.vDif = 0.01;
  b.gIBS.gIBSUF.vIBSUF = 0.02;
  b.gIBS.gIBSMun.vIBSMun = 0.01;
  b.gIBS.vIBS = 0.03;
  b.gCBS.vCBS = 0.19;
  b.gEstornoCred.vIBSEstCred = 0.01;
  b.gEstornoCred.vCBSEstCred = 0.02;
  // vNFTot is set directly here, not computed.
  n.Total.vNFTot = 284.03;

  n.Transp.modFrete = TModalidadeFrete::mfContaDestinatario;
  n.Transp.Transporta.CNPJCPF = "12345678000195";
  n.Transp.Transporta.xNome = "Transportadora Rápida";
  n.Transp.Transporta.IE = "123456789110";
  n.Transp.Transporta.xEnder = "Rodovia 1, km 2";
  n.Transp.Transporta.xMun = "Campinas";
  n.Transp.Transporta.UF = "SP";
  n.Transp.veicTransp.placa = "ABC1D23";
  n.Transp.veicTransp.UF = "SP";
  n.Transp.veicTransp.RNTC = "12345678";
  {
    auto& v = n.Transp.Vol.New();
    v.qVol = 3;
    v.esp = "CAIXA";
    v.marca = "ZEB";
    v.nVol = "1-3";
    v.pesoL = 10.5;
    v.pesoB = 11.25;
    v.Lacres.New().nLacre = "L-1";
    v.Lacres.New().nLacre = "L-2";
  }
  // A second volume with only a count, next to the fully filled one with two seals.
  n.Transp.Vol.New().qVol = 1;

  // Invoice 938.50 with no discount, split into two duplicates of 469.25 due on the 15th of April
  // and May (month 3 + k).
  n.Cobr.Fat.nFat = "123";
  n.Cobr.Fat.vOrig = 938.5;
  n.Cobr.Fat.vDesc = 0;
  n.Cobr.Fat.vLiq = 938.5;
  for (int k = 1; k <= 2; ++k) {
    auto& d = n.Cobr.Dup.New();
    d.nDup = "00" + std::to_string(k);
    d.dVenc = DataHora(2024, 3 + k, 15);
    d.vDup = 469.25;
  }
  {
    auto& p = n.pag.New();
    p.indPag = TIndicadorPagamento::ipPrazo;
    p.tPag = TFormaPagamento::fpCartaoCredito;
    p.vPag = 200;
    p.dPag = DataHora(2024, 3, 15);
    p.CNPJPag = "12345678000195";
    p.UFPag = "SP";
    p.tpIntegra = TtpIntegra::tiPagIntegrado;
    p.CNPJ = "12345678000195";
    p.tBand = TBandeiraCartao::bcMasterCard;
    p.cAut = "AUT123";
    p.CNPJReceb = "12345678000195";
    p.idTermPag = "TERM01";
    auto& q = n.pag.New();
    q.tPag = TFormaPagamento::fpOutro;
    q.xPag = "Permuta";
    q.vPag = 100;
    // Change is what was paid beyond vNFTot: 200 + 100 − 284.03 = 15.97.
    n.pag.vTroco = 15.97;
  }
  n.infIntermed.CNPJ = "12345678000195";
  n.infIntermed.idCadIntTran = "LOJA-XYZ";
  n.InfAdic.infAdFisco = "Informação ao fisco";
  // The text holds a CR LF pair and runs of spaces.
  n.InfAdic.infCpl = "Pedido 123\r\nEntregar  no   portão";
  {
    auto& o = n.InfAdic.obsCont.New();
    o.xCampo = "Vendedor";
    o.xTexto = "João";
    auto& f = n.InfAdic.obsFisco.New();
    f.xCampo = "Regime";
    f.xTexto = "Especial";
    auto& p = n.InfAdic.procRef.New();
    p.nProc = "0001234";
    p.indProc = TIndicadorProcesso::ipJusticaFederal;
    p.tpAto = TtpAto::taTermoAcordo;
  }
  n.exporta.UFSaidaPais = "SP";
  n.exporta.xLocExporta = "Porto de Santos";
  n.exporta.xLocDespacho = "Recinto";
  n.compra.xNEmp = "EMP-1";
  n.compra.xPed = "PED-123";
  n.compra.xCont = "CT-9";
  n.infRespTec.CNPJ = "12345678000195";
  n.infRespTec.xContato = "Fulano de Tal";
  n.infRespTec.email = "suporte@example.com";
  n.infRespTec.fone = "1140041234";
}

// Simples Nacional, production, contingency, foreign recipient, every CSOSN family,
// the IBS/CBS single-phase group.
inline void NFeSimplesNacional(TNFe& n) {
  // The overrides below must follow PreencherEmitente, which writes São Paulo values and an IM
  // into the same fields.
  PreencherEmitente(n, TCRT::crtSimplesNacional);
  n.Ide.cUF = 13;  // AM
  n.Ide.cMunFG = 1302603;
  n.Emit.EnderEmit.cMun = 1302603;
  n.Emit.EnderEmit.xMun = "Manaus";
  n.Emit.EnderEmit.UF = "AM";
  n.Emit.IM.clear();
  n.Ide.tpAmb = TTipoAmbiente::taProducao;
  // Contingency emission carries its start time and justification.
  n.Ide.tpEmis = TTipoEmissao::teSVCAN;
  n.Ide.dhCont = DataHora(2024, 3, 15, 9, 0, 0);
  n.Ide.xJust = "Falha de comunicação com a SEFAZ autorizadora";
  n.Ide.idDest = TDestinoOperacao::doExterior;
  n.Ide.tpNF = TTipoNFe::tnSaida;
  n.Ide.finNFe = TFinalidadeNFe::fnNormal;
  n.Ide.tpImp = TTipoImpressao::tiPaisagem;
  // A foreign recipient is identified by idEstrangeiro and a country code, with no CNPJ/CPF and no
  // UF.
  n.Dest.idEstrangeiro = "AR123456";
  n.Dest.xNome = "Cliente Argentino SA";
  n.Dest.EnderDest.xLgr = "Calle Florida";
  n.Dest.EnderDest.nro = "10";
  n.Dest.EnderDest.xBairro = "Centro";
  n.Dest.EnderDest.cPais = 639;
  n.Dest.EnderDest.xPais = "ARGENTINA";
  n.Dest.indIEDest = TindIEDest::inNaoContribuinte;
  const TCSOSNIcms csosns[] = {TCSOSNIcms::csosn101, TCSOSNIcms::csosn102, TCSOSNIcms::csosn201,
                               TCSOSNIcms::csosn202, TCSOSNIcms::csosn500, TCSOSNIcms::csosn900};
  // One export item per CSOSN, all with the same credit and ST fields: credit 21 × 2.5% = 0.525,
  // shown as 0.53; ST 30 × 18% − 3.78 = 1.62. Only 900 adds own ICMS and only 500 adds retained
  // ST.
  for (TCSOSNIcms c : csosns) {
    auto& d = NovoItem(n, "7102");
    auto& i = d.Imposto.ICMS;
    i.CSOSN = c;
    i.pCredSN = 2.5;
    i.vCredICMSSN = 0.53;
    i.modBCST = TDeterminacaoBaseIcmsST::dbisMargemValorAgregado;
    i.vBCST = 30;
    i.pICMSST = 18;
    i.vICMSST = 1.62;
    if (c == TCSOSNIcms::csosn900) {
      i.modBC = TDeterminacaoBaseIcms::dbiValorOperacao;
      i.vBC = 21;
      i.pICMS = 18;
      i.vICMS = 3.78;
    }
    if (c == TCSOSNIcms::csosn500) {
      i.vBCSTRet = 20;
      i.pST = 18;
      i.vICMSSTRet = 3.6;
    }
    // Resets PIS/COFINS from NovoItem's CST 01 to CST 49 with no values.
    d.Imposto.PIS = TPIS{};
    d.Imposto.PIS.CST = TCSTPis::pis49;
    d.Imposto.COFINS = TCOFINS{};
    d.Imposto.COFINS.CST = TCSTCofins::cof49;
  }
  {
    // Only the first item, CSOSN 101, gets the single-phase IBS/CBS group: 100 × 0.1 = 10 and 100
    // × 0.2 = 20 standard, 50 × 0.1 = 5 and 50 × 0.2 = 10 retained; the document totals repeat
    // these.
    auto& g = n.Det[0].Imposto.IBSCBS;
    g.CST = TCSTIBSCBS::cst620;
    g.cClassTrib = "620001";
    g.gIBSCBSMono.gMonoPadrao.qBCMono = 100;
    g.gIBSCBSMono.gMonoPadrao.adRemIBS = 0.1;
    g.gIBSCBSMono.gMonoPadrao.adRemCBS = 0.2;
    g.gIBSCBSMono.gMonoPadrao.vIBSMono = 10;
    g.gIBSCBSMono.gMonoPadrao.vCBSMono = 20;
    g.gIBSCBSMono.gMonoRet.qBCMonoRet = 50;
    g.gIBSCBSMono.gMonoRet.adRemIBSRet = 0.1;
    g.gIBSCBSMono.gMonoRet.vIBSMonoRet = 5;
    g.gIBSCBSMono.gMonoRet.adRemCBSRet = 0.2;
    g.gIBSCBSMono.gMonoRet.vCBSMonoRet = 10;
    g.gIBSCBSMono.vTotIBSMonoItem = 10;
    g.gIBSCBSMono.vTotCBSMonoItem = 20;
    n.Total.IBSCBSTot.gMono.vIBSMono = 10;
    n.Total.IBSCBSTot.gMono.vCBSMono = 20;
    n.Total.IBSCBSTot.gMono.vIBSMonoRet = 5;
    n.Total.IBSCBSTot.gMono.vCBSMonoRet = 10;
  }
  // Totais must come before Pagamento, which pays vNF: six items × 21 = 126.00 in cash.
  Totais(n);
  Pagamento(n, TFormaPagamento::fpDinheiro, n.Total.ICMSTot.vNF);
}

// Authorized (nfeProc) and signed; CPF emitter-side recipient, credit note purpose.
inline void NFeAutorizada(TNFe& n) {
  PreencherEmitente(n, TCRT::crtRegimeNormal);
  n.Ide.finNFe = TFinalidadeNFe::fnDevolucao;
  n.Ide.tpNF = TTipoNFe::tnEntrada;
  n.Dest.CNPJCPF = "98765432000198";
  n.Dest.xNome = "Fornecedor SA";
  // indIEDest is assigned twice; the second assignment, inIsento, is the one that stays, next to
  // IE ISENTO.
  n.Dest.indIEDest = TindIEDest::inContribuinte;
  n.Dest.IE = "ISENTO";
  n.Dest.indIEDest = TindIEDest::inIsento;
  auto& d = NovoItem(n, "1202");
  // Exempt ICMS, and IPI by unit with an empty cEnq: 2 units × 1.50 = 3.00.
  d.Imposto.ICMS.CST = TCSTIcms::cst40;
  d.Imposto.IPI.cEnq = "";
  d.Imposto.IPI.CST = TCstIpi::ipi99;
  d.Imposto.IPI.qUnid = 2;
  d.Imposto.IPI.vUnid = 1.5;
  d.Imposto.IPI.vIPI = 3;
  Totais(n);
  // A zero-value payment, matching the no-payment form.
  Pagamento(n, TFormaPagamento::fpSemPagamento, 0);
  n.Signature.URI = "";
  n.Signature.DigestValue = "cUz9Ut4cE5nhLqWdW4Mz1lfXyQ0=";
  n.Signature.SignatureValue = "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo=";
  n.Signature.X509Certificate = "TUlJQ2VydGlmaWNhZG9EZVRlc3Rl";
  // These protocol fields make the document an authorized one: cStat 100, a protocol number and a
  // receipt time.
  n.procNFe.tpAmb = TTipoAmbiente::taHomologacao;
  n.procNFe.verAplic = "SP_NFE_PL009_V4";
  n.procNFe.chNFe = "35240312345678000195550010000001231123456789";
  n.procNFe.dhRecbto = DataHora(2024, 3, 15, 10, 21, 5);
  n.procNFe.nProt = "135240000012345";
  n.procNFe.digVal = "cUz9Ut4cE5nhLqWdW4Mz1lfXyQ0=";
  n.procNFe.cStat = 100;
  n.procNFe.xMotivo = "Autorizado o uso da NF-e";
}

// Groups the builder never fills but the writer and the reader handle: credit note,
// services (ISSQN), vehicle, weapons, exports, ST of PIS/COFINS, sugar cane, agriculture,
// retained transport ICMS, trailers and the rarer IBS/CBS groups.
inline void NFeGruposRaros(TNFe& n) {
  PreencherEmitente(n, TCRT::crtRegimeNormal);
  n.Ide.finNFe = TFinalidadeNFe::fnCredito;
  n.Ide.tpNFCredito = TtpNFCredito::tcRetorno;  // keeps the classic taxes
  // The reference here is the refNFeSig form, not the refNFe used in NFeRegimeNormal.
  n.Ide.NFref.New().refNFeSig = "35240312345678000195550010000001001123456785";
  n.Dest.CNPJCPF = "98765432000198";
  n.Dest.xNome = "Cliente";
  n.Dest.indIEDest = TindIEDest::inContribuinte;
  n.Dest.IE = "123456789110";
  {
    // A vehicle item that also carries an export detail, packaging data, PIS-ST by rate (21 ×
    // 1.65% = 0.35), COFINS-ST by quantity (2 × 0.50 = 1.00), and IBS/CBS CST 800 with credit
    // transfer and presumed credit (21 × 1% = 0.21 for IBS).
    auto& d = NovoItem(n);
    auto& v = d.Prod.veicProd;
    v.tpOP = "1";
    v.chassi = "9BWZZZ377VT004251";
    v.cCor = "1";
    v.xCor = "Branco";
    v.pot = "100";
    v.Cilin = "1600";
    v.pesoL = "1000";
    v.pesoB = "1100";
    v.nSerie = "123";
    v.tpComb = "16";
    v.nMotor = "M123";
    v.CMT = "1500";
    v.dist = "2500";
    v.anoMod = 2024;
    v.anoFab = 2023;
    v.tpPint = "M";
    v.tpVeic = "6";
    v.espVeic = "1";
    v.VIN = "N";
    v.condVeic = "1";
    v.cMod = "123456";
    v.cCorDENATRAN = "1";
    v.lota = 5;
    v.tpRest = "0";
    auto& e = d.Prod.detExport.New();
    e.nDraw = "20240000001";
    e.nRE = "123456789012";
    e.chNFe = "35240312345678000195550010000001001123456785";
    e.qExport = 2;
    d.Prod.infProdEmb.xEmb = "CX";
    d.Prod.infProdEmb.qVolEmb = 1;
    d.Prod.infProdEmb.uEmb = "UN";
    d.Imposto.ICMS.CST = TCSTIcms::cst40;
    d.Imposto.PISST.vBC = 21;
    d.Imposto.PISST.pPIS = 1.65;
    d.Imposto.PISST.vPIS = 0.35;
    d.Imposto.PISST.indSomaPISST = TIndicadorEx::tieNao;
    d.Imposto.COFINSST.qBCProd = 2;
    d.Imposto.COFINSST.vAliqProd = 0.5;
    d.Imposto.COFINSST.vCOFINS = 1;
    auto& g = d.Imposto.IBSCBS;
    g.CST = TCSTIBSCBS::cst800;
    g.cClassTrib = "800001";
    g.gTransfCred.vIBS = 1;
    g.gTransfCred.vCBS = 2;
    g.gCredPresOper.vBCCredPres = 21;
    g.gCredPresOper.cCredPres = "01";
    g.gCredPresOper.gIBSCredPres.pCredPres = 1;
    g.gCredPresOper.gIBSCredPres.vCredPres = 0.21;
    g.gCredPresOper.gCBSCredPres.pCredPres = 2;
    g.gCredPresOper.gCBSCredPres.vCredPresCondSus = 0.42;
  }
  {
    // A weapon item with IBS/CBS CST 811 and a competence adjustment.
    auto& d = NovoItem(n);
    auto& a = d.Prod.arma.New();
    a.tpArma = "0";
    a.nSerie = "A1";
    a.nCano = "C1";
    a.descr = "Arma de teste";
    d.Imposto.ICMS.CST = TCSTIcms::cst90;
    auto& g = d.Imposto.IBSCBS;
    g.CST = TCSTIBSCBS::cst811;
    g.cClassTrib = "811001";
    g.gAjusteCompet.competApur = "2026-01";
    g.gAjusteCompet.vIBS = 1;
    g.gAjusteCompet.vCBS = 1;
  }
  {
    auto& d = NovoItem(n);  // a service: IPI and ISSQN in place of ICMS, IPI and II
    // ISSQN 21 × 5% = 1.05, with 0.50 retained; ISSQNtot below repeats these values.
    auto& s = d.Imposto.ISSQN;
    s.vBC = 21;
    s.vAliq = 5;
    s.vISSQN = 1.05;
    s.cMunFG = 3550308;
    s.cListServ = "01.01";
    s.vISSRet = 0.5;
    s.indISS = TindISS::iiExigivel;
    s.indIncentivo = TindIncentivo::iiNao;
    // Government-purchase rates: 21 × 0.1% = 0.02 state, 21 × 0.05% = 0.01 municipal, 21 × 0.9% =
    // 0.19 CBS.
    auto& g = d.Imposto.IBSCBS;
    g.CST = TCSTIBSCBS::cst200;
    g.cClassTrib = "200001";
    g.indDoacao = TIndicadorEx::tieSim;
    g.gIBSCBS.vBC = 21;
    g.gIBSCBS.gTribCompraGov.pAliqIBSUF = 0.1;
    g.gIBSCBS.gTribCompraGov.vTribIBSUF = 0.02;
    g.gIBSCBS.gTribCompraGov.pAliqIBSMun = 0.05;
    g.gIBSCBS.gTribCompraGov.vTribIBSMun = 0.01;
    g.gIBSCBS.gTribCompraGov.pAliqCBS = 0.9;
    g.gIBSCBS.gTribCompraGov.vTribCBS = 0.19;
  }
  // Three items × 21 gives vNF 63.00, which the boleto payment below takes.
  Totais(n);
  n.Total.ISSQNtot.vServ = 21;
  n.Total.ISSQNtot.vBC = 21;
  n.Total.ISSQNtot.vISS = 1.05;
  n.Total.ISSQNtot.dCompet = DataHora(2024, 3, 15);
  n.Total.ISSQNtot.vISSRet = 0.5;
  n.Total.ISSQNtot.cRegTrib = TRegTribISSQN::RTISSMEEPP;
  n.Total.IBSCBSTot.vBCIBSCBS = 21;
  n.Total.IBSCBSTot.gIBS.vCredPres = 0.21;
  n.Total.IBSCBSTot.gCBS.vCredPresCondSus = 0.42;
  n.Transp.modFrete = TModalidadeFrete::mfContaTerceiros;
  // Retained transport ICMS: 100 × 12% = 12.
  n.Transp.retTransp.vServ = 100;
  n.Transp.retTransp.vBCRet = 100;
  n.Transp.retTransp.pICMSRet = 12;
  n.Transp.retTransp.vICMSRet = 12;
  n.Transp.retTransp.CFOP = "5353";
  n.Transp.retTransp.cMunFG = 3550308;
  auto& r = n.Transp.Reboque.New();
  r.placa = "XYZ1234";
  r.UF = "SP";
  Pagamento(n, TFormaPagamento::fpBoletoBancario, n.Total.ICMSTot.vNF);
  // Sugar-cane figures agree with each other: one day of 10.5 is the month total, plus 100 from
  // before gives 110.5, and the supply value 100 less a 1.00 deduction leaves 99.
  n.cana.safra = "2023/2024";
  n.cana.ref = "03/2024";
  auto& f = n.cana.fordia.New();
  f.dia = 1;
  f.qtde = 10.5;
  n.cana.qTotMes = 10.5;
  n.cana.qTotAnt = 100;
  n.cana.qTotGer = 110.5;
  auto& de = n.cana.deduc.New();
  de.xDed = "Taxa";
  de.vDed = 1;
  n.cana.vFor = 100;
  n.cana.vTotDed = 1;
  n.cana.vLiqFor = 99;
  n.agropecuario.guiaTransito.tpGuia = "1";
  n.agropecuario.guiaTransito.UFGuia = "SP";
  n.agropecuario.guiaTransito.serieGuia = "A";
  n.agropecuario.guiaTransito.nGuia = "123";
}

// Schema validation with libxml2; returns the error lines (empty when valid).
inline std::vector<std::string> ValidarNoEsquema(const std::string& xml, const std::string& xsd) {
  // Errors are gathered through the callback set below, which receives a pointer to this vector.
  std::vector<std::string> erros;
  // The safe parser set-up refuses every external resource; the schema files are ours
  // and include each other, so local files are allowed while they are parsed.
  InicializarLibXml();
  // The current loader is saved so the one in force before this call is restored right after the
  // schema is parsed.
  xmlExternalEntityLoader anterior = xmlGetExternalEntityLoader();
  xmlSetExternalEntityLoader(xmlNoNetExternalEntityLoader);
  xmlSchemaParserCtxtPtr pc = xmlSchemaNewParserCtxt(xsd.c_str());
  xmlSchemaPtr schema = xmlSchemaParse(pc);
  // The parser context is not needed once the schema is built and is freed at once.
  xmlSchemaFreeParserCtxt(pc);
  // Restored before the null check, so a schema that fails to load still leaves the previous
  // loader in place.
  xmlSetExternalEntityLoader(anterior);
  // On a missing or broken schema, the result is a single line naming the XSD path.
  if (!schema) return {"esquema não carregado: " + xsd};
  xmlSchemaValidCtxtPtr vc = xmlSchemaNewValidCtxt(schema);
  // The lambda captures nothing, so it converts to the plain function pointer libxml2 expects; the
  // vector reaches it through the context argument.
  xmlSchemaSetValidStructuredErrors(
      vc,
      [](void* ctx, xmlErrorPtr e) {
        auto* v = static_cast<std::vector<std::string>*>(ctx);
        std::string m = e->message ? e->message : "?";
        while (!m.empty() && m.back() == '\n') m.pop_back();
        v->push_back("linha " + std::to_string(e->line) + ": " + m);
      },
      &erros);
  auto doc = LerXmlSeguro(xml);
  // libxml2 returns 0 when valid, a positive code when invalid and a negative one on an internal
  // error.
  int rc = xmlSchemaValidateDoc(vc, doc.get());
  // Makes a failure that reported no error still show up, as a line holding the return code.
  if (rc != 0 && erros.empty()) erros.push_back("inválido (" + std::to_string(rc) + ")");
  // The validation context is freed before the schema it was built on.
  xmlSchemaFreeValidCtxt(vc);
  xmlSchemaFree(schema);
  return erros;
}

}  // namespace teste
