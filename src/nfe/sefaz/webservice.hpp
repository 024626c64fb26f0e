#pragma once
// The frame of one exchange with a SEFAZ authorizer: the fixed order of Executar, the
// SOAP 1.2 envelope, the request/response files and the failure texts. Service classes
// supply the URL, the request message and the reading of the answer.
#include <libxml/tree.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "nfe/modelo/configuracoes.hpp"
#include "nfe/modelo/data_hora.hpp"
#include "nfe/modelo/excecoes.hpp"
#include "nfe/sefaz/autorizadores.hpp"
#include "nfe/sefaz/http.hpp"
#include "nfe/sefaz/servicos.hpp"
#include "nfe/assinatura/ssl.hpp"
#include "nfe/xml/xml_writer.hpp"

namespace zeb::nfe {


enum class TStatusNFe {
  stIdle,
  stNFeStatusServico,
  stNFeRecepcao,
  stNFeRetRecepcao,
  stNFeConsulta,
  stNFeInutilizacao,
  stNFeEvento
};

enum class TLayOutNFe {
  LayNfeStatusServico,
  LayNfeAutorizacao,
  LayNfeRetAutorizacao,
  LayNfeConsulta,
  LayNfeInutilizacao,
  LayNfeEvento
};
// Service name of the table ("NfeStatusServico").
std::string ServicoDoLayout(TLayOutNFe layout);

// What the web services need of the engine: its settings, the service table (read at
// the first lookup and kept), the schema list, the transport with its lock, the status
// and the log hook.
class TMotorWS {
 public:
  // `ssl`: the engine's certificate and transport facade; none: one of its own.
  explicit TMotorWS(Configuracoes& cfg, TDFeSSL* ssl = nullptr);

  Configuracoes& Config() { return cfg_; }
  const Configuracoes& Config() const { return cfg_; }
  TDFeSSL& SSL() { return *ssl_; }

  // Engine lookup: place from the emission form or WebServices.UF, environment and
  // version from the settings.
  struct ServicoResolvido {
    std::string URL, Servico, SoapAction;
    std::string Versao;  // "4.00"
  };
  ServicoResolvido LerServicoDeParams(TLayOutNFe layout);
  // General lookup with the schema alignment. Throws EDFeException.
  ServicoResolvido LerServicoDeParams(const std::string& modelo, const std::string& lugar, TTipoAmbiente ambiente,
                                      const std::string& servico, int versaoPedida);
  const TabelaServicos& Tabela();
  // Place of the authorizer for the emission form ("SVC-AN"/"SVC-RS"), or `uf`.
  std::string LugarDoServico(const std::string& uf) const;

  // The authorizers' availability as this engine's exchanges found it.
  TAutorizadores& Autorizadores() { return *autorizadores_; }
  // From now on this engine reads and tells the availability `outro` knows, and its own
  // exchanges update it there (the sending workers and the engine they work for).
  void CompartilharAutorizadores(TMotorWS& outro) { autorizadores_ = outro.autorizadores_; }
  // Whether rows for the service at `url` must wait for the next cycle (see
  // TAutorizadores::Indisponivel; the probe is a plain request with this engine's settings).
  bool AutorizadorIndisponivel(const std::string& url);

  TStatusNFe Status = TStatusNFe::stIdle;
  // The last exchange with an authorizer: its status and reason, or (cStat 0) why no
  // answer could be read. What the operator's status line shows.
  struct RespostaAutorizador {
    std::string servico;
    int cStat = 0;
    std::string xMotivo;
    DataHora quando;
  };
  std::optional<RespostaAutorizador> UltimaResposta;
  // Takes a log text; returns false when it did not take it.
  std::function<bool(const std::string&)> OnGerarLog;
  // Answer to the question "show this text?" when no hook takes it (message box in a window).
  std::function<void(const std::string&)> OnExibir;

 private:
  Configuracoes& cfg_;
  std::unique_ptr<TDFeSSL> sslProprio_;
  TDFeSSL* ssl_;
  std::unique_ptr<TabelaServicos> tabela_;
  ListaSchemas schemas_;
  std::shared_ptr<TAutorizadores> autorizadores_ = std::make_shared<TAutorizadores>();
};

class TDFeWebService {
 public:
  explicit TDFeWebService(TMotorWS& motor);
  virtual ~TDFeWebService() = default;
  TDFeWebService(const TDFeWebService&) = delete;
  TDFeWebService& operator=(const TDFeWebService&) = delete;

  // One complete exchange; the result of TratarResposta, or an EDFeException.
  bool Executar();
  virtual void Clear();

