/*
 * Declares the NF-e as nested plain structs rooted at TNFe, with one struct per XML group and one
 * Lista per repeating group. Classic tax amounts, totals, weights and payments use Fixed4, so sums
 * stay exact. The IBS/CBS/IS groups, unit prices and some quantities use double. Coded fields are
 * enumerations from tabelas.hpp whose position maps to the XML text, and many default to the
 * position whose text is empty.
 */
#pragma once
// In-memory NF-e (model 55, layout 4.00 with the IBS/CBS/IS groups). Member names are
// the layout's tag names; every group exists for the document's whole life, and an
// optional group that is not in use is one whose fields are all empty or zero.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "nfe/modelo/configuracoes.hpp"
#include "nfe/modelo/data_hora.hpp"
#include "nfe/modelo/fixed4.hpp"
#include "nfe/modelo/tabelas.hpp"

namespace zeb::nfe {

// List owning its items; references to items stay valid while items are added.
template <typename T>
class Lista {
 public:
  // emplace_back with no arguments value-initializes the item, so each member takes its default
  // initializer. A new payment item therefore starts with tBand bcNenhum (255) and indPag
  // ipNenhum, not with zeros.
  T& New() { return itens_.emplace_back(); }  // adds a zero-filled item
  // Bounds-checked through deque::at: an index equal to Count() or beyond it throws
  // std::out_of_range.
  T& operator[](size_t i) { return itens_.at(i); }
  const T& operator[](size_t i) const { return itens_.at(i); }
  // The same bounds-checked lookup as operator[], under another name.
  T& Items(size_t i) { return itens_.at(i); }
  const T& Items(size_t i) const { return itens_.at(i); }
  size_t Count() const { return itens_.size(); }
  bool Vazia() const { return itens_.empty(); }
  void Clear() { itens_.clear(); }
  // These iterators come straight from the deque. New() keeps references valid but invalidates
  // iterators, so do not add items while looping over them.
  auto begin() { return itens_.begin(); }
  auto end() { return itens_.end(); }
  auto begin() const { return itens_.begin(); }
  auto end() const { return itens_.end(); }

