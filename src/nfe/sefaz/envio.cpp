/*
 * Builds and sends the NF-e authorization batch, polls its receipt, and attaches each returned
 * protocol to the document it belongs to. TNFeRecepcao signs any unsigned document, wraps each NFe
 * element in enviNFe and reads one of two answers: the asynchronous one, where 103 yields a
 * receipt, or the synchronous one, which carries a protocol. TNFeRetRecepcao sends consReciNFe
 * with that receipt, retries while the answer is 105, and passes every protNFe of a 104 to
 * AnexarProtocolo. A document is matched to a protocol when the digits of its infNFe.Id equal
 * chNFe. For 100 or 150, AnexarProtocolo builds the nfeProc from the signed text and the raw
 * protNFe and writes it through a temporary file.
 */
#include "nfe/sefaz/envio.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/parada.hpp"
#include "base/texto.hpp"
#include "nfe/xml/xml_seguro.hpp"

namespace zeb::nfe {

namespace fs = std::filesystem;

namespace {

// Replaces left to right, and each search resumes after the inserted text, so a replacement is
// never re-scanned: replacing "&amp;" with "&" in "&amp;lt;" gives "&lt;", not "<".
void Trocar(std::string& s, const std::string& de, const std::string& para) {
  for (size_t p = 0; (p = s.find(de, p)) != std::string::npos; p += para.size()) s.replace(p, de.size(), para);
}

// Raw text of every `nome` element of `xml` ("<nome ...>...</nome>"), in order.
std::vector<std::string> ElementosBrutos(const std::string& xml, const std::string& nome) {
  std::vector<std::string> r;
  const std::string fecha = "</" + nome + ">";
  for (size_t p = 0;;) {
    p = xml.find("<" + nome, p);
    if (p == std::string::npos) break;
    // The character after the name must be '>' or a blank, so "<protNFeX" is skipped when
    // searching for "protNFe". At the end of the text it reads as '\0' and the match is skipped.
    char c = p + 1 + nome.size() < xml.size() ? xml[p + 1 + nome.size()] : '\0';
    if (c != '>' && !std::isspace(static_cast<unsigned char>(c))) {
      ++p;
      continue;
    }
    // The element ends at the first closing tag after its start, and the scan resumes past that
    // tag, so elements come back in document order without overlapping.
    size_t f = xml.find(fecha, p);
    // A start tag with no closing tag ends the scan; elements found before it are still returned.
    if (f == std::string::npos) break;
    r.push_back(xml.substr(p, f + fecha.size() - p));
    p = f + fecha.size();
  }
  return r;
}

// The signed document from "<NFe" to "</NFe>", without declaration.
std::string TrechoNFe(const std::string& xml) {
  // Everything from the first "<NFe" to the last "</NFe>" is kept verbatim, Signature included, so
  // the signed bytes are never re-serialized.
  size_t i = xml.find("<NFe");
  size_t f = xml.rfind("</NFe>");
  // Without it (a prefixed "<nfe:NFe", which SEFAZ refuses anyway) nothing is sent, and no
  // nfeProc without its document is written over the signed file.
  if (i == std::string::npos || f == std::string::npos || f < i)
    throw ENFeException("Documento sem o elemento <NFe> sem prefixo de namespace: nada foi enviado nem gravado.");
  // 6 is the length of "</NFe>", so the closing tag is part of the result.
  return xml.substr(i, f + 6 - i);
}

void GravarTexto(const std::string& caminho, const std::string& texto) {
  try {
    fs::path p(caminho);
    // Missing folders are created first. Any filesystem or stream error, including those thrown
    // below, is rethrown as EDFeException with its cause appended.
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    // Written beside and renamed: a failure never leaves half a document under the name.
    fs::path tmp = p;
    tmp += ".tmp";
    {
      std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
      if (!out) throw std::runtime_error("não foi possível criar " + tmp.string());
      out << texto;
      out.close();
      if (!out) throw std::runtime_error("falha ao gravar " + tmp.string());
    }
    // std::filesystem::rename replaces an existing file of that name, so a saved file is swapped
    // in a single step.
    fs::rename(tmp, p);
  } catch (const std::exception& e) {
    throw EDFeException(std::string("Erro ao salvar.\r\n") + e.what());
  }
}

// `bruto` is stored untouched as XMLprotDFe, so the nfeProc later carries the protocol exactly as
// received; the parsed fields only feed checks and the procNFe data.
TProtDFeCollectionItem ProtocoloDoNo(xmlNode* p, const std::string& bruto) {
  TProtDFeCollectionItem it;
  xmlNode* inf = FilhoLocal(p, "infProt");
  it.Id = AtributoNo(inf, "Id");
  it.tpAmb = TextoFilho(inf, "tpAmb");
  it.verAplic = TextoFilho(inf, "verAplic");
  it.chDFe = TextoFilho(inf, "chNFe");
  it.dhRecbto = TextoFilho(inf, "dhRecbto");
  it.nProt = TextoFilho(inf, "nProt");
  it.digVal = TextoFilho(inf, "digVal");
  it.cStat = ParaInteiro(TextoFilho(inf, "cStat"));
  it.xMotivo = TextoFilho(inf, "xMotivo");
  it.cMsg = ParaInteiro(TextoFilho(inf, "cMsg"));
  it.xMsg = TextoFilho(inf, "xMsg");
  it.XMLprotDFe = bruto;
  return it;
}

}  // namespace

// AnexarProtocolo builds and saves an nfeProc only for these two statuses, and TratarProtocolos
// counts only these as confirmed.
bool CstatConfirmada(int c) { return c == 100 || c == 150; }
bool CstatDenegada(int c) { return c == 110 || c == 301 || c == 302 || c == 303; }

std::string DecodificarRetorno(const std::string& texto) {
  std::string s = texto;
  static const std::pair<const char*, const char*> kAcentos[] = {
      {"&aacute;", "á"}, {"&eacute;", "é"}, {"&iacute;", "í"}, {"&oacute;", "ó"}, {"&uacute;", "ú"},
      {"&Aacute;", "Á"}, {"&Eacute;", "É"}, {"&Iacute;", "Í"}, {"&Oacute;", "Ó"}, {"&Uacute;", "Ú"},
      {"&atilde;", "ã"}, {"&otilde;", "õ"}, {"&Atilde;", "Ã"}, {"&Otilde;", "Õ"}, {"&acirc;", "â"},
      {"&ecirc;", "ê"},  {"&ocirc;", "ô"},  {"&Acirc;", "Â"},  {"&Ecirc;", "Ê"},  {"&Ocirc;", "Ô"},
      {"&ccedil;", "ç"}, {"&Ccedil;", "Ç"}, {"&agrave;", "à"}, {"&Agrave;", "À"}, {"&uuml;", "ü"},
      {"&Uuml;", "Ü"}};
  // Accented named entities are replaced in every answer, escaped or not, because XML does not
  // define them and the parser would reject them.
  for (const auto& [de, para] : kAcentos) Trocar(s, de, para);
  // An answer escaped as a whole ("&lt;retConsReciNFe...") is unescaped; inside a plain
  // XML answer the markup entities stay, or a "&" in a reason would break the reading.
  if (Trim(s).rfind("&lt;", 0) == 0) {
    Trocar(s, "&lt;", "<");
    Trocar(s, "&gt;", ">");
    Trocar(s, "&quot;", "\"");
    Trocar(s, "&#39;", "'");
    Trocar(s, "&#45;", "-");
    Trocar(s, "&amp;", "&");
  }
  return s;
}

bool TRetConsReciDFe::LerXml(const std::string& xml) {
  *this = TRetConsReciDFe{};
  xmlNode* r = nullptr;
  // `r` points into `doc`, which is held until the method returns; a null `r` means the text did
  // not parse.
  DocXml doc = LerRespostaXml(xml, &r);
  if (!r) return false;
  versao = AtributoNo(r, "versao");
  tpAmb = TextoFilho(r, "tpAmb");
  verAplic = TextoFilho(r, "verAplic");
  nRec = TextoFilho(r, "nRec");
  cStat = ParaInteiro(TextoFilho(r, "cStat"));
  xMotivo = TextoFilho(r, "xMotivo");
  cUF = ParaInteiro(TextoFilho(r, "cUF"));
  cMsg = ParaInteiro(TextoFilho(r, "cMsg"));
  xMsg = TextoFilho(r, "xMsg");
  // Protocols are read only for 104; any other status leaves ProtDFe empty.
  if (cStat == 104) {
    // The protNFe texts as received go into the nfeProc unchanged.
    auto brutos = ElementosBrutos(xml, "protNFe");
    size_t i = 0;
    for (xmlNode* n = r->children; n; n = n->next) {
      if (n->type != XML_ELEMENT_NODE || xmlStrcmp(n->name, BAD_CAST "protNFe") != 0) continue;
      ProtDFe.push_back(ProtocoloDoNo(n, i < brutos.size() ? brutos[i] : XmlDoNo(doc.get(), n)));
      ++i;
    }
  }
  return true;
}

bool TRetEnvNFe::LerXml(const std::string& xml) {
  *this = TRetEnvNFe{};
  xmlNode* r = nullptr;
  DocXml doc = LerRespostaXml(xml, &r);
  if (!r) return false;
  versao = AtributoNo(r, "versao");
  tpAmb = TextoFilho(r, "tpAmb");
  verAplic = TextoFilho(r, "verAplic");
  cStat = ParaInteiro(TextoFilho(r, "cStat"));
  xMotivo = TextoFilho(r, "xMotivo");
  cUF = ParaInteiro(TextoFilho(r, "cUF"));
  dhRecbto = TextoFilho(r, "dhRecbto");
  xmlNode* inf = FilhoLocal(r, "infRec");
  nRec = TextoFilho(inf, "nRec");
  tMed = ParaInteiro(TextoFilho(inf, "tMed"));
  return true;
}

// Digits only: an Id of "NFe" followed by 44 digits gives the 44-digit key, the form that is
// compared with chNFe and chDFe everywhere.
std::string NumID(const NotaFiscal& nota) { return ApenasDigitos(nota.NFe.infNFe.Id); }

std::string PastaDeArquivos(const Configuracoes& cfg, const std::string& especifica, const DataHora& quando) {
  // The folder is `especifica` or else PathSalvar. With SepararPorMes a subfolder follows of
  // four-digit year and zero-padded month, so month 3 gives a name ending in "03".
  fs::path pasta = especifica.empty() ? cfg.Arquivos.PathSalvar : especifica;
  if (cfg.Arquivos.SepararPorMes) {
    char mes[16];
    std::snprintf(mes, sizeof mes, "%04d%02d", quando.ano, quando.mes);
    pasta /= mes;
  }
  return pasta.string();
}

std::string CaminhoPadraoNFe(const Configuracoes& cfg, const NotaFiscal& nota) {
  // The emission date picks the month folder only when EmissaoPathNFe is set and dEmi holds a
  // date; otherwise the current time does.
  fs::path pasta = PastaDeArquivos(
      cfg, cfg.Arquivos.PathNFe,
      cfg.Arquivos.EmissaoPathNFe && nota.NFe.Ide.dEmi.TemData() ? nota.NFe.Ide.dEmi : DataHora::Agora());
  try {
    // An empty path leaves only the file name, relative to the working directory, and no folder is
    // created. Creation errors become EDFeException.
    if (!pasta.empty()) fs::create_directories(pasta);
  } catch (const std::exception& e) {
    throw EDFeException(std::string("Erro ao salvar.\r\n") + e.what());
  }
  return (pasta / nota.NomeArquivo()).string();
}

std::string GerarNFeProc(const std::string& xmlAssinado, const std::string& xmlProt, const std::string& versao) {
  // TrechoNFe throws when the signed text has no unprefixed NFe element, so no nfeProc is ever
  // built without its document.
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc versao=\"") + versao + "\" xmlns=\"" +
         kNamespaceNFe + "\">" + TrechoNFe(xmlAssinado) + xmlProt + "</nfeProc>";
}