  const std::string& SoapVersion() const { return FPSoapVersion; }
  const std::string& HeaderElement() const { return FPHeaderElement; }
  const std::string& BodyElement() const { return FPBodyElement; }
  const std::string& DadosMsg() const { return FPDadosMsg; }
  const std::string& EnvelopeSoap() const { return FPEnvelopeSoap; }
  const std::string& RetornoWS() const { return FPRetornoWS; }
  const std::string& RetWS() const { return FPRetWS; }
  const std::string& Msg() const { return FPMsg; }
  const std::string& URL() const { return FPURL; }
  const std::string& VersaoServico() const { return FPVersaoServico; }
  const std::string& ArqEnv() const { return FPArqEnv; }
  const std::string& ArqResp() const { return FPArqResp; }
  const std::string& Servico() const { return FPServico; }
  const std::string& SoapAction() const { return FPSoapAction; }
  const std::string& MimeType() const { return FPMimeType; }
  int HTTPResultCode() const { return motor_.SSL().HTTPResultCode(); }
  int InternalErrorCode() const { return motor_.SSL().InternalErrorCode(); }

  // Names of the files written by the last call (full paths), for the caller's logs.
  const std::vector<std::string>& ArquivosGravados() const { return arquivosGravados_; }

  virtual std::string NomeClasse() const { return "TDFeWebService"; }

 protected:
  virtual void FazerLog(const std::string& msg, bool exibir);
  [[noreturn]] void GerarException(const std::string& msg, const std::exception* e = nullptr);
  virtual void PrepararServico();
  virtual void DefinirServicoEAction();
  virtual void DefinirURL();
  virtual void DefinirDadosMsg();
  virtual void MontarEnvelopeSoap();
  virtual void GravarEnvio();
  virtual void TransmitirDados();
  virtual bool TratarResposta();
  virtual void GravarResposta();
  virtual void EncerrarServico();
  virtual void VerificarRetorno();
  // The result message read (`lido`) and carrying a status: otherwise the answer is
  // unreadable (EDFeExceptionRespostaInvalida).
  void VerificarLeitura(bool lido, int cStat);
  virtual std::string RaizServico() const;
  virtual std::string MensagemLog();
  virtual std::string MensagemErro(const std::exception& e);
  virtual std::string PrefixoArquivo();
  // Notes the answer just read (or `erro` when it carries no status) in UltimaResposta.
  void AnotarResposta(const std::string& erro);

  // Saves `conteudo` as XML (UTF-8 declaration in front); a name without folder goes
  // into Arquivos.PathSalvar.
  void GravarArquivo(const std::string& nome, const std::string& conteudo);

  TMotorWS& motor_;
  Configuracoes& cfg_;

  std::string FPSoapVersion = "soap12";
  std::string FPSoapEnvelopeAtributtes;
  std::string FPHeaderElement = "nfeCabecMsg";
  std::string FPBodyElement = "nfeDadosMsg";
  std::string FPCabMsg;
  std::string FPDadosMsg;
  std::string FPEnvelopeSoap;
  std::string FPRetornoWS;
  std::string FPRetWS;
  std::string FPMsg;
  std::string FPURL;
  std::string FPVersaoServico;
  std::string FPArqEnv, FPArqResp;
  std::string FPServico;
  std::string FPSoapAction;
  std::string FPMimeType;
  std::string FPAuthorizationHeader;
  bool FPValidateReturnCode = true;

  std::vector<std::string> arquivosGravados_;
};

class TNFeWebService : public TDFeWebService {
 public:
  explicit TNFeWebService(TMotorWS& motor) : TDFeWebService(motor) {}
  void Clear() override;
  std::string NomeClasse() const override { return "TNFeWebService"; }

 protected:
  void PrepararServico() override;
  void EncerrarServico() override;
  // Default lookup by FPLayout: URL and VersaoServico.
  void DefinirURL() override;
  // Takes URL, version, service and SOAP action of a resolved service.
  void UsarServico(const TMotorWS::ServicoResolvido& r);

  TStatusNFe FPStatus = TStatusNFe::stIdle;
  TLayOutNFe FPLayout = TLayOutNFe::LayNfeStatusServico;
  TSSLType FOldSSLType = TSSLType::LT_all;
  std::string FOldHeaderElement;
};

// Content of the first element of `nomes` found in `texto` (any namespace prefix),
// trimmed; empty when none.
std::string ExtrairElemento(const std::vector<std::string>& nomes, const std::string& texto);

// Reading answers by local name, whatever the namespace prefix.
xmlNode* FilhoLocal(xmlNode* pai, const char* nome);
std::string TextoFilho(xmlNode* pai, const char* nome);
std::string TextoNo(xmlNode* no);
std::string AtributoNo(xmlNode* no, const char* nome);
// The element written back as text.
std::string XmlDoNo(xmlDoc* doc, xmlNode* no);
int ParaInteiro(const std::string& s);  // not a number: 0

// "yyyymmddhhnnss" of the local clock.
std::string CarimboDeTempo();

}  // namespace zeb::nfe
