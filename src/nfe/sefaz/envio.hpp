#pragma once
// Authorization: the batch send (enviNFe, synchronous or asynchronous), the receipt
// polling (consReciNFe) with its waits, the attachment of each protocol to its document
// and the processed document (nfeProc) saved under the standard file name.
#include <functional>
#include <string>
#include <vector>

#include "nfe/sefaz/consulta.hpp"
#include "nfe/xml/notas_fiscais.hpp"
#include "nfe/assinatura/ssl.hpp"
#include "nfe/sefaz/webservice.hpp"

namespace zeb::nfe {

// One protNFe of an answer.
struct TProtDFeCollectionItem {
  std::string Id, tpAmb, verAplic, chDFe, dhRecbto, nProt, digVal, xMotivo, xMsg;
  int cStat = 0;
  int cMsg = 0;
  std::string XMLprotDFe;  // the whole protNFe element as received
};

// Reader of retConsReciNFe.
struct TRetConsReciDFe {
  std::string versao, tpAmb, verAplic, nRec, xMotivo, xMsg;
  int cStat = 0, cUF = 0, cMsg = 0;
  std::vector<TProtDFeCollectionItem> ProtDFe;
  // False when the text cannot be parsed.
  bool LerXml(const std::string& xml);
};

// Reader of retEnviNFe (asynchronous answer).
struct TRetEnvNFe {
  std::string versao, tpAmb, verAplic, xMotivo, dhRecbto, nRec;
  int cStat = 0, cUF = 0, tMed = 0;
  bool LerXml(const std::string& xml);
};

// Entity replacement of the receipt answer: the text of an answer that arrives escaped
// as a whole is unescaped; named entities of accented letters (undefined in XML) become
// their characters.
std::string DecodificarRetorno(const std::string& texto);

bool CstatConfirmada(int cStat);  // 100, 150
bool CstatDenegada(int cStat);    // 110, 301, 302, 303: the number is used up

// Digits of infNFe.Id.
std::string NumID(const NotaFiscal& nota);
// Folder of the standard file (created when missing) + digits of Id + "-nfe.xml".
// The folder for saved files: `especifica` or else PathSalvar, plus "yyyymm" of `quando`
// when files are kept by month.
std::string PastaDeArquivos(const Configuracoes& cfg, const std::string& especifica, const DataHora& quando);
std::string CaminhoPadraoNFe(const Configuracoes& cfg, const NotaFiscal& nota);
// XML declaration + nfeProc(versao, xmlns) + the signed NFe + the protNFe text.
std::string GerarNFeProc(const std::string& xmlAssinado, const std::string& xmlProt, const std::string& versao);
// Digest check, protocol data, and for an authorized protocol the nfeProc written over
// the last file and under the standard name. Throws ENFeException on a digest mismatch.
void AnexarProtocolo(NotaFiscal& nota, const TProtDFeCollectionItem& prot, const Configuracoes& cfg,
                     const std::string& versaoServico, bool validarDigest = true);

// Signs a document when it is not signed yet (serializing it first when needed).
void AssinarSeNecessario(NotaFiscal& nota, TDFeSSL& ssl);

class TNFeRecepcao : public TNFeWebService {
 public:
  TNFeRecepcao(TMotorWS& motor, TNotasFiscais& notas, TDFeSSL& ssl);
  void Clear() override;
  std::string NomeClasse() const override { return "TNFeRecepcao"; }

  std::string Lote() const;
  void Lote(const std::string& v) { FLote = v; }
  bool Sincrono() const { return FSincrono; }
  void Sincrono(bool v) { FSincrono = v; }
  std::string Recibo() const;

  const std::string& versao() const { return Fversao; }
  const std::string& tpAmb() const { return FTpAmb; }
  const std::string& verAplic() const { return FverAplic; }
  int cStat() const { return FcStat; }
  int cUF() const { return FcUF; }
  const std::string& xMotivo() const { return FxMotivo; }
  const std::string& dhRecbto() const { return FdhRecbto; }
  int TMed() const { return FTMed; }
  const std::string& Protocolo() const { return FProtocolo; }
  const TRetEnvNFe& NFeRetorno() const { return FNFeRetorno; }
  const TRetConsSitNFe& NFeRetornoSincrono() const { return FNFeRetornoSincrono; }

 protected:
  void DefinirURL() override;
  void DefinirServicoEAction() override;
  void DefinirDadosMsg() override;
  bool TratarResposta() override;
  std::string MensagemLog() override;
  std::string PrefixoArquivo() override;

 private:
  TNotasFiscais& notas_;
  TDFeSSL& ssl_;
  std::string FLote, FRecibo;
  bool FSincrono = false;
  std::string Fversao, FTpAmb, FverAplic, FxMotivo, FdhRecbto, FProtocolo;
  int FcStat = 0, FcUF = 0, FTMed = 0;
  TRetEnvNFe FNFeRetorno;
  TRetConsSitNFe FNFeRetornoSincrono;
};

class TNFeRetRecepcao : public TNFeWebService {
 public:
  TNFeRetRecepcao(TMotorWS& motor, TNotasFiscais& notas);
  void Clear() override;
  std::string NomeClasse() const override { return "TNFeRetRecepcao"; }

  // Polls the receipt (first wait, then up to Tentativas retries while the answer is
  // 105) and processes the protocols of a 104; true when some document is confirmed.
  bool Executar();

  std::string Recibo() const;
  void Recibo(const std::string& v) { FRecibo = v; }

  const std::string& versao() const { return Fversao; }
  const std::string& tpAmb() const { return FTpAmb; }
  const std::string& verAplic() const { return FverAplic; }
  int cStat() const { return FcStat; }
  int cUF() const { return FcUF; }
  const std::string& xMotivo() const { return FxMotivo; }
  int cMsg() const { return FcMsg; }
  const std::string& xMsg() const { return FxMsg; }
  const std::string& ChaveNFe() const { return FChaveNFe; }
  const std::string& Protocolo() const { return FProtocolo; }
  const TRetConsReciDFe& NFeRetorno() const { return FNFeRetorno; }

  // The pause between exchanges (ms); replaceable so that tests do not sleep.
  std::function<void(int)> Aguardar;

 protected:
  void DefinirURL() override;
  void DefinirServicoEAction() override;
  void DefinirDadosMsg() override;
  bool TratarResposta() override;
  std::string MensagemLog() override;
  std::string PrefixoArquivo() override { return Recibo(); }

 private:
  bool TratarProtocolos();

  TNotasFiscais& notas_;
  std::string FRecibo;
  std::string Fversao, FTpAmb, FverAplic, FxMotivo, FxMsg, FChaveNFe, FProtocolo;
  int FcStat = 0, FcUF = 0, FcMsg = 0;
  TRetConsReciDFe FNFeRetorno;
};

}  // namespace zeb::nfe
