// Totals, transport, billing, payment, additional information, signature and protocol.
#include "nfe/xml/leitura.hpp"

namespace zeb::nfe::leitura {

// Copies the total group into n_.Total: the ICMSTot, ISSQNtot and retTrib groups, each only when
// its element is found, then ISTot and the nested IBSCBSTot tree, and last vNFTot, which is a
// direct child of e and not of any subgroup.
void Leitor::Total(No e) {
  // A null element returns before anything is touched, so n_.Total keeps whatever it held.
  if (!e) return;
  TTotal& t = n_.Total;
  if (No i = Filho(e, "ICMSTot")) {
    TICMSTot& x = t.ICMSTot;
    Ler(i, "vBC", x.vBC);
    Ler(i, "vICMS", x.vICMS);
    Ler(i, "vICMSDeson", x.vICMSDeson);
    Ler(i, "vFCPUFDest", x.vFCPUFDest);
    Ler(i, "vICMSUFDest", x.vICMSUFDest);
    Ler(i, "vICMSUFRemet", x.vICMSUFRemet);
    Ler(i, "vFCP", x.vFCP);
    Ler(i, "vBCST", x.vBCST);
    Ler(i, "vST", x.vST);
    Ler(i, "vFCPST", x.vFCPST);
    Ler(i, "vFCPSTRet", x.vFCPSTRet);
    Ler(i, "qBCMono", x.qBCMono);
    Ler(i, "vICMSMono", x.vICMSMono);
    Ler(i, "qBCMonoReten", x.qBCMonoReten);
    Ler(i, "vICMSMonoReten", x.vICMSMonoReten);
    Ler(i, "qBCMonoRet", x.qBCMonoRet);
    Ler(i, "vICMSMonoRet", x.vICMSMonoRet);
    Ler(i, "vProd", x.vProd);
    Ler(i, "vFrete", x.vFrete);
    Ler(i, "vSeg", x.vSeg);
    Ler(i, "vDesc", x.vDesc);
    Ler(i, "vII", x.vII);
    Ler(i, "vIPI", x.vIPI);
    Ler(i, "vIPIDevol", x.vIPIDevol);
    Ler(i, "vPIS", x.vPIS);
    Ler(i, "vCOFINS", x.vCOFINS);
    Ler(i, "vOutro", x.vOutro);
    Ler(i, "vNF", x.vNF);
    Ler(i, "vTotTrib", x.vTotTrib);
  }
  if (No s = Filho(e, "ISSQNtot")) {
    TISSQNtot& x = t.ISSQNtot;
    Ler(s, "vServ", x.vServ);
    Ler(s, "vBC", x.vBC);
    Ler(s, "vISS", x.vISS);
    Ler(s, "vPIS", x.vPIS);
    Ler(s, "vCOFINS", x.vCOFINS);
    Ler(s, "dCompet", x.dCompet);
    Ler(s, "vDeducao", x.vDeducao);
    Ler(s, "vOutro", x.vOutro);
    Ler(s, "vDescIncond", x.vDescIncond);
    Ler(s, "vDescCond", x.vDescCond);
    Ler(s, "vISSRet", x.vISSRet);
    LerEnum(s, "cRegTrib", x.cRegTrib);
  }
  if (No r = Filho(e, "retTrib")) {
    TretTrib& x = t.retTrib;
    Ler(r, "vRetPIS", x.vRetPIS);
    Ler(r, "vRetCOFINS", x.vRetCOFINS);
    Ler(r, "vRetCSLL", x.vRetCSLL);
    Ler(r, "vBCIRRF", x.vBCIRRF);
    Ler(r, "vIRRF", x.vIRRF);
    Ler(r, "vBCRetPrev", x.vBCRetPrev);
    Ler(r, "vRetPrev", x.vRetPrev);
  }
  if (No s = Filho(e, "ISTot")) Ler(s, "vIS", t.ISTot.vIS);
  if (No b = Filho(e, "IBSCBSTot")) {
    TIBSCBSTot& x = t.IBSCBSTot;
    Ler(b, "vBCIBSCBS", x.vBCIBSCBS);
    // The names vDif and vDevTrib occur under gIBSUF, gIBSMun and gCBS alike; the parent element
    // that was found decides which struct receives them.
    if (No g = Filho(b, "gIBS")) {
      if (No u = Filho(g, "gIBSUF")) {
        Ler(u, "vDif", x.gIBS.gIBSUF.vDif);
        Ler(u, "vDevTrib", x.gIBS.gIBSUF.vDevTrib);
        Ler(u, "vIBSUF", x.gIBS.gIBSUF.vIBSUF);
      }
      if (No m = Filho(g, "gIBSMun")) {
        Ler(m, "vDif", x.gIBS.gIBSMun.vDif);
        Ler(m, "vDevTrib", x.gIBS.gIBSMun.vDevTrib);
        Ler(m, "vIBSMun", x.gIBS.gIBSMun.vIBSMun);
      }
      // vIBS, vCredPres and vCredPresCondSus sit directly under gIBS, beside its two subgroups, so
      // they are read from g and not from u or m.
      Ler(g, "vIBS", x.gIBS.vIBS);
      Ler(g, "vCredPres", x.gIBS.vCredPres);
      Ler(g, "vCredPresCondSus", x.gIBS.vCredPresCondSus);
    }
    if (No g = Filho(b, "gCBS")) {
      Ler(g, "vDif", x.gCBS.vDif);
      Ler(g, "vDevTrib", x.gCBS.vDevTrib);
      Ler(g, "vCBS", x.gCBS.vCBS);
      Ler(g, "vCredPres", x.gCBS.vCredPres);
      Ler(g, "vCredPresCondSus", x.gCBS.vCredPresCondSus);
    }
    if (No g = Filho(b, "gMono")) {
      Ler(g, "vIBSMono", x.gMono.vIBSMono);
      Ler(g, "vCBSMono", x.gMono.vCBSMono);
      Ler(g, "vIBSMonoReten", x.gMono.vIBSMonoReten);
      Ler(g, "vCBSMonoReten", x.gMono.vCBSMonoReten);
      Ler(g, "vIBSMonoRet", x.gMono.vIBSMonoRet);
      Ler(g, "vCBSMonoRet", x.gMono.vCBSMonoRet);
    }
    if (No g = Filho(b, "gEstornoCred")) {
      Ler(g, "vIBSEstCred", x.gEstornoCred.vIBSEstCred);
      Ler(g, "vCBSEstCred", x.gEstornoCred.vCBSEstCred);
    }
  }
  Ler(e, "vNFTot", t.vNFTot);
}

// Reads the transport group into n_.Transp. The single groups transporta, retTransp and veicTransp
// are guarded by a Filho lookup. Reboque, Vol and the seals of each volume gain one entry per
// ParaCada callback.
void Leitor::Transp(No e) {
  if (!e) return;
  TTransp& t = n_.Transp;
  LerEnum(e, "modFrete", t.modFrete);
  if (No x = Filho(e, "transporta")) {
    // LerCNPJCPF is handed both the CNPJCPF field and the address of tagCNPJCPF; what goes into
    // each is decided inside that call.
    LerCNPJCPF(x, t.Transporta.CNPJCPF, &t.Transporta.tagCNPJCPF);
    Ler(x, "xNome", t.Transporta.xNome);
    Ler(x, "IE", t.Transporta.IE);
    Ler(x, "xEnder", t.Transporta.xEnder);
    Ler(x, "xMun", t.Transporta.xMun);
    Ler(x, "UF", t.Transporta.UF);
  }
  if (No x = Filho(e, "retTransp")) {
    Ler(x, "vServ", t.retTransp.vServ);
    Ler(x, "vBCRet", t.retTransp.vBCRet);
    Ler(x, "pICMSRet", t.retTransp.pICMSRet);
    Ler(x, "vICMSRet", t.retTransp.vICMSRet);
    Ler(x, "CFOP", t.retTransp.CFOP);
    Ler(x, "cMunFG", t.retTransp.cMunFG);
  }
  // veicTransp and every reboque share placa, UF and RNTC, so one lambda fills either target; it
  // captures nothing and writes only through the TVeiculo passed in.
  auto veiculo = [](No x, TVeiculo& v) {
    Ler(x, "placa", v.placa);
    Ler(x, "UF", v.UF);
    Ler(x, "RNTC", v.RNTC);
  };
  if (No x = Filho(e, "veicTransp")) veiculo(x, t.veicTransp);
  // Each callback fills the fresh entry returned by New(), so Reboque grows by one per callback.
  ParaCada(e, "reboque", [&](No x) { veiculo(x, t.Reboque.New()); });
  Ler(e, "vagao", t.vagao);
  Ler(e, "balsa", t.balsa);
  ParaCada(e, "vol", [&](No x) {
    auto& v = t.Vol.New();
    Ler(x, "qVol", v.qVol);
    Ler(x, "esp", v.esp);
    Ler(x, "marca", v.marca);
    Ler(x, "nVol", v.nVol);
    Ler(x, "pesoL", v.pesoL);
    Ler(x, "pesoB", v.pesoB);
    // The inner lambda captures v by reference, so every seal lands in the volume currently being
    // read and not in the transport group.
    ParaCada(x, "lacres", [&](No l) { Ler(l, "nLacre", v.Lacres.New().nLacre); });
  });
}

// Fills n_.Cobr with the single fat group when it is present, then one Dup entry per dup callback.
void Leitor::Cobr(No e) {
  if (!e) return;
  if (No f = Filho(e, "fat")) {
    Ler(f, "nFat", n_.Cobr.Fat.nFat);
    Ler(f, "vOrig", n_.Cobr.Fat.vOrig);
    Ler(f, "vDesc", n_.Cobr.Fat.vDesc);
    Ler(f, "vLiq", n_.Cobr.Fat.vLiq);
  }
  ParaCada(e, "dup", [&](No x) {
    auto& d = n_.Cobr.Dup.New();
    Ler(x, "nDup", d.nDup);
    Ler(x, "dVenc", d.dVenc);
    Ler(x, "vDup", d.vDup);
  });
}

// Each detPag callback appends one payment; the card subgroup has no struct of its own, so its
// fields go into that same entry p.
void Leitor::Pag(No e) {
  if (!e) return;
  ParaCada(e, "detPag", [&](No x) {
    auto& p = n_.pag.New();
    LerEnum(x, "indPag", p.indPag);
    LerEnum(x, "tPag", p.tPag);
    Ler(x, "xPag", p.xPag);
    Ler(x, "vPag", p.vPag);
    Ler(x, "dPag", p.dPag);
    Ler(x, "CNPJPag", p.CNPJPag);
    Ler(x, "UFPag", p.UFPag);
    if (No c = Filho(x, "card")) {
      LerEnum(c, "tpIntegra", p.tpIntegra);
      Ler(c, "CNPJ", p.CNPJ);
      LerEnum(c, "tBand", p.tBand);
      Ler(c, "cAut", p.cAut);
      Ler(c, "CNPJReceb", p.CNPJReceb);
      Ler(c, "idTermPag", p.idTermPag);
    }
  });
  // vTroco belongs to the whole payment group, so it is read from e after the loop and stored on
  // n_.pag itself, not on an entry.
  Ler(e, "vTroco", n_.pag.vTroco);
}

void Leitor::InfAdic(No e) {
  if (!e) return;
  TInfAdic& a = n_.InfAdic;
  Ler(e, "infAdFisco", a.infAdFisco);
  Ler(e, "infCpl", a.infCpl);
  ParaCada(e, "obsCont", [&](No x) {
    auto& o = a.obsCont.New();
    // xCampo comes from an attribute of the element while xTexto is a child element, hence the two
    // kinds of call; obsFisco below repeats the pattern.
    o.xCampo = Atributo(x, "xCampo");
    Ler(x, "xTexto", o.xTexto);
  });
  ParaCada(e, "obsFisco", [&](No x) {
    auto& o = a.obsFisco.New();
    o.xCampo = Atributo(x, "xCampo");
    Ler(x, "xTexto", o.xTexto);
  });
  ParaCada(e, "procRef", [&](No x) {
    auto& p = a.procRef.New();
    Ler(x, "nProc", p.nProc);
    LerEnum(x, "indProc", p.indProc);
    LerEnum(x, "tpAto", p.tpAto);
  });
}

void Leitor::Cana(No e) {
  if (!e) return;
  Tcana& c = n_.cana;
  Ler(e, "safra", c.safra);
  Ler(e, "ref", c.ref);
  ParaCada(e, "forDia", [&](No x) {
    auto& f = c.fordia.New();
    // std::atoi turns the dia attribute into a number and gives 0 when the text does not start
    // with digits, e.g. "15" gives 15 and "x" gives 0.
    f.dia = std::atoi(Atributo(x, "dia").c_str());
    Ler(x, "qtde", f.qtde);
  });
  Ler(e, "qTotMes", c.qTotMes);
  Ler(e, "qTotAnt", c.qTotAnt);
  Ler(e, "qTotGer", c.qTotGer);
  ParaCada(e, "deduc", [&](No x) {
    auto& d = c.deduc.New();
    Ler(x, "xDed", d.xDed);
    Ler(x, "vDed", d.vDed);
  });
  Ler(e, "vFor", c.vFor);
  Ler(e, "vTotDed", c.vTotDed);
  Ler(e, "vLiqFor", c.vLiqFor);
}

// Fills n_.agropecuario: one defensivo entry per callback, then the single guiaTransito group when
// it is found.
void Leitor::Agro(No e) {
  if (!e) return;
  ParaCada(e, "defensivo", [&](No x) {
    auto& d = n_.agropecuario.defensivo.New();
    Ler(x, "nReceituario", d.nReceituario);
    Ler(x, "CPFRespTec", d.CPFRespTec);
  });
  if (No g = Filho(e, "guiaTransito")) {
    TguiaTransito& t = n_.agropecuario.guiaTransito;
    Ler(g, "tpGuia", t.tpGuia);
    Ler(g, "UFGuia", t.UFGuia);
    Ler(g, "serieGuia", t.serieGuia);
    Ler(g, "nGuia", t.nGuia);
  }
}

// Takes the URI attribute and DigestValue of the Reference under SignedInfo, the SignatureValue,
// and the certificate under KeyInfo/X509Data.
void Leitor::Assinatura(No sig) {
  if (!sig) return;
  TSignature& s = n_.Signature;
  No si = Filho(sig, "SignedInfo");
  if (No ref = Filho(si, "Reference")) {
    s.URI = Atributo(ref, "URI");
    Ler(ref, "DigestValue", s.DigestValue);
  }
  Ler(sig, "SignatureValue", s.SignatureValue);
  Ler(Filho(Filho(sig, "KeyInfo"), "X509Data"), "X509Certificate", s.X509Certificate);
}

// Fills n_.procNFe: versao comes from an attribute of prot, everything else from its infProt
// child.
void Leitor::Protocolo(No prot) {
  if (!prot) return;
  TProcNFe& p = n_.procNFe;
  // versao is assigned only when the attribute exists, so a value set earlier survives a protocol
  // without it.
  if (TemAtributo(prot, "versao")) p.versao = Atributo(prot, "versao");
  No inf = Filho(prot, "infProt");
  // Without infProt the method stops after versao, leaving Id and the status fields untouched.
  if (!inf) return;
  p.Id = Atributo(inf, "Id");
  LerEnum(inf, "tpAmb", p.tpAmb);
  Ler(inf, "verAplic", p.verAplic);
  Ler(inf, "chNFe", p.chNFe);
  Ler(inf, "dhRecbto", p.dhRecbto);
  Ler(inf, "nProt", p.nProt);
  Ler(inf, "digVal", p.digVal);
  Ler(inf, "cStat", p.cStat);
  Ler(inf, "xMotivo", p.xMotivo);
  Ler(inf, "cMsg", p.cMsg);
  Ler(inf, "xMsg", p.xMsg);
}

}  // namespace zeb::nfe::leitura
