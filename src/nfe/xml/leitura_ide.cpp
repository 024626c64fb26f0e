// Identification, references, issuer, recipient and the withdrawal/delivery places.
#include "nfe/xml/leitura.hpp"

namespace zeb::nfe::leitura {

void Leitor::Ide(No e) {
  // A missing ide element leaves n_.Ide untouched.
  if (!e) return;
  TIde& i = n_.Ide;
  Ler(e, "cUF", i.cUF);
  Ler(e, "cNF", i.cNF);
  Ler(e, "natOp", i.natOp);
  LerEnum(e, "indPag", i.indPag);
  Ler(e, "mod", i.modelo);
  Ler(e, "serie", i.serie);
  Ler(e, "nNF", i.nNF);
  // The date-time dhEmi is preferred, and the date-only dEmi fills the same field only when dhEmi
  // is absent.
  if (Filho(e, "dhEmi"))
    Ler(e, "dhEmi", i.dEmi);
  else
    Ler(e, "dEmi", i.dEmi);
  if (Filho(e, "dhSaiEnt")) {
    Ler(e, "dhSaiEnt", i.dSaiEnt);
  } else {
    Ler(e, "dSaiEnt", i.dSaiEnt);
    // hSaiEnt is parsed by putting a fixed date in front of it so that the ISO reader can be
    // reused. For example, "14:30:00" becomes hora 14, minuto 30, segundo 0, with the date parts
    // zero. A time that does not parse is ignored instead of throwing.
    if (No h = Filho(e, "hSaiEnt")) {
      auto d = DataHora::LerISO("2000-01-01T" + Conteudo(h));
      if (d) i.hSaiEnt = DataHora(0, 0, 0, d->hora, d->minuto, d->segundo);
    }
  }
  Ler(e, "dPrevEntrega", i.dPrevEntrega);
  LerEnum(e, "tpNF", i.tpNF);
  LerEnum(e, "idDest", i.idDest);
  Ler(e, "cMunFG", i.cMunFG);
  Ler(e, "cMunFGIBS", i.cMunFGIBS);
  LerEnum(e, "tpImp", i.tpImp);
  LerEnum(e, "tpEmis", i.tpEmis);
  Ler(e, "cDV", i.cDV);
  LerEnum(e, "tpAmb", i.tpAmb);
  LerEnum(e, "finNFe", i.finNFe);
  LerEnum(e, "tpNFDebito", i.tpNFDebito);
  LerEnum(e, "tpNFCredito", i.tpNFCredito);
  LerEnum(e, "indFinal", i.indFinal);
  LerEnum(e, "indPres", i.indPres);
  LerEnum(e, "indIntermed", i.indIntermed);
  LerEnum(e, "procEmi", i.procEmi);
  Ler(e, "verProc", i.verProc);
  Ler(e, "dhCont", i.dhCont);
  Ler(e, "xJust", i.xJust);
  // Each NFref appends one entry. Its refNF, refNFP and refECF subgroups are read into that same
  // entry when present.
  ParaCada(e, "NFref", [&](No r) {
    auto& it = i.NFref.New();
    Ler(r, "refNFe", it.refNFe);
    Ler(r, "refNFeSig", it.refNFeSig);
    Ler(r, "refCTe", it.refCTe);
    if (No f = Filho(r, "refNF")) {
      Ler(f, "cUF", it.RefNF.cUF);
      Ler(f, "AAMM", it.RefNF.AAMM);
      Ler(f, "CNPJ", it.RefNF.CNPJ);
      Ler(f, "mod", it.RefNF.modelo);
      Ler(f, "serie", it.RefNF.serie);
      Ler(f, "nNF", it.RefNF.nNF);
    }
    if (No f = Filho(r, "refNFP")) {
      Ler(f, "cUF", it.RefNFP.cUF);
      Ler(f, "AAMM", it.RefNFP.AAMM);
      LerCNPJCPF(f, it.RefNFP.CNPJCPF, &it.RefNFP.tagCNPJCPF);
      Ler(f, "IE", it.RefNFP.IE);
      Ler(f, "mod", it.RefNFP.modelo);
      Ler(f, "serie", it.RefNFP.serie);
      Ler(f, "nNF", it.RefNFP.nNF);
    }
    if (No f = Filho(r, "refECF")) {
      LerEnum(f, "mod", it.RefECF.modelo);
      Ler(f, "nECF", it.RefECF.nECF);
      Ler(f, "nCOO", it.RefECF.nCOO);
    }
  });
  // gCompraGov fields are read only when the group exists, so the defaults stay otherwise.
  if (No g = Filho(e, "gCompraGov")) {
    LerEnum(g, "tpEnteGov", i.gCompraGov.tpEnteGov);
    Ler(g, "pRedutor", i.gCompraGov.pRedutor);
    LerEnum(g, "tpOperGov", i.gCompraGov.tpOperGov);
  }
  if (No g = Filho(e, "gPagAntecipado"))
    ParaCada(g, "refNFe", [&](No r) { i.gPagAntecipado.New().refNFe = Conteudo(r); });
}

void Leitor::Endereco(No e, TEndereco& d) {
  // A null address leaves d untouched, which Emit relies on when enderEmit is missing.
  if (!e) return;
  Ler(e, "xLgr", d.xLgr);
  Ler(e, "nro", d.nro);
  Ler(e, "xCpl", d.xCpl);
  Ler(e, "xBairro", d.xBairro);
  Ler(e, "cMun", d.cMun);
  Ler(e, "xMun", d.xMun);
  Ler(e, "UF", d.UF);
  Ler(e, "CEP", d.CEP);
  // an address without country is a Brazilian one; keep the defaults only then
  if (Filho(e, "cPais")) Ler(e, "cPais", d.cPais);
  if (Filho(e, "xPais")) Ler(e, "xPais", d.xPais);
  Ler(e, "fone", d.fone);
}

void Leitor::Emit(No e) {
  if (!e) return;
  TEmit& m = n_.Emit;
  // The tag field records whether the issuer was identified by CNPJ or by CPF.
  LerCNPJCPF(e, m.CNPJCPF, &m.tagCNPJCPF);
  Ler(e, "xNome", m.xNome);
  Ler(e, "xFant", m.xFant);
  Endereco(Filho(e, "enderEmit"), m.EnderEmit);
  Ler(e, "IE", m.IE);
  Ler(e, "IEST", m.IEST);
  Ler(e, "IM", m.IM);
  Ler(e, "CNAE", m.CNAE);
  LerEnum(e, "CRT", m.CRT);
}

void Leitor::Avulsa(No e) {
  // A missing avulsa element leaves n_.Avulsa unchanged.
  if (!e) return;
  TAvulsa& a = n_.Avulsa;
  Ler(e, "CNPJ", a.CNPJ);
  Ler(e, "xOrgao", a.xOrgao);
  Ler(e, "matr", a.matr);
  Ler(e, "xAgente", a.xAgente);
  Ler(e, "fone", a.fone);
  Ler(e, "UF", a.UF);
  Ler(e, "nDAR", a.nDAR);
  Ler(e, "dEmi", a.dEmi);
  Ler(e, "vDAR", a.vDAR);
  Ler(e, "repEmi", a.repEmi);
  Ler(e, "dPag", a.dPag);
}

void Leitor::Dest(No e) {
  if (!e) return;
  TDest& d = n_.Dest;
  LerCNPJCPF(e, d.CNPJCPF, &d.tagCNPJCPF);
  Ler(e, "idEstrangeiro", d.idEstrangeiro);
  Ler(e, "xNome", d.xNome);
  if (No end = Filho(e, "enderDest")) {
    Endereco(end, d.EnderDest);
  } else {
    d.EnderDest.cPais = 0;  // no address at all: nothing to default
    d.EnderDest.xPais.clear();
  }
  LerEnum(e, "indIEDest", d.indIEDest);
  Ler(e, "IE", d.IE);
  Ler(e, "ISUF", d.ISUF);
  Ler(e, "IM", d.IM);
  Ler(e, "email", d.email);
}

void Leitor::Local(No e, TLocal& l) {
  // There is no null check here, yet a null e still changes nothing, because Filho, and so every
  // Ler and LerCNPJCPF, returns on a null parent.
  LerCNPJCPF(e, l.CNPJCPF, &l.tagCNPJCPF);
  Ler(e, "xNome", l.xNome);
  Ler(e, "xLgr", l.xLgr);
  Ler(e, "nro", l.nro);
  Ler(e, "xCpl", l.xCpl);
  Ler(e, "xBairro", l.xBairro);
  Ler(e, "cMun", l.cMun);
  Ler(e, "xMun", l.xMun);
  Ler(e, "UF", l.UF);
  Ler(e, "CEP", l.CEP);
  Ler(e, "cPais", l.cPais);
  Ler(e, "xPais", l.xPais);
  Ler(e, "fone", l.fone);
  Ler(e, "email", l.email);
  Ler(e, "IE", l.IE);
}

}  // namespace zeb::nfe::leitura
