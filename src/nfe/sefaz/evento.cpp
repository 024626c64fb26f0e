/*
 * Builds, signs, validates and sends NF-e event batches (correction letter, cancellation, EPEC)
 * and reads the answer. TEventoNFe turns each TInfEvento into an evento element.
 * TNFeEnvEvento::EnviarEvento first fills missing data from the documents held; for a cancellation
 * with no protocol number this may run a consultation. It then sends a copy of the batch through
 * the web-service frame, whose DefinirDadosMsg signs each evento and validates both the batch and
 * each detEvento against their schemas. For every event answered with 135, 136 or 155 it builds a
 * procEventoNFe from the text sent and the raw infEvento received, and may save it. lote_ points
 * to that copy only during the frame call.
 */
#include "nfe/sefaz/evento.hpp"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "base/texto.hpp"
#include "nfe/modelo/chave.hpp"
#include "nfe/sefaz/envio.hpp"
#include "nfe/xml/xml_seguro.hpp"

namespace zeb::nfe {

// From the writer (its header clashes with the web-service header on the namespace name).
std::string FusoHorario(TTimeZoneModoDeteccao modo, int cUF, const DataHora& quando, const std::string& manual);

namespace fs = std::filesystem;

std::string TextoDeEvento(const std::string& s) {
  std::string r;
  r.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // A CR LF pair counts as one break: "a\r\nb" gives "a b", while "a\n\nb" gives "a  b".
    if (s[i] == '\r' || s[i] == '\n') {
      // The schema takes no line break: a break (CR LF one) is a blank, words stay apart.
      if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
      r += ' ';
    } else {
      r += s[i];
    }
  }
  return r;
}

namespace {

constexpr const char* kNamespaceDSig = "http://www.w3.org/2000/09/xmldsig#";

std::string Esc(const std::string& s) {
  std::string r;
  // Breaks become blanks before escaping. Apostrophes are left as they are, which is valid inside
  // element text.
  for (char c : TextoDeEvento(s)) {
    switch (c) {
      case '<': r += "&lt;"; break;
      case '>': r += "&gt;"; break;
      case '&': r += "&amp;"; break;
      case '"': r += "&quot;"; break;
      default: r += c;
    }
  }
  return r;
}

std::string Tag(const std::string& nome, const std::string& valor) {
  return "<" + nome + ">" + Esc(valor) + "</" + nome + ">";
}

std::string Dois(int n) {
  char b[8];
  // "%.2d" pads to two digits, so 1 gives "01"; values above 99 keep all their digits, so 100
  // gives "100".
  std::snprintf(b, sizeof b, "%.2d", n);
  return b;
}

// Offset of a state; the national codes count as DF.
std::string Fuso(TTimeZoneModoDeteccao modo, int cUF, const DataHora& d, const std::string& manual) {
  // Codes 90 and 91, and any code with no state name, use the offset of code 53.
  if (cUF == 90 || cUF == 91 || CodigoParaUF(cUF).empty()) cUF = 53;
  return FusoHorario(modo, cUF, d, manual);
}

// Raw text of the first element `nome` at or after `de` ("<nome ...>...</nome>").
std::string ElementoBruto(const std::string& xml, const std::string& nome, size_t de = 0) {
  for (size_t p = de;;) {
    p = xml.find("<" + nome, p);
    if (p == std::string::npos) return {};
    // Same boundary rule as ElementosBrutos. The result is empty when the element is missing or
    // unclosed, and size + 3 is the length of "</" plus ">".
    char c = p + 1 + nome.size() < xml.size() ? xml[p + 1 + nome.size()] : '\0';
    if (c == '>' || std::isspace(static_cast<unsigned char>(c))) {
      size_t f = xml.find("</" + nome + ">", p);
      if (f == std::string::npos) return {};
      return xml.substr(p, f + nome.size() + 3 - p);
    }
    ++p;
  }
}

// Content of an element (after its start tag, before its end tag).
std::string Conteudo(const std::string& elemento) {
  // For "<a x=\"1\">t</a>" the result is "t"; empty or malformed input gives an empty string.
  size_t i = elemento.find('>');
  size_t f = elemento.rfind("</");
  if (i == std::string::npos || f == std::string::npos || f <= i) return {};
  return elemento.substr(i + 1, f - i - 1);
}

std::string ArquivoSchema(const Configuracoes& cfg, const std::string& nome) {
  // Schemas are files under PathSchemas, named by the callers from event code and version.
  return (fs::path(cfg.PathSchemas) / nome).string();
}

}  // namespace

