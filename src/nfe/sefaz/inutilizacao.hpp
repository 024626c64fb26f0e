#pragma once
// Voiding of unused numbers of a series (inutilização): inutNFe built, signed and sent
// to the configured state; the processed file ProcInutNFe for 102 and 563.
#include <string>

#include "nfe/assinatura/ssl.hpp"
#include "nfe/sefaz/webservice.hpp"

namespace zeb::nfe {

struct TRetInutNFe {
  std::string versao, Id, tpAmb, verAplic, xMotivo, CNPJ, dhRecbto, nProt, xJust;
  int cStat = 0, cUF = 0, ano = 0, mod = 0, serie = 0, nNFIni = 0, nNFFin = 0;
  bool LerXml(const std::string& xml);
};

// Id of a voiding request: "ID" + cUF + year + document + model + series + first + last.
std::string IdInutilizacao(int cUF, int ano, const std::string& documento, int modelo, int serie, int inicial,
                           int final_);

class TNFeInutilizacao : public TNFeWebService {
 public:
  TNFeInutilizacao(TMotorWS& motor, TDFeSSL& ssl);
  void Clear() override;
  std::string NomeClasse() const override { return "TNFeInutilizacao"; }

  // Checks, request, signature, exchange and processed file. Raises on bad input and on
  // any answer other than 102 (with the answer's reason).
  void Inutiliza(const std::string& CNPJ, const std::string& justificativa, int numeroFinal, int numeroInicial,
                 int serie, int modelo, int ano);

  // Inputs (kept from the last call).
  std::string CNPJ, Justificativa;
  int Modelo = 55, Serie = 0, Ano = 0, NumeroInicial = 0, NumeroFinal = 0;

  const std::string& versao() const { return Fversao; }
  const std::string& TpAmb() const { return FTpAmb; }
  const std::string& verAplic() const { return FverAplic; }
  int cStat() const { return FcStat; }
  const std::string& xMotivo() const { return FxMotivo; }
  int cUF() const { return FcUF; }
  const std::string& dhRecbto() const { return FdhRecbto; }
  const std::string& Protocolo() const { return FProtocolo; }
  const std::string& XML_ProcInutNFe() const { return FXML_ProcInutNFe; }
  const std::string& NomeArquivo() const { return FNomeArquivo; }
  const std::string& ID() const { return FID; }
  const TRetInutNFe& RetInutNFe() const { return FRet; }

 protected:
  void DefinirURL() override;
  void DefinirServicoEAction() override;
  void DefinirDadosMsg() override;
  bool TratarResposta() override;
  std::string MensagemLog() override;
  std::string PrefixoArquivo() override;

 private:
  TDFeSSL& ssl_;
  std::string FID, Fversao, FTpAmb, FverAplic, FxMotivo, FdhRecbto, FProtocolo, FXML_ProcInutNFe, FNomeArquivo;
  int FcStat = 0, FcUF = 0;
  TRetInutNFe FRet;
};

}  // namespace zeb::nfe
