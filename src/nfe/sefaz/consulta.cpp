/*
 * Queries the status of one document by its access key. NFeChave validates and stores the key.
 * DefinirURL picks the service from the key's state and model. DefinirDadosMsg builds the request.
 * TratarResposta parses the answer through TRetConsSitNFe::LerXml into the service's fields. When
 * the root cStat is in the accepted set, AtualizarDocumento attaches the protocol to the held
 * document with that key, unless the digests disagree.
 */
#include "nfe/sefaz/consulta.hpp"

#include "base/texto.hpp"
#include "nfe/assinatura/ssl.hpp"
#include "nfe/modelo/chave.hpp"
#include "nfe/sefaz/envio.hpp"
#include "nfe/xml/xml_seguro.hpp"

namespace zeb::nfe {

// Beyond ChaveValida, the first two digits must be a state code in the table, or 90 or 91. The two
// digits at offset 4 must be a month from 1 to 12. The 14 digits at offset 6 must be a valid CNPJ,
// or a valid CPF padded with three leading zeros.
bool ValidarChaveAcesso(const std::string& chave) {
  if (!ChaveValida(chave)) return false;
  int uf = std::stoi(chave.substr(0, 2));
  if (CodigoParaUF(uf).empty() && uf != 90 && uf != 91) return false;
  int mes = std::stoi(chave.substr(4, 2));
  if (mes < 1 || mes > 12) return false;
  std::string doc = chave.substr(6, 14);
  return CnpjValido(doc) || (doc.compare(0, 3, "000") == 0 && CpfValido(doc.substr(3)));
}

bool TRetConsSitNFe::LerXml(const std::string& xml) {
  *this = TRetConsSitNFe{};
  xmlNode* r = nullptr;
  DocXml doc = LerRespostaXml(xml, &r);
  // With no root element the answer is unreadable: it returns false and leaves every field at its
  // default.
  if (!r) return false;
  versao = AtributoNo(r, "versao");
  tpAmb = TextoFilho(r, "tpAmb");
  verAplic = TextoFilho(r, "verAplic");
  cUF = ParaInteiro(TextoFilho(r, "cUF"));
  nRec = TextoFilho(r, "nRec");
  cStat = ParaInteiro(TextoFilho(r, "cStat"));
  xMotivo = TextoFilho(r, "xMotivo");
  dhRecbto = TextoFilho(r, "dhRecbto");
  chNFe = TextoFilho(r, "chNFe");
  // protNFe is read only for these root cStat values. For any other answer it stays
  // default-initialized.
  if (cStat == 100 || cStat == 101 || cStat == 104 || cStat == 150 || cStat == 151 || cStat == 155) {
    if (xmlNode* p = FilhoLocal(r, "protNFe")) {
      XMLprotNFe = XmlDoNo(doc.get(), p);
      protNFe.versao = AtributoNo(p, "versao");
      xmlNode* inf = FilhoLocal(p, "infProt");
      protNFe.tpAmb = TextoFilho(inf, "tpAmb");
      protNFe.verAplic = TextoFilho(inf, "verAplic");
      protNFe.chNFe = TextoFilho(inf, "chNFe");
      protNFe.dhRecbto = TextoFilho(inf, "dhRecbto");
      protNFe.nProt = TextoFilho(inf, "nProt");
      protNFe.digVal = TextoFilho(inf, "digVal");
      protNFe.cStat = ParaInteiro(TextoFilho(inf, "cStat"));
      protNFe.xMotivo = TextoFilho(inf, "xMotivo");
      protNFe.cMsg = ParaInteiro(TextoFilho(inf, "cMsg"));
      protNFe.xMsg = TextoFilho(inf, "xMsg");
    }
  }
  // The cancellation block is read only for 101, 151 and 155, which are a subset of the codes
  // above.
  if (cStat == 101 || cStat == 151 || cStat == 155) {
    if (xmlNode* c = FilhoLocal(r, "retCancNFe")) {
      xmlNode* inf = FilhoLocal(c, "infCanc");
      retCancNFe.versao = AtributoNo(c, "versao");
      retCancNFe.tpAmb = TextoFilho(inf, "tpAmb");
      retCancNFe.verAplic = TextoFilho(inf, "verAplic");
      retCancNFe.cStat = ParaInteiro(TextoFilho(inf, "cStat"));
      retCancNFe.xMotivo = TextoFilho(inf, "xMotivo");
      retCancNFe.cUF = ParaInteiro(TextoFilho(inf, "cUF"));
      retCancNFe.chNFe = TextoFilho(inf, "chNFe");
      retCancNFe.dhRecbto = TextoFilho(inf, "dhRecbto");
      retCancNFe.nProt = TextoFilho(inf, "nProt");
    }
  }
  // Each direct child element named procEventoNFe becomes one event, kept in document order.
  for (xmlNode* n = r->children; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE || xmlStrcmp(n->name, BAD_CAST "procEventoNFe") != 0) continue;
    TProcEventoNFe ev;
    ev.XML = XmlDoNo(doc.get(), n);
    xmlNode* inf = FilhoLocal(FilhoLocal(n, "evento"), "infEvento");
    ev.tpEvento = TextoFilho(inf, "tpEvento");
    ev.nSeqEvento = TextoFilho(inf, "nSeqEvento");
    ev.chNFe = TextoFilho(inf, "chNFe");
    ev.dhEvento = TextoFilho(inf, "dhEvento");
    ev.xCorrecao = TextoFilho(FilhoLocal(inf, "detEvento"), "xCorrecao");
    xmlNode* ret = FilhoLocal(FilhoLocal(n, "retEvento"), "infEvento");
    ev.cStat = ParaInteiro(TextoFilho(ret, "cStat"));
    ev.xMotivo = TextoFilho(ret, "xMotivo");
    ev.nProt = TextoFilho(ret, "nProt");
    ev.dhRegEvento = TextoFilho(ret, "dhRegEvento");
    // When the request part has no tpEvento, it is taken from the answer part's infEvento.
    if (ev.tpEvento.empty()) ev.tpEvento = TextoFilho(ret, "tpEvento");
    procEventoNFe.push_back(std::move(ev));
  }
  return true;
}