std::string CodigoTpEvento(TpcnTpEvento t) {
  // An unknown type gives an empty code, which shortens the Id below 54 characters and raises an
  // alert in GerarEvento.
  switch (t) {
    case TpcnTpEvento::teCCe: return "110110";
    case TpcnTpEvento::teCancelamento: return "110111";
    case TpcnTpEvento::teEPECNFe: return "110140";
  }
  return {};
}

std::string DescricaoTpEvento(TpcnTpEvento t) {
  switch (t) {
    case TpcnTpEvento::teCCe: return "Carta de Correcao";
    case TpcnTpEvento::teCancelamento: return "Cancelamento";
    case TpcnTpEvento::teEPECNFe: return "EPEC";
  }
  return {};
}

std::string IdEvento(const TInfEvento& ev) {
  // "ID" + 6-digit code + 44-digit key + 2-digit sequence gives 54 characters; cancellation
  // sequence 1 of key K gives "ID110111" + K + "01".
  return "ID" + CodigoTpEvento(ev.tpEvento) + ApenasDigitos(ev.chave) + Dois(ev.nSeqEvento);
}

// ---- retEnvEvento

bool TRetEventoNFe::LerXml(const std::string& xml) {
  *this = TRetEventoNFe{};
  // The answer text is kept even when it fails to parse.
  XML = xml;
  xmlNode* r = nullptr;
  DocXml doc = LerRespostaXml(xml, &r);
  if (!r) return false;
  versao = AtributoNo(r, "versao");
  idLote = TextoFilho(r, "idLote");
  tpAmb = TextoFilho(r, "tpAmb");
  verAplic = TextoFilho(r, "verAplic");
  cOrgao = ParaInteiro(TextoFilho(r, "cOrgao"));
  cStat = ParaInteiro(TextoFilho(r, "cStat"));
  xMotivo = TextoFilho(r, "xMotivo");
  // `pos` advances past each raw retEvento found, so the i-th raw element pairs with the i-th
  // retEvento node. When a raw text is not found, `pos` stays put and the node is serialized
  // again.
  size_t pos = 0;
  for (xmlNode* n = r->children; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE || xmlStrcmp(n->name, BAD_CAST "retEvento") != 0) continue;
    xmlNode* inf = FilhoLocal(n, "infEvento");
    TRetInfEvento e;
    e.Id = AtributoNo(inf, "Id");
    e.tpAmb = TextoFilho(inf, "tpAmb");
    e.verAplic = TextoFilho(inf, "verAplic");
    e.cOrgao = ParaInteiro(TextoFilho(inf, "cOrgao"));
    e.cStat = ParaInteiro(TextoFilho(inf, "cStat"));
    e.xMotivo = TextoFilho(inf, "xMotivo");
    e.chNFe = TextoFilho(inf, "chNFe");
    e.tpEvento = TextoFilho(inf, "tpEvento");
    e.xEvento = TextoFilho(inf, "xEvento");
    e.nSeqEvento = ParaInteiro(TextoFilho(inf, "nSeqEvento"));
    e.cOrgaoAutor = ParaInteiro(TextoFilho(inf, "cOrgaoAutor"));
    e.CNPJDest = TextoFilho(inf, "CNPJDest");
    e.CPFDest = TextoFilho(inf, "CPFDest");
    e.emailDest = TextoFilho(inf, "emailDest");
    e.dhRegEvento = TextoFilho(inf, "dhRegEvento");
    e.nProt = TextoFilho(inf, "nProt");
    for (xmlNode* c = inf ? inf->children : nullptr; c; c = c->next)
      if (c->type == XML_ELEMENT_NODE && xmlStrcmp(c->name, BAD_CAST "chNFePend") == 0)
        e.chNFePend.push_back(TextoNo(c));
    // The infEvento of the answer as received, for the processed file.
    std::string ret = ElementoBruto(xml, "retEvento", pos);
    size_t onde = xml.find(ret, pos);
    pos = onde == std::string::npos ? pos : onde + ret.size();
    e.XML = ElementoBruto(ret, "infEvento");
    if (e.XML.empty()) e.XML = XmlDoNo(doc.get(), inf);
    retEvento.push_back(std::move(e));
  }
  return true;
}

