// Totals, transport, billing, payment, additional information and the rest of infNFe.
#include <openssl/sha.h>

#include "nfe/xml/escrita.hpp"

namespace zeb::nfe::escrita {

// ---- totals and the rest ---------------------------------------------------------

void Gerador::Total() {
  // Writes the total group from nfe_.Total. ICMSTot is written unconditionally; the other
  // subgroups are written only when their values or the member flags call for them.
  const TTotal& t = nfe_.Total;
  const TICMSTot& i = t.ICMSTot;
  Abrir("total");
  Abrir("ICMSTot");
  D("W03", "vBC", 1, 15, OBR, i.vBC, 2, "Base de Cálculo do ICMS");
  D("W04", "vICMS", 1, 15, OBR, i.vICMS, 2, "Valor Total do ICMS");
  D("W04a", "vICMSDeson", 1, 15, OBR, i.vICMSDeson, 2, "Valor Total do ICMS desonerado");
  D("W04c", "vFCPUFDest", 1, 15, OPC, i.vFCPUFDest, 2);
  D("W04e", "vICMSUFDest", 1, 15, OPC, i.vICMSUFDest, 2);
  D("W04g", "vICMSUFRemet", 1, 15, OPC, i.vICMSUFRemet, 2);
  D("W04h", "vFCP", 1, 15, OBR, i.vFCP, 2, "Valor Total do FCP");
  D("W05", "vBCST", 1, 15, OBR, i.vBCST, 2, "Base de Cálculo do ICMS ST");
  D("W06", "vST", 1, 15, OBR, i.vST, 2, "Valor Total do ICMS ST");
  D("W06a", "vFCPST", 1, 15, OBR, i.vFCPST, 2);
  D("W06b", "vFCPSTRet", 1, 15, OBR, i.vFCPSTRet, 2);
  D("W06c", "qBCMono", 1, 15, OPC, i.qBCMono, 2);
  D("W06d", "vICMSMono", 1, 15, OPC, i.vICMSMono, 2);
  D("W06e", "qBCMonoReten", 1, 15, OPC, i.qBCMonoReten, 2);
  D("W06f", "vICMSMonoReten", 1, 15, OPC, i.vICMSMonoReten, 2);
  D("W06g", "qBCMonoRet", 1, 15, OPC, i.qBCMonoRet, 2);
  D("W06h", "vICMSMonoRet", 1, 15, OPC, i.vICMSMonoRet, 2);
  D("W07", "vProd", 1, 15, OBR, i.vProd, 2, "Valor Total dos produtos e serviços");
  D("W08", "vFrete", 1, 15, OBR, i.vFrete, 2);
  D("W09", "vSeg", 1, 15, OBR, i.vSeg, 2);
  D("W10", "vDesc", 1, 15, OBR, i.vDesc, 2);
  D("W11", "vII", 1, 15, OBR, i.vII, 2);
  D("W12", "vIPI", 1, 15, OBR, i.vIPI, 2);
  D("W12a", "vIPIDevol", 1, 15, OBR, i.vIPIDevol, 2);
  D("W13", "vPIS", 1, 15, OBR, i.vPIS, 2);
  D("W14", "vCOFINS", 1, 15, OBR, i.vCOFINS, 2);
  D("W15", "vOutro", 1, 15, OBR, i.vOutro, 2);
  D("W16", "vNF", 1, 15, OBR, i.vNF, 2, "Valor Total da NF-e");
  D("W16a", "vTotTrib", 1, 15, OPC, i.vTotTrib, 2);
  Fechar();
  const TISSQNtot& s = t.ISSQNtot;
  // ISSQNtot opens when any of these ten values is positive. dCompet does not count toward opening
  // it, yet it is mandatory once the group is open.
  if (s.vServ > 0 || s.vBC > 0 || s.vISS > 0 || s.vPIS > 0 || s.vCOFINS > 0 || s.vDeducao > 0 || s.vOutro > 0 ||
      s.vDescIncond > 0 || s.vDescCond > 0 || s.vISSRet > 0) {
    Abrir("ISSQNtot");
    D("W18", "vServ", 1, 15, OPC, s.vServ, 2);
    D("W19", "vBC", 1, 15, OPC, s.vBC, 2);
    D("W20", "vISS", 1, 15, OPC, s.vISS, 2);
    D("W21", "vPIS", 1, 15, OPC, s.vPIS, 2);
    D("W22", "vCOFINS", 1, 15, OPC, s.vCOFINS, 2);
    Dt("W22a", "dCompet", OBR, s.dCompet);
    D("W22b", "vDeducao", 1, 15, OPC, s.vDeducao, 2);
    D("W22c", "vOutro", 1, 15, OPC, s.vOutro, 2);
    D("W22d", "vDescIncond", 1, 15, OPC, s.vDescIncond, 2);
    D("W22e", "vDescCond", 1, 15, OPC, s.vDescCond, 2);
    D("W22f", "vISSRet", 1, 15, OPC, s.vISSRet, 2);
    // cRegTrib is written only when set.
    if (s.cRegTrib != TRegTribISSQN::RTISSNenhum) E_("W22g", "cRegTrib", OPC, s.cRegTrib);
    Fechar();
  }
  const TretTrib& r = t.retTrib;
  // retTrib opens when any of its seven withheld values is positive.
  if (r.vRetPIS > 0 || r.vRetCOFINS > 0 || r.vRetCSLL > 0 || r.vBCIRRF > 0 || r.vIRRF > 0 || r.vBCRetPrev > 0 ||
      r.vRetPrev > 0) {
    Abrir("retTrib");
    D("W24", "vRetPIS", 1, 15, OPC, r.vRetPIS, 2);
    D("W25", "vRetCOFINS", 1, 15, OPC, r.vRetCOFINS, 2);
    D("W26", "vRetCSLL", 1, 15, OPC, r.vRetCSLL, 2);
    D("W27", "vBCIRRF", 1, 15, OPC, r.vBCIRRF, 2);
    D("W28", "vIRRF", 1, 15, OPC, r.vIRRF, 2);
    D("W29", "vBCRetPrev", 1, 15, OPC, r.vBCRetPrev, 2);
    D("W30", "vRetPrev", 1, 15, OPC, r.vRetPrev, 2);
    Fechar();
  }
  // With the temIS_ member set, ISTot is written even when vIS is 0.
  if (temIS_ || t.ISTot.vIS > 0) {
    Abrir("ISTot");
    Dd("W34", "vIS", 1, 15, OBR, t.ISTot.vIS, 2, "Valor total do Imposto Seletivo");
    Fechar();
  }
  // IBSCBSTot depends only on the temIBSCBS_ member, not on any total; vBCIBSCBS is then always
  // written.
  if (temIBSCBS_) {
    const TIBSCBSTot& b = t.IBSCBSTot;
    Abrir("IBSCBSTot");
    Dd("W35", "vBCIBSCBS", 1, 15, OBR, b.vBCIBSCBS, 2);
    const TgIBSTot& gi = b.gIBS;
    // gIBS opens when any of its nine values is positive. All nine are then written, zeros
    // included. These calls pass an empty first argument.
    if (gi.gIBSUF.vDif > 0 || gi.gIBSUF.vDevTrib > 0 || gi.gIBSUF.vIBSUF > 0 || gi.gIBSMun.vDif > 0 ||
        gi.gIBSMun.vDevTrib > 0 || gi.gIBSMun.vIBSMun > 0 || gi.vIBS > 0 || gi.vCredPres > 0 ||
        gi.vCredPresCondSus > 0) {
      Abrir("gIBS");
      Abrir("gIBSUF");
      Dd("", "vDif", 1, 15, OBR, gi.gIBSUF.vDif, 2);
      Dd("", "vDevTrib", 1, 15, OBR, gi.gIBSUF.vDevTrib, 2);
      Dd("", "vIBSUF", 1, 15, OBR, gi.gIBSUF.vIBSUF, 2);
      Fechar();
      Abrir("gIBSMun");
      Dd("", "vDif", 1, 15, OBR, gi.gIBSMun.vDif, 2);
      Dd("", "vDevTrib", 1, 15, OBR, gi.gIBSMun.vDevTrib, 2);
      Dd("", "vIBSMun", 1, 15, OBR, gi.gIBSMun.vIBSMun, 2);
      Fechar();
      Dd("", "vIBS", 1, 15, OBR, gi.vIBS, 2);
      Dd("", "vCredPres", 1, 15, OBR, gi.vCredPres, 2);
      Dd("", "vCredPresCondSus", 1, 15, OBR, gi.vCredPresCondSus, 2);
      Fechar();
    }
    const TgCBSTot& gc = b.gCBS;
    // gCBS opens when any of its five values is positive.
    if (gc.vDif > 0 || gc.vDevTrib > 0 || gc.vCBS > 0 || gc.vCredPres > 0 || gc.vCredPresCondSus > 0) {
      Abrir("gCBS");
      Dd("", "vDif", 1, 15, OBR, gc.vDif, 2);
      Dd("", "vDevTrib", 1, 15, OBR, gc.vDevTrib, 2);
      Dd("", "vCBS", 1, 15, OBR, gc.vCBS, 2);
      Dd("", "vCredPres", 1, 15, OBR, gc.vCredPres, 2);
      Dd("", "vCredPresCondSus", 1, 15, OBR, gc.vCredPresCondSus, 2);
      Fechar();
    }
    const TgMonoTot& gm = b.gMono;
    // gMono opens when any of its six monophase values is positive.
    if (gm.vIBSMono > 0 || gm.vCBSMono > 0 || gm.vIBSMonoReten > 0 || gm.vCBSMonoReten > 0 || gm.vIBSMonoRet > 0 ||
        gm.vCBSMonoRet > 0) {
      Abrir("gMono");
      Dd("", "vIBSMono", 1, 15, OBR, gm.vIBSMono, 2);
      Dd("", "vCBSMono", 1, 15, OBR, gm.vCBSMono, 2);
      Dd("", "vIBSMonoReten", 1, 15, OBR, gm.vIBSMonoReten, 2);
      Dd("", "vCBSMonoReten", 1, 15, OBR, gm.vCBSMonoReten, 2);
      Dd("", "vIBSMonoRet", 1, 15, OBR, gm.vIBSMonoRet, 2);
      Dd("", "vCBSMonoRet", 1, 15, OBR, gm.vCBSMonoRet, 2);
      Fechar();
    }
    // The credit-reversal group opens when either reversal value is positive.
    if (b.gEstornoCred.vIBSEstCred > 0 || b.gEstornoCred.vCBSEstCred > 0) {
      Abrir("gEstornoCred");
      Dd("", "vIBSEstCred", 1, 15, OBR, b.gEstornoCred.vIBSEstCred, 2);
      Dd("", "vCBSEstCred", 1, 15, OBR, b.gEstornoCred.vCBSEstCred, 2);
      Fechar();
    }
    Fechar();
  }
  // vNFTot comes after IBSCBSTot and outside it, directly inside total.
  Dd("W60", "vNFTot", 1, 15, OPC, t.vNFTot, 2);
  Fechar();
}

// Writes the transp group. modFrete is always present; each of the other subgroups appears only
// when its own fields are filled.
void Gerador::Transp() {
  const TTransp& t = nfe_.Transp;
  Abrir("transp");
  E_("X02", "modFrete", OBR, t.modFrete, "Modalidade do frete");
  const TTransporta& tr = t.Transporta;
  // transporta opens when any of these six text fields is non-blank after trimming.
  if (!Trim(tr.CNPJCPF).empty() || !Trim(tr.xNome).empty() || !Trim(tr.IE).empty() || !Trim(tr.xEnder).empty() ||
      !Trim(tr.xMun).empty() || !Trim(tr.UF).empty()) {
    Abrir("transporta");
    // The presence test uses only the digits. For example, a CNPJCPF of "./-" reduces to empty and
    // is skipped.
    if (!ApenasDigitos(tr.CNPJCPF).empty()) CNPJCPF("X04", tr.CNPJCPF, OPC, tr.tagCNPJCPF);
    T("X06", "xNome", 2, 60, OPC, tr.xNome);
    // The State registration is kept trimmed when not emitting or when it reads ISENTO; otherwise
    // it is reduced to digits. For example, emitting "12.345.678" gives "12345678". Campo receives
    // whether the result is non-empty.
    std::string ie = !emitir_ || Trim(tr.IE) == "ISENTO" ? Trim(tr.IE) : ApenasDigitos(tr.IE);
    Campo("X07", "IE", 2, 14, OPC, ie, !ie.empty(), "Inscrição Estadual do transportador");
    T("X08", "xEnder", 1, 60, OPC, tr.xEnder);
    T("X09", "xMun", 1, 60, OPC, tr.xMun);
    T("X10", "UF", 2, 2, OPC, tr.UF);
    Fechar();
  }
  const TretTransp& rt = t.retTransp;
  if (rt.vServ > 0 || rt.vBCRet > 0 || rt.pICMSRet > 0 || rt.vICMSRet > 0) {
    Abrir("retTransp");
    D("X12", "vServ", 1, 15, OBR, rt.vServ, 2);
    D("X13", "vBCRet", 1, 15, OBR, rt.vBCRet, 2);
    D("X14", "pICMSRet", 1, 7, OBR, rt.pICMSRet, 4);
    D("X15", "vICMSRet", 1, 15, OBR, rt.vICMSRet, 2);
    Dig("X16", "CFOP", 4, 4, OBR, rt.CFOP);
    N("X17", "cMunFG", 7, 7, OBR, rt.cMunFG);
    Fechar();
  }
  // The lambda is shared by veicTransp and every reboque, so field ids X19 to X21 repeat under
  // both.
  auto veiculo = [&](const char* tag, const TVeiculo& v) {
    Abrir(tag);
    T("X19", "placa", 7, 7, OBR, v.placa);
    T("X20", "UF", 2, 2, OPC, v.UF);
    T("X21", "RNTC", 1, 20, OPC, v.RNTC);
    Fechar();
  };
  // veicTransp needs a non-blank plate. Trailers are written for every entry, with no check.
  if (!Trim(t.veicTransp.placa).empty()) veiculo("veicTransp", t.veicTransp);
  for (const auto& r : t.Reboque) veiculo("reboque", r);
  T("X25a", "vagao", 1, 20, OPC, t.vagao);
  T("X25b", "balsa", 1, 20, OPC, t.balsa);
  for (const auto& v : t.Vol) {
    Abrir("vol");
    N("X27", "qVol", 1, 15, OPC, v.qVol);
    T("X28", "esp", 1, 60, OPC, v.esp);
    T("X29", "marca", 1, 60, OPC, v.marca);
    T("X30", "nVol", 1, 60, OPC, v.nVol);
    D("X31", "pesoL", 1, 15, OPC, v.pesoL, 3);
    D("X32", "pesoB", 1, 15, OPC, v.pesoB, 3);
    for (const auto& l : v.Lacres) {
      Abrir("lacres");
      T("X34", "nLacre", 1, 60, OBR, l.nLacre);
      Fechar();
    }
    Fechar();
  }
  Fechar();
}

// Writes the cobr group, or nothing when there is no invoice data and no duplicates.
void Gerador::Cobr() {
  const TCobr& c = nfe_.Cobr;
  const TFat& f = c.Fat;
  // An invoice counts as present when nFat is non-blank or any of its three values is positive.
  bool temFat = !Trim(f.nFat).empty() || f.vOrig > 0 || f.vDesc > 0 || f.vLiq > 0;
  if (!temFat && c.Dup.Vazia()) return;
  Abrir("cobr");
  if (temFat) {
    // The CamposFatObrigatorios option switches all four fat fields between mandatory and
    // optional.
    int oc = op_.CamposFatObrigatorios ? OBR : OPC;
    Abrir("fat");
    T("Y03", "nFat", 1, 60, oc, f.nFat, "Número da fatura");
    D("Y04", "vOrig", 1, 15, oc, f.vOrig, 2, "Valor original da fatura");
    D("Y05", "vDesc", 1, 15, oc, f.vDesc, 2, "Valor do desconto da fatura");
    D("Y06", "vLiq", 1, 15, oc, f.vLiq, 2, "Valor líquido da fatura");
    Fechar();
  }
  // More than 120 duplicates only raises an alert. The loop below still writes every entry.
  if (c.Dup.Count() > 120) Alerta("Y07", "dup", "Duplicata", "Número máximo de duplicatas excedido (máximo 120)");
  for (const auto& d : c.Dup) {
    Abrir("dup");
    T("Y08", "nDup", 1, 60, OBR, d.nDup, "Número da duplicata");
    Dt("Y09", "dVenc", OBR, d.dVenc, "Data de vencimento");
    D("Y10", "vDup", 1, 15, OBR, d.vDup, 2, "Valor da duplicata");
    Fechar();
  }
  Fechar();
}

// Writes the pag group. It is always opened, even with no entries; an empty list or one over 100
// only raises an alert.
void Gerador::Pag() {
  const TpagCollection& p = nfe_.pag;
  Abrir("pag");
  if (p.Count() > 100) Alerta("YA01", "detPag", "Pagamento", "Número máximo de pagamentos excedido (máximo 100)");
  if (p.Vazia()) Alerta("YA01a", "detPag", "Grupo Detalhamento do Pagamento", "Nenhum valor informado");
  for (const auto& d : p) {
    Abrir("detPag");
    if (d.indPag != TIndicadorPagamento::ipNenhum) E_("YA01b", "indPag", OPC, d.indPag);
    E_("YA02", "tPag", OBR, d.tPag, "Meio de pagamento");
    T("YA02a", "xPag", 2, 60, OPC, d.xPag, "Descrição do meio de pagamento");
    D("YA03", "vPag", 1, 15, OBR, d.vPag, 2, "Valor do pagamento");
    Dt("YA03a", "dPag", OPC, d.dPag, "Data do pagamento");
    // CNPJPag and UFPag are written together as mandatory when either one is non-blank.
    if (!Trim(d.CNPJPag).empty() || !Trim(d.UFPag).empty()) {
      Dig("YA03b", "CNPJPag", 14, 14, OBR, ApenasDigitos(d.CNPJPag));
      T("YA03c", "UFPag", 2, 2, OBR, d.UFPag);
    }
    // The card group appears only when tpIntegra is not tiNaoInformado. CNPJ and CNPJReceb are
    // reduced to digits first.
    if (d.tpIntegra != TtpIntegra::tiNaoInformado) {
      Abrir("card");
      E_("YA04a", "tpIntegra", OBR, d.tpIntegra);
      Dig("YA05", "CNPJ", 14, 14, OPC, ApenasDigitos(d.CNPJ));
      if (d.tBand != TBandeiraCartao::bcNenhum) E_("YA06", "tBand", OPC, d.tBand);
      T("YA07", "cAut", 1, 128, OPC, d.cAut);
      Dig("YA07a", "CNPJReceb", 14, 14, OPC, ApenasDigitos(d.CNPJReceb));
      T("YA07b", "idTermPag", 1, 40, OPC, d.idTermPag);
      Fechar();
    }
    Fechar();
  }
  // vTroco is written once, after every detPag.
  D("YA09", "vTroco", 1, 15, OPC, p.vTroco, 2, "Valor do troco");
  Fechar();
}

// Writes infAdic, or nothing when both texts are blank and all three collections are empty.
void Gerador::InfAdic() {
  const TInfAdic& a = nfe_.InfAdic;
  if (Trim(a.infAdFisco).empty() && Trim(a.infCpl).empty() && a.obsCont.Vazia() && a.obsFisco.Vazia() &&
      a.procRef.Vazia())
    return;
  Abrir("infAdic");
  T("Z02", "infAdFisco", 1, 2000, OPC, a.infAdFisco, "Informações adicionais de interesse do Fisco");
  T("Z03", "infCpl", 1, 5000, OPC, a.infCpl, "Informações complementares de interesse do contribuinte");
  // The count check covers only obsCont, and exceeding it only alerts; every entry is still
  // written. obsFisco has no count check here.
  if (a.obsCont.Count() > 10) Alerta("Z04", "obsCont", "", "Número máximo de observações excedido (máximo 10)");
  for (const auto& o : a.obsCont) {
    AbrirComAtributos("obsCont");
    Atributo("xCampo", PrepararTexto(o.xCampo, op_));
    T("Z06", "xTexto", 1, 60, OBR, o.xTexto);
    Fechar();
  }
  for (const auto& o : a.obsFisco) {
    AbrirComAtributos("obsFisco");
    Atributo("xCampo", PrepararTexto(o.xCampo, op_));
    T("Z09", "xTexto", 1, 60, OBR, o.xTexto);
    Fechar();
  }
  for (const auto& p : a.procRef) {
    Abrir("procRef");
    T("Z11", "nProc", 1, 60, OBR, p.nProc);
    E_("Z12", "indProc", OBR, p.indProc);
    // tpAto is written only when set.
    if (p.tpAto != TtpAto::taNenhum) E_("Z13", "tpAto", OPC, p.tpAto);
    Fechar();
  }
  Fechar();
}

// Writes the cana group only when safra is non-blank after trimming.
void Gerador::Cana() {
  const Tcana& c = nfe_.cana;
  if (Trim(c.safra).empty()) return;
  Abrir("cana");
  T("ZC02", "safra", 4, 9, OBR, c.safra);
  T("ZC03", "ref", 7, 7, OBR, c.ref);
  for (const auto& f : c.fordia) {
    // Each daily supply goes into its own forDia element, with the day as an attribute.
    AbrirComAtributos("forDia");
    Atributo("dia", std::to_string(f.dia));
    Dd("ZC06", "qtde", 1, 21, OBR, f.qtde, 10);
    Fechar();
  }
  Dd("ZC07", "qTotMes", 1, 21, OBR, c.qTotMes, 10);
  Dd("ZC08", "qTotAnt", 1, 21, OBR, c.qTotAnt, 10);
  Dd("ZC09", "qTotGer", 1, 21, OBR, c.qTotGer, 10);
  for (const auto& d : c.deduc) {
    Abrir("deduc");
    T("ZC11", "xDed", 1, 60, OBR, d.xDed);
    D("ZC12", "vDed", 1, 15, OBR, d.vDed, 2);
    Fechar();
  }
  D("ZC13", "vFor", 1, 15, OBR, c.vFor, 2);
  D("ZC14", "vTotDed", 1, 15, OBR, c.vTotDed, 2);
  D("ZC15", "vLiqFor", 1, 15, OBR, c.vLiqFor, 2);
  Fechar();
}

// Writes infRespTec when a CNPJ is present. It takes r by non-const reference because, when
// emitting, the computed idCSRT and hashCSRT are stored back into nfe_.
void Gerador::RespTec() {
  TinfRespTec& r = nfe_.infRespTec;
  if (Trim(r.CNPJ).empty()) return;
  Abrir("infRespTec");
  // The SoCNPJ() argument is passed to CNPJCPF as its tag choice.
  CNPJCPF("ZD02", r.CNPJ, OBR, SoCNPJ());
  T("ZD04", "xContato", 2, 60, OBR, r.xContato, "Nome da pessoa a ser contatada");
  T("ZD05", "email", 6, 60, OBR, r.email, "E-mail da pessoa jurídica a ser contatada");
  Dig("ZD06", "fone", 7, 12, OBR, ApenasDigitos(r.fone), "Telefone da pessoa jurídica a ser contatada");
  // When not emitting, the incoming hash is written trimmed, and only if one is present.
  if (!emitir_) {
    // the issuer's own security code stays as it came
    if (!Trim(r.hashCSRT).empty()) {
      N("ZD08", "idCSRT", 2, 2, OBR, r.idCSRT, "Identificador do CSRT");
      Campo("ZD09", "hashCSRT", 28, 28, OBR, Trim(r.hashCSRT), true, "Hash do CSRT");
    }
  } else if (op_.IdCSRT > 0 && !op_.CSRT.empty()) {
    r.idCSRT = op_.IdCSRT;
    std::string dados = op_.CSRT + chave_;
    unsigned char hash[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(dados.data()), dados.size(), hash);
    r.hashCSRT = Base64Codificar({reinterpret_cast<const char*>(hash), SHA_DIGEST_LENGTH});
    N("ZD08", "idCSRT", 2, 2, OBR, r.idCSRT, "Identificador do CSRT");
    Campo("ZD09", "hashCSRT", 28, 28, OBR, r.hashCSRT, true, "Hash do CSRT");
  }
  Fechar();
}

// Writes the agropecuario group. Pesticide entries take precedence: when any exist, guiaTransito
// is not written even if tpGuia is filled.
void Gerador::Agro() {
  const Tagropecuario& a = nfe_.agropecuario;
  if (a.defensivo.Vazia() && Trim(a.guiaTransito.tpGuia).empty()) return;
  Abrir("agropecuario");
  // Every defensivo entry gets its own element. The else branch is reached only when tpGuia is
  // non-blank, because of the early return above.
  if (!a.defensivo.Vazia()) {
    for (const auto& d : a.defensivo) {
      Abrir("defensivo");
      T("ZF04", "nReceituario", 1, 20, OBR, d.nReceituario);
      Dig("ZF05", "CPFRespTec", 11, 11, OBR, d.CPFRespTec);
      Fechar();
    }
  } else {
    const TguiaTransito& g = a.guiaTransito;
    Abrir("guiaTransito");
    T("ZF07", "tpGuia", 1, 1, OBR, g.tpGuia);
    T("ZF08", "UFGuia", 2, 2, OBR, g.UFGuia);
    T("ZF09", "serieGuia", 1, 9, OPC, g.serieGuia);
    Dig("ZF10", "nGuia", 1, 9, OBR, g.nGuia);
    Fechar();
  }
  Fechar();
}

}  // namespace zeb::nfe::escrita
