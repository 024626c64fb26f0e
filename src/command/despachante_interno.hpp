#pragma once
// What the dispatcher's methods share inside one call: the row context, the screen and
// error lines, the generation sequence, the result sections and the re-consultation.
#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <string>

#include "base/texto.hpp"
#include "command/despachante.hpp"
#include "database/valores.hpp"
#include "nfe/assinatura/certificado.hpp"
#include "nfe/modelo/data_hora.hpp"
#include "nfe/sefaz/evento.hpp"

namespace zeb {
class Memo;
}

namespace zeb::cmd::interno {

struct Execucao {
  ContextoComando& ctx;
  TNFeCmd& cmd;
  std::string lista;  // the branch list as the queue operations take it

  Execucao(ContextoComando& c, TNFeCmd& m);

  Memo& Criacao();
  Memo& Contingencia();
  Memo& Cancelamento();
  Memo& Inutilizacao();

  // "[ts OK] Numord: " + numord + texto on the memo.
  void Tela(Memo& memo, const std::string& texto);
  void Historico(const std::string& texto);
  // The database steps of one outcome as one transaction (bd::Atomicamente).
  bool Atomico(const std::function<void()>& passos);

  // RegistrarErro with the log line "[ts ERRO] Numord: " + numord + textoLog.
  void Erro(Memo& tela, const std::string& titulo, const std::string& mensagem, const std::string& textoLog,
            const std::string& codigo, const std::string& situacao);
  // The usual case: the log text is the message with ". " in front.
  void Erro(Memo& tela, const std::string& titulo, const std::string& mensagem, const std::string& codigo,
            const std::string& situacao) {
    Erro(tela, titulo, mensagem, ". " + mensagem, codigo, situacao);
  }

  // Builder, serialization, signature and validation of the row's document. False when a
  // failure was recorded. tituloBuilder: the history title of a builder that found no
  // document; codSerializacao: the code of a serialization error (codGeracao when empty).
  bool GerarDocumento(const std::string& metodoBuilder, const std::string& codGeracao, const std::string& sitGeracao,
                      const std::string& codValidacao, const std::string& sitValidacao, Memo& tela,
                      const std::string& tituloBuilder = "Erro ao gerar arquivo NFe.",
                      const std::string& codSerializacao = "");

  // The same command object as a consultation of the key, then run again.
  void Reconsultar(const std::string& chave, const std::string& recibo, const std::string& origem,
                   bool pdfDesejado, const std::string& arquivo);

  // GerarPDF of the engine's document when a DANFE component was given.
  void GerarPdf(const std::string& origem);

  // Save folder of the engine + "/" + key + "-nfe.xml".
  std::string ArquivoNFe(const std::string& chave) const;

  // The clock of the per-key consultation limit.
  std::chrono::system_clock::time_point Agora() const {
    return ctx.relogio ? ctx.relogio() : std::chrono::system_clock::now();
  }

  // The engine's consultation of the key already set, with the digest check off while it
  // runs; its result (authorized or cancelled).
  bool ConsultarSemDigest();
};

// The engine's emission form for the exchanges of one command (it picks the SVC
// authorizers), given back afterwards: the builder sets it anew for every document, and
// nothing else should inherit a cancellation's.
class FormaDoComando {
 public:
  explicit FormaDoComando(nfe::TMotorNFe& m);
  ~FormaDoComando();
  FormaDoComando(const FormaDoComando&) = delete;
  FormaDoComando& operator=(const FormaDoComando&) = delete;
  // The emission type of the key (its 35th digit), or normal when `normal`.
  void DaChave(const std::string& chave, bool normal);

 private:
  nfe::ConfigGeral& geral_;
  int salva_;
};

// Called first by the handlers that record a failure: a certificate out of reach (token
// removed or locked, wrong PIN) is no document's fault, so it goes up and stops the cycle.
inline void RepassarCertificadoIndisponivel(const std::exception& e) {
  if (dynamic_cast<const nfe::ECertificadoIndisponivel*>(&e)) throw;
}

// "dd/mm/yy hh:nn:ss" of an ISO date-time of SEFAZ; the text itself when unreadable.
std::string DataCurta(const std::string& iso);
std::string DataCurta(const nfe::DataHora& d);
bd::DataHora ParaBanco(const nfe::DataHora& d);
bd::DataHora ParaBanco(const std::string& iso);
// A communication failure by its text, the engine's time-out or an unreadable answer.
bool Comunicacao(const std::exception& e);
// Lower case, the accented capitals of Portuguese included.
std::string MinusculasPt(std::string s);

inline const char* kCrLf = "\r\n";

// An event's date: now, one hour earlier with the setting fuso; with TZAntigo, the clock
// of the table zone of the state whose offset the event carries (cUF, or DF for 90/91).
nfe::DataHora DataEvento(const Configuracao& cfg, int cUF);
// The engine's event batch emptied and given batch id 1 and one event of `tipo` for the
// key: the issuer's CNPJ from the key, the event's date.
nfe::TInfEvento& NovoEvento(Execucao& x, const std::string& chave, nfe::TpcnTpEvento tipo);

void ConsultarNFe(Execucao& x);
// A key is asked about at most a few times an hour, whichever instance or path asks: the
// consultation reserved (nullopt), or the line (written to the log) of why it must wait.
std::optional<std::string> ReservarConsulta(Execucao& x, const std::string& digitos);
// A consultation answered 656 is no answer about the document: nothing is recorded but
// the hour the key waits. The line written to the log.
std::string RegistrarConsumoIndevido(Execucao& x, const std::string& digitos);
// The consultation found the key authorized for another document (same issuer, series,
// number and month; its digVal differs): its protocol is not this numord's authorization,
// which ends "B" with code N03 ("G" and T03 for another origin).
void RegistrarChaveDeOutroDocumento(Execucao& x, Memo& tela, const std::string& chave, const std::string& recibo,
                                    bool criacao);
// What consultarnfe records for a key the consultation just found authorized (its
// Protocolo and DhRecbto): DANFE when `pdf`, then history, protocol, outcome "6" ("9" for
// another origin), mail flag and stored XML as one transaction, then the screen line.
void RegistrarConsultaAutorizada(Execucao& x, const std::string& chave, const std::string& recibo,
                                 const std::string& origem, bool pdf);
void CriarEnviarNFe(Execucao& x, bool contingencia);
void BuscarProtocoloNFe(Execucao& x);
void CancelarNFe(Execucao& x);
void InutilizarNFe(Execucao& x);
void CancelarInutilizarNFe(Execucao& x);
void EnviarEpecNFe(Execucao& x);
void EnviarDpecNFe(Execucao& x);
void CriarArquivoFsda(Execucao& x);
void EnviarEmail(Execucao& x);

}  // namespace zeb::cmd::interno