// ---- the batch

std::string TEventoNFe::GerarEvento(TInfEvento& ev, TTimeZoneModoDeteccao modoFuso, const std::string& fusoManual) {
  const std::string chave = ApenasDigitos(ev.chave);
  const std::string cod = CodigoTpEvento(ev.tpEvento);
  // The Id is stored back into the event. A short Id only raises an alert, and the event is still
  // built.
  ev.Id = IdEvento(ev);
  if (ev.Id.size() < 54) Alertas.push_back("ID de Evento inválido");
  // Without an explicit organ, the first two key digits, which are the state code, are used. A key
  // of fewer than two digits gives 0.
  int cOrgao = ev.cOrgao != 0 ? ev.cOrgao : (chave.size() >= 2 ? std::stoi(chave.substr(0, 2)) : 0);

  std::string x = "<evento xmlns=\"" + std::string(kNamespaceNFe) + "\" versao=\"" + Versao + "\"><infEvento Id=\"" +
                  ev.Id + "\">" + Tag("cOrgao", std::to_string(cOrgao)) + Tag("tpAmb", TpAmbToStr(ev.tpAmbiente));
  std::string doc = ApenasDigitos(ev.CNPJ);
  // Without a CNPJ the issuer comes from key digits 7 to 20. A series from 910 to 969, digits 23
  // to 25, marks a person as issuer, so only the last 11 digits are kept as a CPF.
  if (doc.empty() && chave.size() == 44) doc = chave.substr(6, 14);
  if (doc.size() == 14 && chave.size() == 44) {
    int serie = std::stoi(chave.substr(22, 3));
    if (serie >= 910 && serie <= 969) doc = doc.substr(3);  // issued by a person: CPF
  }
  // Exactly 14 digits go as CNPJ. Any other length, even empty, goes as CPF, with an alert when it
  // is invalid.
  if (doc.size() == 14) {
    if (!CnpjValido(doc)) Alertas.push_back("CNPJ: Conteúdo inválido");
    x += Tag("CNPJ", doc);
  } else {
    if (!CpfValido(doc)) Alertas.push_back("CPF: Conteúdo inválido");
    x += Tag("CPF", doc);
  }
  // An invalid key only raises an alert; the tag is still written.
  if (!ValidarChaveAcesso(chave)) Alertas.push_back("Chave de NF-e inválida");
  x += Tag("chNFe", chave);
  // The offset follows the organ's state, and national organs use code 53.
  x += Tag("dhEvento", ev.dhEvento.DataHoraISO() + Fuso(modoFuso, cOrgao, ev.dhEvento, fusoManual));
  x += Tag("tpEvento", cod) + Tag("nSeqEvento", std::to_string(ev.nSeqEvento)) + Tag("verEvento", Versao);
  x += "<detEvento versao=\"" + Versao + "\">" + Tag("descEvento", DescricaoTpEvento(ev.tpEvento));
  const TDetEvento& d = ev.detEvento;
  switch (ev.tpEvento) {
    case TpcnTpEvento::teCCe:
      x += Tag("xCorrecao", d.xCorrecao) + Tag("xCondUso", d.xCondUso);
      break;
    case TpcnTpEvento::teCancelamento:
      x += Tag("nProt", d.nProt) + Tag("xJust", d.xJust);
      break;
    case TpcnTpEvento::teEPECNFe: {
      x += Tag("cOrgaoAutor", std::to_string(d.cOrgaoAutor)) + Tag("tpAutor", std::to_string(d.tpAutor)) +
           Tag("verAplic", d.verAplic) +
           Tag("dhEmi", d.dhEmi.DataHoraISO() + Fuso(modoFuso, d.cOrgaoAutor, d.dhEmi, fusoManual)) +
           Tag("tpNF", std::to_string(d.tpNF)) + Tag("IE", d.IE);
      x += "<dest>" + Tag("UF", d.dest.UF);
      std::string dd = ApenasDigitos(d.dest.CNPJCPF);
      // A foreign recipient, meaning a given idEstrangeiro or UF "EX", gets the idEstrangeiro tag
      // even when it is empty. Otherwise 14 digits give CNPJ and anything else gives CPF.
      if (!d.dest.idEstrangeiro.empty() || d.dest.UF == "EX") x += Tag("idEstrangeiro", d.dest.idEstrangeiro);
      else if (dd.size() == 14) x += Tag("CNPJ", dd);
      else x += Tag("CPF", dd);
      if (!d.dest.IE.empty()) x += Tag("IE", d.dest.IE);
      x += Tag("vNF", d.vNF) + Tag("vICMS", d.vICMS) + Tag("vST", d.vST) + "</dest>";
      break;
    }
  }
  x += "</detEvento></infEvento></evento>";
  return x;
}

