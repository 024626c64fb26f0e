// ICMS of an item: normal regime, Simples Nacional and their FCP/ST parts.
#include "nfe/xml/escrita.hpp"

namespace zeb::nfe::escrita {

// ---- ICMS ----------------------------------------------------------------------

void Gerador::FCP(const TICMS& i, bool comBase) {
  // The three FCP fields go out together or not at all: once any one is positive, each is
  // mandatory, so the others are written even at zero. comBase adds vBCFCP. ICMS00 passes false;
  // CSTs 10, 20, 51, 70 and 90 pass true.
  if (!(i.vBCFCP > 0 || i.pFCP > 0 || i.vFCP > 0)) return;
  if (comBase) D("N17a", "vBCFCP", 1, 15, OBR, i.vBCFCP, 2);
  D("N17b", "pFCP", 1, 7, OBR, i.pFCP, 4);
  D("N17c", "vFCP", 1, 15, OBR, i.vFCP, 2);
}
void Gerador::FCPST(const TICMS& i) {
  // Same all-or-nothing rule as FCP. The base is always part of this set.
  if (!(i.vBCFCPST > 0 || i.pFCPST > 0 || i.vFCPST > 0)) return;
  D("N23a", "vBCFCPST", 1, 15, OBR, i.vBCFCPST, 2);
  D("N23b", "pFCPST", 1, 7, OBR, i.pFCPST, 4);
  D("N23d", "vFCPST", 1, 15, OBR, i.vFCPST, 2);
}
void Gerador::FCPSTRet(const TICMS& i) {
  // Called from Retido and from the ICMSST group. Any positive field brings out all three.
  if (!(i.vBCFCPSTRet > 0 || i.pFCPSTRet > 0 || i.vFCPSTRet > 0)) return;
  D("N27a", "vBCFCPSTRet", 1, 15, OBR, i.vBCFCPSTRet, 2);
  D("N27b", "pFCPSTRet", 1, 7, OBR, i.pFCPSTRet, 4);
  D("N27d", "vFCPSTRet", 1, 15, OBR, i.vFCPSTRet, 2);
}
void Gerador::Deson(const TICMS& i) {
  // The group exists only with a positive vICMSDeson. The reason is then mandatory. indDeduzDeson
  // is left out while it is tieNenhum.
  if (!(i.vICMSDeson > 0)) return;
  D("N28a", "vICMSDeson", 1, 15, OBR, i.vICMSDeson, 2);
  E_("N28", "motDesICMS", OBR, i.motDesICMS);
  if (i.indDeduzDeson != TIndicadorEx::tieNenhum) E_("N28b", "indDeduzDeson", OPC, i.indDeduzDeson);
}
void Gerador::DesonST(const TICMS& i) {
  if (!(i.vICMSSTDeson > 0)) return;
  D("N33a", "vICMSSTDeson", 1, 15, OBR, i.vICMSSTDeson, 2);
  E_("N33b", "motDesICMSST", OBR, i.motDesICMSST);
}
void Gerador::Efetivo(const TICMS& i) {
  // Any value of the 906 option other than fgtNunca forces the group for a final consumer,
  // whatever the environment. This differs from ForcarRetido, which can depend on tpAmb. When
  // forced, all four fields are written, zeros included.
  bool forcar = nfe_.Ide.indFinal == TConsumidorFinal::cfConsumidorFinal &&
                op_.ForcarGerarTagRejeicao906 != TForcarGeracaoTag::fgtNunca;
  if (!(i.pRedBCEfet > 0 || i.vBCEfet > 0 || i.pICMSEfet > 0 || i.vICMSEfet > 0 || forcar)) return;
  D("N34", "pRedBCEfet", 1, 7, OBR, i.pRedBCEfet, 4);
  D("N35", "vBCEfet", 1, 15, OBR, i.vBCEfet, 2);
  D("N36", "pICMSEfet", 1, 7, OBR, i.pICMSEfet, 4);
  D("N37", "vICMSEfet", 1, 15, OBR, i.vICMSEfet, 2);
}
// Callers here always pass grupoST false, so the block depends on the values or the 938 option.
// The FCP-ST-retained set is checked on its own either way.
void Gerador::Retido(const TICMS& i, bool grupoST) {
  bool forcar = ForcarRetido();
  bool algum = i.vBCSTRet > 0 || i.pST > 0 || i.vICMSSubstituto > 0 || i.vICMSSTRet > 0;
  if (grupoST || algum || forcar) {
    D("N26", "vBCSTRet", 1, 15, OBR, i.vBCSTRet, 2);
    D("N26a", "pST", 1, 7, OBR, i.pST, 4);
    // vICMSSubstituto is mandatory only when forced. Otherwise it is optional and dropped when
    // zero.
    D("N26b", "vICMSSubstituto", 1, 15, forcar ? OBR : OPC, i.vICMSSubstituto, 2);
    D("N27", "vICMSSTRet", 1, 15, OBR, i.vICMSSTRet, 2);
  }
  FCPSTRet(i);
}
// casasMVA is the number of decimal places of pMVAST: 4 in most groups, 2 in ICMS90/ICMSPart. The
// MVA and base reduction are optional and vanish at zero. The rest is always written.
void Gerador::ST(const TICMS& i, int casasMVA) {
  E_("N18", "modBCST", OBR, i.modBCST);
  D("N19", "pMVAST", 1, 7, OPC, i.pMVAST, casasMVA);
  D("N20", "pRedBCST", 1, 7, OPC, i.pRedBCST, 4);
  D("N21", "vBCST", 1, 15, OBR, i.vBCST, 2);
  D("N22", "pICMSST", 1, 7, OBR, i.pICMSST, 4);
  D("N23", "vICMSST", 1, 15, OBR, i.vICMSST, 2);
}

void Gerador::ICMS(const TICMS& i) {
  Abrir("ICMS");
  switch (i.CST) {
    case TCSTIcms::cst02:
    case TCSTIcms::cst15:
    case TCSTIcms::cst53:
    // These CSTs have their own groups whatever the issuer's regime. The group tag is "ICMS"
    // followed by the CST's code text.
    case TCSTIcms::cst61: {
      std::string cst = CodigoDe(i.CST);
      // Abrir copies the tag into abertos_, so the temporary string may end right after the call.
      Abrir(("ICMS" + cst).c_str());
      E_("N11", "orig", OBR, i.orig);
      // CST goes straight to Elemento, so it gets no size check or alert here.
      Elemento("CST", cst);
      if (i.CST == TCSTIcms::cst61) {
        D("N43", "qBCMonoRet", 1, 15, OBR, i.qBCMonoRet, 4);
        D("N44", "adRemICMSRet", 1, 7, OBR, i.adRemICMSRet, 4);
        D("N45", "vICMSMonoRet", 1, 15, OBR, i.vICMSMonoRet, 2);
      } else if (i.CST == TCSTIcms::cst53) {
        D("N37a", "qBCMono", 1, 15, OPC, i.qBCMono, 4);
        D("N38", "adRemICMS", 1, 7, OPC, i.adRemICMS, 4);
        D("N39", "vICMSMonoOp", 1, 15, OPC, i.vICMSMonoOp, 2);
        D("N40", "pDif", 1, 7, OPC, i.pDif, 4);
        D("N41", "vICMSMonoDif", 1, 15, OPC, i.vICMSMonoDif, 2);
        D("N42", "vICMSMono", 1, 15, OPC, i.vICMSMono, 2);
        D("N42a", "qBCMonoDif", 1, 15, OPC, i.qBCMonoDif, 4);
        D("N42b", "adRemICMSDif", 1, 7, OPC, i.adRemICMSDif, 4);
      } else {
        D("N37a", "qBCMono", 1, 15, OPC, i.qBCMono, 4);
        D("N38", "adRemICMS", 1, 7, OBR, i.adRemICMS, 4);
        D("N39", "vICMSMono", 1, 15, OBR, i.vICMSMono, 2);
        if (i.CST == TCSTIcms::cst15) {
          D("N39a", "qBCMonoReten", 1, 15, OPC, i.qBCMonoReten, 4);
          D("N39b", "adRemICMSReten", 1, 7, OBR, i.adRemICMSReten, 4);
          D("N39c", "vICMSMonoReten", 1, 15, OBR, i.vICMSMonoReten, 2);
          if (i.pRedAdRem > 0) {
            D("N39d", "pRedAdRem", 1, 5, OBR, i.pRedAdRem, 2);
            E_("N39e", "motRedAdRem", OBR, i.motRedAdRem);
          }
        }
      }
      // Closes the CST group. The Fechar below closes ICMS itself.
      Fechar();
      break;
    }
    default:
      // All other CSTs are chosen by regime: Simples Nacional and MEI use the CSOSN, any other CRT
      // uses the CST.
      if (nfe_.Emit.CRT == TCRT::crtSimplesNacional || nfe_.Emit.CRT == TCRT::crtMEI)
        ICMSSimples(i);
      else
        ICMSNormal(i);
  }
  Fechar();
}

void Gerador::ICMSNormal(const TICMS& i) {
  using C = TCSTIcms;
  std::string grupo, cst = CodigoCSTIcms(i.CST);
  switch (i.CST) {
    case C::cst00: grupo = "ICMS00"; break;
    case C::cst10: grupo = "ICMS10"; break;
    case C::cst20: grupo = "ICMS20"; break;
    case C::cst30: grupo = "ICMS30"; break;
    // CSTs 40, 41 and 50 share one group. Only the CST field tells them apart.
    case C::cst40: case C::cst41: case C::cst50: grupo = "ICMS40"; break;
    case C::cst51: grupo = "ICMS51"; break;
    case C::cst60: grupo = "ICMS60"; break;
    case C::cst70: grupo = "ICMS70"; break;
    case C::cst90: grupo = "ICMS90"; break;
    case C::cstPart10: case C::cstPart90: grupo = "ICMSPart"; break;
    case C::cstRep41: case C::cstRep60: grupo = "ICMSST"; break;
    // An unmapped CST writes no inner group, only the alert. The caller still closes ICMS, which
    // leaves it empty.
    default:
      Alerta("N12", "CST", "Código de Situação Tributária do ICMS", "Conteúdo inválido [" + cst + "]");
      return;
  }
  Abrir(grupo.c_str());
  E_("N11", "orig", OBR, i.orig, "Origem da mercadoria");
  Campo("N12", "CST", 2, 2, OBR, cst, true, "Tributação do ICMS");
  // The issuer's own ICMS. A mandatory pRedBC (groups 20 and 70) is written before vBC, an
  // optional one after it. casasRedBC is 2 only for the 10/Part10 case.
  auto proprio = [&](bool comRedBC, int casasRedBC, int ocRedBC) {
    E_("N13", "modBC", OBR, i.modBC);
    if (comRedBC && ocRedBC == OBR) D("N14", "pRedBC", 1, 7, OBR, i.pRedBC, casasRedBC);
    D("N15", "vBC", 1, 15, OBR, i.vBC, 2);
    if (comRedBC && ocRedBC == OPC) D("N14", "pRedBC", 1, 7, OPC, i.pRedBC, casasRedBC);
    D("N16", "pICMS", 1, 7, OBR, i.pICMS, 4);
    D("N17", "vICMS", 1, 15, OBR, i.vICMS, 2);
  };
  // A CST 10 or 90 carrying UFST or a nonzero pBCOp is written with the partilha fields. For
  // example, CST 10 with UFST "SP" gets an optional pRedBC, then pBCOp and UFST as mandatory
  // fields after the ST set.
  const bool uf10 = !Trim(i.UFST).empty() || !i.pBCOp.Zero();
  switch (i.CST) {
    case C::cst00:
      proprio(false, 4, OPC);
      FCP(i, false);
      break;
    case C::cst10:
    case C::cstPart10: {
      bool part = i.CST == C::cstPart10 || uf10;
      proprio(part, 2, OPC);
      // ICMSPart gets neither FCP nor DesonST. Only plain CST 10 gets them.
      if (i.CST == C::cst10) FCP(i, true);
      ST(i, 4);
      FCPST(i);
      if (part) {
        D("N25", "pBCOp", 1, 7, OBR, i.pBCOp, 4);
        T("N24", "UFST", 2, 2, OBR, i.UFST);
      }
      if (i.CST == C::cst10) DesonST(i);
      break;
    }
    case C::cst20:
      proprio(true, 4, OBR);
      FCP(i, true);
      Deson(i);
      break;
    case C::cst30:
      ST(i, 4);
      FCPST(i);
      Deson(i);
      break;
    case C::cst40:
    case C::cst41:
    case C::cst50:
      Deson(i);
      break;
    case C::cst51: {
      // For cUF 33, 35 or 41 every value below is mandatory and written even at zero. Elsewhere
      // each is dropped when zero.
      bool obrig = nfe_.Ide.cUF == 33 || nfe_.Ide.cUF == 35 || nfe_.Ide.cUF == 41;
      int oc = obrig ? OBR : OPC;
      // modBC appears only when set, but then it is mandatory.
      if (i.modBC != TDeterminacaoBaseIcms::dbiNenhum) E_("N13", "modBC", OBR, i.modBC);
      D("N14", "pRedBC", 1, 7, oc, i.pRedBC, 4);
      T("N14a", "cBenefRBC", 8, 10, OPC, i.cBenefRBC);
      D("N15", "vBC", 1, 15, oc, i.vBC, 2);
      D("N16", "pICMS", 1, 7, oc, i.pICMS, 4);
      D("N16a", "vICMSOp", 1, 15, oc, i.vICMSOp, 2);
      D("N16b", "pDif", 1, 7, oc, i.pDif, 4);
      D("N16c", "vICMSDif", 1, 15, oc, i.vICMSDif, 2);
      D("N17", "vICMS", 1, 15, oc, i.vICMS, 2);
      FCP(i, true);
      // Deferred FCP: a positive value in any of the three brings out pFCPDif and vFCPDif.
      // vFCPEfet stays optional.
      if (i.pFCPDif > 0 || i.vFCPDif > 0 || i.vFCPEfet > 0) {
        D("N17d", "pFCPDif", 1, 7, OBR, i.pFCPDif, 4);
        D("N17e", "vFCPDif", 1, 15, OBR, i.vFCPDif, 2);
        D("N17f", "vFCPEfet", 1, 15, OPC, i.vFCPEfet, 2);
      }
      break;
    }
    case C::cst60:
      Retido(i, false);
      Efetivo(i);
      break;
    case C::cst70:
      proprio(true, 4, OBR);
      FCP(i, true);
      ST(i, 4);
      FCPST(i);
      Deson(i);
      DesonST(i);
      break;
    case C::cst90:
    case C::cstPart90: {
      bool part = i.CST == C::cstPart90 || uf10;
      // Own ICMS and ST are each written only when their values show them. ST uses a 2-place MVA
      // here. ICMSPart skips FCP, FCP-ST and both desoneration groups.
      if (i.vBC > 0 || i.vICMS > 0) {
        proprio(true, 4, OPC);
        if (i.CST == C::cst90) FCP(i, true);
      }
      if (i.vBCST > 0 || i.vICMSST > 0 || i.pICMSST > 0) {
        ST(i, 2);
        if (i.CST == C::cst90) FCPST(i);
      }
      if (part) {
        D("N25", "pBCOp", 1, 7, OBR, i.pBCOp, 4);
        T("N24", "UFST", 2, 2, OBR, i.UFST);
      }
      if (i.CST == C::cst90) {
        Deson(i);
        DesonST(i);
      }
      break;
    }
    case C::cstRep41:
    case C::cstRep60: {
      bool forcar = ForcarRetido();
      D("N26", "vBCSTRet", 1, 15, OBR, i.vBCSTRet, 2);
      // pST and vICMSSubstituto are mandatory only when the 938 option forces them. The retained
      // and destination values are always written.
      D("N26a", "pST", 1, 7, forcar ? OBR : OPC, i.pST, 4);
      D("N26b", "vICMSSubstituto", 1, 15, forcar ? OBR : OPC, i.vICMSSubstituto, 2);
      D("N27", "vICMSSTRet", 1, 15, OBR, i.vICMSSTRet, 2);
      FCPSTRet(i);
      D("N31", "vBCSTDest", 1, 15, OBR, i.vBCSTDest, 2);
      D("N32", "vICMSSTDest", 1, 15, OBR, i.vICMSSTDest, 2);
      Efetivo(i);
      break;
    }
    default:
      break;
  }
  Fechar();
}

void Gerador::ICMSSimples(const TICMS& i) {
  using S = TCSOSNIcms;
  std::string grupo;
  switch (i.CSOSN) {
    case S::csosn101: grupo = "ICMSSN101"; break;
    // Four CSOSNs share ICMSSN102, and 202/203 share ICMSSN202. The CSOSN field distinguishes
    // them.
    case S::csosn102: case S::csosn103: case S::csosn300: case S::csosn400: grupo = "ICMSSN102"; break;
    case S::csosn201: grupo = "ICMSSN201"; break;
    case S::csosn202: case S::csosn203: grupo = "ICMSSN202"; break;
    case S::csosn500: grupo = "ICMSSN500"; break;
    case S::csosn900: grupo = "ICMSSN900"; break;
    default:
      // Any other CSOSN, including an unset one, writes only this alert and no group.
      Alerta("N12a", "CSOSN", "Código de Situação da Operação no Simples Nacional", "Nenhum valor informado");
      return;
  }
  Abrir(grupo.c_str());
  // For these CSOSNs orig is optional, so it is left out when its code text is empty.
  bool origOpc = i.CSOSN == S::csosn102 || i.CSOSN == S::csosn103 || i.CSOSN == S::csosn300 ||
                 i.CSOSN == S::csosn400 || i.CSOSN == S::csosn900;
  E_("N11", "orig", origOpc ? OPC : OBR, i.orig, "Origem da mercadoria");
  E_("N12a", "CSOSN", OBR, i.CSOSN, "Código de Situação da Operação no Simples Nacional");
  switch (i.CSOSN) {
    case S::csosn101:
      D("N29", "pCredSN", 1, 7, OBR, i.pCredSN, 4);
      D("N30", "vCredICMSSN", 1, 15, OBR, i.vCredICMSSN, 2);
      break;
    case S::csosn201:
      ST(i, 4);
      FCPST(i);
      D("N29", "pCredSN", 1, 7, OBR, i.pCredSN, 4);
      D("N30", "vCredICMSSN", 1, 15, OBR, i.vCredICMSSN, 2);
      break;
    case S::csosn202:
    case S::csosn203:
      ST(i, 4);
      FCPST(i);
      break;
    case S::csosn500:
      Retido(i, false);
      Efetivo(i);
      break;
    case S::csosn900:
      // The order differs from the normal regime's: pRedBC follows vBC, and the own ICMS appears
      // only when vBC or vICMS is positive.
      if (i.vBC > 0 || i.vICMS > 0) {
        E_("N13", "modBC", OBR, i.modBC);
        D("N15", "vBC", 1, 15, OBR, i.vBC, 2);
        D("N14", "pRedBC", 1, 7, OPC, i.pRedBC, 4);
        D("N16", "pICMS", 1, 7, OBR, i.pICMS, 4);
        D("N17", "vICMS", 1, 15, OBR, i.vICMS, 2);
      }
      // The FCP-ST set belongs to the ST group.
      if (i.vBCST > 0 || i.vICMSST > 0) {
        ST(i, 4);
        FCPST(i);
      }
      // The Simples credit appears only with a positive pCredSN. vCredICMSSN is then mandatory.
      if (i.pCredSN > 0) {
        D("N29", "pCredSN", 1, 7, OBR, i.pCredSN, 4);
        D("N30", "vCredICMSSN", 1, 15, OBR, i.vCredICMSSN, 2);
      }
      break;
    default:
      break;
  }
  Fechar();
}

}  // namespace zeb::nfe::escrita