void AnexarProtocolo(NotaFiscal& nota, const TProtDFeCollectionItem& prot, const Configuracoes& cfg,
                     const std::string& versaoServico, bool validarDigest) {
  // The digest is checked only when asked and when the protocol carries a digVal. The document's
  // digest comes from its parsed Signature, or is read from the signed text when that is empty. A
  // mismatch throws before procNFe is touched.
  if (validarDigest && !prot.digVal.empty()) {
    std::string digest = nota.NFe.Signature.DigestValue;
    if (digest.empty()) digest = LerDadosAssinatura(nota.XMLAssinado).DigestValue;
    if (prot.digVal != digest) throw ENFeException("DigestValue do documento " + NumID(nota) + " não confere.");
  }
  auto& p = nota.NFe.procNFe;
  // Any tpAmb other than "1" is taken as homologation, and an unreadable dhRecbto becomes a
  // default DataHora.
  p.tpAmb = prot.tpAmb == "1" ? TTipoAmbiente::taProducao : TTipoAmbiente::taHomologacao;
  p.verAplic = prot.verAplic;
  p.chNFe = prot.chDFe;
  p.dhRecbto = DataHora::LerISO(prot.dhRecbto).value_or(DataHora{});
  p.nProt = prot.nProt;
  p.digVal = prot.digVal;
  p.cStat = prot.cStat;
  p.xMotivo = prot.xMotivo;
  p.cMsg = prot.cMsg;
  p.xMsg = prot.xMsg;
  p.Id = prot.Id;
  p.XML_prot = prot.XMLprotDFe;
  // A rejected or denied protocol still leaves its status and reason in procNFe, but no nfeProc is
  // built or saved for it.
  if (!CstatConfirmada(prot.cStat)) return;

  // The signed text is preferred, and XMLOriginal is the fallback for a document that has none.
  const std::string& assinado = nota.XMLAssinado.empty() ? nota.XMLOriginal : nota.XMLAssinado;
  std::string proc = GerarNFeProc(assinado, prot.XMLprotDFe, versaoServico);
  // XMLOriginal now holds the nfeProc while XMLAssinado keeps the signed document, so a later
  // attachment again builds from the signed text.
  nota.XMLOriginal = proc;
  if (!cfg.Arquivos.Salvar) return;
  std::string padrao = CaminhoPadraoNFe(cfg, nota);
  std::error_code ec;
  // The file last named is overwritten only if it exists. The standard path also gets a copy, and
  // becomes NomeArq, when it differs after lexical normalization; "a/./b.xml" and "a/b.xml" count
  // as the same file.
  if (!nota.NomeArq.empty() && fs::exists(nota.NomeArq, ec)) GravarTexto(nota.NomeArq, proc);
  if (fs::path(padrao).lexically_normal() != fs::path(nota.NomeArq).lexically_normal()) {
    GravarTexto(padrao, proc);
    nota.NomeArq = padrao;
  }
}