std::string TEventoNFe::GerarXml(TTimeZoneModoDeteccao modoFuso, const std::string& fusoManual) {
  // Builds the unsigned batch; alerts start empty, and more than 20 events only raise an alert
  // here.
  Alertas.clear();
  if (Evento.size() > 20) Alertas.push_back("Número de ocorrências maior que o máximo permitido - Máximo 20");
  std::string x = "<envEvento xmlns=\"" + std::string(kNamespaceNFe) + "\" versao=\"" + Versao + "\">" +
                  Tag("idLote", std::to_string(idLote));
  for (auto& e : Evento) x += GerarEvento(e.InfEvento, modoFuso, fusoManual);
  x += "</envEvento>";
  Xml = x;
  return x;
}

std::string TEventoNFe::ObterNomeArquivo() const {
  if (Evento.empty()) throw EDFeException("Obter nome do arquivo de Evento não Implementado!");
  switch (Evento[0].InfEvento.tpEvento) {
    // The first event names the file: lot 5 with a cancellation gives "5-can-eve.xml", and EPEC
    // uses the key digits.
    case TpcnTpEvento::teCCe: return std::to_string(idLote) + "-cce.xml";
    case TpcnTpEvento::teCancelamento: return std::to_string(idLote) + "-can-eve.xml";
    case TpcnTpEvento::teEPECNFe: return ApenasDigitos(Evento[0].InfEvento.chave) + "-ped-epec.xml";
  }
  throw EDFeException("Obter nome do arquivo de Evento não Implementado!");
}

// ---- the service

TNFeEnvEvento::TNFeEnvEvento(TMotorWS& motor, TNotasFiscais& notas, TDFeSSL& ssl, TNFeConsulta& consulta)
    : TNFeWebService(motor), notas_(notas), ssl_(ssl), consulta_(consulta) {
  FPStatus = TStatusNFe::stNFeEvento;
  FPLayout = TLayOutNFe::LayNfeEvento;
  FPArqEnv = "eve";
  FPArqResp = "ret-eve";
}

void TNFeEnvEvento::Clear() {
  TNFeWebService::Clear();
  FPStatus = TStatusNFe::stNFeEvento;
  FPLayout = TLayOutNFe::LayNfeEvento;
  FcStat = 0;
  FxMotivo.clear();
  FTpAmb = TpAmbToStr(cfg_.WebServices.Ambiente);
  FEventoRetorno = TRetEventoNFe{};
}

