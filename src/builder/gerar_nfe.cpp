/*
 * Builds one NF-e in memory from the ERP tables for a single numord. GerarNFeDoBanco reads the
 * header row once and hands it to LerCabecalho and LerTotais. It then runs the place, reference,
 * item and closing readers, each with its own query built around the same NumordNaConsulta. Estado
 * carries what later readers need from earlier ones, so header and totals must come first. Column
 * readers such as Tx, De and ParaInteiro throw on bad values, and GerarNFeDoBanco catches these
 * and records the failure.
 */
#include "builder/gerar_nfe.hpp"

#include <charconv>
#include <stdexcept>
#include <vector>

#include "configuracao/configuracao.hpp"
#include "base/log.hpp"
#include "base/texto.hpp"
#include "builder/funcoes.hpp"
#include "registro/registro.hpp"
#include "database/comando.hpp"
#include "database/valores.hpp"
#include "nfe/modelo/tabelas.hpp"

namespace zeb::builder {

using bd::Linha;
using namespace zeb::nfe;

namespace {

// One of the document's reads, with its numord as the engine takes it.
std::vector<Linha> Ler(bd::Banco& banco, const std::string& sql, const bd::NumordNaConsulta& nq) {
  // The SQL already embeds nq.texto, and nq.parametros and nq.reuso go with it to bd::TodasLinhas,
  // so every read binds the numord the same way.
  return bd::TodasLinhas(banco, sql, nq.parametros, nq.reuso);
}

// A numeric column holding what is no number (SQLite keeps any text) fails the document,
// naming the column, however the column is read.
void ExigirNumero(const Linha& l, const char* c) {
  if (l.NaoNumerico(c)) throw std::runtime_error(bd::ValorInvalidoNaColuna(c, l.Texto(c), "numérico"));
}

// Text reads also pass ExigirNumero, so a numeric column holding text fails even when only its
// text is wanted. Tr adds Trim on top.
std::string Tx(const Linha& l, const char* c) {
  ExigirNumero(l, c);
  return l.Texto(c);
}
std::string Tr(const Linha& l, const char* c) { return Trim(Tx(l, c)); }
// Integers go straight through l.Inteiro, without the ExigirNumero check the other readers make.
long long In(const Linha& l, const char* c) { return l.Inteiro(c); }

// A column's text that must be an integer (StrToInt): empty or anything else is an error
// naming the column.
int ParaInteiro(const std::string& t, const char* coluna) {
  std::string v = Trim(t);
  int n = 0;
  // from_chars takes no leading '+', so it is skipped here. A '-' is left for from_chars.
  const char* ini = v.data() + (!v.empty() && v[0] == '+' ? 1 : 0);
  auto [fim, erro] = std::from_chars(ini, v.data() + v.size(), n);
  // Empty text, a value outside int, or anything after the digits throws. " +12 " gives 12, while
  // "12a" stops fim at 'a' and fails. The message shows the untrimmed text.
  if (v.empty() || erro != std::errc() || fim != v.data() + v.size())
    throw std::runtime_error(bd::ValorInvalidoNaColuna(coluna, t, "inteiro"));
  return n;
}

Fixed4 De(const Linha& l, const char* c) {
  ExigirNumero(l, c);
  std::string t = Trim(l.Texto(c));
  // Blank text reads as zero. Anything else must parse as Fixed4, or the error names the column.
  if (t.empty()) return Fixed4();
  auto f = Fixed4::DeTexto(t);
  if (!f) throw std::runtime_error(bd::ValorInvalidoNaColuna(c, t, "numérico"));
  return *f;
}
// Goes through Fixed4, so the value keeps only its four places, unlike Real below.
double Db(const Linha& l, const char* c) { return De(l, c).ToDouble(); }

// The column's own numeric value, without rounding to four places.
double Real(const Linha& l, const char* c) {
  ExigirNumero(l, c);
  std::string t = Trim(l.Texto(c));
  if (t.empty()) return 0;
  auto d = LerDecimal(t);
  if (!d) throw std::runtime_error(bd::ValorInvalidoNaColuna(c, t, "numérico"));
  return *d;
}

DataHora Dt(const Linha& l, const char* c) {
  auto t = l.Data(c);
  if (!t) return {};
  // 1899-12-30 00:00 is date-time zero to the ERPs that write it for "no date".
  if (t->tm_year == -1 && t->tm_mon == 11 && t->tm_mday == 30 && t->tm_hour == 0 && t->tm_min == 0 && t->tm_sec == 0)
    return {};
  // struct tm counts years from 1900 and months from 0, hence the offsets.
  return DataHora(t->tm_year + 1900, t->tm_mon + 1, t->tm_mday, t->tm_hour, t->tm_min, t->tm_sec);
}

// A decimal written as a plain number: 0 → "0", 60 → "60", 60.5 → "60.5".
std::string NumeroSimples(Fixed4 v) {
  // Bruto is the scaled raw value. A multiple of kEscala is whole and printed as an integer.
  // Otherwise the four-place text loses its trailing zeros.
  if (v.Bruto() % Fixed4::kEscala == 0) return std::to_string(v.Bruto() / Fixed4::kEscala);
  std::string s = v.Formatar(4);
  while (!s.empty() && s.back() == '0') s.pop_back();
  return s;
}

std::string ZerosEsquerda(const std::string& s, size_t n) {
  // Never shortens. Callers that need a fixed width cut the result with substr, as the pickup CNPJ
  // and CodigoDoisDigitos do.
  return s.size() >= n ? s : std::string(n - s.size(), '0') + s;
}

// ---- header ---------------------------------------------------------------------------

struct Estado {
  // Filled by LerTotais and used by LerCobranca for the bill's original and net values.
  Fixed4 vNF, retencoes;
  // Bill number: nfsimplesfaturamento when at least 1, otherwise nNF.
  std::string nFat;
  // True when vNFTot is above zero. It gates the reform totals, the reform item fields and
  // LerReforma.
  bool reforma = false;
  // Together with tpemis, decides the extra autXML entry in LerFinal.
  bool bahia = false;
  long long tpemis = 0;
  // Table name passed to the references query. LerCabecalho sets it from tpnf.
  std::string complemento = "complementonfsaida";
};

// Reads the single header row into Ide, Emit, Dest and exporta, sets the engine's emission form
// and DANFE logo, and fills Estado. It must run before LerTotais, which reads e.reforma.
void LerCabecalho(const Linha& l, TNFe& n, Configuracoes& motor, const ParametrosGerar& p, Estado& e) {
  auto& ide = n.Ide;
  const long long tpemis = In(l, "tpemis");
  motor.Geral.FormaEmissao = std::stoi(CodigoDe(StrToEstrito<TTipoEmissao>(std::to_string(tpemis))));
  // The text is kept untrimmed for the contingency test below: only exactly "1" skips xJust and
  // dhCont.
  const std::string tpemisTexto = Tx(l, "tpemis");
  ide.tpEmis = StrToEstrito<TTipoEmissao>(tpemisTexto);
  ide.natOp = Tr(l, "natop");
  ide.nNF = static_cast<int>(In(l, "nnf"));
  const long long fat = In(l, "nfsimplesfaturamento");
  e.nFat = fat < 1 ? std::to_string(ide.nNF) : std::to_string(fat);
  // Depends on nNF alone, so the same number always gets the same cNF.
  ide.cNF = CalcularCodigoNumerico(ide.nNF);
  ide.modelo = static_cast<int>(In(l, "mod"));
  ide.serie = static_cast<int>(In(l, "serie"));
  ide.dEmi = Dt(l, "demi");
  ide.dSaiEnt = Dt(l, "dsaient");
  ide.hSaiEnt = Dt(l, "hsaient");
  // The environment comes from the call's parameters, not from the row.
  ide.tpAmb = StrToEstrito<TTipoAmbiente>(p.tpAmb);
  ide.tpImp = TTipoImpressao::tiRetrato;
  ide.idDest = StrToLeniente<TDestinoOperacao>(std::to_string(In(l, "iddest")));
  ide.indFinal = StrToLeniente<TConsumidorFinal>(std::to_string(In(l, "indfinal")));
  ide.indPres = StrToLeniente<TPresencaComprador>(std::to_string(In(l, "indpres")));
  motor.Geral.LogoDanfe = Tr(l, "logodanfe");
  // Any non-zero tpnf means an outgoing note. The same choice picks the complement table
  // LerReferencias queries.
  if (In(l, "tpnf") != 0) {
    ide.tpNF = TTipoNFe::tnSaida;
    e.complemento = "complementonfsaida";
  } else {
    ide.tpNF = TTipoNFe::tnEntrada;
    e.complemento = "complementonfentra";
  }
  if (tpemisTexto != "1") {
    ide.xJust = Tx(l, "xjust");
    ide.dhCont = Dt(l, "dhcont");
  }
  const std::string finnfe = Tx(l, "finnfe");
  ide.finNFe = StrToLeniente<TFinalidadeNFe>(finnfe);
  ide.verProc = std::string("ZEB: ") + kVersaoAplicativo;
  ide.cUF = static_cast<int>(In(l, "cuf"));
  if (ide.cUF == 29) {
    e.bahia = true;
    e.tpemis = tpemis;
  }
  ide.dPrevEntrega = Dt(l, "dpreventrega");
  ide.cMunFG = static_cast<int>(In(l, "cmunfg"));
  // A null indintermed, or any value other than 0 or 1, gives iiSemOperacao. Only 1 reads the
  // intermediary's CNPJ and id.
  if (l.Nulo("indintermed")) {
    ide.indIntermed = TindIntermed::iiSemOperacao;
  } else {
    const long long ii = In(l, "indintermed");
    if (ii == 0) {
      ide.indIntermed = TindIntermed::iiOperacaoSemIntermediador;
    } else if (ii == 1) {
      ide.indIntermed = TindIntermed::iiOperacaoComIntermediador;
      n.infIntermed.CNPJ = Tr(l, "cnpjintermed");
      n.infIntermed.idCadIntTran = Tr(l, "idcadinttran");
    } else {
      ide.indIntermed = TindIntermed::iiSemOperacao;
    }
  }

  // A blank vNFTot reads as zero and leaves reforma off. A non-numeric one throws.
  e.reforma = De(l, "vNFTot") > Fixed4();
  if (e.reforma) {
    ide.cMunFGIBS = static_cast<int>(In(l, "cMunFGIBS"));
    ide.tpNFCredito = TtpNFCredito::tcNenhum;
    // finnfe is the untrimmed text, so tpNFCredito is read only for exactly "5" and tpNFDebito
    // only for "6".
    if (finnfe == "5") ide.tpNFCredito = StrToEstrito<TtpNFCredito>(Tx(l, "tpNFCredito"));
    ide.tpNFDebito = TtpNFDebito::tdNenhum;
    if (finnfe == "6") ide.tpNFDebito = StrToEstrito<TtpNFDebito>(Tx(l, "tpNFDebito"));
    const long long ente = In(l, "tpEnteGov"), oper = In(l, "tpOperGov");
    // The ranges are checked before the static_cast, so no integer outside the enumerators reaches
    // the enums.
    if (ente < 0 || ente > 4) throw std::runtime_error("Valor inválido para TtpEnteGov: " + std::to_string(ente));
    if (oper < 0 || oper > 2) throw std::runtime_error("Valor inválido para TtpOperGov: " + std::to_string(oper));
    ide.gCompraGov.tpEnteGov = static_cast<TtpEnteGov>(ente);
    ide.gCompraGov.pRedutor = Db(l, "pRedutor");
    ide.gCompraGov.tpOperGov = static_cast<TtpOperGov>(oper);
  }

  auto& em = n.Emit;
  em.CNPJCPF = Tr(l, "cnpj");
  em.IE = Tr(l, "ie");
  em.IM = Tr(l, "im");
  em.CNAE = Tr(l, "cnae");
  em.xNome = Tr(l, "xnome");
  em.xFant = Tr(l, "xfan");
  em.IEST = Tr(l, "iest");
  const std::string crt = Tr(l, "crt");
  // Only "1" and "2" select the Simples regimes; anything else, empty included, is regime normal.
  // LerICMS uses this to choose between CST and CSOSN.
  em.CRT = crt == "1" ? TCRT::crtSimplesNacional : crt == "2" ? TCRT::crtSimplesExcessoReceita : TCRT::crtRegimeNormal;
  auto& ee = em.EnderEmit;
  ee.fone = Tr(l, "fone");
  // The emitter's CEP must be an integer, so a blank one throws. The recipient's blank CEP becomes
  // 0 instead.
  ee.CEP = ParaInteiro(Tr(l, "cep"), "cep");
  ee.xLgr = Tr(l, "xlgr");
  ee.xBairro = Tr(l, "xbairro");
  ee.xMun = Tr(l, "xmun");
  ee.UF = Tr(l, "uf");
  ee.xPais = Tr(l, "xpais");
  if (auto v = Tr(l, "nro"); !v.empty()) ee.nro = v;
  if (auto v = Tr(l, "xcpl"); !v.empty()) ee.xCpl = v;
  const long long cmun = In(l, "cmun");
  // A cmun of 0 or less falls back to the name lookup, which gives 0 when nothing matches.
  ee.cMun = cmun > 0 ? static_cast<int>(cmun) : BuscarMunicipioIBGE(p.pastaBase, ee.xMun, ee.UF);
  const long long cpais = In(l, "cpais");
  // 55 becomes 1058 here and for the recipient and places. Other codes pass unchanged.
  ee.cPais = cpais == 55 ? 1058 : static_cast<int>(cpais);

  auto& de = n.Dest;
  de.CNPJCPF = Tr(l, "cnpjd");
  de.idEstrangeiro = Tr(l, "idestrangeiro");
  de.IE = Tr(l, "ied");
  de.xNome = Tr(l, "xnomed");
  de.email = Tr(l, "email");
  de.indIEDest = StrToEstrito<TindIEDest>(std::to_string(In(l, "indiedest")));
  if (auto v = Tr(l, "isuf"); !v.empty()) de.ISUF = v;
  auto& ed = de.EnderDest;
  const std::string cepd = Tr(l, "cepd");
  ed.CEP = cepd.empty() ? 0 : ParaInteiro(cepd, "cepd");
  ed.xLgr = Tr(l, "xlgrd");
  ed.xBairro = Tr(l, "xbairrod");
  ed.xMun = Tr(l, "xmund");
  ed.UF = Tr(l, "ufd");
  ed.xPais = Tr(l, "xpaisd");
  if (auto v = Tr(l, "nrod"); !v.empty()) ed.nro = v;
  if (auto v = Tr(l, "xcpld"); !v.empty()) ed.xCpl = v;
  const long long cmund = In(l, "cmund");
  ed.cMun = cmund > 0 ? static_cast<int>(cmund) : BuscarMunicipioIBGE(p.pastaBase, ed.xMun, ed.UF);
  // The digits are the phone: punctuation must not take the place of the last ones.
  if (auto v = Tr(l, "foned"); v.size() > 5) ed.fone = ApenasDigitos(v).substr(0, 14);
  const long long cpaisd = In(l, "cpaisd");
  ed.cPais = cpaisd == 55 ? 1058 : static_cast<int>(cpaisd);
  // Compared in upper case, so "ex" also fills the export group.
  if (Maiusculas(Tr(l, "ufd")) == "EX") {
    n.exporta.UFSaidaPais = Tr(l, "ufembarq");
    n.exporta.xLocExporta = Tr(l, "xlocembarq");
  }
}

// Reads the totals from the header row. e.retencoes sums the IRRF, PIS, COFINS and CSLL
// withholdings but not vBCIRRF. For example 10 + 6.5 + 30 + 10 = 56.5.
void LerTotais(const Linha& l, TNFe& n, Estado& e) {
  auto& t = n.Total.ICMSTot;
  t.vBC = De(l, "vbc");
  t.vICMS = De(l, "vicms");
  t.vICMSDeson = De(l, "vicmsdeson");
  t.vFCPUFDest = De(l, "vFCPUFDest");
  t.vICMSUFDest = De(l, "vICMSUFDest");
  t.vICMSUFRemet = De(l, "vICMSUFRemet");
  t.vFCP = De(l, "vfcp");
  t.vBCST = De(l, "vbcst");
  t.vST = De(l, "vst");
  t.vFCPST = De(l, "vfcpst");
  t.vFCPSTRet = De(l, "vfcpstret");
  t.vProd = De(l, "vprod");
  t.vFrete = De(l, "vfrete");
  t.vSeg = De(l, "vseg");
  t.vDesc = De(l, "vdesc");
  t.vII = De(l, "vii");
  t.vIPI = De(l, "vipi");
  t.vIPIDevol = De(l, "vipidevol");
  t.vPIS = De(l, "vpis");
  t.vCOFINS = De(l, "vcofins");
  t.vOutro = De(l, "voutro");
  t.vNF = De(l, "vnf");
  t.vTotTrib = Fixed4();
  t.qBCMonoRet = De(l, "qbcmonoret");
  t.vICMSMonoRet = De(l, "vicmsmonoret");
  auto& r = n.Total.retTrib;
  r.vBCIRRF = De(l, "vbcirrf");
  r.vIRRF = De(l, "virrf");
  r.vRetPIS = De(l, "vretpis");
  r.vRetCOFINS = De(l, "vretcofins");
  r.vRetCSLL = De(l, "vretcsll");
  e.vNF = t.vNF;
  e.retencoes = r.vIRRF + r.vRetPIS + r.vRetCOFINS + r.vRetCSLL;

  // Reform totals are read only when vNFTot is above zero, as doubles through Fixed4.
  if (e.reforma) {
    auto& tot = n.Total.IBSCBSTot;
    n.Total.ISTot.vIS = Db(l, "vIS");
    tot.vBCIBSCBS = Db(l, "vBCIBSCBS");
    tot.gIBS.vIBS = Db(l, "vIBS");
    tot.gIBS.gIBSUF.vDif = Db(l, "vDifUF");
    tot.gIBS.gIBSUF.vIBSUF = Db(l, "vIBSUF");
    tot.gIBS.gIBSMun.vDif = Db(l, "vDifMun");
    tot.gIBS.gIBSMun.vIBSMun = Db(l, "vIBSMun");
    tot.gCBS.vDif = Db(l, "vDifCBS");
    tot.gCBS.vCBS = Db(l, "vCBS");
    // These totals are set only when positive. A zero or negative value leaves the field
    // untouched.
    if (double v = Db(l, "vIBSMono"); v > 0) tot.gMono.vIBSMono = v;
    if (double v = Db(l, "vCBSMono"); v > 0) tot.gMono.vCBSMono = v;
    if (double v = Db(l, "vIBSMonoRet"); v > 0) tot.gMono.vIBSMonoRet = v;
    if (double v = Db(l, "vCBSMonoRet"); v > 0) tot.gMono.vCBSMonoRet = v;
    if (double v = Db(l, "vIBSEstCred"); v > 0) tot.gEstornoCred.vIBSEstCred = v;
    if (double v = Db(l, "vCBSEstCred"); v > 0) tot.gEstornoCred.vCBSEstCred = v;
    n.Total.vNFTot = Db(l, "vNFTot");
  }

  // "A#-#B" becomes "A; B".
  auto quebras = [](std::string s) { return SubstituirTodos(std::move(s), "#-#", "; "); };
  // infcpl_xml wins when it is not blank after trimming. The chosen column is then used untrimmed.
  if (!Tr(l, "infcpl_xml").empty())
    n.InfAdic.infCpl = quebras(Tx(l, "infcpl_xml"));
  else
    n.InfAdic.infCpl = quebras(Tx(l, "infcpl"));
  n.InfAdic.infAdFisco = quebras(Tx(l, "infadfisco"));
}

// ---- places and references --------------------------------------------------------------

void LerLocais(bd::Banco& banco, const bd::NumordNaConsulta& nq, TNFe& n, const ParametrosGerar& p) {
  // Rows of type "E" fill Entrega and "R" fill Retirada; any other type is skipped. A second row
  // of the same type writes over the same group.
  for (const Linha& l : Ler(banco, banco.Sql().ConsultaLocaisNFe(nq.texto), nq)) {
    banco.ProcessarMensagens();
    const std::string tipo = Tr(l, "tipolocal");
    if (tipo != "E" && tipo != "R") continue;
    TLocal& loc = tipo == "E" ? n.Entrega : n.Retirada;
    loc.xNome = Tr(l, "xnome");
    loc.email = Tr(l, "email");
    loc.IE = Tr(l, "ie");
    loc.xLgr = Tr(l, "xlgr");
    loc.xBairro = Tr(l, "xbairro");
    loc.xMun = Tr(l, "xmun");
    loc.UF = Tr(l, "uf");
    loc.xPais = Tr(l, "xpais");
    // CEP and cpais must be integers here, so a blank one throws.
    loc.CEP = ParaInteiro(Tr(l, "cep"), "cep");
    // 55, the ERP's code for Brazil, is 1058 here as for the parties: it is no place abroad.
    loc.cPais = ParaInteiro(Tr(l, "cpais"), "cpais");
    if (loc.cPais == 55) loc.cPais = 1058;
    loc.nro = Tr(l, "nro");
    // An empty number is written as "SEM NUMERO" rather than left out.
    if (loc.nro.empty()) loc.nro = "SEM NUMERO";
    if (auto v = Tr(l, "xcpl"); !v.empty()) loc.xCpl = v;
    const long long cmun = In(l, "cmun");
    loc.cMun = cmun > 0 ? static_cast<int>(cmun) : BuscarMunicipioIBGE(p.pastaBase, loc.xMun, loc.UF);
    // Delivery keeps the CNPJ/CPF as read and takes the phone only when it is longer than one
    // character. Pickup pads the document to 14 ("123" becomes "00000000000123") and always takes
    // the phone.
    if (tipo == "E") {
      loc.CNPJCPF = Tr(l, "cnpj");
      if (Tr(l, "fone").size() > 1) loc.fone = Tx(l, "fone");
    } else {
      loc.CNPJCPF = ZerosEsquerda(Tr(l, "cnpj"), 14).substr(0, 14);
      loc.fone = Tx(l, "fone");
    }
  }
}

void LerReferencias(bd::Banco& banco, const bd::NumordNaConsulta& nq, TNFe& n, const Estado& e) {
  // The query takes e.complemento, so LerCabecalho must have run.
  for (const Linha& l : Ler(banco, banco.Sql().ConsultaReferenciasNFe(nq.texto, e.complemento), nq)) {
    banco.ProcessarMensagens();
    const std::string chave = Tr(l, "chavedeacessonfe");
    const std::string tipo = Tr(l, "RefNfe");
    // An advance-payment row adds only a gPagAntecipado entry, and only with a 44-character key.
    // It never creates an NFref.
    if (tipo == "PagAnt") {
      if (chave.size() == 44) n.Ide.gPagAntecipado.New().refNFe = chave;
      continue;
    }
    auto& ref = n.Ide.NFref.New();
    // A key of any other length is dropped, but the NFref is still created. RefCTe rows put the
    // key in refCTe and all others in refNFe.
    if (chave.size() == 44) (tipo == "RefCTe" ? ref.refCTe : ref.refNFe) = chave;
    if (tipo == "RefECF") {
      ref.RefECF.modelo = StrToLeniente<TECFModRef>(Tr(l, "ModECF"));
      ref.RefECF.nECF = Tr(l, "nECF");
      ref.RefECF.nCOO = Tr(l, "nCOO");
    } else if (tipo == "RefNFP") {
      // The producer's note comes from the row like the other kinds: a group without
      // its state, month, CNPJ/CPF and number would make the document invalid.
      ref.RefNFP.cUF = ParaInteiro(Tr(l, "cUF"), "cUF");
      ref.RefNFP.AAMM = Tr(l, "AAMM");
      ref.RefNFP.CNPJCPF = Tr(l, "CNPJ");
      ref.RefNFP.IE = Tr(l, "IE");
      // The model is fixed at "04", and a blank Serie becomes 1.
      ref.RefNFP.modelo = "04";
      const std::string serie = Tr(l, "Serie");
      ref.RefNFP.serie = serie.empty() ? 1 : ParaInteiro(serie, "Serie");
      ref.RefNFP.nNF = ParaInteiro(Tr(l, "nNF"), "nNF");
    } else if (tipo == "RefNF") {
      ref.RefNF.cUF = ParaInteiro(Tr(l, "cUF"), "cUF");
      ref.RefNF.AAMM = Tr(l, "AAMM");
      ref.RefNF.CNPJ = Tr(l, "CNPJ");
      const std::string mod = Tr(l, "ModECF");
      // "03" maps to model 1. Anything else must be an integer: "01" gives 1, and blank throws.
      ref.RefNF.modelo = mod == "03" ? 1 : ParaInteiro(mod, "ModECF");
      ref.RefNF.serie = ParaInteiro(Tr(l, "Serie"), "Serie");
      ref.RefNF.nNF = ParaInteiro(Tr(l, "nNF"), "nNF");
    }
  }
}

// ---- items ---------------------------------------------------------------------------------

void ModBC(const Linha& l, TICMS& i) {
  const std::string t = Tx(l, "modbc");
  // A blank modbc, as untrimmed text, means margin value added.
  i.modBC = t.empty() ? TDeterminacaoBaseIcms::dbiMargemValorAgregado : StrToLeniente<TDeterminacaoBaseIcms>(t);
}
void BlocoST(const Linha& l, TICMS& i) {
  const long long m = In(l, "modbcst");
  // Only 6 and 5 have their own modes. Any other value, 0 included, is margin value added.
  i.modBCST = m == 6   ? TDeterminacaoBaseIcmsST::dbisValordaOperacao
              : m == 5 ? TDeterminacaoBaseIcmsST::dbisPauta
                       : TDeterminacaoBaseIcmsST::dbisMargemValorAgregado;
  i.pMVAST = De(l, "pmvast");
  i.pRedBCST = De(l, "predbcst");
  i.vBCST = De(l, "vbcst");
  i.pICMSST = De(l, "picmsst");
  i.vICMSST = De(l, "vicmsst");
}
void BlocoProprio(const Linha& l, TICMS& i) {
  i.vBC = De(l, "vbc");
  i.pICMS = De(l, "picms");
  i.vICMS = De(l, "vicms");
}
void Desoneracao(const Linha& l, TICMS& i) {
  // Nothing is set unless vicmsdeson is above zero, so a motDesICMS set before the call survives.
  if (De(l, "vicmsdeson") > Fixed4()) {
    i.indDeduzDeson = StrToEstrito<TIndicadorEx>(Tx(l, "inddeduzdeson"));
    i.vICMSDeson = De(l, "vicmsdeson");
    i.motDesICMS = StrToLeniente<TMotivoDesoneracaoICMS>(Tx(l, "motdesicms"));
  }
}
void BlocoRetido(const Linha& l, TICMS& i) {
  i.vBCSTRet = De(l, "vbcstret");
  i.vICMSSTRet = De(l, "vicmsstret");
  i.vBCFCPSTRet = De(l, "vbcfcpstret");
  i.pFCPSTRet = De(l, "pfcpstret");
  i.vFCPSTRet = De(l, "vfcpstret");
  i.pRedBCEfet = De(l, "predbcefet");
  i.vBCEfet = De(l, "vbcefet");
  i.pICMSEfet = De(l, "picmsefet");
  i.vICMSEfet = De(l, "vicmsefet");
  i.vICMSSubstituto = De(l, "vicmssubstituto");
  // The destination ST values are always zeroed.
  i.vBCSTDest = Fixed4();
  i.vICMSSTDest = Fixed4();
}
void CredSN(const Linha& l, TICMS& i) {
  i.pCredSN = De(l, "pcredsn");
  i.vCredICMSSN = De(l, "vcredicmssn");
}

void LerICMS(const Linha& l, TICMS& i, TCRT crt) {
  // An item with neither CST nor CSOSN keeps an empty ICMS group.
  if (l.Nulo("CST") && l.Nulo("CSOSN")) return;
  // Reading through De and NumeroSimples drops leading zeros and decimals. "060" and 60.0 both
  // become "60", while "00" becomes "0", which has its own branch below.
  const std::string c = NumeroSimples(De(l, "CST"));
  // CST 60 becomes cstRep60 on a fuel item: cprodanp above zero with pGLP above zero.
  if (c == "60" && In(l, "cprodanp") > 0 && De(l, "pGLP") > Fixed4())
    i.CST = TCSTIcms::cstRep60;
  else if (c != "0")
    i.CST = StrToEstrito<TCSTIcms>(c);
  else
    i.CST = TCSTIcms::cst00;
  i.orig = StrToEstrito<TOrigemMercadoria>(Tx(l, "orig"));
  i.vBCFCP = De(l, "vbcfcp");
  i.pFCP = De(l, "pfcp");
  i.vFCP = De(l, "vfcp");
  i.vBCFCPST = De(l, "vbcfcpst");
  i.pFCPST = De(l, "pfcpst");
  i.vFCPST = De(l, "vfcpst");
  i.vBCFCPSTRet = De(l, "vbcfcpstret");
  i.pFCPSTRet = De(l, "pfcpstret");
  i.vFCPSTRet = De(l, "vfcpstret");
  // Fuel taxed before (monophase ICMS) goes out as group 61 under any regime: its values too.
  if (i.CST == TCSTIcms::cst61) {
    i.qBCMonoRet = De(l, "qbcmonoret");
    i.adRemICMSRet = De(l, "adremicmsret");
    i.vICMSMonoRet = De(l, "vicmsmonoret");
  }

  // Regime normal and Simples over the limit go by CST, and Simples Nacional by CSOSN. The FCP
  // fields above are read for every regime.
  if (crt == TCRT::crtSimplesExcessoReceita || crt == TCRT::crtRegimeNormal) {
    switch (i.CST) {
      case TCSTIcms::cst00:
        ModBC(l, i), BlocoProprio(l, i);
        break;
      case TCSTIcms::cst10:
        ModBC(l, i), BlocoProprio(l, i), BlocoST(l, i);
        break;
      case TCSTIcms::cst20:
        ModBC(l, i), i.pRedBC = De(l, "predbc"), BlocoProprio(l, i), Desoneracao(l, i);
        break;
      case TCSTIcms::cst30:
        BlocoST(l, i), Desoneracao(l, i);
        break;
      case TCSTIcms::cst40:
        i.vICMS = De(l, "vicms");
        // Desoneracao reads motdesicms again when there is an exempted amount.
        i.motDesICMS = StrToLeniente<TMotivoDesoneracaoICMS>(Tx(l, "motdesicms"));
        Desoneracao(l, i);
        break;
      case TCSTIcms::cst41:
      case TCSTIcms::cst50:
        i.vICMS = De(l, "vicms");
        // mdiOutros stays unless Desoneracao finds vicmsdeson above zero and takes the row's
        // motive.
        i.motDesICMS = TMotivoDesoneracaoICMS::mdiOutros;
        Desoneracao(l, i);
        break;
      case TCSTIcms::cst51:
        ModBC(l, i);
        i.pRedBC = De(l, "predbc");
        i.vICMS = De(l, "vicms");
        // CST 51 takes its base and rate from the deferral columns vbcdif and picmsdif, not from
        // vbc and picms.
        i.vBC = De(l, "vbcdif");
        i.pICMS = De(l, "picmsdif");
        i.vICMSOp = De(l, "vicmsop");
        i.vICMSDif = De(l, "vicmsdif");
        i.pDif = De(l, "pdif");
        break;
      case TCSTIcms::cst60:
      case TCSTIcms::cstRep41:
      case TCSTIcms::cstRep60:
        BlocoRetido(l, i);
        i.pST = De(l, "pst");
        break;
      case TCSTIcms::cst70:
        ModBC(l, i), i.pRedBC = De(l, "predbc"), BlocoProprio(l, i), BlocoST(l, i), Desoneracao(l, i);
        break;
      case TCSTIcms::cst90:
      case TCSTIcms::cstPart10:
      case TCSTIcms::cstPart90:
        ModBC(l, i), i.pRedBC = De(l, "predbc"), BlocoProprio(l, i), BlocoST(l, i), Desoneracao(l, i);
        // The partition codes read like 90, then leave UFST empty and pBCOp zero.
        if (i.CST != TCSTIcms::cst90) i.UFST.clear(), i.pBCOp = Fixed4();
        break;
      default:
        break;
    }
  } else if (crt == TCRT::crtSimplesNacional) {
    // CSOSN values without a case below keep only the fields read above.
    i.CSOSN = StrToEstrito<TCSOSNIcms>(NumeroSimples(De(l, "CSOSN")));
    switch (i.CSOSN) {
      case TCSOSNIcms::csosn101:
        CredSN(l, i);
        break;
      case TCSOSNIcms::csosn201:
        BlocoST(l, i), CredSN(l, i);
        break;
      case TCSOSNIcms::csosn202:
      case TCSOSNIcms::csosn203:
        BlocoST(l, i);
        break;
      case TCSOSNIcms::csosn500:
        BlocoRetido(l, i);
        break;
      case TCSOSNIcms::csosn900:
        ModBC(l, i), i.pRedBC = De(l, "predbc"), BlocoProprio(l, i), BlocoST(l, i), CredSN(l, i);
        break;
      default:
        break;
    }
  }
}

void LerIPI(const Linha& l, TIPI& ipi, const std::string& cfop) {
  std::string t = Tr(l, "cstipi");
  // A blank IPI CST counts as "99". The import test below compares it as text.
  if (t.empty()) t = "99";
  ipi.CNPJProd = std::string(14, '0');
  // On an import (CFOP starting with '3'), "50" maps to ipi00 and any text from "50" up to ipi05.
  if (!cfop.empty() && cfop[0] == '3' && t >= "50")
    ipi.CST = t == "50" ? TCstIpi::ipi00 : TCstIpi::ipi05;
  else
    ipi.CST = StrToLeniente<TCstIpi>(ZerosEsquerda(t, 2));
  ipi.cEnq = Tr(l, "cenqipi");
  if (ipi.cEnq.empty()) ipi.cEnq = "999";
  // A CST that is not an integer throws. Base, rate and value are read only for 0, 49, 50 and 99.
  const int cst = ParaInteiro(t, "cstipi");
  if (cst == 0 || cst == 49 || cst == 50 || cst == 99) {
    ipi.vBC = De(l, "vbcipi");
    ipi.pIPI = De(l, "pipi");
    ipi.vIPI = De(l, "vipi");
  }
}

// "1" gives "01", "123" gives "12", and blank gives "00".
std::string CodigoDoisDigitos(const Linha& l, const char* c) { return ZerosEsquerda(Tr(l, c), 2).substr(0, 2); }

void LerReforma(const Linha& l, TImposto& im) {
  // A code counts as present only when it is not null and longer than one character after
  // trimming.
  auto longo = [&](const char* c) { return !l.Nulo(c) && Tr(l, c).size() > 1; };
  auto& is = im.ISel;
  if (longo("CSTIS")) {
    // Padded to three digits, so "10" becomes "010".
    is.CSTIS = ZerosEsquerda(Tr(l, "CSTIS"), 3);
    if (longo("cClassTribIS")) is.cClassTribIS = Tr(l, "cClassTribIS");
    is.vBCIS = Db(l, "vBCIS");
    is.pIS = Db(l, "pIS");
    is.vIS = Db(l, "vIS");
  }
  auto& ib = im.IBSCBS;
  if (longo("CSTCBSIBS")) {
    ib.CST = StrToEstrito<TCSTIBSCBS>(ZerosEsquerda(Tr(l, "CSTCBSIBS"), 3));
    ib.cClassTrib = Tr(l, "cClassTribCBSIBS");
  }
  auto& g = ib.gIBSCBS;
  g.vBC = Db(l, "vBCCBSIBS");
  g.vIBS = Db(l, "vIBS");
  if (g.vIBS == 0) g.vIBS = 0.001;
  // The same reads serve the UF, municipal and CBS groups, each with its own column names.
  auto grupo = [&](auto& gr, double& aliq, double& valor, const char* pAliq, const char* vVal, const char* pDif,
                   const char* vDif, const char* pRed, const char* pEfet) {
    aliq = Db(l, pAliq);
    valor = Db(l, vVal);
    gr.gDif.pDif = Db(l, pDif);
    gr.gDif.vDif = Db(l, vDif);
    gr.gRed.pRedAliq = Db(l, pRed);
    // The effective rate is read only when the rate reduction is above zero; otherwise it is 0.
    gr.gRed.pAliqEfet = gr.gRed.pRedAliq > 0 ? Db(l, pEfet) : 0;
  };
  grupo(g.gIBSUF, g.gIBSUF.pIBSUF, g.gIBSUF.vIBSUF, "pIBSUF", "vIBSUF", "pDifUF", "vDifUF", "pRedAliqUF",
        "pAliqEfetUF");
  grupo(g.gIBSMun, g.gIBSMun.pIBSMun, g.gIBSMun.vIBSMun, "pIBSMun", "vIBSMun", "pDifMun", "vDifMun", "pRedAliqMun",
        "pAliqEfetMun");
  grupo(g.gCBS, g.gCBS.pCBS, g.gCBS.vCBS, "pCBS", "vCBS", "pDifCBS", "vDifCBS", "pRedAliqCBS", "pAliqEfetCBS");
  if (longo("CSTReg")) {
    auto& r = g.gTribRegular;
    r.CSTReg = StrToEstrito<TCSTIBSCBS>(ZerosEsquerda(Tr(l, "CSTReg"), 3));
    if (longo("cClassTribReg")) r.cClassTribReg = Tr(l, "cClassTribReg");
    r.pAliqEfetRegIBSUF = Db(l, "pAliqEfetRegIBSUF");
    r.vTribRegIBSUF = Db(l, "vTribRegIBSUF");
    r.pAliqEfetRegIBSMun = Db(l, "pAliqEfetRegIBSMun");
    r.vTribRegIBSMun = Db(l, "vTribRegIBSMun");
    r.pAliqEfetRegCBS = Db(l, "pAliqEfetRegCBS");
    r.vTribRegCBS = Db(l, "vTribRegCBS");
  }
  auto& gov = g.gTribCompraGov;
  gov.pAliqIBSUF = Db(l, "pAliqIBSUFgov");
  gov.vTribIBSUF = Db(l, "vTribIBSUFgov");
  gov.pAliqIBSMun = Db(l, "pAliqIBSMungov");
  gov.vTribIBSMun = Db(l, "vTribIBSMungov");
  gov.pAliqCBS = Db(l, "pAliqCBSgov");
  gov.vTribCBS = Db(l, "vTribCBSgov");
  auto& m = ib.gIBSCBSMono;
  m.gMonoPadrao.qBCMono = Db(l, "qBCMono");
  m.gMonoPadrao.adRemIBS = Db(l, "adRemIBS");
  m.gMonoPadrao.adRemCBS = Db(l, "adRemCBS");
  m.gMonoPadrao.vIBSMono = Db(l, "vIBSMono");
  m.gMonoPadrao.vCBSMono = Db(l, "vCBSMono");
  m.gMonoRet.qBCMonoRet = Db(l, "qBCMonoRetIBSCBS");
  m.gMonoRet.adRemIBSRet = Db(l, "adRemIBSRet");
  m.gMonoRet.vIBSMonoRet = Db(l, "vIBSMonoRet");
  m.gMonoRet.adRemCBSRet = Db(l, "adRemCBSRet");
  m.gMonoRet.vCBSMonoRet = Db(l, "vCBSMonoRet");
  m.gMonoDif.pDifIBS = Db(l, "pDifIBSMono");
  m.gMonoDif.vIBSMonoDif = Db(l, "vIBSMonoDif");
  m.gMonoDif.pDifCBS = Db(l, "pDifCBSMono");
  m.gMonoDif.vCBSMonoDif = Db(l, "vCBSMonoDif");
  m.vTotIBSMonoItem = Db(l, "vTotIBSMonoItem");
  m.vTotCBSMonoItem = Db(l, "vTotCBSMonoItem");
  ib.gEstornoCred.vIBSEstCred = Db(l, "vIBSEstCred");
  ib.gEstornoCred.vCBSEstCred = Db(l, "vCBSEstCred");
}

// One batch (and its medicine data) of the line; the item has one medicine group at most.
void LerLote(const Linha& l, TProd& pr) {
  // A row without nlote adds no batch.
  if (l.Nulo("nlote")) return;
  auto& r = pr.rastro.New();
  r.nLote = Tx(l, "nlote");
  r.qLote = De(l, "qlote");
  r.dFab = Dt(l, "dfab");
  r.dVal = Dt(l, "dval");
  // Only the first row with cprodanvisa creates the medicine group.
  if (!l.Nulo("cprodanvisa") && pr.med.Count() == 0) {
    auto& m = pr.med.New();
    m.cProdANVISA = Tx(l, "cprodanvisa");
    m.vPMC = De(l, "vpmc");
  }
}

// Returns the number of distinct items, not rows. GerarNFeDoBanco treats zero as a failure.
size_t LerItens(bd::Banco& banco, const bd::NumordNaConsulta& nq, TNFe& n, const Estado& e) {
  size_t quantos = 0;
  for (const Linha& l : Ler(banco, banco.Sql().ConsultaItensNFe(nq.texto), nq)) {
    banco.ProcessarMensagens();
    // A line with several batches comes once per batch: one item with all of them (two
    // items with one number would never pass the schema, and its amounts would count twice).
    if (n.Det.Count() > 0 && n.Det[n.Det.Count() - 1].Prod.nItem == static_cast<int>(In(l, "nitem"))) {
      // Only the previous item is compared, so rows of one nitem must arrive together. A repeated
      // row contributes its batch and nothing else.
      LerLote(l, n.Det[n.Det.Count() - 1].Prod);
      continue;
    }
    ++quantos;
    auto& det = n.Det.New();
    auto& pr = det.Prod;
    pr.nItem = static_cast<int>(In(l, "nitem"));
    pr.cProd = Tr(l, "cprod");
    // cEAN also fills cEANTrib, which a non-blank ceantrib then replaces.
    if (auto v = Tr(l, "cean"); !v.empty()) pr.cEAN = pr.cEANTrib = v;
    if (auto v = Tr(l, "ceantrib"); !v.empty()) pr.cEANTrib = v;
    // A single pass, so three blanks become two.
    pr.xProd = SubstituirTodos(Tr(l, "xprod"), "  ", " ");
    // A NCM or CEST of "0" is treated as absent.
    if (auto v = Tr(l, "NCM"); !v.empty() && v != "0") pr.NCM = v;
    if (auto v = Tr(l, "CEST"); !v.empty() && v != "0") pr.CEST = v;
    pr.CFOP = Tr(l, "cfop");
    pr.uCom = Tr(l, "ucom");
    pr.uTrib = Tr(l, "utrib");
    pr.qCom = De(l, "qcom");
    pr.vProd = De(l, "vprod");
    pr.qTrib = De(l, "qtrib");
    pr.vFrete = De(l, "vfrete");
    pr.vSeg = De(l, "vseg");
    pr.vDesc = De(l, "vdesc");
    pr.vOutro = De(l, "voutro");
    // Unit values go through Real, keeping places beyond the four of Fixed4.
    pr.vUnCom = Real(l, "vuncom");
    pr.vUnTrib = Real(l, "vuntrib");
    {
      const std::string esc = Tx(l, "indescala");
      // The text is untrimmed. Blank gives ieNenhum and "N" or "n" gives not relevant; anything
      // else, " N" included, is relevant.
      pr.indEscala = esc.empty()                  ? TIndEscala::ieNenhum
                     : IguaisSemCaixa(esc, "N") ? TIndEscala::ieNaoRelevante
                                                  : TIndEscala::ieRelevante;
    }
    pr.CNPJFab = Tx(l, "cnpjfab");
    // Checked trimmed but stored as read.
    if (auto v = Tr(l, "cbenef"); !v.empty() && v != "0") pr.cBenef = Tx(l, "cbenef");
    pr.nFCI = Tr(l, "nfci");
    if (auto v = Tr(l, "xped"); !v.empty()) {
      pr.xPed = v;
      pr.nItemPed = Tx(l, "nitemped");
    }
    // The purchase group belongs to the whole note, so each item with xnemp overwrites it.
    if (auto v = Tr(l, "xnemp"); !v.empty()) {
      n.compra.xNEmp = v;
      n.compra.xPed = Tr(l, "xped");
    }
    // Folded by NormalizarTexto, trimmed, and its "#-#" markers turned into "; ".
    if (auto v = Tr(l, "infadprod"); !v.empty())
      det.infAdProd = SubstituirTodos(Trim(NormalizarTexto(Tx(l, "infadprod"))), "#-#", "; ");

    // The same test on cprodanp decides cstRep60 in LerICMS.
    if (In(l, "cprodanp") > 0) {
      auto& c = pr.comb;
      c.cProdANP = static_cast<int>(In(l, "cprodanp"));
      c.descANP = Tr(l, "descanp");
      c.UFcons = Tr(l, "ufcons");
      c.pGLP = De(l, "pGLP");
      c.pGNn = De(l, "pGNN");
      c.pGNi = De(l, "pGNI");
      c.vPart = De(l, "vPart");
    }
    // Each row with ndi adds one import declaration with one addition.
    if (auto v = Tr(l, "ndi"); !v.empty()) {
      auto& di = pr.DI.New();
      di.nDI = v;
      di.dDI = Dt(l, "ddi");
      di.xLocDesemb = Tr(l, "xlocdesemb");
      di.UFDesemb = Tr(l, "ufdesemb");
      di.dDesemb = Dt(l, "ddesemb");
      di.cExportador = Tr(l, "cexportador");
      di.tpViaTransp = StrToLeniente<TTipoViaTransp>(std::to_string(In(l, "tpViaTransp")));
      di.vAFRMM = De(l, "vAFRMM");
      auto& a = di.adi.New();
      a.nAdicao = static_cast<int>(In(l, "nadicao"));
      a.nSeqAdi = static_cast<int>(In(l, "nseqadic"));
      a.cFabricante = Tr(l, "cfabricante");
      a.vDescDI = De(l, "vdescdi");
    }
    if (e.reforma) {
      pr.indBemMovelUsado = TIndicadorEx::tieNenhum;
      det.vItem = De(l, "vItem");
      det.DFeReferenciado.chaveAcesso = Tr(l, "chaveAcessoRef");
      det.DFeReferenciado.nItem = static_cast<int>(In(l, "nItemRef"));
    }
    // The first row's batch, if any. Later rows of the same item add theirs through the branch
    // above.
    LerLote(l, pr);

    auto& im = det.Imposto;
    im.vTotTrib = Fixed4();
    det.pDevol = De(l, "pdevol");
    det.vIPIDevol = De(l, "vipidevol");
    // Uses the emitter's CRT from the header, so LerCabecalho must come first.
    LerICMS(l, im.ICMS, n.Emit.CRT);
    LerIPI(l, im.IPI, pr.CFOP);

    // A stored 0 or a blank becomes "00" and is written as pis01. COFINS below does the same with
    // cof01.
    if (auto p = CodigoDoisDigitos(l, "cstpis"); p != "00")
      im.PIS.CST = StrToEstrito<TCSTPis>(p);
    else
      im.PIS.CST = TCSTPis::pis01;
    im.PIS.vBC = De(l, "vbcpis");
    im.PIS.pPIS = De(l, "ppis");
    im.PIS.vPIS = De(l, "vpis");
    if (auto p = CodigoDoisDigitos(l, "cstcofins"); p != "00")
      im.COFINS.CST = StrToEstrito<TCSTCofins>(p);
    else
      im.COFINS.CST = TCSTCofins::cof01;
    im.COFINS.vBC = De(l, "vbcofins");
    im.COFINS.pCOFINS = De(l, "pcofins");
    im.COFINS.vCOFINS = De(l, "vcofins");

    auto& u = im.ICMSUFDest;
    u.vBCUFDest = De(l, "vBCUFDest");
    u.pFCPUFDest = De(l, "pFCPUFDest");
    u.pICMSUFDest = De(l, "pICMSUFDest");
    u.pICMSInter = De(l, "pICMSInter");
    u.pICMSInterPart = De(l, "pICMSInterPart");
    u.vFCPUFDest = De(l, "vFCPUFDest");
    u.vICMSUFDest = De(l, "vICMSUFDest");
    u.vICMSUFRemet = De(l, "vICMSUFRemet");
    u.vBCFCPUFDest = De(l, "vbcfcpufdest");

    // Import taxes only for a CFOP starting with '3'.
    if (!pr.CFOP.empty() && pr.CFOP[0] == '3') {
      im.II.vBC = De(l, "vbcimp");
      im.II.vDespAdu = De(l, "vdespadu");
      im.II.vII = De(l, "vii");
      im.II.vIOF = De(l, "viof");
    }
    if (e.reforma) LerReforma(l, im);
  }
  return quantos;
}

// ---- transport, payment, billing, observations, readers -------------------------------------

void LerTransporte(bd::Banco& banco, const bd::NumordNaConsulta& nq, TNFe& n) {
  // Only the first row supplies the freight mode, carrier and vehicle. Every row may add a volume.
  bool primeira = true;
  for (const Linha& l : Ler(banco, banco.Sql().ConsultaTransporteNFe(nq.texto), nq)) {
    banco.ProcessarMensagens();
    auto& t = n.Transp;
    if (primeira) {
      primeira = false;
      t.modFrete = StrToLeniente<TModalidadeFrete>(Tx(l, "modFrete"));
      // CNPJ and CPF are concatenated, so the code relies on one of them being blank.
      t.Transporta.CNPJCPF = Tr(l, "cnpj") + Tr(l, "cpf");
      t.Transporta.xNome = Tr(l, "xnome");
      t.Transporta.IE = Tr(l, "ie");
      t.Transporta.xEnder = Tr(l, "xender");
      t.Transporta.xMun = Tr(l, "xmun");
      t.Transporta.UF = Tr(l, "uf");
      // The vehicle is read only with a plate longer than one character on an internal operation.
      if (Tr(l, "placa").size() > 1 && n.Ide.idDest == TDestinoOperacao::doInterna) {
        t.veicTransp.placa = Trim(Maiusculas(Tx(l, "placa")));
        t.veicTransp.UF = Tr(l, "ufplaca");
        t.veicTransp.RNTC = Tr(l, "rntc");
      }
    }
    const std::string nVol = Tr(l, "nVol");
    // A row whose volume fields are all blank or zero adds nothing; an nVol of "0" counts as
    // blank.
    const bool vazio = (nVol.empty() || nVol == "0") && Tr(l, "marca").empty() && Tr(l, "esp").empty() &&
                       De(l, "pesob").Zero() && De(l, "pesol").Zero() && In(l, "qVol") == 0;
    if (vazio) continue;
    auto& v = t.Vol.New();
    v.esp = Tr(l, "esp");
    v.marca = Tr(l, "marca");
    v.nVol = nVol;
    v.qVol = static_cast<int>(In(l, "qVol"));
    // pesoL goes through Real then Fixed4, while pesoB goes straight through De.
    v.pesoL = Fixed4(Real(l, "pesol"));
    v.pesoB = De(l, "pesob");
    if (auto lacre = Tr(l, "nlacre"); !lacre.empty()) v.Lacres.New().nLacre = lacre;
  }
}

void LerPagamentos(bd::Banco& banco, const bd::NumordNaConsulta& nq, TNFe& n) {
  // One payment group per row. tpintegra 0 becomes tiNaoInformado, and xPag is read only for tpag
  // "99".
  for (const Linha& l : Ler(banco, banco.Sql().ConsultaPagamentoNFe(nq.texto), nq)) {
    banco.ProcessarMensagens();
    auto& p = n.pag.New();
    const std::string tpag = Tx(l, "tpag");
    p.tPag = StrToLeniente<TFormaPagamento>(tpag);
    if (tpag == "99") p.xPag = Tx(l, "xpag");
    p.dPag = Dt(l, "dpag");
    p.idTermPag = Tx(l, "idtermpag");
    p.vPag = De(l, "vpag");
    const long long integra = In(l, "tpintegra");
    p.tpIntegra = integra != 0 ? StrToEstrito<TtpIntegra>(std::to_string(integra)) : TtpIntegra::tiNaoInformado;
    p.CNPJ = Tx(l, "cnpj");
    p.tBand = StrToLeniente<TBandeiraCartao>(Tx(l, "tband"));
    p.cAut = Tx(l, "caut");
    p.indPag = StrToEstrito<TIndicadorPagamento>(Tx(l, "indpag"));
    p.CNPJReceb = Tx(l, "cnpjreceb");
  }
}

void LerCobranca(bd::Banco& banco, const bd::NumordNaConsulta& nq, TNFe& n, const Estado& e) {
  auto linhas = Ler(banco, banco.Sql().ConsultaCobrancaNFe(nq.texto), nq);
  // No billing rows means no Cobr group. Otherwise the bill's values come from Estado, not from
  // the rows.
  if (linhas.empty()) return;
  auto& f = n.Cobr.Fat;
  f.nFat = e.nFat;
  // vOrig and vLiq are both vNF less withholdings, with no discount: 1000 less 56.5 gives 943.5.
  f.vOrig = e.vNF - e.retencoes;
  f.vDesc = Fixed4();
  f.vLiq = e.vNF - e.retencoes;
  for (const Linha& l : linhas) {
    banco.ProcessarMensagens();
    // Every row adds a duplicate, and one without ndup stays empty.
    auto& d = n.Cobr.Dup.New();
    if (auto v = Tr(l, "ndup"); !v.empty()) {
      d.nDup = v;
      d.dVenc = Dt(l, "dvenc");
      d.vDup = De(l, "vliq");
    }
  }
}

// Runs transport, payments, billing, observations and authorized readers in that order. The Bahia
// entry goes before the ERP's own list.
void LerFinal(bd::Banco& banco, const bd::NumordNaConsulta& nq, TNFe& n, const Estado& e, const ParametrosGerar& p) {
  LerTransporte(banco, nq, n);
  LerPagamentos(banco, nq, n);
  LerCobranca(banco, nq, n, e);
  for (const Linha& l : Ler(banco, banco.Sql().ConsultaObservacaoNFe(nq.texto), nq)) {
    banco.ProcessarMensagens();
    auto& o = n.InfAdic.obsCont.New();
    o.xCampo = Tr(l, "xcampo");
    o.xTexto = Tr(l, "xtexto");
  }
  // The Bahia authority reads every document it did not authorize itself.
  if (e.bahia && e.tpemis != 7) n.autXML.New().CNPJCPF = "13937073000156";
  for (const Linha& l : Ler(banco, banco.Sql().ConsultaAutorizacaoXmlNFe(nq.texto), nq)) {
    banco.ProcessarMensagens();
    n.autXML.New().CNPJCPF = Tx(l, "cpf_cnpj");
  }
  // The technical contact comes from the parameters, and only when ResponsavelTecnicoAtivo()
  // returns true.
  if (ResponsavelTecnicoAtivo()) {
    n.infRespTec.CNPJ = p.respTec.CNPJ;
    n.infRespTec.xContato = p.respTec.xContato;
    n.infRespTec.email = p.respTec.email;
    n.infRespTec.fone = p.respTec.fone;
  }
}

// codigos is indexed by registrar's first argument: 0 for a missing header, 1 for no items, 2 for
// an exception. contingencia picks the contingency memo.
struct Falha {
  std::string titulo, codigos[3], situacao;
  bool contingencia = false;
};

// Any method other than the two named gets the contingency entry.
Falha FalhaDoMetodo(const std::string& metodo) {
  if (metodo == "criarenviarnfe") return {"Erro ao enviar NFe.", {"N01", "N02", "N03"}, "B", false};
  if (metodo == "enviardpecnfe") return {"Erro ao enviar NFe [DPEC].", {"D01", "D02", "D03"}, "B", false};
  return {"Erro ao enviar NFe [FSDA].", {"T01", "T02", "T03"}, "G", true};
}

// Only CR LF pairs become blanks; a lone LF is kept.
std::string SemQuebras(std::string s) { return SubstituirTodos(std::move(s), "\r\n", " "); }

}  // namespace

// notas is cleared and given one NFe before any check, so after a false return it still holds that
// possibly half-filled document.
bool GerarNFeDoBanco(TNotasFiscais& notas, Configuracoes& motor, bd::Banco& banco, const ParametrosGerar& p,
                     Memo& mCriacao, Memo& mContingencia, std::string* erro) {
  notas.Clear();
  TNFe& n = notas.Add().NFe;
  // An empty numord is only logged to mCriacao and never goes through RegistrarErro.
  if (p.numord.empty()) {
    mCriacao.Adicionar(LinhaLog("ERRO", "Numord vazio."));
    if (erro) *erro = "Numord vazio.";
    return false;
  }
  const Falha f = FalhaDoMetodo(p.metodo);
  Memo& tela = f.contingencia ? mContingencia : mCriacao;
  // registrar always returns false and always sets erro when given. It records through
  // RegistrarErro only when registrarFalha is set.
  auto registrar = [&](int qual, const std::string& texto) {
    const std::string mensagem = "Erro ao enviar NFe. Mensagem: " + texto;
    if (erro) *erro = mensagem;
    if (!p.registrarFalha) return false;
    registro::RegistrarErro(banco, p.numord, tela, f.titulo, mensagem,
                       LinhaLog("ERRO", "Numord: " + p.numord + ". " + mensagem), f.codigos[qual], f.situacao,
                       p.arqLog, p.usuario, p.lista, p.tiponfe);
    return false;
  };

  // numord is an integer in every ERP table: anything else names no document, whatever
  // each engine would make of the quoted text.
  if (!bd::ValorNumerico(p.numord)) return registrar(0, "Registro não encontrado na tabela [dadosnotanfe].");
  // Built once and shared by every read below.
  const bd::NumordNaConsulta nq = bd::NumordDaConsulta(banco, p.numord);
  try {
    auto cab = Ler(banco, banco.Sql().ConsultaNotaNFe(nq.texto), nq);
    if (cab.empty()) return registrar(0, "Registro não encontrado na tabela [dadosnotanfe].");
    Estado e;
    // Header and totals come from the same first row. The readers' order matters because Estado
    // and the emitter's CRT, filled early, are used later.
    LerCabecalho(cab.front(), n, motor, p, e);
    LerTotais(cab.front(), n, e);
    LerLocais(banco, nq, n, p);
    LerReferencias(banco, nq, n, e);
    if (LerItens(banco, nq, n, e) == 0)
      return registrar(1, "Nenhum registro encontrado na tabela [dadositemnfe].");
    LerFinal(banco, nq, n, e, p);
    return true;
  } catch (const std::exception& ex) {
    // Any std::exception from the readers, such as a bad column value, becomes failure code 2 with
    // its CR LF breaks flattened.
    return registrar(2, SemQuebras(bd::MensagemErro(ex)));
  }
}

}  // namespace zeb::builder