void AssinarSeNecessario(NotaFiscal& nota, TDFeSSL& ssl) {
  // A signed document is never signed again; only missing Signature fields are filled from its
  // signed text.
  if (!nota.XMLAssinado.empty()) {
    if (nota.NFe.Signature.DigestValue.empty()) {
      auto d = LerDadosAssinatura(nota.XMLAssinado);
      nota.NFe.Signature = {d.URI, d.DigestValue, d.SignatureValue, d.X509Certificate};
    }
    return;
  }
  // An unsigned document is serialized first when it has no text, then signed with the issuer's
  // CNPJ/CPF; the signature data is kept on the document for the digest check.
  if (nota.XMLOriginal.empty()) nota.GerarXML();
  TDadosAssinatura d;
  nota.XMLAssinado = AssinarNFe(ssl, nota.XMLOriginal, nota.NFe.Emit.CNPJCPF, &d);
  nota.NFe.Signature = {d.URI, d.DigestValue, d.SignatureValue, d.X509Certificate};
}

// ---- TNFeRecepcao

TNFeRecepcao::TNFeRecepcao(TMotorWS& motor, TNotasFiscais& notas, TDFeSSL& ssl)
    : TNFeWebService(motor), notas_(notas), ssl_(ssl) {
  // "env-lot" and "rec" name the request and answer files. Clear sets them again because a
  // synchronous send switches the answer name.
  FPStatus = TStatusNFe::stNFeRecepcao;
  FPLayout = TLayOutNFe::LayNfeAutorizacao;
  FPArqEnv = "env-lot";
  FPArqResp = "rec";
}