void TNFeEnvEvento::Preparar(TEventoNFe& evento) {
  for (auto& item : evento.Evento) {
    TInfEvento& ev = item.InfEvento;
    // A sequence of 0 becomes 1, and the environment always comes from configuration.
    if (ev.nSeqEvento == 0) ev.nSeqEvento = 1;
    ev.tpAmbiente = cfg_.WebServices.Ambiente;
    if (notas_.Count() == 0) continue;
    const std::string chave = ApenasDigitos(ev.chave);
    NotaFiscal* nota = nullptr;
    for (size_t i = 0; i < notas_.Count() && !nota; ++i)
      if (NumID(notas_[i]) == chave || (chave.empty() && i == 0)) nota = &notas_[i];
    if (!nota) throw ENFeException("Não existe NFe com a chave [" + ev.chave + "] carregada");
    if (ApenasDigitos(ev.CNPJ).empty()) ev.CNPJ = nota->NFe.Emit.CNPJCPF;
    if (chave.empty()) ev.chave = NumID(*nota);
    if (ev.tpEvento == TpcnTpEvento::teCancelamento && ev.detEvento.nProt.empty()) {
      ev.detEvento.nProt = nota->NFe.procNFe.nProt;
      // When the document held has no protocol either, a consultation by the key is run and its
      // Protocolo is used, which may be empty.
      if (ev.detEvento.nProt.empty()) {
        consulta_.NFeChave(ev.chave);
        consulta_.Executar();
        ev.detEvento.nProt = consulta_.Protocolo();
      }
    }
  }
}

void TNFeEnvEvento::DefinirURL() {
  if (!lote_ || lote_->Evento.empty()) GerarException("ERRO: Nenhum Evento adicionado ao Lote");
  const TInfEvento& ev = lote_->Evento[0].InfEvento;
  const std::string chave = ApenasDigitos(ev.chave);
  std::string lugar;
  // EPEC always goes to "AN". Other events use the state in the key's first two digits, or the
  // configured state when the key is too short. The first event decides for the whole batch.
  if (ev.tpEvento == TpcnTpEvento::teEPECNFe) lugar = "AN";
  else if (chave.size() >= 2) lugar = motor_.LugarDoServico(CodigoParaUF(std::stoi(chave.substr(0, 2))));
  else lugar = motor_.LugarDoServico(cfg_.WebServices.UF);
  // Key digits 21 and 22 are the model, and "65" selects the NFCe service.
  std::string modelo = chave.size() == 44 && chave.substr(20, 2) == "65" ? "NFCe" : "NFe";
  auto r = motor_.LerServicoDeParams(modelo, lugar, cfg_.WebServices.Ambiente, ServicoDoLayout(FPLayout),
                                     VersaoParaCentesimos(cfg_.Geral.VersaoDF));
  UsarServico(r);
}

void TNFeEnvEvento::DefinirServicoEAction() {
  if (FPServico.empty()) FPServico = RaizServico() + "NFeRecepcaoEvento4";
  if (FPSoapAction.empty()) FPSoapAction = FPServico + "/nfeRecepcaoEvento";
}

std::string TNFeEnvEvento::PrefixoArquivo() {
  // EPEC files are named by the key digits and other events by the lot; with no batch a timestamp
  // is used.
  if (lote_ && !lote_->Evento.empty() && lote_->Evento[0].InfEvento.tpEvento == TpcnTpEvento::teEPECNFe)
    return ApenasDigitos(lote_->Evento[0].InfEvento.chave);
  return lote_ ? std::to_string(lote_->idLote) : CarimboDeTempo();
}

