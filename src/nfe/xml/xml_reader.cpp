#include "nfe/xml/xml_reader.hpp"

#include <libxml/tree.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/texto.hpp"
#include "nfe/xml/xml_seguro.hpp"
#include "nfe/xml/xml_writer.hpp"

namespace zeb::nfe {

namespace {

using No = xmlNode*;

bool Nome(No n, const char* nome) {
  return n && n->type == XML_ELEMENT_NODE && xmlStrcmp(n->name, BAD_CAST nome) == 0;
}

// Child elements are found by local name, whatever namespace or prefix they carry.
No Filho(No pai, const char* nome) {
  if (!pai) return nullptr;
  for (No c = pai->children; c; c = c->next)
    if (Nome(c, nome)) return c;
  return nullptr;
}

template <typename F>
void ParaCada(No pai, const char* nome, F&& f) {
  if (!pai) return;
  for (No c = pai->children; c; c = c->next)
    if (Nome(c, nome)) f(c);
}

No PrimeiroElemento(No pai) {
  if (!pai) return nullptr;
  for (No c = pai->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE) return c;
  return nullptr;
}

std::string Conteudo(No n) {
  xmlChar* c = xmlNodeGetContent(n);
  std::string s = c ? reinterpret_cast<const char*>(c) : "";
  xmlFree(c);
  return zeb::Trim(s);
}

std::string Atributo(No n, const char* nome) {
  xmlChar* v = xmlGetProp(n, BAD_CAST nome);
  std::string s = v ? reinterpret_cast<const char*>(v) : "";
  xmlFree(v);
  return s;
}
bool TemAtributo(No n, const char* nome) { return n && xmlHasProp(n, BAD_CAST nome) != nullptr; }

ErroXmlReader Invalido(No n, const std::string& conteudo) {
  return ErroXmlReader("Node <" + std::string(reinterpret_cast<const char*>(n->name)) + "> com conteúdo inválido. " +
                       conteudo);
}

// Field readers: each assigns only when the element exists.
void Ler(No pai, const char* tag, std::string& v) {
  if (No n = Filho(pai, tag)) v = Conteudo(n);
}
void Ler(No pai, const char* tag, int& v) {
  No n = Filho(pai, tag);
  if (!n) return;
  std::string d;
  for (char c : Conteudo(n))
    if (c >= '0' && c <= '9') d += c;
  v = 0;
  if (!d.empty() && d.size() <= 9) v = std::stoi(d);
}
void Ler(No pai, const char* tag, int64_t& v) {
  No n = Filho(pai, tag);
  if (!n) return;
  std::string d;
  for (char c : Conteudo(n))
    if (c >= '0' && c <= '9') d += c;
  v = 0;
  if (!d.empty() && d.size() <= 18) v = std::stoll(d);
}
void Ler(No pai, const char* tag, Fixed4& v) {
  No n = Filho(pai, tag);
  if (!n) return;
  std::string s = Conteudo(n);
  if (s.empty()) {
    v = Fixed4();
    return;
  }
  auto f = Fixed4::DeTexto(s);
  if (!f) throw Invalido(n, s);
  v = *f;
}
void Ler(No pai, const char* tag, double& v) {
  No n = Filho(pai, tag);
  if (!n) return;
  std::string s = Conteudo(n);
  if (s.empty()) {
    v = 0;
    return;
  }
  double d = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), d);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) throw Invalido(n, s);
  v = d;
}
void Ler(No pai, const char* tag, DataHora& v) {
  No n = Filho(pai, tag);
  if (!n) return;
  std::string s = Conteudo(n);
  if (s.empty() || s.rfind("0000", 0) == 0) {
    v = DataHora();
    return;
  }
  auto d = DataHora::LerISO(s);
  if (!d) throw Invalido(n, s);
  v = *d;
}
template <typename E>
void LerEnum(No pai, const char* tag, E& v) {
  if (No n = Filho(pai, tag)) v = StrToLeniente<E>(Conteudo(n));
}
// CNPJ or CPF child into one text.
void LerCNPJCPF(No pai, std::string& v) {
  if (No n = Filho(pai, "CNPJ"))
    v = Conteudo(n);
  else if (No c = Filho(pai, "CPF"))
    v = Conteudo(c);
}

