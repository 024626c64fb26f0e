/*
 * Carries out the three ways a queued document's turn can end: a recorded error, a plain finish,
 * and an authorization with its protocol. Each groups its database writes in one bd::Atomicamente
 * call on the document's numord. ConcluirAutorizacao calls FinalizarFila inside its own block, so
 * all of its rows share one transaction. The log file and memo lines are written only after the
 * Atomicamente call returns.
 */
#include "registro/registro.hpp"

#include "base/log.hpp"
#include "registro/traducao.hpp"
#include "database/operacoes.hpp"
#include "database/transacao.hpp"

namespace zeb::registro {

void RegistrarErro(bd::Banco& bd, const std::string& numord, Memo& telaLog, const std::string& titulo,
                   const std::string& mensagem, const std::string& linhaLog, const std::string& codigo,
                   const std::string& situacao, const std::string& arqLog, const std::string& usuario,
                   const std::string& lista, const std::string& tiponfe) {
  // The validator text is translated twice. msg keeps the period of the type phrase and is stored
  // as the inconsistency. linha drops that period and goes to the log file and the memo.
  const std::string msg = TraduzirMensagem(mensagem, false);
  const std::string linha = TraduzirMensagem(linhaLog, true);
  bd::Atomicamente(bd, arqLog, numord, [&] {
    bd::InserirHistorico(bd, arqLog, usuario, numord, titulo);
    bd::InserirInconsistencia(bd, arqLog, usuario, numord, msg, codigo);
    bd::ExcluirFilaNFe(bd, arqLog, numord, lista, tiponfe, usuario);
    bd::GravarFilaRetorno(bd, arqLog, situacao, numord, tiponfe, usuario);
    bd::AtualizarSituacaoComplemento(bd, arqLog, situacao, numord, tiponfe, usuario);
  });
  // This runs after the transaction block, so the file and the memo get the line only once
  // Atomicamente has returned.
  AnexarArquivoLog(arqLog, linha);
  telaLog.Adicionar(linha);
}

void FinalizarFila(bd::Banco& bd, const std::string& historico, const std::string& usuario, const std::string& numord,
                   const std::string& tiponfe, const std::string& lista, const std::string& arqLog,
                   const std::string& situacao) {
  bd::Atomicamente(bd, arqLog, numord, [&] {
    bd::InserirHistorico(bd, arqLog, usuario, numord, historico);
    bd::ExcluirFilaNFe(bd, arqLog, numord, lista, tiponfe, usuario);
    bd::GravarFilaRetorno(bd, arqLog, situacao, numord, tiponfe, usuario);
    bd::AtualizarSituacaoComplemento(bd, arqLog, situacao, numord, tiponfe, usuario);
  });
}

void ConcluirAutorizacao(bd::Banco& bd, const std::string& arqLog, const std::string& numord,
                         const std::string& tiponfe, const std::string& usuario, const std::string& lista,
                         const DadosAutorizacao& d, Memo& mCriacao, Memo& mContingencia) {
  // Only the exact text "criacao" counts as normal issuing. Any other origem, including an empty
  // one, takes XML type 2 and the mContingencia memo.
  const bool criacao = d.origem == "criacao";
  bd::Atomicamente(bd, arqLog, numord, [&] {
    bd::GravarProtocolo(bd, arqLog, numord, tiponfe, d.chave, d.protocolo, d.recibo, numord, d.dataProtocolo,
                        usuario);
    // FinalizarFila's own Atomicamente runs inside this one. The protocol, history, queue removal,
    // return row, e-mail mark and XML therefore stay a single unit.
    FinalizarFila(bd, d.historico, usuario, numord, tiponfe, lista, arqLog, d.situacao);
    bd::MarcarEmailEnviado(bd, arqLog, numord, usuario, d.femail);
    bd::GravarXmlBanco(bd, arqLog, criacao ? 1 : 2, numord, usuario, d.chave, tiponfe, d.arquivoXml,
                       d.salvarXmlBd);
  });
  (criacao ? mCriacao : mContingencia).Adicionar(LinhaLog("OK", "Numord: " + numord + d.textoTela + d.protocolo));
}

}  // namespace zeb::registro