// Stored as given and trimmed when read, so blanks from the caller affect neither file names nor
// logs.
std::string TNFeRecepcao::Lote() const { return Trim(FLote); }
std::string TNFeRecepcao::Recibo() const { return Trim(FRecibo); }

void TNFeRecepcao::Clear() {
  TNFeWebService::Clear();
  FPStatus = TStatusNFe::stNFeRecepcao;
  FPLayout = TLayOutNFe::LayNfeAutorizacao;
  FPArqEnv = "env-lot";
  FPArqResp = "rec";
  Fversao.clear();
  // The environment and state are reset to their configured values, not emptied.
  FTpAmb = TpAmbToStr(cfg_.WebServices.Ambiente);
  FverAplic.clear();
  FxMotivo.clear();
  FdhRecbto.clear();
  FProtocolo.clear();
  FRecibo.clear();
  FcStat = 0;
  FcUF = UFParaCodigo(cfg_.WebServices.UF);
  FTMed = 0;
  FNFeRetorno = TRetEnvNFe{};
  FNFeRetornoSincrono = TRetConsSitNFe{};
}

// Model, state and environment of the first document; the authorizer of its state.
static TMotorWS::ServicoResolvido UrlDoLote(TMotorWS& motor, TNotasFiscais& notas, TLayOutNFe layout) {
  const Configuracoes& cfg = motor.Config();
  // The configured model and state apply only to an empty batch; otherwise the first document
  // decides.
  std::string modelo = cfg.Geral.ModeloDF == "65" ? "NFCe" : "NFe";
  int cUF = UFParaCodigo(cfg.WebServices.UF);
  std::string lugar;
  if (notas.Count() > 0) {
    const TNFe& n = notas[0].NFe;
    // A first document whose tpAmb differs from the configured environment stops the send before
    // any request is built.
    if (n.Ide.tpAmb != cfg.WebServices.Ambiente)
      throw ENFeException(
          "Ambiente do XML (tpAmb) é diferente do configurado no Componente (Configuracoes.WebServices.Ambiente)");
    modelo = n.Ide.modelo == 65 ? "NFCe" : "NFe";
    cUF = n.Ide.cUF;
    // The document's own emission form decides, not the one the engine was last left in: a
    // receipt of a normal batch is asked of the state, even while the branch is in SVC.
    if (n.Ide.tpEmis == TTipoEmissao::teSVCAN) lugar = "SVC-AN";
    else if (n.Ide.tpEmis == TTipoEmissao::teSVCRS) lugar = "SVC-RS";
    else lugar = CodigoParaUF(cUF);
  }
  // When no place was found, either because the batch is empty or because the state code has no
  // name, the engine picks it from the state.
  if (lugar.empty()) lugar = motor.LugarDoServico(CodigoParaUF(cUF));
  return motor.LerServicoDeParams(modelo, lugar, cfg.WebServices.Ambiente, ServicoDoLayout(layout),
                                  VersaoParaCentesimos(cfg.Geral.VersaoDF));
}

