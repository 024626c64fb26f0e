// Items: product, fuel, vehicles, medicines and arms.
#include "nfe/xml/leitura.hpp"

namespace zeb::nfe::leitura {

void Leitor::Det(No e) {
  // The item is appended before it is read, so Count() already includes it. When nItem is missing,
  // the third det gets 3. Non-numeric text in nItem gives atoi's 0.
  auto& d = n_.Det.New();
  std::string nItem = Atributo(e, "nItem");
  d.Prod.nItem = nItem.empty() ? static_cast<int>(n_.Det.Count()) : std::atoi(nItem.c_str());
  // Prod returns on null, so a det without prod keeps default product fields.
  Prod(Filho(e, "prod"), d.Prod);
  Imposto(Filho(e, "imposto"), d);
  if (No dv = Filho(e, "impostoDevol")) {
    Ler(dv, "pDevol", d.pDevol);
    // Filho on a missing IPI returns null, and the Ler call then does nothing.
    Ler(Filho(dv, "IPI"), "vIPIDevol", d.vIPIDevol);
  }
  Ler(e, "infAdProd", d.infAdProd);
  if (No o = Filho(e, "obsItem")) {
    if (No c = Filho(o, "obsCont")) {
      // xCampo comes from an attribute, while xTexto is a child element.
      d.obsCont.xCampo = Atributo(c, "xCampo");
      Ler(c, "xTexto", d.obsCont.xTexto);
    }
    if (No c = Filho(o, "obsFisco")) {
      d.obsFisco.xCampo = Atributo(c, "xCampo");
      Ler(c, "xTexto", d.obsFisco.xTexto);
    }
  }
  Ler(e, "vItem", d.vItem);
  // The referenced key and item number are read only when DFeReferenciado exists.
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
  // Each NVE element appends one entry, in document order.
  ParaCada(e, "NVE", [&](No n) { p.NVE.New().NVE = Conteudo(n); });
  Ler(e, "CEST", p.CEST);
  LerEnum(e, "indEscala", p.indEscala);
  Ler(e, "CNPJFab", p.CNPJFab);
  Ler(e, "cBenef", p.cBenef);
  // Each gCred appends its own presumed-credit entry.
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
  // Content "1" gives tieSim and any other content gives tieNenhum. An absent element keeps the
  // current value.
  if (No u = Filho(e, "indBemMovelUsado")) p.indBemMovelUsado = Conteudo(u) == "1" ? TIndicadorEx::tieSim : TIndicadorEx::tieNenhum;
  // Each DI appends an entry, and its adi children fill that DI's own list.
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
    LerCNPJCPF(x, di.CNPJ, &di.tagCNPJCPF);
    Ler(x, "UFTerceiro", di.UFTerceiro);
    Ler(x, "cExportador", di.cExportador);
    ParaCada(x, "adi", [&](No a) {
      auto& ad = di.adi.New();
      Ler(a, "nAdicao", ad.nAdicao);
      Ler(a, "nSeqAdic", ad.nSeqAdi);
      // The XML tag nSeqAdic fills the field nSeqAdi.
      Ler(a, "cFabricante", ad.cFabricante);
      Ler(a, "vDescDI", ad.vDescDI);
      Ler(a, "nDraw", ad.nDraw);
    });
  });
  ParaCada(e, "detExport", [&](No x) {
    auto& de = p.detExport.New();
    Ler(x, "nDraw", de.nDraw);
    // exportInd is optional inside each detExport. Without it, only nDraw is read.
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
  // Vehicle fields are read only when veicProd exists, and the tag tpOp fills tpOP.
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
  // Each med and each arma element appends its own entry.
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
    // The CIDE and encerrante subgroups are read only when present inside comb.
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
    // Each origComb appends an entry to the fuel's origin list.
    ParaCada(c, "origComb", [&](No x) {
      auto& o = t.origComb.New();
      Ler(x, "indImport", o.indImport);
      Ler(x, "cUFOrig", o.cUFOrig);
      Ler(x, "pOrig", o.pOrig);
    });
  }
  // nRECOPI is read directly from prod, whether or not comb was present.
  Ler(e, "nRECOPI", p.nRECOPI);
}

}  // namespace zeb::nfe::leitura