class Leitor {
 public:
  explicit Leitor(TNFe& n) : n_(n) {}
  void InfNFe(No inf);
  void Protocolo(No prot);
  void Assinatura(No sig);

 private:
  TNFe& n_;
  void Ide(No e);
  void Endereco(No e, TEndereco& d);
  void Emit(No e);
  void Avulsa(No e);
  void Dest(No e);
  void Local(No e, TLocal& l);
  void Det(No e);
  void Prod(No e, TProd& p);
  void Imposto(No e, TDetCollectionItem& d);
  void ICMS(No e, TICMS& i);
  void IBSCBS(No e, TIBSCBS& g);
  void Total(No e);
  void Transp(No e);
  void Cobr(No e);
  void Pag(No e);
  void InfAdic(No e);
  void Cana(No e);
  void Agro(No e);
};

void Leitor::InfNFe(No inf) {
  Ide(Filho(inf, "ide"));
  Emit(Filho(inf, "emit"));
  Avulsa(Filho(inf, "avulsa"));
  Dest(Filho(inf, "dest"));
  if (No r = Filho(inf, "retirada")) Local(r, n_.Retirada);
  if (No r = Filho(inf, "entrega")) Local(r, n_.Entrega);
  ParaCada(inf, "autXML", [&](No a) { LerCNPJCPF(a, n_.autXML.New().CNPJCPF); });
  ParaCada(inf, "det", [&](No d) { Det(d); });
  Total(Filho(inf, "total"));
  Transp(Filho(inf, "transp"));
  Cobr(Filho(inf, "cobr"));
  Pag(Filho(inf, "pag"));
  if (No i = Filho(inf, "infIntermed")) {
    Ler(i, "CNPJ", n_.infIntermed.CNPJ);
    Ler(i, "idCadIntTran", n_.infIntermed.idCadIntTran);
  }
  InfAdic(Filho(inf, "infAdic"));
  if (No x = Filho(inf, "exporta")) {
    Ler(x, "UFSaidaPais", n_.exporta.UFSaidaPais);
    Ler(x, "xLocExporta", n_.exporta.xLocExporta);
    Ler(x, "xLocDespacho", n_.exporta.xLocDespacho);
  }
  if (No c = Filho(inf, "compra")) {
    Ler(c, "xNEmp", n_.compra.xNEmp);
    Ler(c, "xPed", n_.compra.xPed);
    Ler(c, "xCont", n_.compra.xCont);
  }
  Cana(Filho(inf, "cana"));
  if (No r = Filho(inf, "infRespTec")) {
    TinfRespTec& t = n_.infRespTec;
    Ler(r, "CNPJ", t.CNPJ);
    Ler(r, "xContato", t.xContato);
    Ler(r, "email", t.email);
    Ler(r, "fone", t.fone);
    Ler(r, "idCSRT", t.idCSRT);
    Ler(r, "hashCSRT", t.hashCSRT);
  }
  Agro(Filho(inf, "agropecuario"));
}