TNFeConsulta::TNFeConsulta(TMotorWS& motor, TNotasFiscais* notas) : TNFeWebService(motor), notas_(notas) {
  FPStatus = TStatusNFe::stNFeConsulta;
  FPLayout = TLayOutNFe::LayNfeConsulta;
  FPArqEnv = "ped-sit";
  FPArqResp = "sit";
}

bool TNFeConsulta::CstatAutorizadaOuCancelada(int c) {
  return c == 100 || c == 150 || c == 101 || c == 135 || c == 151 || c == 155;
}

// Every non-digit is dropped, so a formatted key is accepted. Setting the same key again skips
// validation. An invalid key throws and leaves the stored key unchanged.
void TNFeConsulta::NFeChave(const std::string& valor) {
  std::string digitos;
  for (char c : valor)
    if (c >= '0' && c <= '9') digitos += c;
  if (digitos == FNFeChave && !digitos.empty()) return;
  if (!ValidarChaveAcesso(digitos)) throw ENFeException("Chave \"" + valor + "\" inválida.");
  FNFeChave = digitos;
}

void TNFeConsulta::Clear() {
  TNFeWebService::Clear();
  FPStatus = TStatusNFe::stNFeConsulta;
  FPLayout = TLayOutNFe::LayNfeConsulta;
  Fversao.clear();
  // Environment and state code come from the settings, so a reset object reports the configured
  // values until an answer overwrites them.
  FTpAmb = TpAmbToStr(cfg_.WebServices.Ambiente);
  FverAplic.clear();
  FXMotivo.clear();
  FProtocolo.clear();
  FDhRecbto.clear();
  FcStat = 0;
  FcUF = UFParaCodigo(cfg_.WebServices.UF);
  FprotNFe = TProtNFe{};
  FretCancNFe = TRetCancNFe{};
  FprocEventoNFe.clear();
  FDigestDivergente = false;
  FDigestDocumento.clear();
}