void TNFeRecepcao::DefinirURL() {
  // Batches over 50 documents are refused before any document is signed.
  if (notas_.Count() > 50)
    throw ENFeException("ERRO: Conjunto de NF-e transmitidas (máximo de 50 NF-e) excedido. Quantidade atual: " +
                        std::to_string(notas_.Count()));
  auto r = UrlDoLote(motor_, notas_, FPLayout);
  UsarServico(r);
}

void TNFeRecepcao::DefinirServicoEAction() {
  // A service or action already set is kept; only empty ones get the default.
  if (FPServico.empty()) FPServico = RaizServico() + "NFeAutorizacao4";
  if (FPSoapAction.empty()) FPSoapAction = FPServico + "/nfeAutorizacaoLote";
  FPBodyElement = "nfeDadosMsg";
}

void TNFeRecepcao::DefinirDadosMsg() {
  // indSinc 1 asks for synchronous processing. The lot number goes in as stored, without trimming.
  std::string msg = std::string("<enviNFe xmlns=\"") + kNamespaceNFe + "\" versao=\"" + FPVersaoServico + "\">" +
                    "<idLote>" + FLote + "</idLote><indSinc>" + (FSincrono ? "1" : "0") + "</indSinc>";
  for (size_t i = 0; i < notas_.Count(); ++i) {
    NotaFiscal& n = notas_[i];
    // Signing happens while the message is built, and the signature is stored on each document, so
    // later attachments can check the digest. Each document contributes only its NFe element.
    AssinarSeNecessario(n, ssl_);
    msg += TrechoNFe(n.XMLAssinado);
  }
  msg += "</enviNFe>";
  // 512000 is 500 × 1024 bytes. The size in the message is rounded down to whole kilobytes: 600000
  // bytes reports 585.
  if (msg.size() > 512000)
    throw ENFeException("Tamanho do XML de Dados superior a 500 Kbytes. Tamanho atual: " +
                        std::to_string(msg.size() / 1024) + " Kbytes");
  FPDadosMsg = msg;
  // The receipt is cleared so that the request file is named by the lot. A synchronous answer is
  // saved as "pro-lot" unless a receipt arrives with it.
  FRecibo.clear();
  if (FSincrono) FPArqResp = "pro-lot";
}

