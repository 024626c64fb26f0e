/*
 * Builds, signs and sends the request that voids a range of unused numbers of one series, then
 * reads the answer. Inutiliza checks and stores the inputs and calls Executar. The Definir*
 * overrides supply the address, service, action and the signed inutNFe. TratarResposta parses the
 * retInutNFe into FRet, copies its fields into the getters' members, and for 102 or 563 joins the
 * sent message and the answer into a ProcInutNFe, optionally written to disk. IdInutilizacao gives
 * both the Id attribute and the file name prefix.
 */
#include "nfe/sefaz/inutilizacao.hpp"

#include <cctype>
#include <cstdio>
#include <filesystem>

#include "base/texto.hpp"
#include "nfe/modelo/chave.hpp"
#include "nfe/modelo/data_hora.hpp"
#include "nfe/sefaz/envio.hpp"
#include "nfe/xml/xml_seguro.hpp"

namespace zeb::nfe {

namespace fs = std::filesystem;

namespace {

// Makes free text fit for an element body: it escapes markup characters and turns line breaks into
// spaces, so the justification stays on one line in the signed XML.
std::string Esc(const std::string& s) {
  std::string r;
  for (char c : s) {
    switch (c) {
      case '<': r += "&lt;"; break;
      case '>': r += "&gt;"; break;
      case '&': r += "&amp;"; break;
      case '"': r += "&quot;"; break;
      case '\r':
      case '\n': r += ' '; break;
      default: r += c;
    }
  }
  return r;
}

// Pads with zeros to at least `largura` digits; wider numbers keep all their digits. For example,
// Zeros(7, 3) gives "007" and Zeros(1234, 2) gives "1234".
std::string Zeros(long long n, int largura) {
  char b[32];
  std::snprintf(b, sizeof b, "%0*lld", largura, n);
  return b;
}

}  // namespace

// Resets every field first, so nothing from an earlier answer survives. It returns false only when
// no root element was found; missing children leave whatever the helpers return for them.
bool TRetInutNFe::LerXml(const std::string& xml) {
  *this = TRetInutNFe{};
  xmlNode* r = nullptr;
  DocXml doc = LerRespostaXml(xml, &r);
  if (!r) return false;
  versao = AtributoNo(r, "versao");
  xmlNode* inf = FilhoLocal(r, "infInut");
  Id = AtributoNo(inf, "Id");
  tpAmb = TextoFilho(inf, "tpAmb");
  verAplic = TextoFilho(inf, "verAplic");
  cStat = ParaInteiro(TextoFilho(inf, "cStat"));
  xMotivo = TextoFilho(inf, "xMotivo");
  cUF = ParaInteiro(TextoFilho(inf, "cUF"));
  ano = ParaInteiro(TextoFilho(inf, "ano"));
  CNPJ = TextoFilho(inf, "CNPJ");
  // An answer naming a CPF keeps it in the CNPJ field.
  if (CNPJ.empty()) CNPJ = TextoFilho(inf, "CPF");
  mod = ParaInteiro(TextoFilho(inf, "mod"));
  serie = ParaInteiro(TextoFilho(inf, "serie"));
  nNFIni = ParaInteiro(TextoFilho(inf, "nNFIni"));
  nNFFin = ParaInteiro(TextoFilho(inf, "nNFFin"));
  dhRecbto = TextoFilho(inf, "dhRecbto");
  nProt = TextoFilho(inf, "nProt");
  xJust = TextoFilho(inf, "xJust");
  return true;
}

std::string IdInutilizacao(int cUF, int ano, const std::string& documento, int modelo, int serie, int inicial,
                           int final_) {
  std::string doc = ApenasDigitos(documento);
  // An 11-digit document is padded to 14 digits here only for cUF 51, matching the CPF tag
  // DefinirDadosMsg uses for that case.
  if (cUF == 51 && doc.size() == 11) doc = "000" + doc;
  // Example: cUF 35, ano 24, a 14-digit CNPJ, model 55, series 1, numbers 1 to 10 give "ID3524" +
  // CNPJ + "55001000000001000000010". Only the last two digits of the four-digit year are kept.
  return "ID" + Zeros(cUF, 2) + Zeros(ano, 4).substr(2) + doc + Zeros(modelo, 2) + Zeros(serie, 3) +
         Zeros(inicial, 9) + Zeros(final_, 9);
}

TNFeInutilizacao::TNFeInutilizacao(TMotorWS& motor, TDFeSSL& ssl) : TNFeWebService(motor), ssl_(ssl) {
  FPStatus = TStatusNFe::stNFeInutilizacao;
  FPLayout = TLayOutNFe::LayNfeInutilizacao;
  FPArqEnv = "ped-inu";
  FPArqResp = "inu";
}

void TNFeInutilizacao::Clear() {
  TNFeWebService::Clear();
  FPStatus = TStatusNFe::stNFeInutilizacao;
  FPLayout = TLayOutNFe::LayNfeInutilizacao;
  Fversao.clear();
  FTpAmb = TpAmbToStr(cfg_.WebServices.Ambiente);
  FverAplic.clear();
  FxMotivo.clear();
  FdhRecbto.clear();
  FProtocolo.clear();
  FXML_ProcInutNFe.clear();
  FNomeArquivo.clear();
  FcStat = 0;
  FcUF = UFParaCodigo(cfg_.WebServices.UF);
  FRet = TRetInutNFe{};
}

void TNFeInutilizacao::Inutiliza(const std::string& cnpj, const std::string& justificativa, int numeroFinal,
                                 int numeroInicial, int serie, int modelo, int ano) {
  // The inputs are stored before the justification and model checks, so a call that throws still
  // leaves them in the public fields.
  std::string doc = ApenasDigitos(cnpj);
  if (!CnpjValido(doc) && !CpfValido(doc)) throw ENFeException("CNPJ: " + doc + ", inválido.");
  CNPJ = doc;
  Modelo = modelo;
  Serie = serie;
  Ano = ano;
  NumeroInicial = numeroInicial;
  NumeroFinal = numeroFinal;
  Justificativa = Trim(justificativa);
  if (Justificativa.empty())
    throw ENFeException("Informar uma Justificativa para Inutilização de numeração da Nota Fiscal Eletronica");
  // Characters, not bytes: accented letters count once.
  if (CaracteresUtf8(Justificativa) < 15)
    throw ENFeException(
        "A Justificativa para Inutilização de numeração da Nota Fiscal Eletronica deve ter no minimo 15 caracteres");
  if (Modelo != 55 && Modelo != 65) throw ENFeException("Modelo Inválido: " + std::to_string(Modelo));
  // Any result other than 102 ends here, including 563; the message is the answer's reason when
  // there is one.
  bool ok = Executar();
  if (!ok) throw ENFeException(FxMotivo.empty() ? "Erro ao inutilizar a numeração" : FxMotivo);
}

void TNFeInutilizacao::DefinirURL() {
  // Always the configured state: there is no contingency route for this service.
  auto r = motor_.LerServicoDeParams(Modelo == 65 ? "NFCe" : "NFe", cfg_.WebServices.UF, cfg_.WebServices.Ambiente,
                                     ServicoDoLayout(FPLayout), VersaoParaCentesimos(cfg_.Geral.VersaoDF));
  UsarServico(r);
}

void TNFeInutilizacao::DefinirServicoEAction() {
  // Defaults are used only when the service table gave none, e.g. RaizServico() +
  // "NFeInutilizacao4" and, from it, that name + "/nfeInutilizacaoNF".
  if (FPServico.empty()) FPServico = RaizServico() + "NFeInutilizacao4";
  if (FPSoapAction.empty()) FPSoapAction = FPServico + "/nfeInutilizacaoNF";
}

// The Id without its "ID" letters.
std::string TNFeInutilizacao::PrefixoArquivo() { return ApenasDigitos(FID); }

void TNFeInutilizacao::DefinirDadosMsg() {
  const int cUF = UFParaCodigo(cfg_.WebServices.UF);
  // A four-digit year becomes two digits (2024 becomes 24), which both the Id and the ano element
  // carry.
  const int ano = Ano > 2000 ? Ano - 2000 : Ano;
  FID = IdInutilizacao(cUF, ano, CNPJ, Modelo, Serie, NumeroInicial, NumeroFinal);
  // The CPF tag is used only under the same condition as the padding in IdInutilizacao; any other
  // document goes in a CNPJ tag.
  std::string doc = cUF == 51 && CNPJ.size() == 11 ? "<CPF>" + CNPJ + "</CPF>" : "<CNPJ>" + CNPJ + "</CNPJ>";
  std::string x = std::string("<inutNFe xmlns=\"") + kNamespaceNFe + "\" versao=\"" + FPVersaoServico + "\">" +
                  "<infInut Id=\"" + FID + "\"><tpAmb>" + TpAmbToStr(cfg_.WebServices.Ambiente) +
                  "</tpAmb><xServ>INUTILIZAR</xServ><cUF>" + std::to_string(cUF) + "</cUF><ano>" +
                  std::to_string(ano) + "</ano>" + doc + "<mod>" + std::to_string(Modelo) + "</mod><serie>" +
                  std::to_string(Serie) + "</serie><nNFIni>" + std::to_string(NumeroInicial) + "</nNFIni><nNFFin>" +
                  std::to_string(NumeroFinal) + "</nNFFin><xJust>" + Esc(Justificativa) + "</xJust></infInut></inutNFe>";
  try {
    FPDadosMsg = ssl_.Assinar(x, "inutNFe", "infInut");  // no declaration in, none out
  } catch (const std::exception& e) {
    // A signing failure is reported through GerarException with the signer's message appended.
    GerarException(std::string("Falha ao assinar Inutilização Nota Fiscal Eletrônica ") + e.what());
  }
}

bool TNFeInutilizacao::TratarResposta() {
  // The result element may come under any of these three names.
  FPRetWS = ExtrairElemento({"nfeInutilizacaoNF2Result", "nfeInutilizacaoNFResult", "nfeResultMsg"}, FPRetornoWS);
  VerificarRetorno();
  const bool lido = FRet.LerXml(FPRetWS);
  VerificarLeitura(lido, FRet.cStat);
  Fversao = FRet.versao;
  FTpAmb = FRet.tpAmb;
  FverAplic = FRet.verAplic;
  FcStat = FRet.cStat;
  FxMotivo = FRet.xMotivo;
  FcUF = FRet.cUF;
  FdhRecbto = FRet.dhRecbto;
  FProtocolo = FRet.nProt;
  FPMsg = FxMotivo;
  // Both 102 and 563 produce a processed file, but only 102 counts as success in the return value.
  if (FcStat == 102 || FcStat == 563) {
    // The answer as received: from "<retInutNFe" to its end.
    std::string ret = FPRetWS;
    size_t i = ret.find("<retInutNFe");
    size_t f = ret.rfind("</retInutNFe>");
    // The end index adds the 13 characters of "</retInutNFe>" so the closing tag is kept. If
    // either tag is missing, the whole result element is used.
    if (i != std::string::npos && f != std::string::npos) ret = ret.substr(i, f + 13 - i);
    FXML_ProcInutNFe = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><ProcInutNFe versao=\"") +
                       FPVersaoServico + "\" xmlns=\"" + kNamespaceNFe + "\">" + FPDadosMsg + ret + "</ProcInutNFe>";
    // The folder is chosen from the current time, not from the answer's dhRecbto.
    fs::path pasta = PastaDeArquivos(cfg_, cfg_.Arquivos.PathInu, DataHora::Agora());
    FNomeArquivo = (pasta / (ApenasDigitos(FID) + "-procInutNFe.xml")).string();
    // A 563 repeats a voiding done: its proof (the 102 answer with the protocol) stays.
    std::error_code ec;
    // A 563 writes its file only when none exists at that path yet.
    if (cfg_.Arquivos.Salvar && !(FcStat == 563 && fs::is_regular_file(FNomeArquivo, ec)))
      GravarArquivo(FNomeArquivo, FXML_ProcInutNFe);
  }
  return FcStat == 102;
}

std::string TNFeInutilizacao::MensagemLog() {
  return "Inutilização:\r\n- Id: " + FID + "\r\n- cStat: " + std::to_string(FcStat) + "\r\n- xMotivo: " + FxMotivo +
         "\r\n- Protocolo: " + FProtocolo + "\r\n";
}

}  // namespace zeb::nfe