void TNFeConsulta::DefinirURL() {
  if (FNFeChave.empty()) GerarException("Chave de acesso não informada para: " + NomeClasse());
  // The two digits at offset 20 pick NFe for "55" and NFCe for "65". Any other value falls back to
  // the configured model.
  std::string mod = FNFeChave.substr(20, 2);
  std::string modelo = mod == "55" ? "NFe" : mod == "65" ? "NFCe" : (cfg_.Geral.ModeloDF == "65" ? "NFCe" : "NFe");
  // No document is held by this engine yet: the configured environment.
  TTipoAmbiente amb = cfg_.WebServices.Ambiente;
  // FtpAmbPedido is stored here for the request body, so DefinirURL must run before
  // DefinirDadosMsg.
  FtpAmbPedido = TpAmbToStr(amb);
  std::string lugar = motor_.LugarDoServico(CodigoParaUF(std::stoi(FNFeChave.substr(0, 2))));
  auto r = motor_.LerServicoDeParams(modelo, lugar, amb, ServicoDoLayout(FPLayout),
                                     VersaoParaCentesimos(cfg_.Geral.VersaoDF));
  UsarServico(r);
}

void TNFeConsulta::DefinirServicoEAction() {
  // Only empty values are filled, so a service or action already set keeps priority.
  if (FPServico.empty()) FPServico = RaizServico() + "NFeConsultaProtocolo4";
  if (FPSoapAction.empty()) FPSoapAction = FPServico + "/nfeConsultaNF";
}

void TNFeConsulta::DefinirDadosMsg() {
  FPDadosMsg = std::string("<consSitNFe xmlns=\"") + kNamespaceNFe + "\" versao=\"" + FPVersaoServico + "\">" +
               "<tpAmb>" + FtpAmbPedido + "</tpAmb><xServ>CONSULTAR</xServ><chNFe>" + FNFeChave +
               "</chNFe></consSitNFe>";
}

bool TNFeConsulta::TratarResposta() {
  // The answer body is taken from one of these wrapper elements of the raw response.
  FPRetWS = ExtrairElemento({"NfeConsultaNF2Result", "NfeConsultaNFResult", "nfeResultMsg"}, FPRetornoWS);
  VerificarRetorno();
  TRetConsSitNFe ret;
  const bool lido = ret.LerXml(FPRetWS);
  VerificarLeitura(lido, ret.cStat);
  Fversao = ret.versao;
  FTpAmb = ret.tpAmb;
  FverAplic = ret.verAplic;
  FcStat = ret.cStat;
  FXMotivo = ret.xMotivo;
  FcUF = ret.cUF;
  FPMsg = FXMotivo;

  // Protocol, time and message are chosen by priority. A cancellation event overrides the
  // retCancNFe block, and the authorization protocol is used only when neither marked the document
  // cancelled.
  bool cancelada = false;
  if (ret.retCancNFe.cStat > 0) {
    FretCancNFe = ret.retCancNFe;
    FProtocolo = ret.retCancNFe.nProt;
    FDhRecbto = ret.retCancNFe.dhRecbto;
    FPMsg = ret.xMotivo;
    cancelada = true;
  }
  FprotNFe = ret.protNFe;
  // The protocol's version is replaced with the version on the answer's root.
  FprotNFe.versao = ret.versao;
  for (const auto& ev : ret.procEventoNFe) {
    FprocEventoNFe.push_back(ev);
    // Only these two event types count as cancellation here. If several appear, the last one in
    // the answer wins.
    if (ev.tpEvento == "110111" || ev.tpEvento == "110112") {
      FProtocolo = ev.nProt;
      FDhRecbto = ev.dhRegEvento;
      FPMsg = ev.xMotivo;
      cancelada = true;
    }
  }
  if (!cancelada && !FprotNFe.nProt.empty()) {
    FProtocolo = FprotNFe.nProt;
    FDhRecbto = FprotNFe.dhRecbto;
    FPMsg = FprotNFe.xMotivo;
  }
  // The result depends only on the root cStat. For example, 135 returns true, although LerXml
  // reads no protNFe for it.
  const bool resultado = CstatAutorizadaOuCancelada(FcStat);
  if (resultado) AtualizarDocumento(ret);
  return resultado;
}