void TNFeEnvEvento::AssinarEValidar(TEventoNFe& lote) {
  const auto& tz = cfg_.WebServices.TimeZoneConf;
  // Builds the same batch as GerarXml, but each evento is signed before it is joined, and its
  // Signature is parsed back into the item.
  lote.Alertas.clear();
  if (lote.Evento.size() > 20)
    lote.Alertas.push_back("Número de ocorrências maior que o máximo permitido - Máximo 20");
  std::string x = "<envEvento xmlns=\"" + std::string(kNamespaceNFe) + "\" versao=\"" + lote.Versao + "\">" +
                  Tag("idLote", std::to_string(lote.idLote));
  std::vector<std::string> assinados;
  for (auto& item : lote.Evento) {
    std::string ev = lote.GerarEvento(item.InfEvento, tz.ModoDeteccao, tz.TimeZoneStr);
    std::string assinado;
    try {
      assinado = ssl_.Assinar(ev, "evento", "infEvento");  // no declaration in, none out; no line breaks
    } catch (const std::exception& e) {
      GerarException(std::string("Falha ao assinar o Envio de Evento ") + e.what());
    }
    item.Signature = LerDadosAssinatura(assinado);
    assinados.push_back(assinado);
    x += assinado;
  }
  x += "</envEvento>";
  lote.Xml = x;

  std::string erros;
  // The batch is validated against envEvento_v<versao>.xsd. Each detEvento is then wrapped with
  // its namespace so that it stands alone and validated against e<code>_v<versao>.xsd, for example
  // "e110111_v" plus the version for a cancellation.
  const std::string schemaLote = ArquivoSchema(cfg_, "envEvento_v" + lote.Versao + ".xsd");
  if (cfg_.PathSchemas.empty()) GerarException("Schema do Evento não foi definido");
  bool ok = false;
  try {
    ok = ssl_.Validar(x, schemaLote, erros);
  } catch (const std::exception& e) {
    GerarException(std::string("Falha na validação da Mensagem do Evento: ") + e.what());
  }
  if (!ok) GerarException("Falha na validação da Mensagem do Evento: " + erros);
  for (size_t i = 0; i < lote.Evento.size(); ++i) {
    const auto& ev = lote.Evento[i].InfEvento;
    std::string det = Conteudo(ElementoBruto(assinados[i], "detEvento"));
    std::string texto = "<detEvento versao=\"" + lote.Versao + "\" xmlns=\"" + kNamespaceNFe + "\">" + det +
                        "</detEvento>";
    const std::string schemaDet = ArquivoSchema(cfg_, "e" + CodigoTpEvento(ev.tpEvento) + "_v" + lote.Versao + ".xsd");
    erros.clear();
    try {
      ok = ssl_.Validar(texto, schemaDet, erros);
    } catch (const std::exception& e) {
      GerarException(std::string("Falha na validação dos dados do Evento: ") + e.what());
    }
    if (!ok) GerarException("Falha na validação dos dados do Evento: " + erros);
  }
}

void TNFeEnvEvento::DefinirDadosMsg() {
  // The layout version comes from the service lookup: build, sign and validate here.
  lote_->Versao = FPVersaoServico;
  AssinarEValidar(*lote_);
  // The file kind is taken from the batch file name: "5-can-eve.xml" becomes "can-eve", and
  // "<key>-ped-epec.xml" becomes "ped-epec".
  FPArqEnv = lote_->ObterNomeArquivo();
  FPArqEnv = FPArqEnv.substr(FPArqEnv.find('-') + 1);
  FPArqEnv.erase(FPArqEnv.size() - 4);  // ".xml" is added by the frame
  FPDadosMsg = lote_->Xml;
}

bool TNFeEnvEvento::TratarResposta() {
  FPRetWS = ExtrairElemento({"nfeRecepcaoEventoResult", "nfeRecepcaoEventoNFResult", "nfeResultMsg"}, FPRetornoWS);
  VerificarRetorno();
  const bool lido = FEventoRetorno.LerXml(FPRetWS);
  VerificarLeitura(lido, FEventoRetorno.cStat);
  FcStat = FEventoRetorno.cStat;
  FxMotivo = FEventoRetorno.xMotivo;
  FTpAmb = FEventoRetorno.tpAmb;
  FPMsg = FxMotivo;
  // Only batch status 128 is success; each event's own status is checked later in EnviarEvento.
  return FcStat == 128;
}

std::string TNFeEnvEvento::MensagemLog() {
  std::string m = "Envio Evento:\r\n- cStat: " + std::to_string(FcStat) + "\r\n- xMotivo: " + FxMotivo + "\r\n";
  for (const auto& e : FEventoRetorno.retEvento)
    m += "- Evento " + e.tpEvento + " " + e.chNFe + ": " + std::to_string(e.cStat) + " " + e.xMotivo + "\r\n";
  return m;
}