void Leitor::Ide(No e) {
  if (!e) return;
  TIde& i = n_.Ide;
  Ler(e, "cUF", i.cUF);
  Ler(e, "cNF", i.cNF);
  Ler(e, "natOp", i.natOp);
  LerEnum(e, "indPag", i.indPag);
  Ler(e, "mod", i.modelo);
  Ler(e, "serie", i.serie);
  Ler(e, "nNF", i.nNF);
  if (Filho(e, "dhEmi"))
    Ler(e, "dhEmi", i.dEmi);
  else
    Ler(e, "dEmi", i.dEmi);
  if (Filho(e, "dhSaiEnt")) {
    Ler(e, "dhSaiEnt", i.dSaiEnt);
  } else {
    Ler(e, "dSaiEnt", i.dSaiEnt);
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
      LerCNPJCPF(f, it.RefNFP.CNPJCPF);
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
  if (No g = Filho(e, "gCompraGov")) {
    LerEnum(g, "tpEnteGov", i.gCompraGov.tpEnteGov);
    Ler(g, "pRedutor", i.gCompraGov.pRedutor);
    LerEnum(g, "tpOperGov", i.gCompraGov.tpOperGov);
  }
  if (No g = Filho(e, "gPagAntecipado"))
    ParaCada(g, "refNFe", [&](No r) { i.gPagAntecipado.New().refNFe = Conteudo(r); });
}

void Leitor::Endereco(No e, TEndereco& d) {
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
  LerCNPJCPF(e, m.CNPJCPF);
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
  LerCNPJCPF(e, d.CNPJCPF);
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
  LerCNPJCPF(e, l.CNPJCPF);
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

void Leitor::Det(No e) {
  auto& d = n_.Det.New();
  std::string nItem = Atributo(e, "nItem");
  d.Prod.nItem = nItem.empty() ? static_cast<int>(n_.Det.Count()) : std::atoi(nItem.c_str());
  Prod(Filho(e, "prod"), d.Prod);
  Imposto(Filho(e, "imposto"), d);
  if (No dv = Filho(e, "impostoDevol")) {
    Ler(dv, "pDevol", d.pDevol);
    Ler(Filho(dv, "IPI"), "vIPIDevol", d.vIPIDevol);
  }
  Ler(e, "infAdProd", d.infAdProd);
  if (No o = Filho(e, "obsItem")) {
    if (No c = Filho(o, "obsCont")) {
      d.obsCont.xCampo = Atributo(c, "xCampo");
      Ler(c, "xTexto", d.obsCont.xTexto);
    }
    if (No c = Filho(o, "obsFisco")) {
      d.obsFisco.xCampo = Atributo(c, "xCampo");
      Ler(c, "xTexto", d.obsFisco.xTexto);
    }
  }
  Ler(e, "vItem", d.vItem);
  if (No r = Filho(e, "DFeReferenciado")) {
    Ler(r, "chaveAcesso", d.DFeReferenciado.chaveAcesso);
    Ler(r, "nItem", d.DFeReferenciado.nItem);
  }
}

void Leitor::Prod(No e, TProd& p) {
  if (!e) return;
  Ler(e, "cProd", p.cProd);
  Ler(e, "cEAN", p.cEAN);
  Ler(e, "cBarra", p.cBarra);
  Ler(e, "xProd", p.xProd);
  Ler(e, "NCM", p.NCM);
  ParaCada(e, "NVE", [&](No n) { p.NVE.New().NVE = Conteudo(n); });
  Ler(e, "CEST", p.CEST);
  LerEnum(e, "indEscala", p.indEscala);
  Ler(e, "CNPJFab", p.CNPJFab);
  Ler(e, "cBenef", p.cBenef);
  ParaCada(e, "gCred", [&](No g) {
    auto& c = p.CredPresumido.New();
    Ler(g, "cCredPresumido", c.cCredPresumido);
    Ler(g, "pCredPresumido", c.pCredPresumido);
    Ler(g, "vCredPresumido", c.vCredPresumido);
  });
  Ler(e, "tpCredPresIBSZFM", p.tpCredPresIBSZFM);
  Ler(e, "EXTIPI", p.EXTIPI);
  Ler(e, "CFOP", p.CFOP);
  Ler(e, "uCom", p.uCom);
  Ler(e, "qCom", p.qCom);
  Ler(e, "vUnCom", p.vUnCom);
  Ler(e, "vProd", p.vProd);
  Ler(e, "cEANTrib", p.cEANTrib);
  Ler(e, "cBarraTrib", p.cBarraTrib);
  Ler(e, "uTrib", p.uTrib);
  Ler(e, "qTrib", p.qTrib);
  Ler(e, "vUnTrib", p.vUnTrib);
  Ler(e, "vFrete", p.vFrete);
  Ler(e, "vSeg", p.vSeg);
  Ler(e, "vDesc", p.vDesc);
  Ler(e, "vOutro", p.vOutro);
  LerEnum(e, "indTot", p.IndTot);
  if (No u = Filho(e, "indBemMovelUsado")) p.indBemMovelUsado = Conteudo(u) == "1" ? TIndicadorEx::tieSim : TIndicadorEx::tieNenhum;
  ParaCada(e, "DI", [&](No x) {
    auto& di = p.DI.New();
    Ler(x, "nDI", di.nDI);
    Ler(x, "dDI", di.dDI);
    Ler(x, "xLocDesemb", di.xLocDesemb);
    Ler(x, "UFDesemb", di.UFDesemb);
    Ler(x, "dDesemb", di.dDesemb);
    LerEnum(x, "tpViaTransp", di.tpViaTransp);
    Ler(x, "vAFRMM", di.vAFRMM);
    LerEnum(x, "tpIntermedio", di.tpIntermedio);
    LerCNPJCPF(x, di.CNPJ);
    Ler(x, "UFTerceiro", di.UFTerceiro);
    Ler(x, "cExportador", di.cExportador);
    ParaCada(x, "adi", [&](No a) {
      auto& ad = di.adi.New();
      Ler(a, "nAdicao", ad.nAdicao);
      Ler(a, "nSeqAdic", ad.nSeqAdi);
      Ler(a, "cFabricante", ad.cFabricante);
      Ler(a, "vDescDI", ad.vDescDI);
      Ler(a, "nDraw", ad.nDraw);
    });
  });
  ParaCada(e, "detExport", [&](No x) {
    auto& de = p.detExport.New();
    Ler(x, "nDraw", de.nDraw);
    if (No ind = Filho(x, "exportInd")) {
      Ler(ind, "nRE", de.nRE);
      Ler(ind, "chNFe", de.chNFe);
      Ler(ind, "qExport", de.qExport);
    }
  });
  Ler(e, "xPed", p.xPed);
  Ler(e, "nItemPed", p.nItemPed);
  Ler(e, "nFCI", p.nFCI);
  ParaCada(e, "rastro", [&](No x) {
    auto& r = p.rastro.New();
    Ler(x, "nLote", r.nLote);
    Ler(x, "qLote", r.qLote);
    Ler(x, "dFab", r.dFab);
    Ler(x, "dVal", r.dVal);
    Ler(x, "cAgreg", r.cAgreg);
  });
  if (No x = Filho(e, "infProdNFF")) {
    Ler(x, "cProdFisco", p.infProdNFF.cProdFisco);
    Ler(x, "cOperNFF", p.infProdNFF.cOperNFF);
  }
  if (No x = Filho(e, "infProdEmb")) {
    Ler(x, "xEmb", p.infProdEmb.xEmb);
    Ler(x, "qVolEmb", p.infProdEmb.qVolEmb);
    Ler(x, "uEmb", p.infProdEmb.uEmb);
  }
  if (No v = Filho(e, "veicProd")) {
    TveicProd& t = p.veicProd;
    Ler(v, "tpOp", t.tpOP);
    Ler(v, "chassi", t.chassi);
    Ler(v, "cCor", t.cCor);
    Ler(v, "xCor", t.xCor);
    Ler(v, "pot", t.pot);
    Ler(v, "cilin", t.Cilin);
    Ler(v, "pesoL", t.pesoL);
    Ler(v, "pesoB", t.pesoB);
    Ler(v, "nSerie", t.nSerie);
    Ler(v, "tpComb", t.tpComb);
    Ler(v, "nMotor", t.nMotor);
    Ler(v, "CMT", t.CMT);
    Ler(v, "dist", t.dist);
    Ler(v, "anoMod", t.anoMod);
    Ler(v, "anoFab", t.anoFab);
    Ler(v, "tpPint", t.tpPint);
    Ler(v, "tpVeic", t.tpVeic);
    Ler(v, "espVeic", t.espVeic);
    Ler(v, "VIN", t.VIN);
    Ler(v, "condVeic", t.condVeic);
    Ler(v, "cMod", t.cMod);
    Ler(v, "cCorDENATRAN", t.cCorDENATRAN);
    Ler(v, "lota", t.lota);
    Ler(v, "tpRest", t.tpRest);
  }
  ParaCada(e, "med", [&](No x) {
    auto& m = p.med.New();
    Ler(x, "cProdANVISA", m.cProdANVISA);
    Ler(x, "xMotivoIsencao", m.xMotivoIsencao);
    Ler(x, "nLote", m.nLote);
    Ler(x, "qLote", m.qLote);
    Ler(x, "dFab", m.dFab);
    Ler(x, "dVal", m.dVal);
    Ler(x, "vPMC", m.vPMC);
  });
  ParaCada(e, "arma", [&](No x) {
    auto& a = p.arma.New();
    Ler(x, "tpArma", a.tpArma);
    Ler(x, "nSerie", a.nSerie);
    Ler(x, "nCano", a.nCano);
    Ler(x, "descr", a.descr);
  });
  if (No c = Filho(e, "comb")) {
    Tcomb& t = p.comb;
    Ler(c, "cProdANP", t.cProdANP);
    Ler(c, "pMixGN", t.pMixGN);
    Ler(c, "descANP", t.descANP);
    Ler(c, "pGLP", t.pGLP);
    Ler(c, "pGNn", t.pGNn);
    Ler(c, "pGNi", t.pGNi);
    Ler(c, "vPart", t.vPart);
    Ler(c, "CODIF", t.CODIF);
    Ler(c, "qTemp", t.qTemp);
    Ler(c, "UFCons", t.UFcons);
    if (No x = Filho(c, "CIDE")) {
      Ler(x, "qBCProd", t.CIDE.qBCProd);
      Ler(x, "vAliqProd", t.CIDE.vAliqProd);
      Ler(x, "vCIDE", t.CIDE.vCIDE);
    }
    if (No x = Filho(c, "encerrante")) {
      Ler(x, "nBico", t.encerrante.nBico);
      Ler(x, "nBomba", t.encerrante.nBomba);
      Ler(x, "nTanque", t.encerrante.nTanque);
      Ler(x, "vEncIni", t.encerrante.vEncIni);
      Ler(x, "vEncFin", t.encerrante.vEncFin);
    }
    Ler(c, "pBio", t.pBio);
    ParaCada(c, "origComb", [&](No x) {
      auto& o = t.origComb.New();
      Ler(x, "indImport", o.indImport);
      Ler(x, "cUFOrig", o.cUFOrig);
      Ler(x, "pOrig", o.pOrig);
    });
  }
  Ler(e, "nRECOPI", p.nRECOPI);
}

void Leitor::ICMS(No e, TICMS& i) {
  No g = PrimeiroElemento(e);
  if (!g) return;
  std::string grupo = reinterpret_cast<const char*>(g->name);
  LerEnum(g, "orig", i.orig);
  if (!Filho(g, "orig")) i.orig = TOrigemMercadoria::oeVazio;
  if (No c = Filho(g, "CST")) {
    std::string cst = Conteudo(c);
    if (grupo == "ICMSPart")
      i.CST = cst == "90" ? TCSTIcms::cstPart90 : TCSTIcms::cstPart10;
    else if (grupo == "ICMSST")
      i.CST = cst == "41" ? TCSTIcms::cstRep41 : TCSTIcms::cstRep60;
    else
      i.CST = StrToLeniente<TCSTIcms>(cst);
  }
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

void Leitor::Imposto(No e, TDetCollectionItem& d) {
  if (!e) return;
  TImposto& im = d.Imposto;
  Ler(e, "vTotTrib", im.vTotTrib);
  if (No i = Filho(e, "ICMS")) ICMS(i, im.ICMS);
  if (No p = Filho(e, "IPI")) {
    TIPI& t = im.IPI;
    Ler(p, "clEnq", t.clEnq);
    Ler(p, "CNPJProd", t.CNPJProd);
    Ler(p, "cSelo", t.cSelo);
    Ler(p, "qSelo", t.qSelo);
    Ler(p, "cEnq", t.cEnq);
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
  if (No p = PrimeiroElemento(Filho(e, "PIS"))) {
    TPIS& t = im.PIS;
    LerEnum(p, "CST", t.CST);
    Ler(p, "vBC", t.vBC);
    Ler(p, "pPIS", t.pPIS);
    Ler(p, "vPIS", t.vPIS);
    Ler(p, "qBCProd", t.qBCProd);
    Ler(p, "vAliqProd", t.vAliqProd);
  }
  if (No p = Filho(e, "PISST")) {
    TPISST& t = im.PISST;
    Ler(p, "vBC", t.vBC);
    Ler(p, "pPIS", t.pPIS);
    Ler(p, "qBCProd", t.qBCProd);
    Ler(p, "vAliqProd", t.vAliqProd);
    Ler(p, "vPIS", t.vPIS);
    LerEnum(p, "indSomaPISST", t.indSomaPISST);
  }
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

void Leitor::IBSCBS(No e, TIBSCBS& g) {
  LerEnum(e, "CST", g.CST);
  Ler(e, "cClassTrib", g.cClassTrib);
  if (No d = Filho(e, "indDoacao")) g.indDoacao = Conteudo(d) == "1" ? TIndicadorEx::tieSim : TIndicadorEx::tieNenhum;
  auto grupoEnte = [](No x, const char* aliq, double& p, TgDif& dif, TgDevTrib& dev, TgRed& red, const char* valor,
                      double& v) {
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
    grupoEnte(Filho(b, "gIBSUF"), "pIBSUF", t.gIBSUF.pIBSUF, t.gIBSUF.gDif, t.gIBSUF.gDevTrib, t.gIBSUF.gRed,
              "vIBSUF", t.gIBSUF.vIBSUF);
    grupoEnte(Filho(b, "gIBSMun"), "pIBSMun", t.gIBSMun.pIBSMun, t.gIBSMun.gDif, t.gIBSMun.gDevTrib,
              t.gIBSMun.gRed, "vIBSMun", t.gIBSMun.vIBSMun);
    Ler(b, "vIBS", t.vIBS);
    grupoEnte(Filho(b, "gCBS"), "pCBS", t.gCBS.pCBS, t.gCBS.gDif, t.gCBS.gDevTrib, t.gCBS.gRed, "vCBS", t.gCBS.vCBS);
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

void Leitor::Total(No e) {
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

void Leitor::Transp(No e) {
  if (!e) return;
  TTransp& t = n_.Transp;
  LerEnum(e, "modFrete", t.modFrete);
  if (No x = Filho(e, "transporta")) {
    LerCNPJCPF(x, t.Transporta.CNPJCPF);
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
  auto veiculo = [](No x, TVeiculo& v) {
    Ler(x, "placa", v.placa);
    Ler(x, "UF", v.UF);
    Ler(x, "RNTC", v.RNTC);
  };
  if (No x = Filho(e, "veicTransp")) veiculo(x, t.veicTransp);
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
    ParaCada(x, "lacres", [&](No l) { Ler(l, "nLacre", v.Lacres.New().nLacre); });
  });
}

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
  Ler(e, "vTroco", n_.pag.vTroco);
}

void Leitor::InfAdic(No e) {
  if (!e) return;
  TInfAdic& a = n_.InfAdic;
  Ler(e, "infAdFisco", a.infAdFisco);
  Ler(e, "infCpl", a.infCpl);
  ParaCada(e, "obsCont", [&](No x) {
    auto& o = a.obsCont.New();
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

void Leitor::Protocolo(No prot) {
  if (!prot) return;
  TProcNFe& p = n_.procNFe;
  if (TemAtributo(prot, "versao")) p.versao = Atributo(prot, "versao");
  No inf = Filho(prot, "infProt");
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

}  // namespace

bool TNFeXmlReader::LerXml(const std::string& xml) {
  if (!nfe_) throw ErroXmlReader("Destino não informado, informe a classe [TNFe] de destino.");
  if (zeb::Trim(xml).empty()) throw ErroXmlReader("Arquivo xml da Nfe não carregado.");
  DocXml doc = LerXmlSeguro(xml);
  No raiz = xmlDocGetRootElement(doc.get());
  if (!raiz) throw ErroXmlReader("Arquivo xml incorreto.");
  Leitor leitor(*nfe_);
  No nfe = raiz;
  if (Nome(raiz, "nfeProc") || Nome(raiz, "procNFe")) {
    leitor.Protocolo(Filho(raiz, "protNFe"));
    nfe = Filho(raiz, "NFe");
    if (!nfe) return true;  // only the protocol
  }
  No inf = Filho(nfe, "infNFe");
  if (!inf) throw ErroXmlReader("Arquivo xml incorreto.");
  if (!TemAtributo(inf, "Id")) throw ErroXmlReader("Não encontrei o atributo: Id");
  if (!TemAtributo(inf, "versao")) throw ErroXmlReader("Não encontrei o atributo: versao");
  nfe_->infNFe.Id = Atributo(inf, "Id");
  std::string versao = Atributo(inf, "versao");
  double v = 0;
  std::from_chars(versao.data(), versao.data() + versao.size(), v);
  nfe_->infNFe.versao = v;
  leitor.InfNFe(inf);
  if (No supl = Filho(nfe, "infNFeSupl")) {
    Ler(supl, "qrCode", nfe_->infNFeSupl.qrCode);
    Ler(supl, "urlChave", nfe_->infNFeSupl.urlChave);
  }
  leitor.Assinatura(Filho(nfe, "Signature"));
  return true;
}

}  // namespace zeb::nfe
