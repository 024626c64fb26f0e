#pragma once
// NF-e events issued by the monitor: cancellation (110111), correction letter CC-e
// (110110) and EPEC (110140). The batch (envEvento) is built, each event signed and
// validated against the event schema and the detail schema of its type, sent to the
// event reception of the key's state (EPEC: the national environment), and each
// registered event saved as procEventoNFe.
#include <cstdint>
#include <string>
#include <vector>

#include "nfe/sefaz/consulta.hpp"
#include "nfe/modelo/data_hora.hpp"
#include "nfe/xml/notas_fiscais.hpp"
#include "nfe/assinatura/ssl.hpp"
#include "nfe/sefaz/webservice.hpp"

namespace zeb::nfe {

// Condition-of-use text of the CC-e (xCondUso).
inline constexpr const char* kCondicaoUsoCCe =
    "A Carta de Correcao e disciplinada pelo paragrafo 1o-A do art. 7o do Convenio S/N, de 15 de dezembro de 1970 "
    "e pode ser utilizada para regularizacao de erro ocorrido na emissao de documento fiscal, desde que o erro nao "
    "esteja relacionado com: I - as variaveis que determinam o valor do imposto tais como: base de calculo, "
    "aliquota, diferenca de preco, quantidade, valor da operacao ou da prestacao; II - a correcao de dados "
    "cadastrais que implique mudanca do remetente ou do destinatario; III - a data de emissao ou de saida.";

enum class TpcnTpEvento { teCCe, teCancelamento, teEPECNFe };
std::string CodigoTpEvento(TpcnTpEvento t);  // "110110", "110111", "110140"
// An event text as the request carries it: each line break (CR LF one) a blank.
std::string TextoDeEvento(const std::string& texto);
std::string DescricaoTpEvento(TpcnTpEvento t);  // "Carta de Correcao", "Cancelamento", "EPEC"

struct TDestEvento {
  std::string UF, CNPJCPF, idEstrangeiro, IE;
};

struct TDetEvento {
  std::string xCorrecao, xCondUso;  // CC-e
  std::string nProt, xJust;         // cancellation
  // EPEC
  int cOrgaoAutor = 0;
  int tpAutor = 1;
  std::string verAplic;
  DataHora dhEmi;
  int tpNF = 1;
  std::string IE;
  TDestEvento dest;
  std::string vNF, vICMS, vST;  // written as given ("10.00")
};

struct TInfEvento {
  std::string Id;  // built at generation
  int cOrgao = 0;  // 0: the key's state
  TTipoAmbiente tpAmbiente = TTipoAmbiente::taHomologacao;
  std::string CNPJ;
  std::string chave;
  DataHora dhEvento;
  TpcnTpEvento tpEvento = TpcnTpEvento::teCCe;
  int nSeqEvento = 1;
  std::string versaoEvento;
  TDetEvento detEvento;
};

// The answer for one event.
struct TRetInfEvento {
  std::string Id, tpAmb, verAplic, xMotivo, chNFe, tpEvento, xEvento, CNPJDest, CPFDest, emailDest, dhRegEvento,
      nProt;
  int cOrgao = 0, cStat = 0, nSeqEvento = 0, cOrgaoAutor = 0;
  std::vector<std::string> chNFePend;
  std::string XML;          // the retEvento infEvento element as received
  std::string NomeArquivo;  // processed event file written
  std::string XMLProc;      // processed event text
};

struct TInfEventoCollectionItem {
  TInfEvento InfEvento;
  TDadosAssinatura Signature;  // read back from the signed request
  TRetInfEvento RetInfEvento;
};

// Batch answer (retEnvEvento).
struct TRetEventoNFe {
  std::string versao, idLote, tpAmb, verAplic, xMotivo;
  int cOrgao = 0, cStat = 0;
  std::vector<TRetInfEvento> retEvento;
  std::string XML;
  bool LerXml(const std::string& xml);
};

class TEventoNFe {
 public:
  int64_t idLote = 0;
  std::string Versao = "1.00";
  std::vector<TInfEventoCollectionItem> Evento;
  std::string Xml;  // last request
  std::vector<std::string> Alertas;

  void Clear() {
    Evento.clear();
    Xml.clear();
    Alertas.clear();
  }
  TInfEventoCollectionItem& New() { return Evento.emplace_back(); }

  // Request text (unsigned). `modoFuso`/`fusoManual` give the offsets of the dates.
  std::string GerarXml(TTimeZoneModoDeteccao modoFuso = TTimeZoneModoDeteccao::tzSistema,
                       const std::string& fusoManual = "");
  // Text of one evento element (unsigned) and its Id.
  std::string GerarEvento(TInfEvento& ev, TTimeZoneModoDeteccao modoFuso, const std::string& fusoManual);
  // Request file suffix of the first event's type.
  std::string ObterNomeArquivo() const;
};

// "ID" + type + key + two-digit sequence.
std::string IdEvento(const TInfEvento& ev);

class TNFeEnvEvento : public TNFeWebService {
 public:
  TNFeEnvEvento(TMotorWS& motor, TNotasFiscais& notas, TDFeSSL& ssl, TNFeConsulta& consulta);
  void Clear() override;
  std::string NomeClasse() const override { return "TNFeEnvEvento"; }

  // Prepares, signs, validates and sends `evento` as batch `idLote`; true when the batch
  // was processed (128). Raises in every other case.
  bool EnviarEvento(TEventoNFe& evento, int64_t idLote);

  const TRetEventoNFe& EventoRetorno() const { return FEventoRetorno; }
  int cStat() const { return FcStat; }
  const std::string& xMotivo() const { return FxMotivo; }
  const std::string& TpAmb() const { return FTpAmb; }

 protected:
  void DefinirURL() override;
  void DefinirServicoEAction() override;
  void DefinirDadosMsg() override;
  bool TratarResposta() override;
  std::string MensagemLog() override;
  std::string PrefixoArquivo() override;

 private:
  void Preparar(TEventoNFe& evento);
  void AssinarEValidar(TEventoNFe& lote);

  TNotasFiscais& notas_;
  TDFeSSL& ssl_;
  TNFeConsulta& consulta_;
  TEventoNFe* lote_ = nullptr;  // during EnviarEvento
  std::string FDadosEvento;
  TRetEventoNFe FEventoRetorno;
  int FcStat = 0;
  std::string FxMotivo, FTpAmb;
};

}  // namespace zeb::nfe
