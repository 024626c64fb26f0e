#pragma once
// The statement texts of every engine. The base class holds the texts that SQL Server
// and Oracle share; each engine's file (dialeto_<engine>.cpp) overrides what it says
// differently. New statements go here as a virtual method with the shared text, and
// beside the others in each engine's file where that engine differs.
//
// Values passed in are already checked (numbers) or are quoted here with Q(); list is
// a branch list already formatted as ( '01', '02' ).
#include <string>

namespace zeb::bd {

class Dialeto {
 public:
  virtual ~Dialeto() = default;

  // --- connection and schema -------------------------------------------------------
  virtual std::string ConsultaFuncao(const std::string& nome) const = 0;
  virtual std::string ConsultaTabela(const std::string& tabela) const = 0;
  virtual std::string ConsultaColuna(const std::string& coluna, const std::string& tabela) const = 0;

  // --- date parameters ---------------------------------------------------------------
  // The right-hand side that receives :_dataOcorrencia.
  virtual std::string ParametroData() const { return ":_dataOcorrencia"; }
  // A savepoint inside the outcome's transaction: set, undo to it, let it go ("" when the
  // database has nothing to say for that step).
  virtual std::string PontoDeRetorno(const std::string& nome) const { return "SAVEPOINT " + nome; }
  virtual std::string VoltarAoPonto(const std::string& nome) const { return "ROLLBACK TO SAVEPOINT " + nome; }
  virtual std::string LiberarPonto(const std::string& nome) const { return "RELEASE SAVEPOINT " + nome; }
  // The server's clock, as its history rows are dated (column "agora").
  virtual std::string AgoraDoServidor() const { return "select getdate() as agora"; }
  // Whether :_dataOcorrencia travels as the text "dd/mm/yyyy hh:nn:ss" (else as a date-time).
  virtual bool DataComoTexto() const { return false; }

  // --- queue, history, inconsistency ---------------------------------------------------
  virtual std::string InserirInconsistencia() const = 0;
  virtual std::string InserirHistorico() const = 0;
  virtual std::string AtualizarFilaNFe(const std::string& situacao, const std::string& sitAnterior,
                                       const std::string& numord, const std::string& lista,
                                       const std::string& tiponfe) const;
  virtual std::string ExcluirFilaNFe(const std::string& numord, const std::string& lista,
                                     const std::string& tiponfe) const;
  virtual std::string SelecionarFilaRetorno(const std::string& numord, const std::string& tiponfe) const;
  virtual std::string AtualizarFilaRetorno(const std::string& situacao, const std::string& numord,
                                           const std::string& tiponfe) const;
  virtual std::string InserirFilaRetorno(const std::string& numord, const std::string& tiponfe,
                                         const std::string& situacao) const;

  // --- complement rows -------------------------------------------------------------------
  virtual std::string AtualizarSituacaoComplemento(const std::string& tabela, const std::string& situacao,
                                                   const std::string& numord) const;
  // "select <coluna> from <tabela> where numord = " + numord
  virtual std::string BuscarCampoComplemento(const std::string& coluna, const std::string& tabela,
                                             const std::string& numord) const;
  virtual std::string GravarProtocolo(const std::string& tabela, const std::string& chave,
                                      const std::string& protocolo, const std::string& recibo,
                                      const std::string& lote, bool comData, const std::string& numord) const;
  // update <tabela> set <coluna> = <valor> [ ,<colunaData> = date] where numord = N
  // (protocols unquoted; the DPEC receipt quoted by the caller).
  virtual std::string GravarValorComData(const std::string& tabela, const std::string& coluna,
                                         const std::string& valor, const std::string& colunaData, bool comData,
                                         const std::string& numord) const;

  // --- document header ---------------------------------------------------------------------
  virtual std::string BuscarNumeroNota(const std::string& numord) const;
  virtual std::string GravarJustificativaInutilizacao(const std::string& justificativa,
                                                      const std::string& numord) const;
  virtual std::string AtualizarTempoMedio(const std::string& valor, const std::string& numord) const;
  virtual std::string SelecionarTpnfEntrada(const std::string& numord) const;
  virtual std::string MarcarEmailEnviado(const std::string& valor, const std::string& numord) const;
  virtual std::string AtualizarTipoEmissao(const std::string& valor, const std::string& numord) const;
  virtual std::string AtualizarJustificativaContingencia(const std::string& justificativa,
                                                         const std::string& numord) const;
  virtual std::string BuscarModoEmissao(const std::string& filial) const;
  virtual std::string ValidarRegimeEspecial(const std::string& numord) const = 0;
  virtual std::string ValidarDevolucaoVenda(const std::string& numord) const = 0;
  virtual std::string AtualizarStatusFila(const std::string& lista) const;
  virtual std::string BuscarEmitirGnre() const;
  virtual std::string InserirNotaXml() const = 0;
  virtual std::string AtualizarMonitoramento() const;