bool TNFeEnvEvento::EnviarEvento(TEventoNFe& evento, int64_t idLote) {
  // The count limits are checked before any document lookup, consultation or signing.
  if (evento.Evento.empty()) throw ENFeException("ERRO: Nenhum Evento adicionado ao Lote");
  if (evento.Evento.size() > 20)
    throw ENFeException("ERRO: Conjunto de Eventos transmitidos (máximo de 20) excedido. Quantidade atual: " +
                        std::to_string(evento.Evento.size()));
  evento.idLote = idLote;
  Preparar(evento);
  // The batch sent: a copy with the resolved organ; results go back into `evento`.
  TEventoNFe lote;
  lote.idLote = idLote;
  for (const auto& item : evento.Evento) {
    auto& novo = lote.New();
    novo.InfEvento = item.InfEvento;
    novo.InfEvento.tpAmbiente = cfg_.WebServices.Ambiente;
    if (novo.InfEvento.cOrgao == 0) {
      std::string chave = ApenasDigitos(novo.InfEvento.chave);
      if (chave.size() >= 2) novo.InfEvento.cOrgao = std::stoi(chave.substr(0, 2));
    }
  }
  // lote_ points to a local copy, and Limpar clears it on every exit, throws included, so it never
  // outlives the copy.
  lote_ = &lote;
  struct Limpar {
    TEventoNFe*& p;
    ~Limpar() { p = nullptr; }
  } limpar{lote_};
  // Id, signature, text and alerts are copied back even when the send failed, so the caller sees
  // them alongside the exception.
  bool ok = TDFeWebService::Executar();
  evento.Versao = lote.Versao;
  evento.Xml = lote.Xml;
  evento.Alertas = lote.Alertas;
  for (size_t i = 0; i < evento.Evento.size(); ++i) {
    evento.Evento[i].InfEvento.Id = lote.Evento[i].InfEvento.Id;
    evento.Evento[i].Signature = lote.Evento[i].Signature;
  }
  if (!ok) throw ENFeException(FxMotivo.empty() ? "Erro ao enviar o lote de eventos" : FxMotivo);

  for (size_t i = 0; i < lote.Evento.size(); ++i) {
    const TInfEvento& ev = lote.Evento[i].InfEvento;
    const std::string chave = ApenasDigitos(ev.chave);
    const TRetInfEvento* ret = nullptr;
    // An answer is matched by key digits, taking the first answer with that key; two events for
    // the same key both receive that first answer.
    for (const auto& r : FEventoRetorno.retEvento)
      if (ApenasDigitos(r.chNFe) == chave) {
        ret = &r;
        break;
      }
    if (!ret) continue;
    TRetInfEvento& res = evento.Evento[i].RetInfEvento;
    res = *ret;
    // Only 135, 136 and 155 give a processed event; other answers are only copied into
    // RetInfEvento.
    if (ret->cStat != 135 && ret->cStat != 136 && ret->cStat != 155) continue;

    // Processed event: the infEvento and signature as sent, the answer's infEvento as received.
    size_t idPos = lote.Xml.find("Id=\"" + ev.Id + "\"");
    size_t ini = idPos == std::string::npos ? 0 : lote.Xml.rfind("<evento", idPos);
    const std::string sent = ElementoBruto(lote.Xml, "evento", ini == std::string::npos ? 0 : ini);
    const std::string& v = lote.Versao;
    // The procEventoNFe holds the infEvento and Signature exactly as sent, re-wrapped with the
    // DSig namespace, plus the answer's infEvento as received.
    std::string proc = "<procEventoNFe versao=\"" + v + "\" xmlns=\"" + kNamespaceNFe + "\"><evento versao=\"" + v +
                       "\">" + ElementoBruto(sent, "infEvento") + "<Signature xmlns=\"" + kNamespaceDSig + "\">" +
                       Conteudo(ElementoBruto(sent, "Signature")) + "</Signature></evento><retEvento versao=\"" + v +
                       "\">" + ret->XML + "</retEvento></procEventoNFe>";
    res.XMLProc = proc;
    if (!cfg_.Arquivos.SalvarEvento) continue;
    // Saved under PathEvento, or PathSalvar, with the current month when files are split by month,
    // and named by the Id digits.
    fs::path pasta = PastaDeArquivos(cfg_, cfg_.Arquivos.PathEvento, DataHora::Agora());
    std::string nome = (pasta / (ApenasDigitos(ev.Id) + "-procEventoNFe.xml")).string();
    GravarArquivo(nome, proc);
    res.NomeArquivo = nome;
  }
  return true;
}

}  // namespace zeb::nfe
