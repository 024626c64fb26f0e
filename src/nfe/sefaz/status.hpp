#pragma once
// Status service (is the authorizer in operation?) and the reader of its answer.
#include <string>

#include "nfe/sefaz/webservice.hpp"

namespace zeb::nfe {

// Reader of retConsStatServ. Elements are found by local name, whatever their prefix.
struct TRetConsStatServ {
  std::string versao;
  std::string tpAmb;  // "1" / "2"
  std::string verAplic;
  int cStat = 0;
  std::string xMotivo;
  int cUF = 0;
  std::string dhRecbto;  // as sent, e.g. "2026-12-13T11:16:03-03:00"
  int tMed = 0;
  std::string dhRetorno;
  std::string xObs;

  // False (and every field empty) when the text cannot be parsed.
  bool LerXml(const std::string& xml);
};

class TNFeStatusServico : public TNFeWebService {
 public:
  explicit TNFeStatusServico(TMotorWS& motor);
  void Clear() override;
  std::string NomeClasse() const override { return "TNFeStatusServico"; }

  const std::string& versao() const { return Fversao; }
  TTipoAmbiente tpAmb() const { return FtpAmb; }
  const std::string& verAplic() const { return FverAplic; }
  int cStat() const { return FcStat; }
  const std::string& xMotivo() const { return FxMotivo; }
  int cUF() const { return FcUF; }
  const std::string& dhRecbto() const { return FdhRecbto; }
  int TMed() const { return FTMed; }
  const std::string& dhRetorno() const { return FdhRetorno; }
  const std::string& xObs() const { return FxObs; }

 protected:
  void DefinirServicoEAction() override;
  void DefinirDadosMsg() override;
  bool TratarResposta() override;
  std::string MensagemLog() override;
  std::string MensagemErro(const std::exception& e) override;

 private:
  std::string Fversao;
  TTipoAmbiente FtpAmb = TTipoAmbiente::taHomologacao;
  std::string FverAplic;
  int FcStat = 0;
  std::string FxMotivo;
  int FcUF = 0;
  std::string FdhRecbto;
  int FTMed = 0;
  std::string FdhRetorno;
  std::string FxObs;
};

}  // namespace zeb::nfe