  // --- queue processors: selection and stuck-entry recovery -----------------------------
  // The faixa filter of a selection; faixa is already checked as digits and commas.
  virtual std::string ClausulaFaixa(const std::string& faixa) const;
  // The queue's processing time as text that orders as the time does and reads back
  // exactly (never null: no time sorts first), the first key of a selection read in pages.
  virtual std::string ChaveTempoFila() const {
    return "coalesce(convert(varchar(23), dataprocessamentonfe, 121), '0')";
  }
  // `selecao` ("select ... order by ...") limited to its first `linhas` rows.
  virtual std::string PrimeirasLinhas(const std::string& selecao, int linhas) const;
  // Whole minutes from a date-time column to now, as the queue statements compare them.
  virtual std::string MinutosDesde(const std::string& coluna) const {
    return "DateDiff(minute, " + coluna + ", getdate())";
  }
  // Minutes since the row was queued, as the recovery statements compare them.
  std::string MinutosNaFila() const { return MinutosDesde("dataprocessamentonfe"); }
  // Cut-off sendings (in progress without protocol, more than two minutes old). A batch
  // that holds a receipt is no cut-off sending: it is left, receipt and all, to the next
  // statement, which queues it again for its receipt to be queried.
  virtual std::string SelecionarEnviosInterrompidos() const;
  // Documents in progress with a receipt and no protocol, more than three minutes old.
  virtual std::string SelecionarRecibosSemProtocolo() const;
  // The in-progress mark as a claim: the row must still hold the code it was selected with.
  virtual std::string ReivindicarFilaNFe(const std::string& situacao, const std::string& sitAnterior,
                                         const std::string& numord, const std::string& lista,
                                         const std::string& tiponfe, const std::string& situacaoAtual) const;
  // Rows of this instance's branches and faixa (already checked) still holding the
  // in-progress code `situacao`, oldest first.
  virtual std::string SelecionarFilaEmAndamento(const std::string& situacao, const std::string& lista,
                                                const std::string& faixa) const;
  // The latest history line of a document, with its age in minutes (column minutos).
  virtual std::string UltimoHistorico(const std::string& numord) const;
  // What the cancellation reads of the complement row, and the voiding of the header.
  virtual std::string BuscarDadosCancelamento(const std::string& tabela, const std::string& numord) const;
  virtual std::string BuscarDadosInutilizacao(const std::string& numord) const;
  // The consultations of an access key at SEFAZ, recorded as history rows: a history row
  // with its own time (:_dataOcorrencia), the rows of a numord with one of two texts since
  // a time, and the queue row locked (a write that changes nothing) while they are read.
  virtual std::string InserirHistoricoEm() const;
  virtual std::string HistoricoDesde(const std::string& numord) const;
  virtual std::string TravarFilaNFe(const std::string& numord, const std::string& tiponfe) const;
  // Status-service request marked running / answered.
  virtual std::string AtualizarConsultaStatus(const std::string& codigo, const std::string& texto,
                                              const std::string& id) const;

  // --- status at a glance ---------------------------------------------------------------
  // Queue rows per code (columns situacaonfe, n), of the branches of `lista` (may be empty).
  virtual std::string ContarFila(const std::string& lista) const;
  // Complement rows per outcome code (columns situacaonfe, n): codes of `codigos` (quoted,
  // comma-separated) whose `colunaData` is :_dataOcorrencia or later.
  virtual std::string ContarResultadosDesde(const std::string& tabela, const std::string& colunaData,
                                            const std::string& codigos) const;
  // The same for failure codes, dated by an inconsistency row of :_dataOcorrencia or later.
  virtual std::string ContarFalhasDesde(const std::string& tabela, const std::string& codigos) const;