std::string TNFeRecepcao::PrefixoArquivo() {
  // The answer of a synchronous batch with a receipt is named by the receipt.
  if (FSincrono && !Recibo().empty()) return Recibo();
  return Lote();
}

bool TNFeRecepcao::TratarResposta() {
  // Any of these wrapper elements is accepted as the answer body.
  FPRetWS = ExtrairElemento({"nfeAutorizacaoLoteResult", "nfeAutorizacaoResult", "nfeAutorizacaoLoteZipResult",
                             "nfeResultMsg", "nfeResultMsgZip", "nfeRecepcaoLote2Result"},
                            FPRetornoWS);
  VerificarRetorno();
  // The asynchronous path succeeds only with 103, batch received; its receipt (nRec) is then what
  // TNFeRetRecepcao polls.
  if (!FSincrono) {
    const bool lido = FNFeRetorno.LerXml(FPRetWS);
    VerificarLeitura(lido, FNFeRetorno.cStat);
    Fversao = FNFeRetorno.versao;
    FTpAmb = FNFeRetorno.tpAmb;
    FverAplic = FNFeRetorno.verAplic;
    FcStat = FNFeRetorno.cStat;
    FxMotivo = FNFeRetorno.xMotivo;
    FcUF = FNFeRetorno.cUF;
    FdhRecbto = FNFeRetorno.dhRecbto;
    FTMed = FNFeRetorno.tMed;
    FRecibo = FNFeRetorno.nRec;
    FPMsg = FxMotivo;
    return FcStat == 103;
  }
  // The reader takes the answer whatever its root is called (retEnviNFe here).
  auto& r = FNFeRetornoSincrono;
  const bool lido = r.LerXml(FPRetWS);
  VerificarLeitura(lido, r.cStat);
  Fversao = r.versao;
  FTpAmb = r.tpAmb;
  FverAplic = r.verAplic;
  FdhRecbto = r.dhRecbto;
  FcUF = r.cUF;
  FRecibo = r.nRec;
  if (!FRecibo.empty()) FPArqResp = "pro-rec";
  // The document's protocol outranks the batch answer: for a batch 104 whose protNFe has cStat
  // 204, cStat() reports 204 and its reason.
  FcStat = r.protNFe.cStat >= 1 ? r.protNFe.cStat : r.cStat;
  FxMotivo = !r.protNFe.xMotivo.empty() ? r.protNFe.xMotivo : r.xMotivo;
  FPMsg = FxMotivo;
  // Success needs batch status 104 and a confirmed protocol. Only then is the protocol copied into
  // a collection item and attached.
  bool ok = r.cStat == 104 && CstatConfirmada(r.protNFe.cStat);
  if (!ok) return false;
  FProtocolo = r.protNFe.nProt;
  TProtDFeCollectionItem prot;
  prot.tpAmb = r.protNFe.tpAmb;
  prot.verAplic = r.protNFe.verAplic;
  prot.chDFe = r.protNFe.chNFe;
  prot.dhRecbto = r.protNFe.dhRecbto;
  prot.nProt = r.protNFe.nProt;
  prot.digVal = r.protNFe.digVal;
  prot.cStat = r.protNFe.cStat;
  prot.xMotivo = r.protNFe.xMotivo;
  prot.cMsg = r.protNFe.cMsg;
  prot.xMsg = r.protNFe.xMsg;
  prot.XMLprotDFe = r.XMLprotNFe;
  // The first document whose Id digits equal the key gets the protocol. With no match nothing is
  // attached, yet the send still counts as successful. A digest mismatch throws out of here.
  std::string chave = ApenasDigitos(prot.chDFe);
  for (size_t i = 0; i < notas_.Count(); ++i)
    if (NumID(notas_[i]) == chave) {
      AnexarProtocolo(notas_[i], prot, cfg_, FPVersaoServico, cfg_.Geral.ValidarDigest);
      break;
    }
  return true;
}

