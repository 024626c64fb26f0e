// Identification, references, issuer, recipient and the withdrawal/delivery places.
#include "nfe/xml/escrita.hpp"

namespace zeb::nfe::escrita {

void Gerador::Ide() {
  TIde& i = nfe_.Ide;
  Abrir("ide");
  N("B02", "cUF", 2, 2, OBR, i.cUF, "Código da UF do emitente do Documento Fiscal");
  N("B03", "cNF", 8, 8, OBR, i.cNF, "Código Numérico que compõe a Chave de Acesso");
  T("B04", "natOp", 1, 60, OBR, i.natOp, "Descrição da Natureza da Operação");
  N("B06", "mod", 2, 2, OBR, i.modelo, "Código do Modelo do Documento Fiscal");
  N("B07", "serie", 1, 3, OBR, i.serie, "Série do Documento Fiscal");
  N("B08", "nNF", 1, 9, OBR, i.nNF, "Número do Documento Fiscal");
  // dhEmi must be 25 characters: date, time and offset. Without a date, Campo still writes an
  // empty dhEmi after raising "Nenhum valor informado".
  Campo("B09", "dhEmi", 25, 25, OBR, i.dEmi.TemData() ? DataHoraTZ(i.dEmi) : "", i.dEmi.TemData(),
        "Data e hora de emissão do Documento Fiscal");
  if (i.dSaiEnt.TemData()) {
    // A copy, so the time taken from hSaiEnt does not alter the model.
    DataHora s = i.dSaiEnt;
    if (!s.TemHora()) s.hora = i.hSaiEnt.hora, s.minuto = i.hSaiEnt.minuto, s.segundo = i.hSaiEnt.segundo;
    Campo("B10", "dhSaiEnt", 25, 25, OPC, DataHoraTZ(s), true, "Data e hora de Saída ou Entrada da Mercadoria");
  }
  Dt("B10a", "dPrevEntrega", OPC, i.dPrevEntrega, "Data da previsão de entrega");
  E_("B11", "tpNF", OBR, i.tpNF, "Tipo do Documento Fiscal");
  E_("B11a", "idDest", OBR, i.idDest, "Identificador de Local de destino da operação");
  N("B12", "cMunFG", 7, 7, OBR, i.cMunFG, "Código do Município de Ocorrência do Fato Gerador");
  // Written only for a positive municipality code.
  if (i.cMunFGIBS > 0) N("B12b", "cMunFGIBS", 7, 7, OPC, i.cMunFGIBS, "Município do fato gerador do IBS/CBS");
  E_("B21", "tpImp", OBR, i.tpImp, "Formato de Impressão do DANFE");
  E_("B22", "tpEmis", OBR, i.tpEmis, "Forma de Emissão da NF-e");
  N("B23", "cDV", 1, 1, OBR, i.cDV, "Digito Verificador da Chave de Acesso");
  E_("B24", "tpAmb", OBR, i.tpAmb, "Identificação do Ambiente");
  E_("B25", "finNFe", OBR, i.finNFe, "Finalidade de emissão da NF-e");
  // The debit and credit note types appear only with their matching finNFe.
  if (i.finNFe == TFinalidadeNFe::fnDebito) E_("B25b", "tpNFDebito", OBR, i.tpNFDebito, "Tipo de Nota de Débito");
  if (i.finNFe == TFinalidadeNFe::fnCredito) E_("B25c", "tpNFCredito", OBR, i.tpNFCredito, "Tipo de Nota de Crédito");
  E_("B25a", "indFinal", OBR, i.indFinal, "Indica operação com consumidor final");
  E_("B25b", "indPres", OBR, i.indPres, "Indicador de presença do comprador");
  // indIntermed is left out while it is iiSemOperacao.
  if (i.indIntermed != TindIntermed::iiSemOperacao) E_("B25c", "indIntermed", OPC, i.indIntermed, "Indicador de intermediador");
  E_("B26", "procEmi", OBR, i.procEmi, "Processo de emissão da NF-e");
  T("B27", "verProc", 1, 20, OBR, i.verProc, "Versão do Processo de emissão da NF-e");
  // dhCont and xJust go out together once either is present. Both are mandatory then, so a missing
  // one raises an alert.
  if (i.dhCont.TemData() || !Trim(i.xJust).empty()) {
    Campo("B28", "dhCont", 25, 25, OBR, i.dhCont.TemData() ? DataHoraTZ(i.dhCont) : "", i.dhCont.TemData(),
          "Data e Hora da entrada em contingência");
    T("B29", "xJust", 15, 256, OBR, i.xJust, "Justificativa da entrada em contingência");
  }
  // Each reference writes exactly one kind, the first filled one in this order. A reference with
  // none yields an empty NFref.
  for (const auto& r : i.NFref) {
    Abrir("NFref");
    if (!Trim(r.refNFe).empty()) {
      Dig("BA02", "refNFe", 44, 44, OBR, r.refNFe, "Chave de acesso da NF-e referenciada");
    } else if (!Trim(r.refNFeSig).empty()) {
      Dig("BA02a", "refNFeSig", 44, 44, OBR, r.refNFeSig, "Chave de acesso da NF-e referenciada");
    } else if (!Trim(r.RefNF.CNPJ).empty()) {
      Abrir("refNF");
      N("BA04", "cUF", 2, 2, OBR, r.RefNF.cUF);
      Dig("BA05", "AAMM", 4, 4, OBR, r.RefNF.AAMM);
      // When issuing, the digit count picks the tag. A read document writes the value back under
      // CNPJ, as it was read.
      CNPJCPF("BA06", r.RefNF.CNPJ, OBR, SoCNPJ());
      N("BA07", "mod", 2, 2, OBR, r.RefNF.modelo);
      N("BA08", "serie", 1, 3, OBR, r.RefNF.serie);
      N("BA09", "nNF", 1, 9, OBR, r.RefNF.nNF);
      Fechar();
    } else if (!Trim(r.RefNFP.CNPJCPF).empty()) {
      Abrir("refNFP");
      N("BA11", "cUF", 2, 2, OBR, r.RefNFP.cUF);
      Dig("BA12", "AAMM", 4, 4, OBR, r.RefNFP.AAMM);
      CNPJCPF("BA13", r.RefNFP.CNPJCPF, OBR, r.RefNFP.tagCNPJCPF);
      T("BA15", "IE", 1, 14, OBR, r.RefNFP.IE);
      T("BA16", "mod", 2, 2, OBR, r.RefNFP.modelo);
      N("BA17", "serie", 1, 3, OBR, r.RefNFP.serie);
      N("BA18", "nNF", 1, 9, OBR, r.RefNFP.nNF);
      Fechar();
    } else if (!Trim(r.refCTe).empty()) {
      Dig("BA19", "refCTe", 44, 44, OBR, r.refCTe);
    } else if (r.RefECF.modelo != TECFModRef::ECFModRefVazio) {
      Abrir("refECF");
      E_("BA21", "mod", OBR, r.RefECF.modelo);
      Dig("BA22", "nECF", 1, 3, OBR, r.RefECF.nECF);
      Dig("BA23", "nCOO", 1, 6, OBR, r.RefECF.nCOO);
      Fechar();
    }
    Fechar();
  }
  // The government-purchase group exists only with an entity type. pRedutor is a double written
  // with 4 places.
  if (i.gCompraGov.tpEnteGov != TtpEnteGov::tcgNenhum) {
    Abrir("gCompraGov");
    E_("B32", "tpEnteGov", OBR, i.gCompraGov.tpEnteGov);
    Dd("B33", "pRedutor", 1, 7, OBR, i.gCompraGov.pRedutor, 4);
    E_("B34", "tpOperGov", OBR, i.gCompraGov.tpOperGov);
    Fechar();
  }
  if (!i.gPagAntecipado.Vazia()) {
    Abrir("gPagAntecipado");
    // One refNFe is written per advance-payment entry.
    for (const auto& p : i.gPagAntecipado) Dig("B36", "refNFe", 44, 44, OBR, p.refNFe);
    Fechar();
  }
  Fechar();
}

void Gerador::Endereco(const TEndereco& e, bool emitente) {
  // Any cPais other than 0 and 1058 counts as foreign. When issuing, the municipality code, name
  // and UF are then replaced by fixed values.
  const bool estrangeiro = e.cPais != 0 && e.cPais != 1058;
  const bool exterior = emitir_ && estrangeiro;  // a read document keeps its own values
  T("C06", "xLgr", 2, 60, OBR, e.xLgr, "Logradouro");
  T("C07", "nro", 1, 60, OBR, e.nro, "Número");
  T("C08", "xCpl", 1, 60, OPC, e.xCpl, "Complemento");
  T("C09", "xBairro", 2, 60, OBR, e.xBairro, "Bairro");
  N("C10", "cMun", 7, 7, OBR, exterior ? 9999999 : e.cMun, "Código do município");
  // This only alerts; the code is still written. For example, cMun 0 produces "Conteúdo inválido
  // [0]". Foreign addresses skip the check.
  if (!estrangeiro && (e.cMun < 1100000 || e.cMun > 5399999))
    Alerta("C10", "cMun", "Código do município", "Conteúdo inválido [" + std::to_string(e.cMun) + "]");
  T("C11", "xMun", 2, 60, OBR, exterior ? "EXTERIOR" : e.xMun, "Nome do município");
  T("C12", "UF", 2, 2, OBR, exterior ? "EX" : e.UF, "Sigla da UF");
  // N pads to 8 digits, so CEP 1310100 becomes "01310100". The issuer's CEP is mandatory; the
  // recipient's is dropped when zero.
  if (emitente)
    N("C13", "CEP", 8, 8, OBR, e.CEP, "Código do CEP");
  else
    N("C13", "CEP", 8, 8, OPC, e.CEP, "Código do CEP");
  N("C14", "cPais", 1, 4, OPC, e.cPais, "Código do País");
  T("C15", "xPais", 2, 60, OPC, e.xPais, "Nome do País");
  // When issuing, non-digits are stripped. A read phone keeps them, and Dig then raises "Conteúdo
  // inválido".
  Dig("C16", "fone", 6, 14, OPC, emitir_ ? ApenasDigitos(e.fone) : e.fone, "Telefone");
}

void Gerador::Emit() {
  const TEmit& e = nfe_.Emit;
  Abrir("emit");
  CNPJCPF("C02", e.CNPJCPF, OBR, e.tagCNPJCPF);
  T("C03", "xNome", 2, 60, OBR, e.xNome, "Razão Social ou Nome do emitente");
  T("C04", "xFant", 1, 60, OPC, e.xFant, "Nome fantasia");
  Abrir("enderEmit");
  Endereco(e.EnderEmit, true);
  Fechar();
  // A read IE keeps its trimmed text. When issuing, "ISENTO" stays literal and anything else is
  // reduced to digits: "12.345.678" becomes "12345678".
  std::string ie = !emitir_ || Trim(e.IE) == "ISENTO" ? Trim(e.IE) : ApenasDigitos(e.IE);
  Campo("C17", "IE", 2, 14, OBR, ie, !ie.empty(), "Inscrição Estadual do Emitente");
  T("C18", "IEST", 2, 14, OPC, ApenasDigitos(e.IEST), "Inscrição Estadual do Substituto Tributário");
  // IM and CNAE are written only when IM is not blank.
  if (!Trim(e.IM).empty()) {
    T("C19", "IM", 1, 15, OBR, e.IM, "Inscrição Municipal do Prestador de Serviço");
    Dig("C20", "CNAE", 7, 7, OPC, e.CNAE, "CNAE fiscal");
  }
  E_("C21", "CRT", OBR, e.CRT, "Código de Regime Tributário");
  Fechar();
}

void Gerador::Avulsa() {
  const TAvulsa& a = nfe_.Avulsa;
  // Without an agency CNPJ the whole group is left out.
  if (Trim(a.CNPJ).empty()) return;
  Abrir("avulsa");
  CNPJCPF("D02", a.CNPJ, OBR, SoCNPJ());
  T("D03", "xOrgao", 1, 60, OBR, a.xOrgao);
  T("D04", "matr", 1, 60, OBR, a.matr);
  T("D05", "xAgente", 1, 60, OBR, a.xAgente);
  Dig("D06", "fone", 6, 14, OPC, ApenasDigitos(a.fone));
  T("D07", "UF", 2, 2, OBR, a.UF);
  T("D08", "nDAR", 1, 60, OPC, a.nDAR);
  Dt("D09", "dEmi", OPC, a.dEmi);
  D("D10", "vDAR", 1, 15, OPC, a.vDAR, 2);
  T("D11", "repEmi", 1, 60, OBR, a.repEmi);
  Dt("D12", "dPag", OPC, a.dPag);
  Fechar();
}

void Gerador::Dest() {
  TDest& d = nfe_.Dest;
  // This overwrites xNome in the model itself, so the change persists after serialization.
  if (emitir_ && nfe_.Ide.tpAmb == TTipoAmbiente::taHomologacao) d.xNome = kNomeHomologacao;
  Abrir("dest");
  bool exterior = d.EnderDest.cPais != 0 && d.EnderDest.cPais != 1058;
  // A foreign recipient gets idEstrangeiro instead of CNPJ/CPF. With min 0, an empty idEstrangeiro
  // is written as an empty element and raises no alert.
  if (!Trim(d.idEstrangeiro).empty() || (exterior && (emitir_ || Trim(d.CNPJCPF).empty())))
    Campo("E03a", "idEstrangeiro", 0, 20, OBR, Trim(d.idEstrangeiro), !Trim(d.idEstrangeiro).empty(),
          "Identificação do destinatário no caso de comprador estrangeiro");
  else
    CNPJCPF("E02", d.CNPJCPF, OBR, d.tagCNPJCPF);
  T("E04", "xNome", 2, 60, OPC, d.xNome, "Razão Social ou nome do destinatário");
  // The address group is written only when a street is given.
  if (!Trim(d.EnderDest.xLgr).empty()) {
    Abrir("enderDest");
    Endereco(d.EnderDest, false);
    Fechar();
  }
  E_("E16a", "indIEDest", OBR, d.indIEDest, "Indicador da IE do destinatário");
  // Unlike the issuer, an issued recipient's "ISENTO" becomes empty, so the optional IE is left
  // out.
  std::string ie = !emitir_ ? Trim(d.IE) : Trim(d.IE) == "ISENTO" ? "" : ApenasDigitos(d.IE);
  Campo("E17", "IE", 2, 14, OPC, ie, !ie.empty(), "Inscrição Estadual do Destinatário");
  Dig("E18", "ISUF", 8, 9, OPC, d.ISUF, "Inscrição na SUFRAMA");
  T("E18a", "IM", 1, 15, OPC, d.IM, "Inscrição Municipal do Tomador do Serviço");
  T("E19", "email", 1, 60, OPC, d.email, "Email");
  Fechar();
}

void Gerador::Local(const char* tag, const TLocal& l) {
  Abrir(tag);
  CNPJCPF("F02", l.CNPJCPF, OBR, l.tagCNPJCPF);
  T("F02b", "xNome", 2, 60, OPC, l.xNome);
  T("F03", "xLgr", 2, 60, OBR, l.xLgr);
  T("F04", "nro", 1, 60, OBR, l.nro);
  T("F05", "xCpl", 1, 60, OPC, l.xCpl);
  T("F06", "xBairro", 2, 60, OBR, l.xBairro);
  // Same foreign substitution as Endereco, but without its cMun range check. CEP is optional here.
  bool exterior = emitir_ && l.cPais != 0 && l.cPais != 1058;
  N("F07", "cMun", 7, 7, OBR, exterior ? 9999999 : l.cMun);
  T("F08", "xMun", 2, 60, OBR, exterior ? "EXTERIOR" : l.xMun);
  T("F09", "UF", 2, 2, OBR, exterior ? "EX" : l.UF);
  N("F10", "CEP", 8, 8, OPC, l.CEP);
  N("F11", "cPais", 1, 4, OPC, l.cPais);
  T("F12", "xPais", 2, 60, OPC, l.xPais);
  Dig("F13", "fone", 6, 14, OPC, ApenasDigitos(l.fone));
  T("F14", "email", 1, 60, OPC, l.email);
  T("F15", "IE", 2, 14, OPC, l.IE);
  Fechar();
}

}  // namespace zeb::nfe::escrita