// The document this engine holds under the consulted key gets the protocol and its
// nfeProc, written from the signed bytes it was sent with. A protocol whose digVal is not
// the digest of that document belongs to another document that took the same key (same
// issuer, series, number and month): it is never attached to this one.
void TNFeConsulta::AtualizarDocumento(const TRetConsSitNFe& ret) {
  // Nothing happens without a collection, or when no held document's NumID equals the key. The
  // first match is used.
  if (!notas_) return;
  NotaFiscal* nota = nullptr;
  for (size_t i = 0; i < notas_->Count() && !nota; ++i)
    if (NumID((*notas_)[i]) == FNFeChave) nota = &(*notas_)[i];
  if (!nota) return;
  // This cancelled set includes 135, unlike the set LerXml uses. For a cancelled answer, the
  // protocol is attached only when CstatConfirmada accepts the protocol's own cStat.
  const bool cancelada = FcStat == 101 || FcStat == 135 || FcStat == 151 || FcStat == 155;
  const bool anexar = (!ret.XMLprotNFe.empty() && !cancelada) || CstatConfirmada(FprotNFe.cStat);
  std::string digest = nota->NFe.Signature.DigestValue;
  // The digest comes from the model's signature, or failing that from the signed XML.
  if (digest.empty() && !nota->XMLAssinado.empty()) digest = LerDadosAssinatura(nota->XMLAssinado).DigestValue;
  FDigestDocumento = digest;
  // The comparison ignores case and is skipped when either side is empty. On a mismatch the
  // document is left untouched, and with ValidarDigest set the call throws.
  if (!FprotNFe.digVal.empty() && !digest.empty() && Minusculas(FprotNFe.digVal) != Minusculas(digest)) {
    FDigestDivergente = true;
    if (cfg_.Geral.ValidarDigest) throw ENFeException("DigestValue do documento " + NumID(*nota) + " não confere.");
    return;
  }
  // The status is recorded even when no protocol is attached.
  nota->NFe.procNFe.cStat = FcStat;
  if (!anexar) return;
  TProtDFeCollectionItem p;
  p.tpAmb = FprotNFe.tpAmb;
  p.verAplic = FprotNFe.verAplic;
  p.chDFe = FprotNFe.chNFe;
  p.dhRecbto = FprotNFe.dhRecbto;
  p.nProt = FprotNFe.nProt;
  p.digVal = FprotNFe.digVal;
  p.cStat = FprotNFe.cStat;
  p.xMotivo = FprotNFe.xMotivo;
  p.cMsg = FprotNFe.cMsg;
  p.xMsg = FprotNFe.xMsg;
  p.XMLprotDFe = ret.XMLprotNFe;
  // Single quotes in the protocol XML are turned into double quotes before it is attached.
  for (char& c : p.XMLprotDFe)
    if (c == '\'') c = '"';
  // When the answer carries no version, the service version is used.
  AnexarProtocolo(*nota, p, cfg_, ret.versao.empty() ? FPVersaoServico : ret.versao, false);
}

std::string TNFeConsulta::MensagemLog() {
  // Lines are separated by CRLF, and an unset protocol shows as empty.
  return "Consulta Situação NF-e:\r\n- Chave: " + FNFeChave + "\r\n- cStat: " + std::to_string(FcStat) +
         "\r\n- xMotivo: " + FXMotivo + "\r\n- Protocolo: " + FProtocolo + "\r\n";
}

}  // namespace zeb::nfe