std::string TNFeRecepcao::MensagemLog() {
  return "Envio Lote NF-e:\r\n- Lote: " + Lote() + "\r\n- cStat: " + std::to_string(FcStat) +
         "\r\n- xMotivo: " + FxMotivo + "\r\n- Recibo: " + Recibo() + "\r\n";
}

// ---- TNFeRetRecepcao

TNFeRetRecepcao::TNFeRetRecepcao(TMotorWS& motor, TNotasFiscais& notas) : TNFeWebService(motor), notas_(notas) {
  FPStatus = TStatusNFe::stNFeRetRecepcao;
  FPLayout = TLayOutNFe::LayNfeRetAutorizacao;
  FPArqEnv = "ped-rec";
  FPArqResp = "pro-rec";
  // A stop request ends the wait between receipt queries at once.
  Aguardar = [](int ms) {
    if (EsperarOuParar(ms)) throw ParadaInterrompeu{};
  };
}

std::string TNFeRetRecepcao::Recibo() const { return Trim(FRecibo); }

void TNFeRetRecepcao::Clear() {
  TNFeWebService::Clear();
  FPStatus = TStatusNFe::stNFeRetRecepcao;
  FPLayout = TLayOutNFe::LayNfeRetAutorizacao;
  Fversao.clear();
  FverAplic.clear();
  FcStat = 0;
  FxMotivo.clear();
  FxMsg.clear();
  FcMsg = 0;
  FTpAmb = TpAmbToStr(cfg_.WebServices.Ambiente);
  FcUF = UFParaCodigo(cfg_.WebServices.UF);
  // Documents attached by the previous answer lose that protocol: it is asked again.
  for (const auto& p : FNFeRetorno.ProtDFe) {
    std::string chave = ApenasDigitos(p.chDFe);
    for (size_t i = 0; i < notas_.Count(); ++i)
      if (NumID(notas_[i]) == chave) {
        auto& pr = notas_[i].NFe.procNFe;
        std::string versao = pr.versao;
        pr = TProcNFe{};
        pr.versao = versao;
      }
  }
  FNFeRetorno = TRetConsReciDFe{};
}

void TNFeRetRecepcao::DefinirURL() {
  auto r = UrlDoLote(motor_, notas_, FPLayout);
  UsarServico(r);
}

void TNFeRetRecepcao::DefinirServicoEAction() {
  if (FPServico.empty()) FPServico = RaizServico() + "NFeRetAutorizacao4";
  if (FPSoapAction.empty()) FPSoapAction = FPServico + "/nfeRetAutorizacaoLote";
}

void TNFeRetRecepcao::DefinirDadosMsg() {
  // The environment comes from configuration and the receipt is trimmed.
  FPDadosMsg = std::string("<consReciNFe xmlns=\"") + kNamespaceNFe + "\" versao=\"" + FPVersaoServico +
               "\"><tpAmb>" + TpAmbToStr(cfg_.WebServices.Ambiente) + "</tpAmb><nRec>" + Recibo() +
               "</nRec></consReciNFe>";
}

bool TNFeRetRecepcao::TratarResposta() {
  FPRetWS = ExtrairElemento(
      {"nfeRetAutorizacaoResult", "nfeRetAutorizacaoLoteResult", "nfeResultMsg", "nfeRetRecepcao2Result"},
      FPRetornoWS);
  VerificarRetorno();
  // Decoding comes after the transport check and before parsing, so the escaped-answer form and
  // accent entities reach the reader as plain XML.
  FPRetWS = DecodificarRetorno(FPRetWS);
  const bool lido = FNFeRetorno.LerXml(FPRetWS);
  VerificarLeitura(lido, FNFeRetorno.cStat);
  Fversao = FNFeRetorno.versao;
  FTpAmb = FNFeRetorno.tpAmb;
  FverAplic = FNFeRetorno.verAplic;
  FcStat = FNFeRetorno.cStat;
  FcUF = FNFeRetorno.cUF;
  FxMotivo = FNFeRetorno.xMotivo;
  FcMsg = FNFeRetorno.cMsg;
  FxMsg = FNFeRetorno.xMsg;
  FPMsg = FxMotivo;
  // True means 105, still in processing; Executar polls again only on true.
  return FcStat == 105;
}

