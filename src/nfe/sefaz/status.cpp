/*
 * Reads the status service answer and runs the status exchange. The constructor and Clear set the
 * status and layout that the base frame uses to look up the URL. DefinirServicoEAction fills in
 * whatever service or action the table left empty. DefinirDadosMsg builds the consStatServ request
 * from the settings. TratarResposta cuts the result element out of the SOAP answer, parses it with
 * TRetConsStatServ, copies its fields to the getters and reports whether the status was 107.
 */
#include "nfe/sefaz/status.hpp"

#include "nfe/xml/xml_seguro.hpp"

namespace zeb::nfe {

bool TRetConsStatServ::LerXml(const std::string& xml) {
  *this = TRetConsStatServ{};
  xmlNode* r = nullptr;
  DocXml doc = LerRespostaXml(xml, &r);
  // With no root element the fields stay empty, and the caller's VerificarLeitura then rejects the
  // answer.
  if (!r) return false;
  versao = AtributoNo(r, "versao");
  tpAmb = TextoFilho(r, "tpAmb");
  verAplic = TextoFilho(r, "verAplic");
  // Text that is not plain digits reads as 0, so a missing cStat fails the cStat > 0 check in
  // VerificarLeitura.
  cStat = ParaInteiro(TextoFilho(r, "cStat"));
  xMotivo = TextoFilho(r, "xMotivo");
  cUF = ParaInteiro(TextoFilho(r, "cUF"));
  dhRecbto = TextoFilho(r, "dhRecbto");
  tMed = ParaInteiro(TextoFilho(r, "tMed"));
  dhRetorno = TextoFilho(r, "dhRetorno");
  xObs = TextoFilho(r, "xObs");
  return true;
}

TNFeStatusServico::TNFeStatusServico(TMotorWS& motor) : TNFeWebService(motor) {
  FPStatus = TStatusNFe::stNFeStatusServico;
  FPLayout = TLayOutNFe::LayNfeStatusServico;
  // These become the file names after the timestamp prefix, e.g. prefix-ped-sta.xml and
  // prefix-sta-soap.xml.
  FPArqEnv = "ped-sta";
  FPArqResp = "sta";
}

void TNFeStatusServico::Clear() {
  TNFeWebService::Clear();
  FPStatus = TStatusNFe::stNFeStatusServico;
  FPLayout = TLayOutNFe::LayNfeStatusServico;
  Fversao.clear();
  // Until an answer arrives, environment and UF report the configured ones.
  FtpAmb = cfg_.WebServices.Ambiente;
  FverAplic.clear();
  FcStat = 0;
  FxMotivo.clear();
  FcUF = UFParaCodigo(cfg_.WebServices.UF);
  FdhRecbto.clear();
  FTMed = 0;
  FdhRetorno.clear();
  FxObs.clear();
}

void TNFeStatusServico::DefinirServicoEAction() {
  // Each value is set only when it is empty, and PrepararServico rejects one that is still empty.
  if (FPServico.empty()) FPServico = RaizServico() + "NFeStatusServico4";
  if (FPSoapAction.empty()) FPSoapAction = FPServico + "/nfeStatusServicoNF";
}

void TNFeStatusServico::DefinirDadosMsg() {
  FPDadosMsg = std::string("<consStatServ xmlns=\"") + kNamespaceNFe + "\" versao=\"" + FPVersaoServico + "\">" +
               "<tpAmb>" + TpAmbToStr(cfg_.WebServices.Ambiente) + "</tpAmb>" + "<cUF>" +
               std::to_string(UFParaCodigo(cfg_.WebServices.UF)) + "</cUF>" + "<xServ>STATUS</xServ></consStatServ>";
}

bool TNFeStatusServico::TratarResposta() {
  // The result may come under any of these wrapper names; the first one found with content wins.
  FPRetWS = ExtrairElemento({"nfeStatusServicoNF2Result", "NfeStatusServicoNFResult", "nfeResultMsg"}, FPRetornoWS);
  VerificarRetorno();
  TRetConsStatServ ret;
  const bool lido = ret.LerXml(FPRetWS);
  VerificarLeitura(lido, ret.cStat);
  Fversao = ret.versao;
  // Any tpAmb other than "1", including an empty one, counts as homologation.
  FtpAmb = ret.tpAmb == "1" ? TTipoAmbiente::taProducao : TTipoAmbiente::taHomologacao;
  FverAplic = ret.verAplic;
  FcStat = ret.cStat;
  FxMotivo = ret.xMotivo;
  FcUF = ret.cUF;
  // Answers carry their UTC offset, so the reception time is kept as sent.
  FdhRecbto = ret.dhRecbto;
  FTMed = ret.tMed;
  FdhRetorno = ret.dhRetorno;
  FxObs = ret.xObs;
  FPMsg = FxMotivo + "\r\n" + FxObs;
  // Scaled by 1000, so tMed 3 sets a wait of 3000.
  if (cfg_.WebServices.AjustaAguardaConsultaRet) cfg_.WebServices.AguardarConsultaRet = FTMed * 1000;
  // Any other status still fills every field and FPMsg but returns false.
  return FcStat == 107;
}

std::string TNFeStatusServico::MensagemLog() {
  return "Status Serviço\r\n- Versão Layout: " + Fversao + "\r\n- cStat: " + std::to_string(FcStat) +
         "\r\n- xMotivo: " + FxMotivo + "\r\n";
}

std::string TNFeStatusServico::MensagemErro(const std::exception&) {
  return "WebService Consulta Status serviço:\r\n- Inativo ou Inoperante tente novamente.";
}

}  // namespace zeb::nfe
