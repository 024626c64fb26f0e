#pragma once
// Protocol consultation of one NF-e by its access key, and the reader of its answer.
#include <string>
#include <vector>

#include "nfe/sefaz/webservice.hpp"
#include "nfe/xml/notas_fiscais.hpp"

namespace zeb::nfe {

struct TProtNFe {
  std::string versao, tpAmb, verAplic, chNFe, dhRecbto, nProt, digVal, xMotivo, xMsg;
  int cStat = 0;
  int cMsg = 0;
};

struct TRetCancNFe {
  std::string versao, tpAmb, verAplic, xMotivo, chNFe, dhRecbto, nProt;
  int cStat = 0;
  int cUF = 0;
};

// One procEventoNFe of the answer: what the consultation needs of it, and its text.
struct TProcEventoNFe {
  std::string tpEvento, nSeqEvento, chNFe, dhEvento;
  std::string xCorrecao;  // of a CC-e
  int cStat = 0;  // of retEvento
  std::string xMotivo, nProt, dhRegEvento;
  std::string XML;
};

// Reader of retConsSitNFe (also of the synchronous authorization answer's protocol).
struct TRetConsSitNFe {
  std::string versao, tpAmb, verAplic, nRec, xMotivo, dhRecbto, chNFe;
  int cUF = 0;
  int cStat = 0;
  TProtNFe protNFe;
  std::string XMLprotNFe;
  TRetCancNFe retCancNFe;
  std::vector<TProcEventoNFe> procEventoNFe;

  // False (and every field empty) when the text cannot be parsed.
  bool LerXml(const std::string& xml);
};

// Access key check: 44 digits, check digit, state code, month, CNPJ/CPF check digits.
bool ValidarChaveAcesso(const std::string& chave);

class TNFeConsulta : public TNFeWebService {
 public:
  // With the engine's documents, a consulted document it holds gets its protocol and its
  // processed file (nfeProc) as the authorization gives them.
  explicit TNFeConsulta(TMotorWS& motor, TNotasFiscais* notas = nullptr);
  void Clear() override;
  std::string NomeClasse() const override { return "TNFeConsulta"; }

  // Keeps the digits; ENFeException "Chave "<valor>" inválida." when they are no valid key.
  void NFeChave(const std::string& valor);
  const std::string& NFeChave() const { return FNFeChave; }

  const std::string& versao() const { return Fversao; }
  const std::string& TpAmb() const { return FTpAmb; }
  const std::string& verAplic() const { return FverAplic; }
  int cStat() const { return FcStat; }
  int cUF() const { return FcUF; }
  const std::string& XMotivo() const { return FXMotivo; }
  const std::string& Protocolo() const { return FProtocolo; }
  const std::string& DhRecbto() const { return FDhRecbto; }
  const TProtNFe& protNFe() const { return FprotNFe; }
  const TRetCancNFe& retCancNFe() const { return FretCancNFe; }
  const std::vector<TProcEventoNFe>& procEventoNFe() const { return FprocEventoNFe; }

  // The protocol found is of another document under the same key: its digVal differs
  // from the signature digest of the document held. Nothing of it was attached.
  bool DigestDivergente() const { return FDigestDivergente; }
  // DigestValue of the document held, when one was compared.
  const std::string& DigestDocumento() const { return FDigestDocumento; }

  // Statuses of an authorized (100, 150) or cancelled (101, 135, 151, 155) document.
  static bool CstatAutorizadaOuCancelada(int cStat);

 protected:
  void DefinirURL() override;
  void DefinirServicoEAction() override;
  void DefinirDadosMsg() override;
  bool TratarResposta() override;
  std::string MensagemLog() override;
  std::string PrefixoArquivo() override { return FNFeChave; }

 private:
  void AtualizarDocumento(const TRetConsSitNFe& ret);
  TNotasFiscais* notas_;
  bool FDigestDivergente = false;
  std::string FDigestDocumento;
  std::string FNFeChave;
  std::string FtpAmbPedido;  // environment code sent
  std::string Fversao, FTpAmb, FverAplic, FXMotivo, FProtocolo, FDhRecbto;
  int FcStat = 0, FcUF = 0;
  TProtNFe FprotNFe;
  TRetCancNFe FretCancNFe;
  std::vector<TProcEventoNFe> FprocEventoNFe;
};

}  // namespace zeb::nfe
