// IPI, II, PIS, COFINS and the IBS/CBS groups of an item.
#include "nfe/xml/escrita.hpp"

namespace zeb::nfe::escrita {

// ---- IPI, II, PIS, COFINS ------------------------------------------------------

void Gerador::IPI(TDetCollectionItem& d) {
  // Only model 55 carries IPI, so any other model writes nothing here.
  if (nfe_.Ide.modelo != 55) return;
  TIPI& p = d.Imposto.IPI;
  using I = TCstIpi;
  // These CSTs select the IPINT group, which holds only the CST. Every other CST, ipi00 included,
  // goes to IPITrib.
  bool naoTributado = p.CST == I::ipi01 || p.CST == I::ipi02 || p.CST == I::ipi03 || p.CST == I::ipi04 ||
                      p.CST == I::ipi05 || p.CST == I::ipi51 || p.CST == I::ipi52 || p.CST == I::ipi53 ||
                      p.CST == I::ipi54 || p.CST == I::ipi55;
  // A non-taxed CST writes no IPI group at all unless the GerarTagIPIparaNaoTributado option asks
  // for one.
  if (naoTributado && !op_.GerarTagIPIparaNaoTributado) return;
  bool zerado = p.vBC.Zero() && p.qUnid.Zero() && p.vUnid.Zero() && p.pIPI.Zero() && p.vIPI.Zero();
  // A CST 00 IPI with a blank cEnq and all five values zero is treated as absent. A CST 00 with
  // any nonzero value is still written.
  if (Trim(p.cEnq).empty() && p.CST == I::ipi00 && zerado) return;
  // When emitir_ is set, a blank cEnq becomes "999" so the mandatory 3-character O06 field has a
  // value. This writes back into the item, which is why the item is taken by non-const reference.
  if (emitir_ && Trim(p.cEnq).empty()) p.cEnq = "999";
  Abrir("IPI");
  // Only the digits of CNPJProd are written. The flag passed alongside them is whether any digits
  // remain after stripping.
  Campo("O03", "CNPJProd", 14, 14, OPC, ApenasDigitos(p.CNPJProd), !ApenasDigitos(p.CNPJProd).empty(), "CNPJ do produtor");
  T("O04", "cSelo", 1, 60, OPC, p.cSelo, "Código do selo de controle IPI");
  N("O05", "qSelo", 1, 12, OPC, p.qSelo, "Quantidade de selo de controle");
  T("O06", "cEnq", 3, 3, OBR, p.cEnq, "Código de Enquadramento Legal do IPI");
  if (naoTributado) {
    Abrir("IPINT");
    E_("O09", "CST", OBR, p.CST, "Código da situação tributária do IPI");
    Fechar();
  } else {
    Abrir("IPITrib");
    E_("O09", "CST", OBR, p.CST, "Código da situação tributária do IPI");
    // A positive qUnid or vUnid switches to per-unit taxation. For example, qUnid=10, vUnid=0.5
    // and vBC=100 raises the alert and writes qUnid and vUnid, while vBC and pIPI are left out.
    bool unidade = p.qUnid > 0 || p.vUnid > 0;
    if (unidade && (p.vBC > 0 || p.pIPI > 0))
      Alerta("O10", "vBC", "",
             "As TAG <vBC> e <pIPI> não podem ser informadas em conjunto com as TAG <qUnid> e <vUnid>");
    if (unidade) {
      D("O11", "qUnid", 1, 16, OBR, p.qUnid, 4, "Quantidade total na unidade padrão");
      D("O12", "vUnid", 1, 15, OBR, p.vUnid, 4, "Valor por Unidade Tributável");
    } else {
      D("O10", "vBC", 1, 15, OBR, p.vBC, 2, "Valor da BC do IPI");
      D("O13", "pIPI", 1, 7, OBR, p.pIPI, 4, "Alíquota do IPI");
    }
    // vIPI closes IPITrib in both modes.
    D("O14", "vIPI", 1, 15, OBR, p.vIPI, 2, "Valor do IPI");
    Fechar();
  }
  // This closes the IPI opened above. Every Abrir must meet one Fechar on each path, or later
  // groups nest in the wrong element.
  Fechar();
}

void Gerador::II(const TDetCollectionItem& d) {
  const TII& i = d.Imposto.II;
  // An import is recognised by a trimmed CFOP that starts with '3'. An empty CFOP is checked first
  // so that indexing it is never attempted.
  bool importacao = !Trim(d.Prod.CFOP).empty() && Trim(d.Prod.CFOP)[0] == '3';
  // An import always writes II, even with all four values zero. Any other item writes II only when
  // some value is positive. Unlike IPI, there is no model check here.
  if (!(i.vBC > 0 || i.vDespAdu > 0 || i.vII > 0 || i.vIOF > 0 || importacao)) return;
  Abrir("II");
  D("P02", "vBC", 1, 15, OBR, i.vBC, 2, "Valor BC do Imposto de Importação");
  D("P03", "vDespAdu", 1, 15, OBR, i.vDespAdu, 2, "Valor despesas aduaneiras");
  D("P04", "vII", 1, 15, OBR, i.vII, 2, "Valor Imposto de Importação");
  D("P05", "vIOF", 1, 15, OBR, i.vIOF, 2, "Valor Imposto sobre Operações Financeiras");
  Fechar();
}

void Gerador::PIS(const TImposto& im) {
  if (nfe_.Ide.modelo != 55) return;
  const TPIS& p = im.PIS;
  // The group is picked from the numeric value of the CST code. For example, code 06 gives 6,
  // which falls between 4 and 9 and selects PISNT with only the CST written, while code 49 is
  // above 9 and selects PISOutr.
  int cst = std::stoi(CodigoDe(p.CST));
  Abrir("PIS");
  const char* grupo = cst <= 2 ? "PISAliq" : cst == 3 ? "PISQtde" : cst <= 9 ? "PISNT" : "PISOutr";
  Abrir(grupo);
  E_("Q06", "CST", OBR, p.CST, "Código de Situação Tributária do PIS");
  // CSTs 4 to 9 match none of these branches, so their group holds the CST alone.
  if (cst <= 2) {
    D("Q07", "vBC", 1, 15, OBR, p.vBC, 2, "Valor da Base de Cálculo do PIS");
    D("Q08", "pPIS", 1, 7, OBR, p.pPIS, 4, "Alíquota do PIS (em percentual)");
    D("Q09", "vPIS", 1, 15, OBR, p.vPIS, 2, "Valor do PIS");
  } else if (cst == 3) {
    D("Q10", "qBCProd", 1, 16, OBR, p.qBCProd, 4, "Quantidade Vendida");
    D("Q11", "vAliqProd", 1, 15, OBR, p.vAliqProd, 4, "Alíquota do PIS (em reais)");
    D("Q09", "vPIS", 1, 15, OBR, p.vPIS, 2, "Valor do PIS");
  } else if (cst > 9) {
    // In PISOutr, per-unit values win over the percentage ones, following the same rule as
    // IPITrib. vPIS is written in either mode.
    bool unidade = p.qBCProd > 0 || p.vAliqProd > 0;
    if (unidade && (p.vBC > 0 || p.pPIS > 0))
      Alerta("Q07", "vBC", "",
             "As TAG <vBC> e <pPIS> não podem ser informadas em conjunto com as TAG <qBCProd> e <vAliqProd>");
    if (unidade) {
      D("Q10", "qBCProd", 1, 16, OBR, p.qBCProd, 4, "Quantidade Vendida");
      D("Q11", "vAliqProd", 1, 15, OBR, p.vAliqProd, 4, "Alíquota do PIS (em reais)");
    } else {
      D("Q07", "vBC", 1, 15, OBR, p.vBC, 2, "Valor da Base de Cálculo do PIS");
      D("Q08", "pPIS", 1, 7, OBR, p.pPIS, 4, "Alíquota do PIS (em percentual)");
    }
    D("Q09", "vPIS", 1, 15, OBR, p.vPIS, 2, "Valor do PIS");
  }
  // The first Fechar closes the CST group and the second closes PIS.
  Fechar();
  Fechar();
}

void Gerador::COFINS(const TImposto& im) {
  if (nfe_.Ide.modelo != 55) return;
  const TCOFINS& p = im.COFINS;
  // COFINS follows the same CST ranges and per-unit rule as PIS, using the S tags.
  int cst = std::stoi(CodigoDe(p.CST));
  Abrir("COFINS");
  const char* grupo = cst <= 2 ? "COFINSAliq" : cst == 3 ? "COFINSQtde" : cst <= 9 ? "COFINSNT" : "COFINSOutr";
  Abrir(grupo);
  E_("S06", "CST", OBR, p.CST, "Código de Situação Tributária da COFINS");
  if (cst <= 2) {
    D("S07", "vBC", 1, 15, OBR, p.vBC, 2, "Valor da Base de Cálculo da COFINS");
    D("S08", "pCOFINS", 1, 7, OBR, p.pCOFINS, 4, "Alíquota da COFINS (em percentual)");
    D("S11", "vCOFINS", 1, 15, OBR, p.vCOFINS, 2, "Valor da COFINS");
  } else if (cst == 3) {
    D("S09", "qBCProd", 1, 16, OBR, p.qBCProd, 4, "Quantidade Vendida");
    D("S10", "vAliqProd", 1, 15, OBR, p.vAliqProd, 4, "Alíquota da COFINS (em reais)");
    D("S11", "vCOFINS", 1, 15, OBR, p.vCOFINS, 2, "Valor da COFINS");
  } else if (cst > 9) {
    // A positive qBCProd or vAliqProd selects per-unit values, and any vBC or pCOFINS is then
    // reported by the alert and not written.
    bool unidade = p.qBCProd > 0 || p.vAliqProd > 0;
    if (unidade && (p.vBC > 0 || p.pCOFINS > 0))
      Alerta("S07", "vBC", "",
             "As TAG <vBC> e <pCOFINS> não podem ser informadas em conjunto com as TAG <qBCProd> e <vAliqProd>");
    if (unidade) {
      D("S09", "qBCProd", 1, 16, OBR, p.qBCProd, 4, "Quantidade Vendida");
      D("S10", "vAliqProd", 1, 15, OBR, p.vAliqProd, 4, "Alíquota da COFINS (em reais)");
    } else {
      D("S07", "vBC", 1, 15, OBR, p.vBC, 2, "Valor da Base de Cálculo da COFINS");
      D("S08", "pCOFINS", 1, 7, OBR, p.pCOFINS, 4, "Alíquota da COFINS (em percentual)");
    }
    D("S11", "vCOFINS", 1, 15, OBR, p.vCOFINS, 2, "Valor da COFINS");
  }
  Fechar();
  Fechar();
}

// ---- IS, IBS / CBS ---------------------------------------------------------------

// The selective tax of an item; writing one makes the document carry ISTot.
void Gerador::IS(const TgIS& g) {
  temIS_ = true;
  Abrir("IS");
  Dig("UB02", "CSTIS", 3, 3, OBR, g.CSTIS, "Código de Situação Tributária do Imposto Seletivo");
  Dig("UB03", "cClassTribIS", 6, 6, OBR, g.cClassTribIS, "Código de Classificação Tributária do Imposto Seletivo");
  // Per-unit mode is chosen when uTrib has text or qTrib is positive.
  const bool porUnidade = !Trim(g.uTrib).empty() || g.qTrib > 0;
  // With no value and no unit data, IS holds only CSTIS and cClassTribIS. Once any one of them is
  // present, the mandatory base, rate and value are all written.
  if (g.vBCIS > 0 || g.pIS > 0 || g.pISEspec > 0 || g.vIS > 0 || porUnidade) {
    Dd("UB05", "vBCIS", 1, 15, OBR, g.vBCIS, 2, "Valor da base de cálculo do Imposto Seletivo");
    Dd("UB06", "pIS", 1, 7, OBR, g.pIS, 4, "Alíquota do Imposto Seletivo");
    Dd("UB07", "pISEspec", 1, 7, OPC, g.pISEspec, 4, "Alíquota específica do Imposto Seletivo");
    if (porUnidade) {
      T("UB09", "uTrib", 1, 6, OBR, g.uTrib, "Unidade de medida do Imposto Seletivo");
      Dd("UB10", "qTrib", 1, 15, OBR, g.qTrib, 4, "Quantidade na unidade do Imposto Seletivo");
    }
    Dd("UB11", "vIS", 1, 15, OBR, g.vIS, 2, "Valor do Imposto Seletivo");
  }
  Fechar();
}

// ---- IBS / CBS -----------------------------------------------------------------

void Gerador::IBSCBS(const TIBSCBS& g) {
  // This flag is set for each item written, before the group is emitted.
  temIBSCBS_ = true;
  using C = TCSTIBSCBS;
  const bool m55 = nfe_.Ide.modelo == 55;
  Abrir("IBSCBS");
  E_("UB12", "CST", OBR, g.CST, "Código de Situação Tributária do IBS e CBS");
  T("UB14", "cClassTrib", 6, 6, OBR, g.cClassTrib, "Código de Classificação Tributária do IBS e CBS");
  // indDoacao is written as "1" only for tieSim. Any other value leaves the tag out.
  if (g.indDoacao == TIndicadorEx::tieSim) Elemento("indDoacao", "1");
  // ente writes one entity group in schema order: the rate, then gDif when pDif or vDif is
  // positive, gDevTrib when vDevTrib is positive, gRed when either reduction is positive, and
  // finally the value.
  auto ente = [&](const char* tag, const char* aliq, double p, const TgDif& dif, const TgDevTrib& dev,
                  const TgRed& red, const char* valor, double v) {
    Abrir(tag);
    Dd("", aliq, 1, 7, OBR, p, 4);
    if (dif.pDif > 0 || dif.vDif > 0) {
      Abrir("gDif");
      Dd("", "pDif", 1, 7, OBR, dif.pDif, 4);
      Dd("", "vDif", 1, 15, OBR, dif.vDif, 2);
      Fechar();
    }
    if (dev.vDevTrib > 0) {
      Abrir("gDevTrib");
      Dd("", "vDevTrib", 1, 15, OBR, dev.vDevTrib, 2);
      Fechar();
    }
    if (red.pRedAliq > 0 || red.pAliqEfet > 0) {
      Abrir("gRed");
      Dd("", "pRedAliq", 1, 7, OBR, red.pRedAliq, 4);
      Dd("", "pAliqEfet", 1, 7, OBR, red.pAliqEfet, 4);
      Fechar();
    }
    Dd("", valor, 1, 15, OBR, v, 2);
    Fechar();
  };
  switch (g.CST) {
    // 010, 011 (uniform rates), 221 (fixed proportional rate) and 222 (reduced base) carry
    // the general group too: without it their values were silently left out.
    case C::cst000: case C::cst010: case C::cst011: case C::cst200: case C::cst220: case C::cst221:
    case C::cst222: case C::cst510: case C::cst515: case C::cst550: case C::cst830: {
      // For CSTs 515, 550 and 830 outside model 55, the break skips gIBSCBS, so IBSCBS holds only
      // CST and cClassTrib plus the trailing groups.
      bool so55 = g.CST == C::cst515 || g.CST == C::cst550 || g.CST == C::cst830;
      if (so55 && !m55) break;
      const TgIBSCBS& b = g.gIBSCBS;
      Abrir("gIBSCBS");
      Dd("UB15", "vBC", 1, 15, OBR, b.vBC, 2, "Base de cálculo do IBS e CBS");
      // The schema order is gIBSUF, gIBSMun, the vIBS sum, then gCBS. Moving vIBS would break that
      // order.
      ente("gIBSUF", "pIBSUF", b.gIBSUF.pIBSUF, b.gIBSUF.gDif, b.gIBSUF.gDevTrib, b.gIBSUF.gRed, "vIBSUF",
           b.gIBSUF.vIBSUF);
      ente("gIBSMun", "pIBSMun", b.gIBSMun.pIBSMun, b.gIBSMun.gDif, b.gIBSMun.gDevTrib, b.gIBSMun.gRed, "vIBSMun",
           b.gIBSMun.vIBSMun);
      Dd("UB54", "vIBS", 1, 15, OBR, b.vIBS, 2, "Valor do IBS");
      ente("gCBS", "pCBS", b.gCBS.pCBS, b.gCBS.gDif, b.gCBS.gDevTrib, b.gCBS.gRed, "vCBS", b.gCBS.vCBS);
      const TgTribRegular& r = b.gTribRegular;
      // gTribRegular is written only when a regular CST is set, and then all of its eight fields
      // are mandatory.
      if (r.CSTReg != C::cstNenhum) {
        Abrir("gTribRegular");
        E_("UB69", "CSTReg", OBR, r.CSTReg);
        T("UB70", "cClassTribReg", 6, 6, OBR, r.cClassTribReg);
        Dd("UB71", "pAliqEfetRegIBSUF", 1, 7, OBR, r.pAliqEfetRegIBSUF, 4);
        Dd("UB72", "vTribRegIBSUF", 1, 15, OBR, r.vTribRegIBSUF, 2);
        Dd("UB73", "pAliqEfetRegIBSMun", 1, 7, OBR, r.pAliqEfetRegIBSMun, 4);
        Dd("UB74", "vTribRegIBSMun", 1, 15, OBR, r.vTribRegIBSMun, 2);
        Dd("UB75", "pAliqEfetRegCBS", 1, 7, OBR, r.pAliqEfetRegCBS, 4);
        Dd("UB76", "vTribRegCBS", 1, 15, OBR, r.vTribRegCBS, 2);
        Fechar();
      }
      const TgTribCompraGov& cg = b.gTribCompraGov;
      // gTribCompraGov appears when any one of its six values is positive, and then all six are
      // written.
      if (cg.pAliqIBSUF > 0 || cg.vTribIBSUF > 0 || cg.pAliqIBSMun > 0 || cg.vTribIBSMun > 0 || cg.pAliqCBS > 0 ||
          cg.vTribCBS > 0) {
        Abrir("gTribCompraGov");
        Dd("UB83", "pAliqIBSUF", 1, 7, OBR, cg.pAliqIBSUF, 4);
        Dd("UB84", "vTribIBSUF", 1, 15, OBR, cg.vTribIBSUF, 2);
        Dd("UB85", "pAliqIBSMun", 1, 7, OBR, cg.pAliqIBSMun, 4);
        Dd("UB86", "vTribIBSMun", 1, 15, OBR, cg.vTribIBSMun, 2);
        Dd("UB87", "pAliqCBS", 1, 7, OBR, cg.pAliqCBS, 4);
        Dd("UB88", "vTribCBS", 1, 15, OBR, cg.vTribCBS, 2);
        Fechar();
      }
      Fechar();
      break;
    }
    // In monophase CST 620 each of the four subgroups is written only when some member is
    // positive, while the two item totals are always written.
    case C::cst620: {
      const TgIBSCBSMono& m = g.gIBSCBSMono;
      Abrir("gIBSCBSMono");
      const auto& pd = m.gMonoPadrao;
      if (pd.qBCMono > 0 || pd.adRemIBS > 0 || pd.adRemCBS > 0 || pd.vIBSMono > 0 || pd.vCBSMono > 0) {
        Abrir("gMonoPadrao");
        Dd("", "qBCMono", 1, 15, OBR, pd.qBCMono, 4);
        Dd("", "adRemIBS", 1, 7, OBR, pd.adRemIBS, 4);
        Dd("", "adRemCBS", 1, 7, OBR, pd.adRemCBS, 4);
        Dd("", "vIBSMono", 1, 15, OBR, pd.vIBSMono, 2);
        Dd("", "vCBSMono", 1, 15, OBR, pd.vCBSMono, 2);
        Fechar();
      }
      const auto& rt = m.gMonoReten;
      if (rt.qBCMonoReten > 0 || rt.adRemIBSReten > 0 || rt.vIBSMonoReten > 0 || rt.adRemCBSReten > 0 ||
          rt.vCBSMonoReten > 0) {
        Abrir("gMonoReten");
        Dd("", "qBCMonoReten", 1, 15, OBR, rt.qBCMonoReten, 4);
        Dd("", "adRemIBSReten", 1, 7, OBR, rt.adRemIBSReten, 4);
        Dd("", "vIBSMonoReten", 1, 15, OBR, rt.vIBSMonoReten, 2);
        Dd("", "adRemCBSReten", 1, 7, OBR, rt.adRemCBSReten, 4);
        Dd("", "vCBSMonoReten", 1, 15, OBR, rt.vCBSMonoReten, 2);
        Fechar();
      }
      const auto& re = m.gMonoRet;
      if (re.qBCMonoRet > 0 || re.adRemIBSRet > 0 || re.vIBSMonoRet > 0 || re.adRemCBSRet > 0 || re.vCBSMonoRet > 0) {
        Abrir("gMonoRet");
        Dd("", "qBCMonoRet", 1, 15, OBR, re.qBCMonoRet, 4);
        Dd("", "adRemIBSRet", 1, 7, OBR, re.adRemIBSRet, 4);
        Dd("", "vIBSMonoRet", 1, 15, OBR, re.vIBSMonoRet, 2);
        Dd("", "adRemCBSRet", 1, 7, OBR, re.adRemCBSRet, 4);
        Dd("", "vCBSMonoRet", 1, 15, OBR, re.vCBSMonoRet, 2);
        Fechar();
      }
      const auto& df = m.gMonoDif;
      if (df.pDifIBS > 0 || df.vIBSMonoDif > 0 || df.pDifCBS > 0 || df.vCBSMonoDif > 0) {
        Abrir("gMonoDif");
        Dd("", "pDifIBS", 1, 7, OBR, df.pDifIBS, 4);
        Dd("", "vIBSMonoDif", 1, 15, OBR, df.vIBSMonoDif, 2);
        Dd("", "pDifCBS", 1, 7, OBR, df.pDifCBS, 4);
        Dd("", "vCBSMonoDif", 1, 15, OBR, df.vCBSMonoDif, 2);
        Fechar();
      }
      Dd("", "vTotIBSMonoItem", 1, 15, OBR, m.vTotIBSMonoItem, 2);
      Dd("", "vTotCBSMonoItem", 1, 15, OBR, m.vTotCBSMonoItem, 2);
      Fechar();
      break;
    }
    // CSTs 800 and 811 write their groups only in model 55.
    case C::cst800:
      if (!m55) break;
      Abrir("gTransfCred");
      Dd("", "vIBS", 1, 15, OBR, g.gTransfCred.vIBS, 2);
      Dd("", "vCBS", 1, 15, OBR, g.gTransfCred.vCBS, 2);
      Fechar();
      break;
    case C::cst811:
      if (!m55) break;
      Abrir("gAjusteCompet");
      T("", "competApur", 7, 7, OBR, g.gAjusteCompet.competApur);
      Dd("", "vIBS", 1, 15, OBR, g.gAjusteCompet.vIBS, 2);
      Dd("", "vCBS", 1, 15, OBR, g.gAjusteCompet.vCBS, 2);
      Fechar();
      break;
    // Any other CST writes no value group, so IBSCBS keeps only its header and the groups below.
    default:
      break;
  }
  // The credit reversal does not depend on the CST and is written whenever either value is
  // positive.
  if (g.gEstornoCred.vIBSEstCred > 0 || g.gEstornoCred.vCBSEstCred > 0) {
    Abrir("gEstornoCred");
    Dd("", "vIBSEstCred", 1, 15, OBR, g.gEstornoCred.vIBSEstCred, 2);
    Dd("", "vCBSEstCred", 1, 15, OBR, g.gEstornoCred.vCBSEstCred, 2);
    Fechar();
  }
  const TgCredPresOper& cp = g.gCredPresOper;
  // A non-blank cCredPres selects gCredPresOper. gCredPresIBSZFM is considered only when cCredPres
  // is blank, so the two are never written together.
  if (!Trim(cp.cCredPres).empty()) {
    Abrir("gCredPresOper");
    Dd("", "vBCCredPres", 1, 15, OBR, cp.vBCCredPres, 2);
    T("", "cCredPres", 2, 2, OBR, cp.cCredPres);
    auto credito = [&](const char* tag, const TgCredPres& c) {
      // A subgroup with rate, credit and suspended credit all zero is skipped. When
      // vCredPresCondSus is positive it replaces vCredPres; for example, vCredPres=5 with
      // vCredPresCondSus=2 writes pCredPres and only 2.
      if (!(c.pCredPres > 0 || c.vCredPres > 0 || c.vCredPresCondSus > 0)) return;
      Abrir(tag);
      Dd("", "pCredPres", 1, 7, OBR, c.pCredPres, 4);
      if (c.vCredPresCondSus > 0)
        Dd("", "vCredPresCondSus", 1, 15, OBR, c.vCredPresCondSus, 2);
      else
        Dd("", "vCredPres", 1, 15, OBR, c.vCredPres, 2);
      Fechar();
    };
    credito("gIBSCredPres", cp.gIBSCredPres);
    credito("gCBSCredPres", cp.gCBSCredPres);
    Fechar();
  } else if (!Trim(g.gCredPresIBSZFM.tpCredPresIBSZFM).empty()) {
    const TgCredPresIBSZFM& z = g.gCredPresIBSZFM;
    Abrir("gCredPresIBSZFM");
    T("", "competApur", 7, 7, OBR, z.competApur);
    T("", "tpCredPresIBSZFM", 1, 1, OBR, z.tpCredPresIBSZFM);
    Dd("", "vCredPresIBSZFM", 1, 15, OBR, z.vCredPresIBSZFM, 2);
    Fechar();
  }
  // This closes IBSCBS, which was opened right after the flag was set.
  Fechar();
}

}  // namespace zeb::nfe::escrita
