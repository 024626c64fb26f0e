/*
 * Implements the exchange frame shared by the SEFAZ service classes, plus the XML and text helpers
 * they use. TMotorWS holds the settings, the transport, the service table (loaded at first use),
 * the schema list and the availability record, which can be shared. It resolves a layout into URL,
 * service, action and a version aligned with the schema folder. Executar runs a fixed order:
 * PrepararServico (Clear, DefinirURL, DefinirServicoEAction), DefinirDadosMsg, MontarEnvelopeSoap,
 * GravarEnvio, TransmitirDados, TratarResposta and GravarResposta, with EncerrarServico on every
 * exit after preparation. TNFeWebService saves the SSL type and header element around the exchange
 * and restores them afterwards.
 */
#include "nfe/sefaz/webservice.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>

#include "base/texto.hpp"

namespace zeb::nfe {

namespace fs = std::filesystem;

namespace {

// Removes a leading XML declaration (and a byte-order mark).
std::string SemDeclaracao(std::string s) {
  if (s.rfind("\xEF\xBB\xBF", 0) == 0) s.erase(0, 3);
  size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  // The declaration may follow leading whitespace, and erasing from position 0 drops that
  // whitespace too; with no closing "?>" the text is returned unchanged.
  if (s.compare(i, 5, "<?xml") == 0) {
    auto f = s.find("?>", i);
    if (f != std::string::npos) s.erase(0, f + 2);
  }
  return s;
}

const char* kDeclaracaoUTF8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

bool DeclaraUTF8(const std::string& s) {
  // Looks only at the first 50 characters, lower-cased, so a declaration placed later, or none at
  // all, reads as not UTF-8 and the callers prepend one.
  std::string ini = Minusculas(s.substr(0, 50));
  return ini.find("encoding") != std::string::npos && ini.find("utf-8") != std::string::npos;
}

}  // namespace

std::string ServicoDoLayout(TLayOutNFe layout) {
  switch (layout) {
    case TLayOutNFe::LayNfeStatusServico: return "NfeStatusServico";
    case TLayOutNFe::LayNfeAutorizacao: return "NfeAutorizacao";
    case TLayOutNFe::LayNfeRetAutorizacao: return "NfeRetAutorizacao";
    case TLayOutNFe::LayNfeConsulta: return "NfeConsultaProtocolo";
    case TLayOutNFe::LayNfeInutilizacao: return "NfeInutilizacao";
    case TLayOutNFe::LayNfeEvento: return "RecepcaoEvento";
  }
  return {};
}

xmlNode* FilhoLocal(xmlNode* pai, const char* nome) {
  if (!pai) return nullptr;
  for (xmlNode* n = pai->children; n; n = n->next)
    if (n->type == XML_ELEMENT_NODE && xmlStrcmp(n->name, BAD_CAST nome) == 0) return n;
  return nullptr;
}

std::string TextoNo(xmlNode* no) {
  if (!no) return {};
  // xmlNodeGetContent joins the text of all descendants, so an element with children yields their
  // text run together.
  xmlChar* t = xmlNodeGetContent(no);
  std::string r = t ? reinterpret_cast<const char*>(t) : "";
  xmlFree(t);
  return Trim(r);
}

std::string TextoFilho(xmlNode* pai, const char* nome) { return TextoNo(FilhoLocal(pai, nome)); }

std::string AtributoNo(xmlNode* no, const char* nome) {
  if (!no) return {};
  xmlChar* v = xmlGetProp(no, BAD_CAST nome);
  // A missing attribute yields empty, the same as an empty value.
  std::string r = v ? reinterpret_cast<const char*>(v) : "";
  xmlFree(v);
  return r;
}

namespace {

// Walks the siblings and, recursively, their descendants, looking for any element or attribute
// with a namespace prefix.
bool UsaPrefixo(xmlNode* no) {
  for (; no; no = no->next) {
    if (no->type != XML_ELEMENT_NODE) continue;
    if (no->ns && no->ns->prefix) return true;
    for (xmlAttr* a = no->properties; a; a = a->next)
      if (a->ns && a->ns->prefix) return true;
    if (UsaPrefixo(no->children)) return true;
  }
  return false;
}

}  // namespace

std::string XmlDoNo(xmlDoc* doc, xmlNode* no) {
  if (!no) return {};
  // Dumped alone, a subtree whose prefixes are declared on an ancestor (an answer written
  // as <n:retEvento xmlns:n=...>) would name undeclared prefixes: a copy of its own
  // declares them on its root. Names without prefix take the default namespace of the
  // document the text is put into.
  std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> copia(nullptr, xmlFreeDoc);
  // Copies only when the node or something below it uses a prefix; if the copy fails, the original
  // node is dumped in place.
  if (no->type == XML_ELEMENT_NODE && (no->ns && no->ns->prefix ? true : UsaPrefixo(no->children))) {
    copia.reset(xmlNewDoc(BAD_CAST "1.0"));
    xmlNode* c = xmlDocCopyNode(no, copia.get(), 1);
    if (c) {
      xmlDocSetRootElement(copia.get(), c);
      doc = copia.get(), no = c;
    }
  }
  xmlBuffer* buf = xmlBufferCreate();
  xmlNodeDump(buf, doc, no, 0, 0);
  std::string r(reinterpret_cast<const char*>(xmlBufferContent(buf)), xmlBufferLength(buf));
  xmlBufferFree(buf);
  return r;
}

int ParaInteiro(const std::string& s) {
  std::string t = Trim(s);
  // Returns 0 for more than 9 digits so stoi cannot overflow an int; e.g. " 107 " gives 107, while
  // "-1", "1.5" and "1234567890" give 0.
  if (t.empty() || t.size() > 9 || !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return 0;
  return std::stoi(t);
}

std::string CarimboDeTempo() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  // 14 digits plus the terminator fit in the 32-byte buffer.
  std::strftime(buf, sizeof buf, "%Y%m%d%H%M%S", &tm);
  return buf;
}

std::string ExtrairElemento(const std::vector<std::string>& nomes, const std::string& texto) {
  const std::string baixo = Minusculas(texto);
  for (const auto& nome : nomes) {
    const std::string n = Minusculas(nome);
    std::string abre;  // "<" + [prefix:] + name
    size_t p = 0;
    for (;;) {
      // First tries an unprefixed opening tag, matched case-insensitively, which must be followed
      // by '>' or whitespace; e.g. for "<cStat>107</cStat>" the name "<cstatx" would be skipped
      // and "<cstat" taken.
      p = baixo.find("<" + n, p);
      if (p == std::string::npos) break;
      char c = p + 1 + n.size() < baixo.size() ? baixo[p + 1 + n.size()] : '\0';
      if (c == '>' || std::isspace(static_cast<unsigned char>(c))) {
        abre = "<" + n;
        break;
      }
      ++p;
    }
    if (abre.empty()) {
      size_t q = 0;
      // Otherwise tries a prefixed tag, taking the text between the preceding '<' and the colon as
      // the prefix; e.g. "<ns2:retConsStatServ " gives "<ns2:retconsstatserv".
      while ((q = baixo.find(":" + n, q)) != std::string::npos) {
        size_t lt = baixo.rfind('<', q);
        char c = q + 1 + n.size() < baixo.size() ? baixo[q + 1 + n.size()] : '\0';
        if (lt != std::string::npos && (c == '>' || std::isspace(static_cast<unsigned char>(c)))) {
          std::string prefixo = baixo.substr(lt + 1, q - lt - 1);
          if (!prefixo.empty() && prefixo.find_first_of("<>/ \t\r\n") == std::string::npos) {
            abre = "<" + prefixo + ":" + n;
            p = lt;
            break;
          }
        }
        ++q;
      }
    }
    if (abre.empty()) continue;
    // Offsets found in the lower-cased copy cut the original text, from the end of the opening tag
    // to the first matching closing tag.
    size_t gt = baixo.find('>', p);
    if (gt == std::string::npos) continue;
    std::string fecha = "</" + abre.substr(1) + ">";
    size_t f = baixo.find(fecha, gt + 1);
    if (f == std::string::npos) continue;
    std::string conteudo = Trim(texto.substr(gt + 1, f - gt - 1));
    // Empty content, or a missing closing tag, moves on to the next name in nomes.
    if (!conteudo.empty()) return conteudo;
  }
  return {};
}

// ---- TMotorWS

TMotorWS::TMotorWS(Configuracoes& cfg, TDFeSSL* ssl) : cfg_(cfg) {
  // Without a transport passed in, the engine owns one and applies the settings to it here.
  if (!ssl) {
    sslProprio_ = std::make_unique<TDFeSSL>();
    ssl = sslProprio_.get();
    ssl->AplicarConfiguracoes(cfg_);
  }
  ssl_ = ssl;
  GarantirTransporteHttp(*ssl_);
}

const TabelaServicos& TMotorWS::Tabela() {
  // Built once from the table text chosen by CarregarTextoServicos and kept for every later
  // lookup.
  if (!tabela_) tabela_ = std::make_unique<TabelaServicos>(CarregarTextoServicos(cfg_), "NFeServicos");
  return *tabela_;
}

bool TMotorWS::AutorizadorIndisponivel(const std::string& url) {
  // The probe reapplies the current settings before sending, and yields empty text when the
  // transport is not the curl one.
  return autorizadores_->Indisponivel(url, [this](const std::string& u) -> std::string {
    ssl_->AplicarConfiguracoes(cfg_);
    GarantirTransporteHttp(*ssl_);
    auto* curl = dynamic_cast<TDFeHttpCurl*>(&ssl_->SSLHttpClass());
    return curl ? curl->Sondar(u) : std::string();
  });
}

std::string TMotorWS::LugarDoServico(const std::string& uf) const {
  // Emission forms 6 and 7 map to these places whatever the UF.
  if (cfg_.Geral.FormaEmissao == 6) return "SVC-AN";
  if (cfg_.Geral.FormaEmissao == 7) return "SVC-RS";
  return uf;
}

TMotorWS::ServicoResolvido TMotorWS::LerServicoDeParams(const std::string& modelo, const std::string& lugar,
                                                        TTipoAmbiente ambiente, const std::string& servico,
                                                        int versaoPedida) {
  auto r = Tabela().LerServicoDeParams(modelo, lugar, ambiente, servico, versaoPedida);
  // VersaoSchema throws when the schema folder holds no .xsd file.
  int schema = schemas_.VersaoSchema(cfg_.PathSchemas, StemSchemaServico(servico), versaoPedida);
  // Precedence is the schema version found, then the version of the table key, then the one
  // requested; e.g. a request of 400, a key of 400 and no matching schema give "4.00".
  int versao = schema > 0 ? schema : (r.Versao > 0 ? r.Versao : versaoPedida);
  return {r.URL, r.Servico, r.SoapAction, VersaoComoTexto(versao)};
}

TMotorWS::ServicoResolvido TMotorWS::LerServicoDeParams(TLayOutNFe layout) {
  // Model "65" selects the NFCe sections; any other model selects NFe.
  return LerServicoDeParams(cfg_.Geral.ModeloDF == "65" ? "NFCe" : "NFe", LugarDoServico(cfg_.WebServices.UF),
                            cfg_.WebServices.Ambiente, ServicoDoLayout(layout),
                            VersaoParaCentesimos(cfg_.Geral.VersaoDF));
}

// ---- TDFeWebService

TDFeWebService::TDFeWebService(TMotorWS& motor) : motor_(motor), cfg_(motor.Config()) {
  FPSoapEnvelopeAtributtes =
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
      "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
      "xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\"";
}

void TDFeWebService::Clear() {
  FPDadosMsg.clear();
  FPRetornoWS.clear();
  FPRetWS.clear();
  FPMsg.clear();
  arquivosGravados_.clear();
}

void TDFeWebService::FazerLog(const std::string& msg, bool exibir) {
  if (msg.empty()) return;
  // A hook that takes the text keeps it from being shown; otherwise it is shown only when asked,
  // when Visualizar is set and when OnExibir exists.
  bool tratado = motor_.OnGerarLog && motor_.OnGerarLog(msg);
  if (!tratado && exibir && cfg_.WebServices.Visualizar && motor_.OnExibir) motor_.OnExibir(msg);
}

void TDFeWebService::GerarException(const std::string& msg, const std::exception* e) {
  std::string m = msg;
  if (e) m = m.empty() ? std::string(e->what()) : m + "\r\n" + e->what();
  FazerLog("ERRO: " + m, false);
  throw EDFeException(m);
}

void TDFeWebService::PrepararServico() {
  Clear();
  DefinirURL();
  // The URL is checked before DefinirServicoEAction runs, because the service classes fill service
  // and action from the same lookup.
  if (FPURL.empty()) GerarException("URL não definida para: " + NomeClasse());
  DefinirServicoEAction();
  if (FPServico.empty()) GerarException("Servico não definido para: " + NomeClasse());
  if (FPSoapAction.empty()) GerarException("SoapAction não definido para: " + NomeClasse());
  // An action of "*" passes the empty check above but is then sent empty.
  if (FPSoapAction == "*") FPSoapAction.clear();
}

void TDFeWebService::DefinirServicoEAction() {
  GerarException("DefinirServicoEAction não implementado para: " + NomeClasse());
}
void TDFeWebService::DefinirURL() { GerarException("DefinirURL não implementado para: " + NomeClasse()); }
void TDFeWebService::DefinirDadosMsg() { GerarException("DefinirDadosMsg não implementado para: " + NomeClasse()); }

bool TDFeWebService::TratarResposta() {
  GerarException("TratarResposta não implementado para: " + NomeClasse());
}

void TDFeWebService::MontarEnvelopeSoap() {
  const std::string& p = FPSoapVersion;
  // Builds e.g. <soap12:Envelope ...><soap12:Body><nfeDadosMsg
  // xmlns="service">message</nfeDadosMsg></soap12:Body></soap12:Envelope>; the Header part is
  // added only when FPHeaderElement is set.
  std::string env = "<" + p + ":Envelope " + FPSoapEnvelopeAtributtes + ">";
  if (!FPHeaderElement.empty())
    env += "<" + p + ":Header><" + FPHeaderElement + " xmlns=\"" + FPServico + "\">" + FPCabMsg + "</" +
           FPHeaderElement + "></" + p + ":Header>";
  env += "<" + p + ":Body><" + FPBodyElement + " xmlns=\"" + FPServico + "\">" + FPDadosMsg + "</" + FPBodyElement +
         "></" + p + ":Body></" + p + ":Envelope>";
  FPEnvelopeSoap = env;
}

void TDFeWebService::GravarArquivo(const std::string& nome, const std::string& conteudo) {
  if (Trim(nome).empty()) throw EDFeException("Nome de arquivo não informado");
  fs::path caminho(nome);
  // A bare name goes to PathSalvar, or else to a Docs folder beside the schema folder; e.g.
  // PathSchemas "/app/Schemas/" has no filename after normalizing, so the base becomes
  // "/app/Schemas" and the file goes to "/app/Docs".
  if (!caminho.has_parent_path()) {
    std::string pasta = cfg_.Arquivos.PathSalvar;
    if (pasta.empty()) {
      fs::path base = fs::path(cfg_.PathSchemas).lexically_normal();
      if (!base.has_filename()) base = base.parent_path();
      pasta = (base.parent_path() / "Docs").string();
    }
    caminho = fs::path(pasta) / caminho;
  }
  std::string texto = conteudo;
  for (size_t i; (i = texto.find("<-><->")) != std::string::npos;) texto.erase(i, 6);
  // Content without a UTF-8 declaration near its start has its own declaration and BOM replaced by
  // kDeclaracaoUTF8.
  if (!DeclaraUTF8(texto)) texto = kDeclaracaoUTF8 + SemDeclaracao(texto);
  try {
    if (caminho.has_parent_path()) fs::create_directories(caminho.parent_path());
    std::ofstream out(caminho, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("não foi possível criar " + caminho.string());
    out << texto;
    out.close();
    if (!out) throw std::runtime_error("falha ao gravar " + caminho.string());
  } catch (const std::exception& e) {
    // Filesystem and stream failures become EDFeException, and only a file that was written is
    // listed in arquivosGravados_.
    throw EDFeException(std::string("Erro ao salvar.\r\n") + e.what());
  }
  arquivosGravados_.push_back(caminho.string());
}

void TDFeWebService::GravarEnvio() {
  if (FPArqEnv.empty()) return;
  std::string prefixo = PrefixoArquivo();
  // Message and envelope are saved independently; e.g. prefix T gives T-ped-sta.xml and
  // T-ped-sta-soap.xml.
  if (cfg_.Geral.Salvar) GravarArquivo(prefixo + "-" + FPArqEnv + ".xml", FPDadosMsg);
  if (cfg_.WebServices.Salvar) GravarArquivo(prefixo + "-" + FPArqEnv + "-soap.xml", FPEnvelopeSoap);
}

void TDFeWebService::GravarResposta() {
  if (FPArqResp.empty()) return;
  std::string prefixo = PrefixoArquivo();
  if (cfg_.Geral.Salvar) GravarArquivo(prefixo + "-" + FPArqResp + ".xml", FPRetWS);
  if (cfg_.WebServices.Salvar) GravarArquivo(prefixo + "-" + FPArqResp + "-soap.xml", FPRetornoWS);
}

void TDFeWebService::TransmitirDados() {
  FPRetWS.clear();
  FPRetornoWS.clear();
  std::string envio = FPEnvelopeSoap;
  const std::string mime = Minusculas(FPMimeType);
  // Only with an XML or empty MIME type, and only for an envelope without a signature element, is
  // a UTF-8 declaration prepended; a signed envelope is sent as built.
  if ((mime.empty() || mime.find("xml") != std::string::npos) && !envio.empty() &&
      Minusculas(envio).find("<signature") == std::string::npos) {
    if (!DeclaraUTF8(envio)) envio = kDeclaracaoUTF8 + SemDeclaracao(envio);
  }
  TDFeSSL& ssl = motor_.SSL();
  // Settings changed since the last exchange reach the transport (the certificate is
  // only reloaded when what selects it changed).
  ssl.AplicarConfiguracoes(cfg_);
  GarantirTransporteHttp(ssl);
  try {
    FPRetornoWS = ssl.Enviar(envio, FPURL, FPSoapAction, FPMimeType, FPAuthorizationHeader);
  } catch (const ECertificadoIndisponivel&) {
    throw;  // the key is what failed, whatever the connection did
  } catch (const EDFeException& e) {
    // On a transport failure, the last raw response is kept for the caller and the URL is marked
    // as failed, with the transport's own reason when it has one.
    auto* curl = dynamic_cast<TDFeHttpCurl*>(&ssl.SSLHttpClass());
    if (curl) FPRetornoWS = curl->UltimaResposta();
    motor_.Autorizadores().Falhou(FPURL, curl && !curl->UltimoMotivo().empty() ? curl->UltimoMotivo() : e.what());
    if (ssl.InternalErrorCode() == kErroTimeOut) throw EDFeExceptionTimeOut("Connection Time Out");
    throw;
  }
  // A provider that does not check the status itself (httpNone sends nothing: status 0).
  const int status = ssl.HTTPResultCode();
  // Only statuses 200 to 202 pass; e.g. 500 marks the URL as failed and throws with the internal
  // code, HTTP status, URL, transport error and body.
  if (FPValidateReturnCode && (status < 200 || status > 202)) {
    char cab[96];
    std::snprintf(cab, sizeof cab, "Erro Interno: %d\r\nErro HTTP: %d\r\nURL: ", ssl.InternalErrorCode(), status);
    motor_.Autorizadores().Falhou(FPURL, "o servidor respondeu com erro HTTP " + std::to_string(status));
    throw EDFeException(cab + FPURL + "\r\n" + ssl.SSLHttpClass().UltimoErro + "\r\n" + FPRetornoWS);
  }
  motor_.Autorizadores().Respondeu(FPURL);
}

void TDFeWebService::EncerrarServico() {}

void TDFeWebService::VerificarRetorno() {
  // An empty extracted result means no known result element was found; the raw answer, when there
  // is one, is added to the message.
  if (FPRetWS.empty()) {
    std::string m = "Erro ao obter resposta do webservice.";
    if (!FPRetornoWS.empty()) m += "\r\n" + FPRetornoWS;
    throw EDFeExceptionRespostaInvalida(m);
  }
}

void TDFeWebService::VerificarLeitura(bool lido, int cStat) {
  // cStat 0 (missing or not a number) counts as unreadable even when the XML parsed.
  if (lido && cStat > 0) return;
  throw EDFeExceptionRespostaInvalida("Erro ao obter resposta do webservice.\r\n" + FPRetWS);
}

std::string TDFeWebService::RaizServico() const { return std::string(kNamespaceNFe) + "/wsdl/"; }
std::string TDFeWebService::MensagemLog() { return {}; }
std::string TDFeWebService::MensagemErro(const std::exception&) { return {}; }
std::string TDFeWebService::PrefixoArquivo() { return CarimboDeTempo(); }

bool TDFeWebService::Executar() {
  FazerLog("Inicio " + NomeClasse(), false);
  // Runs before the guard exists, so a failure here skips EncerrarServico, which would otherwise
  // restore values not yet saved.
  PrepararServico();
  // Calls EncerrarServico on every exit after preparation, and swallows its exceptions so they
  // cannot replace the one in flight.
  struct Encerrar {
    TDFeWebService* ws;
    ~Encerrar() {
      try {
        ws->EncerrarServico();
      } catch (...) {
      }
    }
  } encerrar{this};

  DefinirDadosMsg();
  MontarEnvelopeSoap();
  GravarEnvio();
  try {
    TransmitirDados();
    bool resultado = false;
    try {
      resultado = TratarResposta();
    } catch (...) {
      FazerLog(MensagemLog(), true);
      try {
        GravarResposta();
      } catch (...) {
      }
      throw;
    }
    FazerLog(MensagemLog(), true);
    // SEFAZ has answered: a copy of the answer that cannot be saved is reported, and the
    // answer still counts (an authorization or cancellation done must not read as failed).
    try {
      GravarResposta();
    } catch (const std::exception& e) {
      FazerLog(std::string("ERRO: ") + e.what(), false);
    }
    AnotarResposta("");
    return resultado;
  } catch (const EDFeException& e) {
    AnotarResposta(e.what());
    FazerLog(std::string("ERRO: ") + e.what(), false);
    throw;
  } catch (const std::exception& e) {
    AnotarResposta(e.what());
    GerarException(MensagemErro(e), &e);
  }
}

void TDFeWebService::AnotarResposta(const std::string& erro) {
  TMotorWS::RespostaAutorizador r;
  r.servico = FPServico;
  r.quando = DataHora::Agora();
  r.cStat = ParaInteiro(ExtrairElemento({"cStat"}, FPRetWS));
  // With cStat 0, the reason is the error text, or a fixed text when the exchange ended without
  // error but the answer had no status.
  r.xMotivo = r.cStat ? ExtrairElemento({"xMotivo"}, FPRetWS) : (erro.empty() ? "resposta sem status" : erro);
  motor_.UltimaResposta = r;
}

// ---- TNFeWebService

void TNFeWebService::Clear() {
  TDFeWebService::Clear();
  // Every exchange turns the certificate on for HTTP, since Clear runs first in PrepararServico.
  motor_.SSL().UseCertificateHTTP = true;
}

void TNFeWebService::PrepararServico() {
  TDFeWebService::PrepararServico();
  // Saved after the base preparation and put back by EncerrarServico.
  FOldSSLType = motor_.SSL().SSLType;
  FOldHeaderElement = FPHeaderElement;
  FPHeaderElement.clear();  // layout 4.00 sends no SOAP header
  motor_.Status = FPStatus;
}

void TNFeWebService::EncerrarServico() {
  motor_.SSL().SSLType = FOldSSLType;
  FPHeaderElement = FOldHeaderElement;
  // The engine status returns to idle whether the exchange succeeded or threw.
  motor_.Status = TStatusNFe::stIdle;
}

void TNFeWebService::DefinirURL() { UsarServico(motor_.LerServicoDeParams(FPLayout)); }

void TNFeWebService::UsarServico(const TMotorWS::ServicoResolvido& r) {
  FPURL = r.URL;
  FPVersaoServico = r.Versao;
  FPServico = r.Servico;
  FPSoapAction = r.SoapAction;
}

}  // namespace zeb::nfe
