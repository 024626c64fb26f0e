// Items: product, fuel, vehicles, medicines, arms and the item's tax group.
#include "nfe/xml/escrita.hpp"

namespace zeb::nfe::escrita {

// Writes one det element for an item. The nItem attribute comes from d.Prod.nItem, then come prod,
// imposto and the optional groups, in the order the calls run here. Reordering these calls changes
// the element sequence in the output. Prod may write GTIN defaults back into d.Prod, so d is taken
// by non-const reference.
void Gerador::Det(TDetCollectionItem& d) {
  // The opening form with attributes is used so that nItem can be attached before any child
  // element is written.
  AbrirComAtributos("det");
  Atributo("nItem", std::to_string(d.Prod.nItem));
  Prod(d.Prod);
  Imposto(d);
  // The devolution group depends only on pDevol being positive. With pDevol at 0, vIPIDevol is
  // dropped even when it is set.
  if (d.pDevol > 0) {
    Abrir("impostoDevol");
    D("UA02", "pDevol", 1, 5, OBR, d.pDevol, 2, "Percentual de mercadoria devolvida");
    // This IPI sits inside impostoDevol, so the two Fechar calls below close IPI first and then
    // impostoDevol.
    Abrir("IPI");
    D("UA04", "vIPIDevol", 1, 15, OBR, d.vIPIDevol, 2, "Valor do IPI devolvido");
    Fechar();
    Fechar();
  }
  T("V01", "infAdProd", 1, 500, OPC, d.infAdProd, "Informações adicionais do produto");
  // Presence is judged only by the trimmed xTexto. An observation with only xCampo filled writes
  // nothing.
  bool obsCont = !Trim(d.obsCont.xTexto).empty(), obsFisco = !Trim(d.obsFisco.xTexto).empty();
  // obsItem is opened once and wraps whichever of the two observations are present.
  if (obsCont || obsFisco) {
    Abrir("obsItem");
    if (obsCont) {
      AbrirComAtributos("obsCont");
      Atributo("xCampo", PrepararTexto(d.obsCont.xCampo, op_));
      T("VA04", "xTexto", 1, 60, OBR, d.obsCont.xTexto);
      Fechar();
    }
    if (obsFisco) {
      AbrirComAtributos("obsFisco");
      Atributo("xCampo", PrepararTexto(d.obsFisco.xCampo, op_));
      T("VA07", "xTexto", 1, 60, OBR, d.obsFisco.xTexto);
      Fechar();
    }
    Fechar();
  }
  D("VB01", "vItem", 1, 15, OPC, d.vItem, 2, "Valor total do item");
  // The referenced document is written only when its access key is non-blank after trimming. nItem
  // inside it stays optional.
  if (!Trim(d.DFeReferenciado.chaveAcesso).empty()) {
    Abrir("DFeReferenciado");
    Dig("VC02", "chaveAcesso", 44, 44, OBR, d.DFeReferenciado.chaveAcesso);
    N("VC03", "nItem", 1, 3, OPC, d.DFeReferenciado.nItem);
    Fechar();
  }
  // Closes det, which was opened by AbrirComAtributos at the top.
  Fechar();
}

// Writes the prod element for one item. It takes p by non-const reference because blank GTIN
// fields may be replaced in place, and the caller's data keeps that change.
void Gerador::Prod(TProd& p) {
  DataHora corte(2018, 12, 1, 23, 59, 59);
  // The GTIN defaults apply only when emitting and the issue date is later than the fixed cut-off
  // built above. In every other case a blank cEAN stays blank and is written with a minimum length
  // of 0.
  if (emitir_ && nfe_.Ide.dEmi > corte) {
    if (Trim(p.cEAN).empty()) p.cEAN = "SEM GTIN";
    if (Trim(p.cEANTrib).empty()) p.cEANTrib = "SEM GTIN";
  }
  Abrir("prod");
  T("I02", "cProd", 1, 60, OBR, p.cProd, "Código do produto ou serviço");
  T("I03", "cEAN", 0, 14, OBR, p.cEAN, "GTIN do produto");
  T("I03a", "cBarra", 3, 30, OPC, p.cBarra, "Código de barras diferente do GTIN");
  T("I04", "xProd", 1, 120, OBR, p.xProd, "Descrição do produto ou serviço");
  Dig("I05", "NCM", 2, 8, OBR, p.NCM, "Código NCM");
  // Writes one NVE element per entry, in collection order.
  for (const auto& n : p.NVE) T("I05a", "NVE", 6, 6, OBR, n.NVE, "Nomenclatura de Valor Aduaneiro");
  // indEscala and CNPJFab are written only together with a non-blank CEST. Without a CEST, both
  // are dropped even if they are set. CNPJFab is reduced to digits first.
  if (!Trim(p.CEST).empty()) {
    Dig("I05c", "CEST", 7, 7, OBR, p.CEST, "Código CEST");
    // ieNenhum means the scale indicator is unset, so nothing is written.
    if (p.indEscala != TIndEscala::ieNenhum) E_("I05d", "indEscala", OPC, p.indEscala);
    T("I05e", "CNPJFab", 14, 14, OPC, ApenasDigitos(p.CNPJFab), "CNPJ do fabricante");
  }
  T("I05f", "cBenef", 8, 10, OPC, p.cBenef, "Código de benefício fiscal");
  // Writes one gCred group per presumed-credit entry.
  for (const auto& g : p.CredPresumido) {
    Abrir("gCred");
    T("I05h", "cCredPresumido", 8, 10, OBR, g.cCredPresumido);
    D("I05i", "pCredPresumido", 1, 7, OBR, g.pCredPresumido, 4);
    D("I05j", "vCredPresumido", 1, 15, OBR, g.vCredPresumido, 2);
    Fechar();
  }
  T("I05k", "tpCredPresIBSZFM", 1, 1, OPC, p.tpCredPresIBSZFM);
  T("I06", "EXTIPI", 2, 3, OPC, p.EXTIPI, "Código EX TIPI");
  Dig("I08", "CFOP", 4, 4, OBR, p.CFOP, "CFOP");
  T("I09", "uCom", 1, 6, OBR, p.uCom, "Unidade comercial");
  D("I10", "qCom", 1, 15, OBR, p.qCom, 4, "Quantidade comercial");
  Dd("I10a", "vUnCom", 1, 21, OBR, p.vUnCom, 10, "Valor unitário de comercialização");
  D("I11", "vProd", 1, 15, OBR, p.vProd, 2, "Valor total bruto dos produtos ou serviços");
  T("I12", "cEANTrib", 0, 14, OBR, p.cEANTrib, "GTIN da unidade tributável");
  T("I12a", "cBarraTrib", 3, 30, OPC, p.cBarraTrib);
  T("I13", "uTrib", 1, 6, OBR, p.uTrib, "Unidade tributável");
  D("I14", "qTrib", 1, 15, OBR, p.qTrib, 4, "Quantidade tributável");
  Dd("I14a", "vUnTrib", 1, 21, OBR, p.vUnTrib, 10, "Valor unitário de tributação");
  D("I15", "vFrete", 1, 15, OPC, p.vFrete, 2, "Valor total do frete");
  D("I16", "vSeg", 1, 15, OPC, p.vSeg, 2, "Valor total do seguro");
  D("I17", "vDesc", 1, 15, OPC, p.vDesc, 2, "Valor do desconto");
  D("I17a", "vOutro", 1, 15, OPC, p.vOutro, 2, "Outras despesas acessórias");
  E_("I17b", "indTot", OBR, p.IndTot, "Indicador de soma no total da NF-e");
  // The element is written directly through Elemento, and only for tieSim. Any other value leaves
  // it out.
  if (p.indBemMovelUsado == TIndicadorEx::tieSim) Elemento("indBemMovelUsado", "1");
  // Each import declaration is written with its own nested list of adi additions.
  for (const auto& di : p.DI) {
    Abrir("DI");
    T("I19", "nDI", 1, 15, OBR, di.nDI, "Número do documento de importação");
    Dt("I20", "dDI", OBR, di.dDI);
    T("I21", "xLocDesemb", 1, 60, OBR, di.xLocDesemb);
    T("I22", "UFDesemb", 2, 2, OBR, di.UFDesemb);
    Dt("I23", "dDesemb", OBR, di.dDesemb);
    E_("I23a", "tpViaTransp", OBR, di.tpViaTransp);
    D("I23b", "vAFRMM", 1, 15, OPC, di.vAFRMM, 2);
    E_("I23c", "tpIntermedio", OBR, di.tpIntermedio);
    // The third-party CNPJ is written only when non-blank. The tag choice stored in di.tagCNPJCPF
    // is passed on unchanged.
    if (!Trim(di.CNPJ).empty()) CNPJCPF("I23d", di.CNPJ, OPC, di.tagCNPJCPF);
    T("I23e", "UFTerceiro", 2, 2, OPC, di.UFTerceiro);
    T("I24", "cExportador", 1, 60, OBR, di.cExportador);
    for (const auto& a : di.adi) {
      Abrir("adi");
      N("I26", "nAdicao", 1, 3, OPC, a.nAdicao);
      N("I27", "nSeqAdic", 1, 5, OBR, a.nSeqAdi);
      T("I28", "cFabricante", 1, 60, OBR, a.cFabricante);
      D("I29", "vDescDI", 1, 15, OPC, a.vDescDI, 2);
      T("I29a", "nDraw", 1, 20, OPC, a.nDraw);
      Fechar();
    }
    Fechar();
  }
  for (const auto& e : p.detExport) {
    Abrir("detExport");
    T("I51", "nDraw", 1, 20, OPC, e.nDraw);
    // exportInd opens when either nRE or chNFe is non-blank. Once it is open, all three fields are
    // written as mandatory, so one filled and one blank still emits both.
    if (!Trim(e.nRE).empty() || !Trim(e.chNFe).empty()) {
      Abrir("exportInd");
      Dig("I53", "nRE", 1, 12, OBR, e.nRE);
      Dig("I54", "chNFe", 44, 44, OBR, e.chNFe);
      D("I55", "qExport", 1, 15, OBR, e.qExport, 4);
      Fechar();
    }
    Fechar();
  }
  T("I60", "xPed", 1, 15, OPC, p.xPed, "Número do pedido de compra");
  Dig("I61", "nItemPed", 1, 6, OPC, p.nItemPed, "Item do pedido de compra");
  T("I70", "nFCI", 36, 36, OPC, p.nFCI, "Número de controle da FCI");
  for (const auto& r : p.rastro) {
    Abrir("rastro");
    T("I81", "nLote", 1, 20, OBR, r.nLote);
    D("I82", "qLote", 1, 11, OBR, r.qLote, 3);
    Dt("I83", "dFab", OBR, r.dFab);
    Dt("I84", "dVal", OBR, r.dVal);
    T("I85", "cAgreg", 1, 20, OPC, r.cAgreg);
    Fechar();
  }
  if (!Trim(p.infProdNFF.cProdFisco).empty()) {
    Abrir("infProdNFF");
    T("I91", "cProdFisco", 14, 14, OBR, p.infProdNFF.cProdFisco);
    Dig("I92", "cOperNFF", 1, 5, OBR, p.infProdNFF.cOperNFF);
    Fechar();
  }
  if (!Trim(p.infProdEmb.xEmb).empty()) {
    Abrir("infProdEmb");
    T("I94", "xEmb", 1, 8, OBR, p.infProdEmb.xEmb);
    D("I95", "qVolEmb", 1, 11, OBR, p.infProdEmb.qVolEmb, 3);
    T("I96", "uEmb", 1, 8, OBR, p.infProdEmb.uEmb);
    Fechar();
  }
  // The specific-product groups form an else-if chain, so at most one is written: veicProd, med,
  // arma, comb, then nRECOPI. For example, an item with both a chassi and a cProdANP writes only
  // veicProd.
  const TveicProd& v = p.veicProd;
  if (!Trim(v.chassi).empty()) {
    Abrir("veicProd");
    T("J02", "tpOp", 1, 1, OBR, v.tpOP);
    T("J03", "chassi", 17, 17, OBR, v.chassi);
    T("J04", "cCor", 1, 4, OBR, v.cCor);
    T("J05", "xCor", 1, 40, OBR, v.xCor);
    T("J06", "pot", 1, 4, OBR, v.pot);
    T("J07", "cilin", 1, 4, OBR, v.Cilin);
    T("J08", "pesoL", 1, 9, OBR, v.pesoL);
    T("J09", "pesoB", 1, 9, OBR, v.pesoB);
    T("J10", "nSerie", 1, 9, OBR, v.nSerie);
    T("J11", "tpComb", 1, 2, OBR, v.tpComb);
    T("J12", "nMotor", 1, 21, OBR, v.nMotor);
    T("J13", "CMT", 1, 9, OBR, v.CMT);
    T("J14", "dist", 1, 4, OBR, v.dist);
    N("J16", "anoMod", 4, 4, OBR, v.anoMod);
    N("J17", "anoFab", 4, 4, OBR, v.anoFab);
    T("J18", "tpPint", 1, 1, OBR, v.tpPint);
    T("J19", "tpVeic", 1, 2, OBR, v.tpVeic);
    T("J20", "espVeic", 1, 1, OBR, v.espVeic);
    T("J21", "VIN", 1, 1, OBR, v.VIN);
    T("J22", "condVeic", 1, 1, OBR, v.condVeic);
    T("J23", "cMod", 1, 6, OBR, v.cMod);
    T("J24", "cCorDENATRAN", 1, 2, OBR, v.cCorDENATRAN);
    N("J25", "lota", 1, 3, OBR, v.lota);
    T("J26", "tpRest", 1, 1, OBR, v.tpRest);
    Fechar();
  } else if (!p.med.Vazia() && !Trim(p.med[0].cProdANVISA).empty()) {
    const TmedCollectionItem& m = p.med[0];
    Abrir("med");
    T("K01a", "cProdANVISA", 11, 13, OBR, m.cProdANVISA);
    T("K01b", "xMotivoIsencao", 1, 255, OPC, m.xMotivoIsencao);
    D("K06", "vPMC", 1, 15, OBR, m.vPMC, 2);
    Fechar();
  } else if (!p.arma.Vazia()) {
    // Every weapon entry is written, each in its own arma element.
    for (const auto& a : p.arma) {
      Abrir("arma");
      T("L02", "tpArma", 1, 1, OBR, a.tpArma);
      T("L03", "nSerie", 1, 15, OBR, a.nSerie);
      T("L04", "nCano", 1, 15, OBR, a.nCano);
      T("L05", "descr", 1, 256, OBR, a.descr);
      Fechar();
    }
  } else if (p.comb.cProdANP > 0) {
    const Tcomb& c = p.comb;
    Abrir("comb");
    N("LA02", "cProdANP", 9, 9, OBR, c.cProdANP);
    T("LA03", "descANP", 2, 95, OBR, c.descANP);
    D("LA03a", "pGLP", 1, 7, OPC, c.pGLP, 4);
    D("LA03b", "pGNn", 1, 7, OPC, c.pGNn, 4);
    D("LA03c", "pGNi", 1, 7, OPC, c.pGNi, 4);
    D("LA03d", "vPart", 1, 15, OPC, c.vPart, 2);
    Dig("LA04", "CODIF", 1, 21, OPC, c.CODIF);
    D("LA05", "qTemp", 1, 16, OPC, c.qTemp, 4);
    T("LA06", "UFCons", 2, 2, OBR, c.UFcons);
    // CIDE is written when any of its three values is positive. Once it is open, all three are
    // mandatory.
    if (c.CIDE.qBCProd > 0 || c.CIDE.vAliqProd > 0 || c.CIDE.vCIDE > 0) {
      Abrir("CIDE");
      D("LA08", "qBCProd", 1, 16, OBR, c.CIDE.qBCProd, 4);
      D("LA09", "vAliqProd", 1, 15, OBR, c.CIDE.vAliqProd, 4);
      D("LA10", "vCIDE", 1, 15, OBR, c.CIDE.vCIDE, 2);
      Fechar();
    }
    // The pump-meter group depends only on nBico being positive.
    if (c.encerrante.nBico > 0) {
      Abrir("encerrante");
      N("LA12", "nBico", 1, 3, OBR, c.encerrante.nBico);
      N("LA13", "nBomba", 1, 3, OPC, c.encerrante.nBomba);
      N("LA14", "nTanque", 1, 3, OBR, c.encerrante.nTanque);
      D("LA15", "vEncIni", 1, 15, OBR, c.encerrante.vEncIni, 3);
      D("LA16", "vEncFin", 1, 15, OBR, c.encerrante.vEncFin, 3);
      Fechar();
    }
    D("LA17", "pBio", 1, 7, OPC, c.pBio, 4);
    // Writes one origComb group per fuel-origin entry.
    for (const auto& o : c.origComb) {
      Abrir("origComb");
      T("LA19", "indImport", 1, 1, OBR, o.indImport);
      N("LA20", "cUFOrig", 2, 2, OBR, o.cUFOrig);
      D("LA21", "pOrig", 1, 7, OBR, o.pOrig, 4);
      Fechar();
    }
    Fechar();
  } else if (!Trim(p.nRECOPI).empty()) {
    Dig("LB01", "nRECOPI", 20, 20, OBR, p.nRECOPI);
  }
  Fechar();
}

// Writes the imposto element for one item. It chooses between the service tax and the goods taxes,
// then appends IS and IBSCBS when they are present.
void Gerador::Imposto(TDetCollectionItem& d) {
  TImposto& im = d.Imposto;
  Abrir("imposto");
  D("M02", "vTotTrib", 1, 15, OPC, im.vTotTrib, 2, "Valor aproximado total de tributos");
  const TIde& ide = nfe_.Ide;
  // classicos is false only when finNFe is credit or debit and tpNFCredito is not tcRetorno. For
  // example, fnDebito with any other type skips every classic tax, while fnCredito with tcRetorno
  // keeps them.
  bool classicos = !((ide.finNFe == TFinalidadeNFe::fnCredito || ide.finNFe == TFinalidadeNFe::fnDebito) &&
                     ide.tpNFCredito != TtpNFCredito::tcRetorno);
  if (classicos) {
    // A non-blank cListServ marks a service item. It writes IPI and then ISSQN, with no ICMS or
    // II. Otherwise the order is ICMS, IPI, II.
    if (!Trim(im.ISSQN.cListServ).empty()) {
      IPI(d);
      const TISSQN& s = im.ISSQN;
      Abrir("ISSQN");
      D("U02", "vBC", 1, 15, OBR, s.vBC, 2);
      D("U03", "vAliq", 1, 7, OBR, s.vAliq, 4);
      D("U04", "vISSQN", 1, 15, OBR, s.vISSQN, 2);
      N("U05", "cMunFG", 7, 7, OBR, s.cMunFG);
      T("U06", "cListServ", 5, 5, OBR, s.cListServ);
      D("U07", "vDeducao", 1, 15, OPC, s.vDeducao, 2);
      D("U08", "vOutro", 1, 15, OPC, s.vOutro, 2);
      D("U09", "vDescIncond", 1, 15, OPC, s.vDescIncond, 2);
      D("U10", "vDescCond", 1, 15, OPC, s.vDescCond, 2);
      D("U11", "vISSRet", 1, 15, OPC, s.vISSRet, 2);
      E_("U12", "indISS", OBR, s.indISS);
      T("U13", "cServico", 1, 20, OPC, s.cServico);
      N("U14", "cMun", 7, 7, OPC, s.cMun);
      N("U15", "cPais", 1, 4, OPC, s.cPais);
      T("U16", "nProcesso", 1, 30, OPC, s.nProcesso);
      E_("U17", "indIncentivo", OBR, s.indIncentivo);
      Fechar();
    } else {
      ICMS(im.ICMS);
      IPI(d);
      II(d);
    }
    PIS(im);
    const TPISST& ps = im.PISST;
    // PISST is written only when at least one of its five values is positive.
    if (ps.vBC > 0 || ps.pPIS > 0 || ps.qBCProd > 0 || ps.vAliqProd > 0 || ps.vPIS > 0) {
      Abrir("PISST");
      // The quantity form wins. For example, qBCProd=10 with vBC=100 writes qBCProd and vAliqProd
      // and drops vBC and pPIS.
      if (ps.qBCProd > 0 || ps.vAliqProd > 0) {
        D("R04", "qBCProd", 1, 16, OBR, ps.qBCProd, 4);
        D("R05", "vAliqProd", 1, 15, OBR, ps.vAliqProd, 4);
      } else {
        D("R02", "vBC", 1, 15, OBR, ps.vBC, 2);
        D("R03", "pPIS", 1, 7, OBR, ps.pPIS, 4);
      }
      D("R06", "vPIS", 1, 15, OBR, ps.vPIS, 2);
      // tieNenhum means unset, so indSomaPISST is left out.
      if (ps.indSomaPISST != TIndicadorEx::tieNenhum) E_("R07", "indSomaPISST", OPC, ps.indSomaPISST);
      Fechar();
    }
    COFINS(im);
    const TCOFINSST& cs = im.COFINSST;
    // This follows the same rules as PISST: written when any value is positive, with the quantity
    // form taking precedence over the value form.
    if (cs.vBC > 0 || cs.pCOFINS > 0 || cs.qBCProd > 0 || cs.vAliqProd > 0 || cs.vCOFINS > 0) {
      Abrir("COFINSST");
      if (cs.qBCProd > 0 || cs.vAliqProd > 0) {
        D("T04", "qBCProd", 1, 16, OBR, cs.qBCProd, 4);
        D("T05", "vAliqProd", 1, 15, OBR, cs.vAliqProd, 4);
      } else {
        D("T02", "vBC", 1, 15, OBR, cs.vBC, 2);
        D("T03", "pCOFINS", 1, 7, OBR, cs.pCOFINS, 4);
      }
      D("T06", "vCOFINS", 1, 15, OBR, cs.vCOFINS, 2);
      if (cs.indSomaCOFINSST != TIndicadorEx::tieNenhum) E_("T07", "indSomaCOFINSST", OPC, cs.indSomaCOFINSST);
      Fechar();
    }
    const TICMSUFDest& u = im.ICMSUFDest;
    // The interstate destination group depends only on pICMSInterPart. With it at 0, the other
    // eight values are not written.
    if (u.pICMSInterPart > 0) {
      Abrir("ICMSUFDest");
      D("NA03", "vBCUFDest", 1, 15, OBR, u.vBCUFDest, 2);
      D("NA04", "vBCFCPUFDest", 1, 15, OBR, u.vBCFCPUFDest, 2);
      D("NA05", "pFCPUFDest", 1, 7, OBR, u.pFCPUFDest, 4);
      D("NA07", "pICMSUFDest", 1, 7, OBR, u.pICMSUFDest, 4);
      D("NA09", "pICMSInter", 1, 5, OBR, u.pICMSInter, 2);
      D("NA11", "pICMSInterPart", 1, 7, OBR, u.pICMSInterPart, 4);
      D("NA13", "vFCPUFDest", 1, 15, OBR, u.vFCPUFDest, 2);
      D("NA15", "vICMSUFDest", 1, 15, OBR, u.vICMSUFDest, 2);
      D("NA17", "vICMSUFRemet", 1, 15, OBR, u.vICMSUFRemet, 2);
      Fechar();
    }
  }
  // IS and IBSCBS sit outside the classicos block, so credit and debit notes still get them.
  // IBSCBS needs both a CST other than cstNenhum and a non-blank cClassTrib.
  if (!Trim(im.ISel.CSTIS).empty()) IS(im.ISel);
  if (im.IBSCBS.CST != TCSTIBSCBS::cstNenhum && !Trim(im.IBSCBS.cClassTrib).empty()) IBSCBS(im.IBSCBS);
  Fechar();
}

}  // namespace zeb::nfe::escrita