  // --- e-mail dispatch and correction letters (shared texts in dialeto_email.cpp) -------------
  // lista may be empty: the branch conditions are then left out.
  // Documents without protocol per branch: outgoing ('S') and incoming ('E') rows.
  virtual std::string RelatorioNotasParadas(const std::string& lista) const;
  // Authorized documents waiting to be mailed (femail 1 or 8 outgoing, 7 incoming), newest first.
  virtual std::string SelecionarNotasEmail(const std::string& lista) const;
  // The addresses of the customer (saida) or of the supplier of a document.
  virtual std::string BuscarEmailCliente(bool saida, const std::string& numord) const;
  // The addresses of the order's contacts; empty when this engine is not asked for them.
  virtual std::string BuscarEmailPedido(const std::string& numord) const;
  // The address of the document's carrier, found by its CNPJ or CPF.
  virtual std::string BuscarEmailTransportadora(const std::string& numord) const;
  // Letters waiting to be sent (35911).
  virtual std::string SelecionarCartasCorrecao(const std::string& lista) const;
  // Letters left in 35912 whose ITEM row was last changed more than `minutos` ago, with its
  // OBSERVACAO.
  virtual std::string SelecionarCartasSemResposta(const std::string& lista, int minutos) const;
  // The highest sequence (zero-padded text, column SEQ) among the document's letters that
  // carry a protocol.
  virtual std::string SequenciaCartaCorrecao(const std::string& numord) const;
  // The same among its letters left without answer (35912): a sequence one of them may
  // yet be registered under.
  std::string SequenciaCartaSemResposta(const std::string& numord) const;
  // 35911 → 35912: one row changed means this instance owns the letter.
  virtual std::string ReivindicarCartaCorrecao(const std::string& oid) const;
  // The same for a letter without answer: its ITEM row is touched only while it is still
  // older than `minutos`.
  virtual std::string RetomarCartaCorrecao(const std::string& oid, int minutos) const;
  // Blank code or observation: the column is left out.
  virtual std::string AtualizarItemCarta(const std::string& oid, const std::string& codigo,
                                         const std::string& observacao) const;
  // Protocol, outcome and registration time (:_sDataProtocolo) of a letter still in 35912.
  virtual std::string GravarProtocoloCarta(const std::string& protocolo, const std::string& situacao,
                                           const std::string& oid) const;
  // Registered letters not mailed yet.
  virtual std::string SelecionarCartasEmail(const std::string& lista) const;
  virtual std::string MarcarEmailCarta(const std::string& valor, const std::string& oid) const;

  // --- NF-e construction (the document tables) --------------------------------------------
  // numordQ is the order number already quoted with Q(). complementoProprio is the
  // complement table of the document (from tpnf); the references join the other one too.
  virtual std::string ConsultaNotaNFe(const std::string& numordQ) const;
  virtual std::string ConsultaLocaisNFe(const std::string& numordQ) const;
  virtual std::string ConsultaReferenciasNFe(const std::string& numordQ, const std::string& complementoProprio) const;
  virtual std::string ConsultaItensNFe(const std::string& numordQ) const;
  virtual std::string ConsultaTransporteNFe(const std::string& numordQ) const;
  virtual std::string ConsultaPagamentoNFe(const std::string& numordQ) const;
  virtual std::string ConsultaCobrancaNFe(const std::string& numordQ) const;
  virtual std::string ConsultaObservacaoNFe(const std::string& numordQ) const;
  virtual std::string ConsultaAutorizacaoXmlNFe(const std::string& numordQ) const;

 protected:
  // Outgoing documents with a receipt and no protocol.
  static std::string ComReciboSemProtocolo();
  // The SQL Server reference statement, with the engine's null-replacing function.
  std::string ReferenciasComFuncaoNula(const std::string& numordQ, const std::string& complementoProprio,
                                       const std::string& funcaoNula) const;

  // Pieces the e-mail and letter statements take from each engine.
  virtual std::string FuncaoNula() const { return "isnull"; }
  virtual std::string SemBloqueio() const { return " (nolock)"; }  // read hint after a table alias
  virtual std::string AgoraItemCarta() const { return " GETDATE() "; }
  virtual std::string PrimeiraLetraTpo() const { return "LEFT(S.TPO , 1)"; }
  virtual std::string OrdemCartasCorrecao() const { return " ORDER BY C.NOME, C.CODIGO "; }
  virtual std::string OrdemCartasEmail() const { return "ORDER BY C.DATAPROTOCOLO"; }
  virtual std::string VazioTransportadora() const;  // the "no identification" value of the carrier
  virtual std::string CodigoComZeros() const;       // the last 15 characters of CODIGO padded with zeros
  virtual std::string Comprimento() const { return "LEN"; }

 private:
  std::string SequenciaCartas(const std::string& condicao, const std::string& numord) const;
  std::string SelecaoCartas(const std::string& lista, const std::string& colunas, const std::string& tabelas,
                            const std::string& condicao) const;
};

// The dialect of a `tipoBd`: 1 Oracle, 2 SQLite, 3 PostgreSQL, anything else SQL Server.
const Dialeto& DialetoDe(int tipoBd);

}  // namespace zeb::bd
