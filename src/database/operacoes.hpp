#pragma once
// The single-statement operations on the ERP's tables. None raises on a database
// error: a failed statement becomes an inconsistency row, a history row and a log line
// (in that order), and the operation returns its default result. Only a failed log
// write raises. arqLog is the caller's area log file; usuario the user written with the
// history lines ("1" for the processors).
//
// Values written unquoted (numord, protocol and receipt numbers, tpemis, femail,
// tempomedioestimado) must be digits; anything else is reported as the operation's
// failure and never reaches the database.
#include <chrono>
#include <functional>
#include <string>

#include "database/banco.hpp"
#include "database/valores.hpp"

namespace zeb {
class Memo;
}

namespace zeb::bd {

void InserirInconsistencia(Banco& bd, const std::string& arqLog, const std::string& usuario,
                           const std::string& numord, const std::string& descricao, const std::string& codigo);
void InserirHistorico(Banco& bd, const std::string& arqLog, const std::string& usuario, const std::string& numord,
                      const std::string& descricao);

// lista: the branch list as FormatarListaFiliais gives it, or empty.
void AtualizarFilaNFe(Banco& bd, const std::string& arqLog, const std::string& situacao,
                      const std::string& sitAnterior, const std::string& numord, const std::string& lista,
                      const std::string& tiponfe, const std::string& usuario);
// AtualizarFilaNFe as a claim: only while the row still holds situacaoAtual. False when
// another instance took the row first (or the statement failed, reported as above).
bool ReivindicarFilaNFe(Banco& bd, const std::string& arqLog, const std::string& situacao,
                        const std::string& sitAnterior, const std::string& numord, const std::string& lista,
                        const std::string& tiponfe, const std::string& usuario, const std::string& situacaoAtual);
void ExcluirFilaNFe(Banco& bd, const std::string& arqLog, const std::string& numord, const std::string& lista,
                    const std::string& tiponfe, const std::string& usuario);
void GravarFilaRetorno(Banco& bd, const std::string& arqLog, const std::string& situacao, const std::string& numord,
                       const std::string& tiponfe, const std::string& usuario);

void AtualizarSituacaoComplemento(Banco& bd, const std::string& arqLog, const std::string& situacao,
                                  const std::string& numord, const std::string& tiponfe, const std::string& usuario);
std::string BuscarSituacaoComplemento(Banco& bd, const std::string& arqLog, const std::string& numord,
                                      const std::string& tiponfe, const std::string& usuario);
std::string BuscarChaveAcesso(Banco& bd, const std::string& arqLog, const std::string& numord,
                              const std::string& tiponfe, const std::string& usuario);
std::string BuscarRecibo(Banco& bd, const std::string& arqLog, const std::string& numord, const std::string& tiponfe,
                         const std::string& usuario);
std::string BuscarProtocolo(Banco& bd, const std::string& arqLog, const std::string& numord,
                            const std::string& tiponfe, const std::string& usuario);
std::string BuscarReciboDpec(Banco& bd, const std::string& arqLog, const std::string& numord,
                             const std::string& tiponfe, const std::string& usuario);
std::string BuscarFlagContingencia(Banco& bd, const std::string& arqLog, const std::string& numord,
                                   const std::string& tiponfe, const std::string& usuario);
std::string BuscarNumeroNota(Banco& bd, const std::string& arqLog, const std::string& numord,
                             const std::string& usuario);

void GravarProtocolo(Banco& bd, const std::string& arqLog, const std::string& numord, const std::string& tiponfe,
                     std::string chave, const std::string& protocolo, const std::string& recibo,
                     const std::string& lote, const DataHora& dataHora, const std::string& usuario);
void GravarProtocoloCancelamento(Banco& bd, const std::string& arqLog, const std::string& numord,
                                 const std::string& tiponfe, const std::string& protocolo, const DataHora& dataHora,
                                 const std::string& usuario);
void GravarProtocoloInutilizacao(Banco& bd, const std::string& arqLog, const std::string& numord,
                                 const std::string& tiponfe, const std::string& protocolo, const DataHora& dataHora,
                                 const std::string& usuario);
void GravarReciboDpec(Banco& bd, const std::string& arqLog, const std::string& numord, const std::string& tiponfe,
                      const std::string& recibo, const DataHora& dataHora, const std::string& usuario);
void GravarJustificativaInutilizacao(Banco& bd, const std::string& arqLog, const std::string& numord,
                                     const std::string& justificativa, const std::string& usuario);
void AtualizarTempoMedio(Banco& bd, const std::string& arqLog, const std::string& numord, const std::string& valor,
                         const std::string& usuario);
void MarcarEmailEnviado(Banco& bd, const std::string& arqLog, const std::string& numord, const std::string& usuario,
                        std::string valor);
void AtualizarTipoEmissao(Banco& bd, const std::string& arqLog, const std::string& numord, const std::string& valor,
                          const std::string& usuario);
// The date is always written; an absent one is written as NULL.
void AtualizarJustificativaContingencia(Banco& bd, const std::string& arqLog, const std::string& numord,
                                        const std::string& justificativa, const DataHora& dataHora,
                                        const std::string& usuario);

inline constexpr int kModoNormal = 33963;
struct ModoEmissao {
  int modo = 0;  // rtipoemissao; 0 for an empty numord, 33963 by default
  std::string xjust;
  DataHora dhcont;
};
ModoEmissao BuscarModoEmissao(Banco& bd, const std::string& arqLog, const std::string& filial,
                              const std::string& numord, const std::string& usuario);

bool ValidarRegimeEspecial(Banco& bd, const std::string& arqLog, const std::string& numord);
bool ValidarDevolucaoVenda(Banco& bd, const std::string& arqLog, const std::string& numord);

// validadeCertificado gives the engine certificate's expiry (it may throw); empty when
// there is no certificate to look at.
using ValidadeCertificado = std::function<std::chrono::system_clock::time_point()>;
void AtualizarStatusFila(Banco& bd, const std::string& arqLog, const std::string& lista, Memo& mCriacao,
                         const ValidadeCertificado& validadeCertificado);

void GravarXmlBanco(Banco& bd, const std::string& arqLog, int tipoXml, const std::string& numord,
                    const std::string& usuario, const std::string& chave, const std::string& tiponfe,
                    const std::string& arquivoXml, bool salvarXmlBd);

// The four queues at a glance: rows waiting and in progress, outcomes since the start of
// the day. Unlike the operations above it raises on a database error (it records
// nothing: the caller shows the error where the numbers would be).
struct ContagemFila {
  long long aguardando = 0, emAndamento = 0, falhasHoje = 0, concluidasHoje = 0;
};
struct ContagemFilas {
  ContagemFila envio, cancelamento, inutilizacao, contingencia;
};
// lista: the instance's branch list as FormatarListaFiliais gives it, or empty (all).
ContagemFilas ContarFilas(Banco& bd, const std::string& lista, const std::tm& inicioDoDia);

void AtualizarMonitoramento(Banco& bd, const std::string& arqLog, const std::string& usuarioBd,
                            const std::string& nomeAppMonitoramento);

// The text of an XML file as stored: a byte-order mark picks the encoding; without one,
// valid UTF-8 is taken as such and anything else as Windows-1252. Lines rejoined with
// CR LF, one also after the last. A missing file gives empty text.
std::string LerTextoArquivo(const std::string& caminho);

}  // namespace zeb::bd
