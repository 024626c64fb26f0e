// The tax group of an item: ICMS, IPI, II, PIS, COFINS, IBS/CBS.
#include "nfe/xml/leitura.hpp"

namespace zeb::nfe::leitura {

// Reads one item's ICMS. e is the ICMS wrapper and its first element child g is the actual group.
// The group's name is kept in grupo because CST decoding depends on it. Every other field is read
// from g with the same list whatever the group is.
void Leitor::ICMS(No e, TICMS& i) {
  No g = PrimeiroElemento(e);
  // A wrapper with no element child leaves i untouched.
  if (!g) return;
  // The node name is cast to const char* so it can be copied into a std::string for the
  // comparisons below.
  std::string grupo = reinterpret_cast<const char*>(g->name);
  LerEnum(g, "orig", i.orig);
  // When no orig child exists, orig is set to oeVazio after LerEnum, so an absent origin is always
  // recorded as that value whatever LerEnum left.
  if (!Filho(g, "orig")) i.orig = TOrigemMercadoria::oeVazio;
  if (No c = Filho(g, "CST")) {
    std::string cst = Conteudo(c);
    // ICMSPart and ICMSST reuse CST codes that map to their own enum values. In ICMSPart, "90"
    // gives cstPart90 and any other code, e.g. "10", gives cstPart10. In ICMSST, "41" gives
    // cstRep41 and anything else cstRep60. Every other group goes through StrToLeniente.
    if (grupo == "ICMSPart")
      i.CST = cst == "90" ? TCSTIcms::cstPart90 : TCSTIcms::cstPart10;
    else if (grupo == "ICMSST")
      i.CST = cst == "41" ? TCSTIcms::cstRep41 : TCSTIcms::cstRep60;
    else
      i.CST = StrToLeniente<TCSTIcms>(cst);
  }
  // From here on no read depends on grupo: the full list of possible ICMS children is tried
  // against g.
  LerEnum(g, "CSOSN", i.CSOSN);
  LerEnum(g, "modBC", i.modBC);
  Ler(g, "pRedBC", i.pRedBC);
  Ler(g, "cBenefRBC", i.cBenefRBC);
  Ler(g, "vBC", i.vBC);
  Ler(g, "pICMS", i.pICMS);
  Ler(g, "vICMSOp", i.vICMSOp);
  Ler(g, "pDif", i.pDif);
  Ler(g, "vICMSDif", i.vICMSDif);
  Ler(g, "vICMS", i.vICMS);
  Ler(g, "vBCFCP", i.vBCFCP);
  Ler(g, "pFCP", i.pFCP);
  Ler(g, "vFCP", i.vFCP);
  Ler(g, "pFCPDif", i.pFCPDif);
  Ler(g, "vFCPDif", i.vFCPDif);
  Ler(g, "vFCPEfet", i.vFCPEfet);
  LerEnum(g, "modBCST", i.modBCST);
  Ler(g, "pMVAST", i.pMVAST);
  Ler(g, "pRedBCST", i.pRedBCST);
  Ler(g, "vBCST", i.vBCST);
  Ler(g, "pICMSST", i.pICMSST);
  Ler(g, "vICMSST", i.vICMSST);
  Ler(g, "vBCFCPST", i.vBCFCPST);
  Ler(g, "pFCPST", i.pFCPST);
  Ler(g, "vFCPST", i.vFCPST);
  Ler(g, "UFST", i.UFST);
  Ler(g, "pBCOp", i.pBCOp);
  Ler(g, "vBCSTRet", i.vBCSTRet);
  Ler(g, "pST", i.pST);
  Ler(g, "vICMSSubstituto", i.vICMSSubstituto);
  Ler(g, "vICMSSTRet", i.vICMSSTRet);
  Ler(g, "vBCFCPSTRet", i.vBCFCPSTRet);
  Ler(g, "pFCPSTRet", i.pFCPSTRet);
  Ler(g, "vFCPSTRet", i.vFCPSTRet);
  Ler(g, "vBCSTDest", i.vBCSTDest);
  Ler(g, "vICMSSTDest", i.vICMSSTDest);
  Ler(g, "vICMSDeson", i.vICMSDeson);
  LerEnum(g, "motDesICMS", i.motDesICMS);
  LerEnum(g, "indDeduzDeson", i.indDeduzDeson);
  Ler(g, "vICMSSTDeson", i.vICMSSTDeson);
  LerEnum(g, "motDesICMSST", i.motDesICMSST);
  Ler(g, "pCredSN", i.pCredSN);
  Ler(g, "vCredICMSSN", i.vCredICMSSN);
  Ler(g, "pRedBCEfet", i.pRedBCEfet);
  Ler(g, "vBCEfet", i.vBCEfet);
  Ler(g, "pICMSEfet", i.pICMSEfet);
  Ler(g, "vICMSEfet", i.vICMSEfet);
  Ler(g, "qBCMono", i.qBCMono);
  Ler(g, "adRemICMS", i.adRemICMS);
  Ler(g, "vICMSMono", i.vICMSMono);
  Ler(g, "qBCMonoReten", i.qBCMonoReten);
  Ler(g, "adRemICMSReten", i.adRemICMSReten);
  Ler(g, "vICMSMonoReten", i.vICMSMonoReten);
  Ler(g, "pRedAdRem", i.pRedAdRem);
  LerEnum(g, "motRedAdRem", i.motRedAdRem);
  Ler(g, "vICMSMonoOp", i.vICMSMonoOp);
  Ler(g, "vICMSMonoDif", i.vICMSMonoDif);
  Ler(g, "qBCMonoDif", i.qBCMonoDif);
  Ler(g, "adRemICMSDif", i.adRemICMSDif);
  Ler(g, "qBCMonoRet", i.qBCMonoRet);
  Ler(g, "adRemICMSRet", i.adRemICMSRet);
  Ler(g, "vICMSMonoRet", i.vICMSMonoRet);
}

// Fills d.Imposto from the item's tax element: vTotTrib first, then each tax group that is found.
// ICMS and IBSCBS go to their own readers; the rest are read inline.
void Leitor::Imposto(No e, TDetCollectionItem& d) {
  // A null element leaves the item's Imposto as it was.
  if (!e) return;
  TImposto& im = d.Imposto;
  Ler(e, "vTotTrib", im.vTotTrib);
  if (No i = Filho(e, "ICMS")) ICMS(i, im.ICMS);
  if (No p = Filho(e, "IPI")) {
    TIPI& t = im.IPI;
    // These five are direct children of IPI; CST and the values sit one level lower.
    Ler(p, "clEnq", t.clEnq);
    Ler(p, "CNPJProd", t.CNPJProd);
    Ler(p, "cSelo", t.cSelo);
    Ler(p, "qSelo", t.qSelo);
    Ler(p, "cEnq", t.cEnq);
    // IPITrib is preferred and IPINT is looked up only when IPITrib is absent; whichever is found
    // is read with the same list of fields.
    No g = Filho(p, "IPITrib");
    if (!g) g = Filho(p, "IPINT");
    if (g) {
      LerEnum(g, "CST", t.CST);
      Ler(g, "vBC", t.vBC);
      Ler(g, "pIPI", t.pIPI);
      Ler(g, "qUnid", t.qUnid);
      Ler(g, "vUnid", t.vUnid);
      Ler(g, "vIPI", t.vIPI);
    }
  }
  if (No x = Filho(e, "II")) {
    Ler(x, "vBC", im.II.vBC);
    Ler(x, "vDespAdu", im.II.vDespAdu);
    Ler(x, "vII", im.II.vII);
    Ler(x, "vIOF", im.II.vIOF);
  }
  if (No s = Filho(e, "ISSQN")) {
    TISSQN& t = im.ISSQN;
    Ler(s, "vBC", t.vBC);
    Ler(s, "vAliq", t.vAliq);
    Ler(s, "vISSQN", t.vISSQN);
    Ler(s, "cMunFG", t.cMunFG);
    Ler(s, "cListServ", t.cListServ);
    Ler(s, "vDeducao", t.vDeducao);
    Ler(s, "vOutro", t.vOutro);
    Ler(s, "vDescIncond", t.vDescIncond);
    Ler(s, "vDescCond", t.vDescCond);
    Ler(s, "vISSRet", t.vISSRet);
    LerEnum(s, "indISS", t.indISS);
    Ler(s, "cServico", t.cServico);
    Ler(s, "cMun", t.cMun);
    Ler(s, "cPais", t.cPais);
    Ler(s, "nProcesso", t.nProcesso);
    LerEnum(s, "indIncentivo", t.indIncentivo);
  }
  // Unlike PISST, the PIS element wraps a variant group whose name is not checked:
  // PrimeiroElemento takes its first element child, whichever it is, and CST and the values come
  // from there.
  if (No p = PrimeiroElemento(Filho(e, "PIS"))) {
    TPIS& t = im.PIS;
    LerEnum(p, "CST", t.CST);
    Ler(p, "vBC", t.vBC);
    Ler(p, "pPIS", t.pPIS);
    Ler(p, "vPIS", t.vPIS);
    Ler(p, "qBCProd", t.qBCProd);
    Ler(p, "vAliqProd", t.vAliqProd);
  }
  // PISST has no inner variant, so its fields are read straight from the element.
  if (No p = Filho(e, "PISST")) {
    TPISST& t = im.PISST;
    Ler(p, "vBC", t.vBC);
    Ler(p, "pPIS", t.pPIS);
    Ler(p, "qBCProd", t.qBCProd);
    Ler(p, "vAliqProd", t.vAliqProd);
    Ler(p, "vPIS", t.vPIS);
    LerEnum(p, "indSomaPISST", t.indSomaPISST);
  }
  // COFINS mirrors PIS: the first element child of COFINS is taken as the group whatever its name,
  // while COFINSST below mirrors PISST.
  if (No c = PrimeiroElemento(Filho(e, "COFINS"))) {
    TCOFINS& t = im.COFINS;
    LerEnum(c, "CST", t.CST);
    Ler(c, "vBC", t.vBC);
    Ler(c, "pCOFINS", t.pCOFINS);
    Ler(c, "vCOFINS", t.vCOFINS);
    Ler(c, "qBCProd", t.qBCProd);
    Ler(c, "vAliqProd", t.vAliqProd);
  }
  if (No c = Filho(e, "COFINSST")) {
    TCOFINSST& t = im.COFINSST;
    Ler(c, "vBC", t.vBC);
    Ler(c, "pCOFINS", t.pCOFINS);
    Ler(c, "qBCProd", t.qBCProd);
    Ler(c, "vAliqProd", t.vAliqProd);
    Ler(c, "vCOFINS", t.vCOFINS);
    LerEnum(c, "indSomaCOFINSST", t.indSomaCOFINSST);
  }
  if (No u = Filho(e, "ICMSUFDest")) {
    TICMSUFDest& t = im.ICMSUFDest;
    Ler(u, "vBCUFDest", t.vBCUFDest);
    Ler(u, "vBCFCPUFDest", t.vBCFCPUFDest);
    Ler(u, "pFCPUFDest", t.pFCPUFDest);
    Ler(u, "pICMSUFDest", t.pICMSUFDest);
    Ler(u, "pICMSInter", t.pICMSInter);
    Ler(u, "pICMSInterPart", t.pICMSInterPart);
    Ler(u, "vFCPUFDest", t.vFCPUFDest);
    Ler(u, "vICMSUFDest", t.vICMSUFDest);
    Ler(u, "vICMSUFRemet", t.vICMSUFRemet);
  }
  if (No s = Filho(e, "IS")) {
    TgIS& t = im.ISel;
    Ler(s, "CSTIS", t.CSTIS);
    Ler(s, "cClassTribIS", t.cClassTribIS);
    Ler(s, "vBCIS", t.vBCIS);
    Ler(s, "pIS", t.pIS);
    Ler(s, "pISEspec", t.pISEspec);
    Ler(s, "uTrib", t.uTrib);
    Ler(s, "qTrib", t.qTrib);
    Ler(s, "vIS", t.vIS);
  }
  if (No g = Filho(e, "IBSCBS")) IBSCBS(g, im.IBSCBS);
}

// Reads the IBSCBS group into g: CST, cClassTrib and the indDoacao flag, then the optional
// subgroups, each read only when its element is found. The three entity groups under gIBSCBS share
// one lambda because they differ only in the names of their rate and value elements.
void Leitor::IBSCBS(No e, TIBSCBS& g) {
  LerEnum(e, "CST", g.CST);
  Ler(e, "cClassTrib", g.cClassTrib);
  // Content "1" gives tieSim and any other content gives tieNenhum; when the element is absent,
  // indDoacao is not assigned.
  if (No d = Filho(e, "indDoacao")) g.indDoacao = Conteudo(d) == "1" ? TIndicadorEx::tieSim : TIndicadorEx::tieNenhum;
  // grupoEnte reads one entity group x into targets the caller supplies. aliq and valor name the
  // rate and value elements, and p and v receive them. dif, dev and red receive the optional gDif,
  // gDevTrib and gRed subgroups.
  auto grupoEnte = [](No x, const char* aliq, double& p, TgDif& dif, TgDevTrib& dev, TgRed& red, const char* valor,
                      double& v) {
    // A null x returns at once, so callers pass Filho results straight in without checking them.
    if (!x) return;
    Ler(x, aliq, p);
    if (No d = Filho(x, "gDif")) {
      Ler(d, "pDif", dif.pDif);
      Ler(d, "vDif", dif.vDif);
    }
    if (No d = Filho(x, "gDevTrib")) Ler(d, "vDevTrib", dev.vDevTrib);
    if (No d = Filho(x, "gRed")) {
      Ler(d, "pRedAliq", red.pRedAliq);
      Ler(d, "pAliqEfet", red.pAliqEfet);
    }
    Ler(x, valor, v);
  };
  if (No b = Filho(e, "gIBSCBS")) {
    TgIBSCBS& t = g.gIBSCBS;
    Ler(b, "vBC", t.vBC);
    // For gIBSUF the call passes "pIBSUF" and "vIBSUF" with the matching gIBSUF fields; gIBSMun
    // and gCBS below do the same with their own names.
    grupoEnte(Filho(b, "gIBSUF"), "pIBSUF", t.gIBSUF.pIBSUF, t.gIBSUF.gDif, t.gIBSUF.gDevTrib, t.gIBSUF.gRed,
              "vIBSUF", t.gIBSUF.vIBSUF);
    grupoEnte(Filho(b, "gIBSMun"), "pIBSMun", t.gIBSMun.pIBSMun, t.gIBSMun.gDif, t.gIBSMun.gDevTrib,
              t.gIBSMun.gRed, "vIBSMun", t.gIBSMun.vIBSMun);
    // vIBS is a direct child of gIBSCBS, read between the entity groups rather than inside any of
    // them.
    Ler(b, "vIBS", t.vIBS);
    grupoEnte(Filho(b, "gCBS"), "pCBS", t.gCBS.pCBS, t.gCBS.gDif, t.gCBS.gDevTrib, t.gCBS.gRed, "vCBS", t.gCBS.vCBS);
    // gTribRegular and gTribCompraGov are optional siblings of the entity groups, each read field
    // by field into its own struct.
    if (No r = Filho(b, "gTribRegular")) {
      TgTribRegular& x = t.gTribRegular;
      LerEnum(r, "CSTReg", x.CSTReg);
      Ler(r, "cClassTribReg", x.cClassTribReg);
      Ler(r, "pAliqEfetRegIBSUF", x.pAliqEfetRegIBSUF);
      Ler(r, "vTribRegIBSUF", x.vTribRegIBSUF);
      Ler(r, "pAliqEfetRegIBSMun", x.pAliqEfetRegIBSMun);
      Ler(r, "vTribRegIBSMun", x.vTribRegIBSMun);
      Ler(r, "pAliqEfetRegCBS", x.pAliqEfetRegCBS);
      Ler(r, "vTribRegCBS", x.vTribRegCBS);
    }
    if (No c = Filho(b, "gTribCompraGov")) {
      TgTribCompraGov& x = t.gTribCompraGov;
      Ler(c, "pAliqIBSUF", x.pAliqIBSUF);
      Ler(c, "vTribIBSUF", x.vTribIBSUF);
      Ler(c, "pAliqIBSMun", x.pAliqIBSMun);
      Ler(c, "vTribIBSMun", x.vTribIBSMun);
      Ler(c, "pAliqCBS", x.pAliqCBS);
      Ler(c, "vTribCBS", x.vTribCBS);
    }
  }
  // gIBSCBSMono has four optional subgroups, each read into its own struct, and two item totals
  // read from m itself after them.
  if (No m = Filho(e, "gIBSCBSMono")) {
    TgIBSCBSMono& t = g.gIBSCBSMono;
    if (No x = Filho(m, "gMonoPadrao")) {
      Ler(x, "qBCMono", t.gMonoPadrao.qBCMono);
      Ler(x, "adRemIBS", t.gMonoPadrao.adRemIBS);
      Ler(x, "adRemCBS", t.gMonoPadrao.adRemCBS);
      Ler(x, "vIBSMono", t.gMonoPadrao.vIBSMono);
      Ler(x, "vCBSMono", t.gMonoPadrao.vCBSMono);
    }
    if (No x = Filho(m, "gMonoReten")) {
      Ler(x, "qBCMonoReten", t.gMonoReten.qBCMonoReten);
      Ler(x, "adRemIBSReten", t.gMonoReten.adRemIBSReten);
      Ler(x, "vIBSMonoReten", t.gMonoReten.vIBSMonoReten);
      Ler(x, "adRemCBSReten", t.gMonoReten.adRemCBSReten);
      Ler(x, "vCBSMonoReten", t.gMonoReten.vCBSMonoReten);
    }
    if (No x = Filho(m, "gMonoRet")) {
      Ler(x, "qBCMonoRet", t.gMonoRet.qBCMonoRet);
      Ler(x, "adRemIBSRet", t.gMonoRet.adRemIBSRet);
      Ler(x, "vIBSMonoRet", t.gMonoRet.vIBSMonoRet);
      Ler(x, "adRemCBSRet", t.gMonoRet.adRemCBSRet);
      Ler(x, "vCBSMonoRet", t.gMonoRet.vCBSMonoRet);
    }
    if (No x = Filho(m, "gMonoDif")) {
      Ler(x, "pDifIBS", t.gMonoDif.pDifIBS);
      Ler(x, "vIBSMonoDif", t.gMonoDif.vIBSMonoDif);
      Ler(x, "pDifCBS", t.gMonoDif.pDifCBS);
      Ler(x, "vCBSMonoDif", t.gMonoDif.vCBSMonoDif);
    }
    Ler(m, "vTotIBSMonoItem", t.vTotIBSMonoItem);
    Ler(m, "vTotCBSMonoItem", t.vTotCBSMonoItem);
  }
  // gTransfCred, gAjusteCompet and gEstornoCred are direct children of e, outside gIBSCBS, and
  // carry IBS and CBS values side by side.
  if (No x = Filho(e, "gTransfCred")) {
    Ler(x, "vIBS", g.gTransfCred.vIBS);
    Ler(x, "vCBS", g.gTransfCred.vCBS);
  }
  if (No x = Filho(e, "gAjusteCompet")) {
    Ler(x, "competApur", g.gAjusteCompet.competApur);
    Ler(x, "vIBS", g.gAjusteCompet.vIBS);
    Ler(x, "vCBS", g.gAjusteCompet.vCBS);
  }
  if (No x = Filho(e, "gEstornoCred")) {
    Ler(x, "vIBSEstCred", g.gEstornoCred.vIBSEstCred);
    Ler(x, "vCBSEstCred", g.gEstornoCred.vCBSEstCred);
  }
  if (No x = Filho(e, "gCredPresOper")) {
    TgCredPresOper& c = g.gCredPresOper;
    Ler(x, "vBCCredPres", c.vBCCredPres);
    Ler(x, "cCredPres", c.cCredPres);
    // credito fills one TgCredPres from an optional group and returns on null, so the IBS and CBS
    // halves are read with the same three element names.
    auto credito = [](No y, TgCredPres& t) {
      if (!y) return;
      Ler(y, "pCredPres", t.pCredPres);
      Ler(y, "vCredPres", t.vCredPres);
      Ler(y, "vCredPresCondSus", t.vCredPresCondSus);
    };
    credito(Filho(x, "gIBSCredPres"), c.gIBSCredPres);
    credito(Filho(x, "gCBSCredPres"), c.gCBSCredPres);
  }
  if (No x = Filho(e, "gCredPresIBSZFM")) {
    Ler(x, "competApur", g.gCredPresIBSZFM.competApur);
    Ler(x, "tpCredPresIBSZFM", g.gCredPresIBSZFM.tpCredPresIBSZFM);
    Ler(x, "vCredPresIBSZFM", g.gCredPresIBSZFM.vCredPresIBSZFM);
  }
}

}  // namespace zeb::nfe::leitura