 private:
  // A deque never relocates existing items when it grows at the end, so references returned by
  // New() and operator[] survive later additions.
  std::deque<T> itens_;
};

// Which tag a CNPJ/CPF text came from. A document built here leaves it automatic (the
// digits decide); one read from a file writes back the tag it had, whatever the digits.
enum class TTagCNPJCPF : uint8_t { tcAutomatico, tcCNPJ, tcCPF };

// ---- infNFe, ide ------------------------------------------------------------------

struct TinfNFe {
  std::string Id;        // "NFe" + access key
  // TNFe(cfg) replaces this default with the settings' VersaoDF whenever that text parses.
  double versao = 4.00;
};

struct TRefNF {
  int cUF = 0;
  std::string AAMM, CNPJ;
  int modelo = 0, serie = 0, nNF = 0;
};
struct TRefECF {
  // The default, ECFModRefVazio, codes to the empty table text.
  TECFModRef modelo = TECFModRef::ECFModRefVazio;
  std::string nECF, nCOO;
};
struct TRefNFP {
  int cUF = 0;
  std::string AAMM, CNPJCPF, IE, modelo;
  int serie = 0, nNF = 0;
  TTagCNPJCPF tagCNPJCPF = TTagCNPJCPF::tcAutomatico;
};
// One reference entry carries every kind of reference side by side; the kinds left empty are the
// ones not in use.
struct TNFrefCollectionItem {
  std::string refNFe, refNFeSig, refCTe;
  TRefNF RefNF;
  TRefECF RefECF;
  TRefNFP RefNFP;
};

struct TgCompraGov {
  // Both codes default to the position whose table text is empty, so an untouched group codes to
  // empty texts. pRedutor stays a double.
  TtpEnteGov tpEnteGov = TtpEnteGov::tcgNenhum;
  double pRedutor = 0;
  TtpOperGov tpOperGov = TtpOperGov::togNenhum;
};
struct TgPagAntecipadoCollectionItem {
  std::string refNFe;
};

struct TIde {
  int cUF = 0;
  int cNF = 0;
  std::string natOp;
  // Defaults to ipVista, text "0". A payment item's indPag instead defaults to ipNenhum, whose
  // text is empty.
  TIndicadorPagamento indPag = TIndicadorPagamento::ipVista;
  // TNFe(cfg) overwrites this with the settings' model, or with 55 when that text is not a number.
  int modelo = 55;
  int serie = 0;
  int nNF = 0;
  DataHora dEmi, dSaiEnt, hSaiEnt;
  TTipoNFe tpNF = TTipoNFe::tnSaida;
  TDestinoOperacao idDest = TDestinoOperacao::doInterna;
  int cMunFG = 0;
  Lista<TNFrefCollectionItem> NFref;
  TTipoImpressao tpImp = TTipoImpressao::tiRetrato;
  TTipoEmissao tpEmis = TTipoEmissao::teNormal;
  int cDV = 0;
  // Taken from the settings' WebServices.Ambiente when the document is built with TNFe(cfg);
  // otherwise it stays homologation.
  TTipoAmbiente tpAmb = TTipoAmbiente::taHomologacao;
  TFinalidadeNFe finNFe = TFinalidadeNFe::fnNormal;
  TConsumidorFinal indFinal = TConsumidorFinal::cfNao;
  TPresencaComprador indPres = TPresencaComprador::pcNao;
  // iiSemOperacao is the position whose table text is empty.
  TindIntermed indIntermed = TindIntermed::iiSemOperacao;
  TProcessoEmissao procEmi = TProcessoEmissao::peAplicativoContribuinte;
  std::string verProc = "MotorNFe";
  DataHora dhCont;
  std::string xJust;
  int cMunFGIBS = 0;
  // tdNenhum and tcNenhum code to the empty text; the other values code to "01" upward.
  TtpNFDebito tpNFDebito = TtpNFDebito::tdNenhum;
  TtpNFCredito tpNFCredito = TtpNFCredito::tcNenhum;
  TgCompraGov gCompraGov;
  Lista<TgPagAntecipadoCollectionItem> gPagAntecipado;
  DataHora dPrevEntrega;
};

// ---- parties ----------------------------------------------------------------------

struct TEndereco {
  std::string xLgr, nro, xCpl, xBairro;
  int cMun = 0;
  std::string xMun, UF;
  int CEP = 0;
  // Every TEndereco starts as Brazil (1058, "BRASIL"), the recipient's included. TLocal does not
  // share these defaults and starts with cPais 0 and an empty xPais.
  int cPais = 1058;
  std::string xPais = "BRASIL";
  std::string fone;
};

// Only the emitter's address gets nro "SEM NUMERO" by default; a TEndereco built any other way
// starts with an empty nro.
inline TEndereco EnderecoEmitente() {
  TEndereco e;
  e.nro = "SEM NUMERO";
  return e;
}

struct TEmit {
  std::string CNPJCPF, xNome, xFant;
  TTagCNPJCPF tagCNPJCPF = TTagCNPJCPF::tcAutomatico;
  // Initialised through EnderecoEmitente, unlike Dest.EnderDest, which takes the plain TEndereco
  // defaults.
  TEndereco EnderEmit = EnderecoEmitente();
  std::string IE, IEST, IM, CNAE;
  // crtRegimeNormal is position 2, table text "3".
  TCRT CRT = TCRT::crtRegimeNormal;
};

struct TAvulsa {
  std::string CNPJ, xOrgao, matr, xAgente, fone, UF, nDAR;
  DataHora dEmi;
  Fixed4 vDAR;
  std::string repEmi;
  DataHora dPag;
};

struct TDest {
  std::string CNPJCPF, idEstrangeiro, xNome;
  TTagCNPJCPF tagCNPJCPF = TTagCNPJCPF::tcAutomatico;
  TEndereco EnderDest;
  // Defaults to inContribuinte, text "1". The table is strict, so reading any text other than 1, 2
  // or 9 throws ErroConversao.
  TindIEDest indIEDest = TindIEDest::inContribuinte;
  std::string IE, ISUF, IM, email;
};

// retirada and entrega
struct TLocal {
  std::string CNPJCPF, xNome, xLgr, nro, xCpl, xBairro;
  TTagCNPJCPF tagCNPJCPF = TTagCNPJCPF::tcAutomatico;
  int cMun = 0;
  std::string xMun, UF;
  int CEP = 0;
  int cPais = 0;
  std::string xPais, fone, email, IE;
};
using TRetirada = TLocal;
using TEntrega = TLocal;

struct TautXMLCollectionItem {
  std::string CNPJCPF;
  TTagCNPJCPF tagCNPJCPF = TTagCNPJCPF::tcAutomatico;
};

// ---- item: product ----------------------------------------------------------------

struct TadiCollectionItem {
  int nAdicao = 0;
  int nSeqAdi = 0;
  std::string cFabricante;
  Fixed4 vDescDI;
  std::string nDraw;
};
struct TDICollectionItem {
  std::string nDI;
  DataHora dDI;
  std::string xLocDesemb, UFDesemb;
  DataHora dDesemb;
  // Defaults to tvMaritima, text "1". The table is lenient, so an unknown text read back also
  // lands on tvMaritima.
  TTipoViaTransp tpViaTransp = TTipoViaTransp::tvMaritima;
  Fixed4 vAFRMM;
  TTipoIntermedio tpIntermedio = TTipoIntermedio::tiContaPropria;
  std::string CNPJ;  // CNPJ or CPF of the acquirer
  TTagCNPJCPF tagCNPJCPF = TTagCNPJCPF::tcAutomatico;
  std::string UFTerceiro, cExportador;
  Lista<TadiCollectionItem> adi;
};
struct TdetExportCollectionItem {
  std::string nDraw;
  std::string nRE, chNFe;  // exportInd
  Fixed4 qExport;
};
struct TrastroCollectionItem {
  std::string nLote;
  Fixed4 qLote;
  DataHora dFab, dVal;
  std::string cAgreg;
};
struct TveicProd {
  // Vehicle codes and measures are kept as text, so leading zeros survive; only the model year,
  // build year and seating are integers.
  std::string tpOP, chassi, cCor, xCor, pot, Cilin, pesoL, pesoB, nSerie, tpComb, nMotor, CMT, dist;
  int anoMod = 0, anoFab = 0;
  std::string tpPint, tpVeic, espVeic, VIN, condVeic, cMod, cCorDENATRAN;
  int lota = 0;
  std::string tpRest;
};
struct TmedCollectionItem {
  std::string cProdANVISA, xMotivoIsencao, nLote;
  Fixed4 qLote;
  DataHora dFab, dVal;
  Fixed4 vPMC;
};
struct TarmaCollectionItem {
  std::string tpArma, nSerie, nCano, descr;
};
struct TCIDE {
  Fixed4 qBCProd, vAliqProd, vCIDE;
};
struct Tencerrante {
  int nBico = 0, nBomba = 0, nTanque = 0;
  Fixed4 vEncIni, vEncFin;
};
struct TorigCombCollectionItem {
  std::string indImport;  // "0" national, "1" imported
  int cUFOrig = 0;
  Fixed4 pOrig;
};
struct Tcomb {
  int cProdANP = 0;
  Fixed4 pMixGN;
  std::string descANP;
  Fixed4 pGLP, pGNn, pGNi, vPart;
  std::string CODIF;
  Fixed4 qTemp;
  std::string UFcons;
  TCIDE CIDE;
  Tencerrante encerrante;
  Fixed4 pBio;
  Lista<TorigCombCollectionItem> origComb;
};
struct TNVECollectionItem {
  std::string NVE;
};
struct TCredPresumidoCollectionItem {
  std::string cCredPresumido;
  Fixed4 pCredPresumido, vCredPresumido;
};
struct TinfProdNFF {
  std::string cProdFisco, cOperNFF;
};
struct TinfProdEmb {
  std::string xEmb;
  Fixed4 qVolEmb;
  std::string uEmb;
};

struct TProd {
  std::string cProd;
  int nItem = 0;
  std::string cEAN, xProd, NCM, EXTIPI, CFOP, uCom;
  Fixed4 qCom;
  // vUnCom and vUnTrib are double, not Fixed4, so a unit price with more than four decimal places
  // keeps them, while qCom and vProd are held to four.
  double vUnCom = 0;
  Fixed4 vProd;
  std::string cEANTrib, uTrib;
  Fixed4 qTrib;
  double vUnTrib = 0;
  Fixed4 vFrete, vSeg, vDesc, vOutro;
  // itSomaTotalNFe, text "1", is the default.
  TIndicadorTotal IndTot = TIndicadorTotal::itSomaTotalNFe;
  Lista<TDICollectionItem> DI;
  std::string xPed, nItemPed;
  Lista<TdetExportCollectionItem> detExport;
  Lista<TrastroCollectionItem> rastro;
  TveicProd veicProd;
  Lista<TmedCollectionItem> med;
  Lista<TarmaCollectionItem> arma;
  Tcomb comb;
  std::string nRECOPI, nFCI;
  Lista<TNVECollectionItem> NVE;
  std::string CEST;
  // ieNenhum is position 2, with the empty text. Because the table is lenient, an unknown text
  // read back becomes ieRelevante ("S"), not ieNenhum.
  TIndEscala indEscala = TIndEscala::ieNenhum;
  std::string CNPJFab, cBenef, cBarra, cBarraTrib;
  Lista<TCredPresumidoCollectionItem> CredPresumido;
  TIndicadorEx indBemMovelUsado = TIndicadorEx::tieNenhum;  // written only as "1"
  std::string tpCredPresIBSZFM;                            // code 0..4, empty when not set
  TinfProdNFF infProdNFF;
  TinfProdEmb infProdEmb;
};

// ---- item: taxes ------------------------------------------------------------------

struct TICMS {
  // Defaults to oeNacional, text "0"; oeVazio is the position with the empty text.
  TOrigemMercadoria orig = TOrigemMercadoria::oeNacional;
  // CST and CSOSN sit side by side, and each defaults to its position with the empty text.
  TCSTIcms CST = TCSTIcms::cstVazio;
  TCSOSNIcms CSOSN = TCSOSNIcms::csosnVazio;
  // dbiNenhum is the empty-text position. An unknown text read leniently becomes
  // dbiMargemValorAgregado ("0") instead.
  TDeterminacaoBaseIcms modBC = TDeterminacaoBaseIcms::dbiNenhum;
  Fixed4 pRedBC, vBC, pICMS, vICMS;
  // Unlike modBC, modBCST has no empty position and defaults to dbisPrecoTabelado, text "0".
  TDeterminacaoBaseIcmsST modBCST = TDeterminacaoBaseIcmsST::dbisPrecoTabelado;
  Fixed4 pMVAST, pRedBCST, vBCST, pICMSST, vICMSST;
  std::string UFST;
  Fixed4 pBCOp, vBCSTRet, vICMSSTRet;
  // mdiTaxi is position 0 with text "1", so an unused motive still codes to a non-empty text;
  // motDesICMSST has the same default.
  TMotivoDesoneracaoICMS motDesICMS = TMotivoDesoneracaoICMS::mdiTaxi;
  Fixed4 pCredSN, vCredICMSSN, vBCSTDest, vICMSSTDest, vICMSDeson, vICMSOp, pDif, vICMSDif;
  Fixed4 vBCFCP, pFCP, vFCP, vBCFCPST, pFCPST, vFCPST, vBCFCPSTRet, pFCPSTRet, vFCPSTRet;
  Fixed4 pST, pRedBCEfet, vBCEfet, pICMSEfet, vICMSEfet, vICMSSubstituto;
  // single-phase fuel taxation (CST 02, 15, 53, 61)
  Fixed4 qBCMono, adRemICMS, vICMSMono, qBCMonoReten, adRemICMSReten, vICMSMonoReten;
  Fixed4 pRedAdRem;
  TMotRedAdRem motRedAdRem = TMotRedAdRem::motNenhum;
  Fixed4 vICMSMonoOp, vICMSMonoDif, qBCMonoDif, adRemICMSDif;
  Fixed4 adRemICMSRet, vICMSMonoRet, qBCMonoRet;
  // ST relief and deferred FCP
  Fixed4 vICMSSTDeson;
  TMotivoDesoneracaoICMS motDesICMSST = TMotivoDesoneracaoICMS::mdiTaxi;
  Fixed4 pFCPDif, vFCPDif, vFCPEfet;
  TIndicadorEx indDeduzDeson = TIndicadorEx::tieNenhum;
  std::string cBenefRBC;
};

struct TIPI {
  std::string clEnq, CNPJProd, cSelo;
  int64_t qSelo = 0;
  std::string cEnq;
  // Defaults to ipi00, text "00". The table order is not numeric, so positions and codes differ:
  // ipi01 is position 4.
  TCstIpi CST = TCstIpi::ipi00;
  Fixed4 vBC, qUnid, vUnid, pIPI, vIPI;
};

struct TII {
  Fixed4 vBC, vDespAdu, vII, vIOF;
};

struct TPIS {
  // The PIS and COFINS CSTs default to "01" and use strict tables, so reading an unknown CST
  // throws ErroConversao.
  TCSTPis CST = TCSTPis::pis01;
  Fixed4 vBC, pPIS, vPIS, qBCProd, vAliqProd;
};
struct TPISST {
  Fixed4 vBC, pPIS, qBCProd, vAliqProd, vPIS;
  // tieNenhum codes to the empty text, tieSim to "1" and tieNao to "0".
  TIndicadorEx indSomaPISST = TIndicadorEx::tieNenhum;
};
struct TCOFINS {
  TCSTCofins CST = TCSTCofins::cof01;
  Fixed4 vBC, pCOFINS, vCOFINS, vBCProd, vAliqProd, qBCProd;
};
struct TCOFINSST {
  Fixed4 vBC, pCOFINS, qBCProd, vAliqProd, vCOFINS;
  TIndicadorEx indSomaCOFINSST = TIndicadorEx::tieNenhum;
};

struct TISSQN {
  Fixed4 vBC, vAliq, vISSQN;
  int cMunFG = 0;
  std::string cListServ;
  Fixed4 vDeducao, vOutro, vDescIncond, vDescCond, vISSRet;
  // Defaults to iiExigivel, text "1"; indIncentivo defaults to iiNao, position 1, text "2".
  TindISS indISS = TindISS::iiExigivel;
  std::string cServico;
  int cMun = 0, cPais = 0;
  std::string nProcesso;
  TindIncentivo indIncentivo = TindIncentivo::iiNao;
};

struct TICMSUFDest {
  Fixed4 vBCUFDest, vBCFCPUFDest, pFCPUFDest, pICMSUFDest, pICMSInter, pICMSInterPart, vFCPUFDest, vICMSUFDest,
      vICMSUFRemet;
};

// The selective-tax group uses double throughout, like the IBS/CBS groups that follow, so its
// amounts are not held to four places.
struct TgIS {
  std::string CSTIS, cClassTribIS;
  double vBCIS = 0, pIS = 0, pISEspec = 0;
  std::string uTrib;
  double qTrib = 0, vIS = 0;
};

struct TgDif {
  double pDif = 0, vDif = 0;
};
struct TgDevTrib {
  double vDevTrib = 0;
};
struct TgRed {
  double pRedAliq = 0, pAliqEfet = 0;
};
struct TgIBSUF {
  double pIBSUF = 0;
  TgDif gDif;
  TgDevTrib gDevTrib;
  TgRed gRed;
  double vIBSUF = 0;
};
struct TgIBSMun {
  double pIBSMun = 0;
  TgDif gDif;
  TgDevTrib gDevTrib;
  TgRed gRed;
  double vIBSMun = 0;
};
struct TgCBS {
  double pCBS = 0;
  TgDif gDif;
  TgDevTrib gDevTrib;
  TgRed gRed;
  double vCBS = 0;
};
struct TgTribRegular {
  // cstNenhum codes to the empty text. The IBS/CBS CST table is strict, so an unknown code read
  // from text throws.
  TCSTIBSCBS CSTReg = TCSTIBSCBS::cstNenhum;
  std::string cClassTribReg;
  double pAliqEfetRegIBSUF = 0, vTribRegIBSUF = 0, pAliqEfetRegIBSMun = 0, vTribRegIBSMun = 0,
         pAliqEfetRegCBS = 0, vTribRegCBS = 0;
};
struct TgTribCompraGov {
  double pAliqIBSUF = 0, vTribIBSUF = 0, pAliqIBSMun = 0, vTribIBSMun = 0, pAliqCBS = 0, vTribCBS = 0;
};
struct TgIBSCBS {
  double vBC = 0;
  TgIBSUF gIBSUF;
  TgIBSMun gIBSMun;
  double vIBS = 0;
  TgCBS gCBS;
  TgTribRegular gTribRegular;
  TgTribCompraGov gTribCompraGov;
};

struct TgMonoPadrao {
  double qBCMono = 0, adRemIBS = 0, adRemCBS = 0, vIBSMono = 0, vCBSMono = 0;
};
struct TgMonoReten {
  double qBCMonoReten = 0, adRemIBSReten = 0, vIBSMonoReten = 0, adRemCBSReten = 0, vCBSMonoReten = 0;
};
struct TgMonoRet {
  double qBCMonoRet = 0, adRemIBSRet = 0, vIBSMonoRet = 0, adRemCBSRet = 0, vCBSMonoRet = 0;
};
struct TgMonoDif {
  double pDifIBS = 0, vIBSMonoDif = 0, pDifCBS = 0, vCBSMonoDif = 0;
};
struct TgIBSCBSMono {
  TgMonoPadrao gMonoPadrao;
  TgMonoReten gMonoReten;
  TgMonoRet gMonoRet;
  TgMonoDif gMonoDif;
  double vTotIBSMonoItem = 0, vTotCBSMonoItem = 0;
};
struct TgTransfCred {
  double vIBS = 0, vCBS = 0;
};
struct TgAjusteCompet {
  std::string competApur;  // "AAAA-MM"
  double vIBS = 0, vCBS = 0;
};
struct TgEstornoCred {
  double vIBSEstCred = 0, vCBSEstCred = 0;
};
struct TgCredPres {
  double pCredPres = 0, vCredPres = 0, vCredPresCondSus = 0;
};
struct TgCredPresOper {
  double vBCCredPres = 0;
  std::string cCredPres;
  TgCredPres gIBSCredPres, gCBSCredPres;
};
struct TgCredPresIBSZFM {
  std::string competApur, tpCredPresIBSZFM;
  double vCredPresIBSZFM = 0;
};

struct TIBSCBS {
  TCSTIBSCBS CST = TCSTIBSCBS::cstNenhum;
  std::string cClassTrib;
  TIndicadorEx indDoacao = TIndicadorEx::tieNenhum;  // written only as "1"
  TgIBSCBS gIBSCBS;
  TgIBSCBSMono gIBSCBSMono;
  TgTransfCred gTransfCred;
  TgAjusteCompet gAjusteCompet;
  TgEstornoCred gEstornoCred;
  TgCredPresOper gCredPresOper;
  TgCredPresIBSZFM gCredPresIBSZFM;
};

struct TImposto {
  Fixed4 vTotTrib;
  TICMS ICMS;
  TIPI IPI;
  TII II;
  TPIS PIS;
  TPISST PISST;
  TCOFINS COFINS;
  TCOFINSST COFINSST;
  TISSQN ISSQN;
  TICMSUFDest ICMSUFDest;
  // ISel and IBSCBS carry double amounts, while every other tax group in the item uses Fixed4.
  TgIS ISel;
  TIBSCBS IBSCBS;
};

struct TobsItem {
  std::string xCampo, xTexto;
};
struct TDFeReferenciado {
  std::string chaveAcesso;
  int nItem = 0;
};

struct TDetCollectionItem {
  TProd Prod;
  TImposto Imposto;
  // Item-level returned-goods percentage and IPI value, held as Fixed4 beside the IPI group rather
  // than inside it.
  Fixed4 pDevol, vIPIDevol;
  std::string infAdProd;
  TobsItem obsCont, obsFisco;
  Fixed4 vItem;
  TDFeReferenciado DFeReferenciado;
};

// ---- totals -----------------------------------------------------------------------

struct TICMSTot {
  // ICMS totals are Fixed4, so adding item values into them is exact; the qBCMono quantities share
  // the same four-place type.
  Fixed4 vBC, vICMS, vICMSDeson, vFCPUFDest, vICMSUFDest, vICMSUFRemet, vFCP, vBCST, vST, vFCPST, vFCPSTRet, vProd,
      vFrete, vSeg, vDesc, vII, vIPI, vIPIDevol, vPIS, vCOFINS, vOutro, vNF, vTotTrib, vICMSMono, vICMSMonoReten,
      vICMSMonoRet, qBCMono, qBCMonoReten, qBCMonoRet;
};
struct TISSQNtot {
  Fixed4 vServ, vBC, vISS, vPIS, vCOFINS;
  DataHora dCompet;
  Fixed4 vDeducao, vOutro, vDescIncond, vDescCond, vISSRet;
  // RTISSNenhum is the position with the empty text.
  TRegTribISSQN cRegTrib = TRegTribISSQN::RTISSNenhum;
};
struct TretTrib {
  Fixed4 vRetPIS, vRetCOFINS, vRetCSLL, vBCIRRF, vIRRF, vBCRetPrev, vRetPrev;
};
struct TISTot {
  double vIS = 0;
};
struct TgIBSUFTot {
  double vDif = 0, vDevTrib = 0, vIBSUF = 0;
};
struct TgIBSMunTot {
  double vDif = 0, vDevTrib = 0, vIBSMun = 0;
};
struct TgIBSTot {
  TgIBSUFTot gIBSUF;
  TgIBSMunTot gIBSMun;
  double vIBS = 0, vCredPres = 0, vCredPresCondSus = 0;
};
struct TgCBSTot {
  double vDif = 0, vDevTrib = 0, vCBS = 0, vCredPres = 0, vCredPresCondSus = 0;
};
struct TgMonoTot {
  double vIBSMono = 0, vCBSMono = 0, vIBSMonoReten = 0, vCBSMonoReten = 0, vIBSMonoRet = 0, vCBSMonoRet = 0;
};
struct TIBSCBSTot {
  double vBCIBSCBS = 0;
  TgIBSTot gIBS;
  TgCBSTot gCBS;
  TgMonoTot gMono;
  TgEstornoCred gEstornoCred;
};
struct TTotal {
  TICMSTot ICMSTot;
  TISSQNtot ISSQNtot;
  TretTrib retTrib;
  TISTot ISTot;
  TIBSCBSTot IBSCBSTot;
  // vNFTot is a double, unlike ICMSTot.vNF, which is a Fixed4.
  double vNFTot = 0;
};

// ---- transport, billing, payment --------------------------------------------------

struct TTransporta {
  std::string CNPJCPF, xNome, IE, xEnder, xMun, UF;
  TTagCNPJCPF tagCNPJCPF = TTagCNPJCPF::tcAutomatico;
};
struct TretTransp {
  Fixed4 vServ, vBCRet, pICMSRet, vICMSRet;
  std::string CFOP;
  int cMunFG = 0;
};
// Shared by the towing vehicle and each trailer through the aliases below.
struct TVeiculo {
  std::string placa, UF, RNTC;
};
using TveicTransp = TVeiculo;
using TReboqueCollectionItem = TVeiculo;
struct TLacresCollectionItem {
  std::string nLacre;
};
struct TVolCollectionItem {
  // The volume count is an int; the weights pesoL and pesoB are Fixed4.
  int qVol = 0;
  std::string esp, marca, nVol;
  Fixed4 pesoL, pesoB;
  Lista<TLacresCollectionItem> Lacres;
};
struct TTransp {
  // Defaults to mfContaEmitente, text "0"; mfSemFrete codes as "9".
  TModalidadeFrete modFrete = TModalidadeFrete::mfContaEmitente;
  TTransporta Transporta;
  TretTransp retTransp;
  TveicTransp veicTransp;
  Lista<TVolCollectionItem> Vol;
  Lista<TReboqueCollectionItem> Reboque;
  std::string vagao, balsa;
};

struct TFat {
  std::string nFat;
  Fixed4 vOrig, vDesc, vLiq;
};
struct TDupCollectionItem {
  std::string nDup;
  DataHora dVenc;
  Fixed4 vDup;
};
struct TCobr {
  TFat Fat;
  Lista<TDupCollectionItem> Dup;
};

struct TpagCollectionItem {
  // Defaults to fpDinheiro, text "01". The lenient table also maps an unknown text back to
  // fpDinheiro.
  TFormaPagamento tPag = TFormaPagamento::fpDinheiro;
  std::string xPag;
  Fixed4 vPag;
  TtpIntegra tpIntegra = TtpIntegra::tiNaoInformado;
  std::string CNPJ;
  // Defaults to bcNenhum, which codes to the empty text.
  TBandeiraCartao tBand = TBandeiraCartao::bcNenhum;
  std::string cAut;
  // Defaults to ipNenhum, the empty text. The table is strict, so any text other than "0", "1",
  // "2" or empty throws.
  TIndicadorPagamento indPag = TIndicadorPagamento::ipNenhum;
  DataHora dPag;
  std::string CNPJPag, UFPag, CNPJReceb, idTermPag;
};
// The payment list; vTroco belongs to the pag group as a whole.
class TpagCollection : public Lista<TpagCollectionItem> {
 public:
  // Kept beside the list, so Clear() on the payment items leaves it untouched.
  Fixed4 vTroco;
};

// ---- additional information and the rest -------------------------------------------

struct TinfIntermed {
  std::string CNPJ, idCadIntTran;
};
struct TobsCollectionItem {
  std::string xCampo, xTexto;
};
struct TprocRefCollectionItem {
  std::string nProc;
  // ipSEFAZ, text "0", is the default; tpAto defaults to its position with the empty text.
  TIndicadorProcesso indProc = TIndicadorProcesso::ipSEFAZ;
  TtpAto tpAto = TtpAto::taNenhum;
};
struct TInfAdic {
  std::string infAdFisco, infCpl;
  Lista<TobsCollectionItem> obsCont, obsFisco;
  Lista<TprocRefCollectionItem> procRef;
};
struct TExporta {
  std::string UFSaidaPais, xLocExporta, xLocDespacho;
};
struct TCompra {
  std::string xNEmp, xPed, xCont;
};
struct TforDiaCollectionItem {
  int dia = 0;
  // The daily quantity is a double, as are the totals qTotMes, qTotAnt and qTotGer in Tcana; the
  // money fields there are Fixed4.
  double qtde = 0;
};
struct TdeducCollectionItem {
  std::string xDed;
  Fixed4 vDed;
};
struct Tcana {
  std::string safra, ref;
  Lista<TforDiaCollectionItem> fordia;
  double qTotMes = 0, qTotAnt = 0, qTotGer = 0;
  Lista<TdeducCollectionItem> deduc;
  Fixed4 vFor, vTotDed, vLiqFor;
};

struct TSignature {
  std::string URI, DigestValue, SignatureValue, X509Certificate;
};

struct TProcNFe {
  // The protocol's versao is the text "4.00", while infNFe.versao is a double.
  TTipoAmbiente tpAmb = TTipoAmbiente::taHomologacao;
  std::string verAplic, chNFe;
  DataHora dhRecbto;
  std::string nProt, digVal;
  // Stays zero until a protocol status is stored.
  int cStat = 0;
  std::string xMotivo;
  std::string versao = "4.00";
  int cMsg = 0;
  std::string xMsg;
  std::string Id;        // attribute Id of infProt, when the protocol carried one
  std::string XML_prot;  // the protNFe element as received from SEFAZ
};

struct TinfNFeSupl {
  std::string qrCode, urlChave;
};

struct TinfRespTec {
  std::string CNPJ, xContato, email, fone;
  int idCSRT = 0;
  std::string hashCSRT;
};

struct TdefensivoCollectionItem {
  std::string nReceituario, CPFRespTec;
};
struct TguiaTransito {
  std::string tpGuia, UFGuia, serieGuia, nGuia;
};
struct Tagropecuario {
  Lista<TdefensivoCollectionItem> defensivo;
  TguiaTransito guiaTransito;
};

// ---- the document -----------------------------------------------------------------

// Items of one NF-e in layout 4.00 (det).
inline constexpr size_t kMaximoItensNFe = 990;

// Every group is a value member, and Lista copies its deque, so copying a TNFe copies the whole
// tree, items and protocol included.
class TNFe {
 public:
  // Member defaults only, without reading settings: model 55, version 4.00, homologation
  // environment.
  TNFe() = default;
  // Defaults that come from the engine's settings (model, version, environment).
  explicit TNFe(const Configuracoes& cfg);

  // Read from a file or text rather than built here: written back as read (its Id, cNF
  // and cDV, texts and codes), without the rules applied when we issue a document.
  bool Lida = false;

  TinfNFe infNFe;
  TIde Ide;
  TEmit Emit;
  TAvulsa Avulsa;
  TDest Dest;
  TRetirada Retirada;
  TEntrega Entrega;
  // Items live in a Lista, so a reference to one item stays valid while more items are added.
  Lista<TDetCollectionItem> Det;
  TTotal Total;
  TTransp Transp;
  TCobr Cobr;
  // A TpagCollection rather than a plain Lista, so the change value vTroco travels with the
  // payments.
  TpagCollection pag;
  TinfIntermed infIntermed;
  TInfAdic InfAdic;
  TExporta exporta;
  TCompra compra;
  Tcana cana;
  TSignature Signature;
  TProcNFe procNFe;
  Lista<TautXMLCollectionItem> autXML;
  TinfNFeSupl infNFeSupl;
  TinfRespTec infRespTec;
  Tagropecuario agropecuario;
};

// ---- the collection ---------------------------------------------------------------

}  // namespace zeb::nfe