std::string TNFeRetRecepcao::MensagemLog() {
  return "Retorno Recibo:\r\n- Recibo: " + Recibo() + "\r\n- cStat: " + std::to_string(FcStat) +
         "\r\n- xMotivo: " + FxMotivo + "\r\n";
}

bool TNFeRetRecepcao::Executar() {
  motor_.Status = TStatusNFe::stNFeRetRecepcao;
  // Ocioso sets the status back to idle on every exit, exceptions and stop requests included.
  struct Ocioso {
    TMotorWS& m;
    ~Ocioso() { m.Status = TStatusNFe::stIdle; }
  } ocioso{motor_};
  FChaveNFe.clear();
  FProtocolo.clear();
  const auto& ws = cfg_.WebServices;
  // The first wait happens only when AguardarConsultaRet is positive.
  if (ws.AguardarConsultaRet > 0) Aguardar(ws.AguardarConsultaRet);
  // The interval is at least 1000 ms, and a Tentativas of 0 or less means 5. With 5 the loop makes
  // at most 6 queries and 5 waits.
  const int intervalo = std::max(1000, ws.IntervaloTentativas);
  const int tentativas = ws.Tentativas <= 0 ? 5 : ws.Tentativas;
  for (int i = 0;;) {
    bool emProcessamento = TDFeWebService::Executar();
    // The status is set again after each exchange so that it stays stNFeRetRecepcao while waiting.
    motor_.Status = TStatusNFe::stNFeRetRecepcao;  // also during the waits
    if (!emProcessamento || tentativas <= i) break;
    ++i;
    Aguardar(intervalo);
  }
  // Only 104 carries protocols. A 105 that outlasted the retries, or any other status, returns
  // false with the last answer's cStat.
  if (FcStat != 104) return false;
  return TratarProtocolos();
}

bool TNFeRetRecepcao::TratarProtocolos() {
  const auto& prots = FNFeRetorno.ProtDFe;
  if (!prots.empty()) {
    // The first protocol's reason starts the message; unconfirmed documents are appended below it.
    FPMsg = prots[0].xMotivo;
    FxMotivo = prots[0].xMotivo;
  }
  for (const auto& p : prots) {
    std::string chave = ApenasDigitos(p.chDFe);
    for (size_t i = 0; i < notas_.Count(); ++i)
      if (NumID(notas_[i]) == chave) {
        AnexarProtocolo(notas_[i], p, cfg_, FPVersaoServico, cfg_.Geral.ValidarDigest);
        break;
      }
  }
  // Every document held is counted, not only those in the answer, so a document the answer left
  // out counts as not confirmed.
  bool algumaConfirmada = false, todas = true;
  for (size_t i = 0; i < notas_.Count(); ++i) {
    if (CstatConfirmada(notas_[i].NFe.procNFe.cStat)) algumaConfirmada = true;
    else todas = false;
  }
  if (!todas) {
    FPMsg += "Nota(s) não confirmadas:\r\n";
    for (size_t i = 0; i < notas_.Count(); ++i) {
      const auto& n = notas_[i].NFe;
      if (CstatConfirmada(n.procNFe.cStat)) continue;
      // A document with nNF 12 and cStat 204 adds the line "12->204-" followed by its reason.
      FPMsg += std::to_string(n.Ide.nNF) + "->" + std::to_string(n.procNFe.cStat) + "-" + n.procNFe.xMotivo + "\r\n";
    }
  }
  if (!prots.empty()) {
    // The first protocol's key, number and status replace the batch values, so cStat() now gives
    // that document's status instead of 104.
    FChaveNFe = prots[0].chDFe;
    FProtocolo = prots[0].nProt;
    FcStat = prots[0].cStat;
  }
  // True as soon as one document is confirmed, even if others were rejected.
  return algumaConfirmada;
}

}  // namespace zeb::nfe
