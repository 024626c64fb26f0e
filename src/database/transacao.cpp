/*
 * Runs one document's steps as a single transaction: joins an outer one when present, otherwise
 * begins, commits or rolls back itself, and replays the deferred failure reports only after the
 * rollback.
 */
#include "database/transacao.hpp"

#include "base/log.hpp"
#include "database/banco.hpp"
#include "database/comando.hpp"

namespace zeb::bd {

bool Atomicamente(Banco& bd, const std::string& arqLog, const std::string& numord,
                  const std::function<void()>& passos) {
  // Nested call: the outermost call commits or rolls back, so only whether the shared transaction
  // is already condemned is returned.
  if (bd.EmTransacao()) {
    passos();
    return !bd.TransacaoFalhou();
  }
  std::string motivo;
  try {
    bd.IniciarTransacao();
  } catch (const std::exception& e) {
    motivo = " Não foi possível iniciar a transação: " + MensagemErro(e) + ".";
  }
  if (motivo.empty()) {
    try {
      passos();
    } catch (const TransacaoCondenada&) {
    } catch (...) {
      // Any other exception still undoes the work and writes the deferred reports before
      // propagating.
      for (auto& relato : bd.DesfazerTransacao()) relato();
      throw;
    }
    if (!bd.TransacaoFalhou()) {
      try {
        bd.ConfirmarTransacao();
        return true;
      } catch (const std::exception& e) {
        motivo = " A confirmação da transação falhou: " + MensagemErro(e) + ".";
      }
    }
  }
  // Reached on a failed begin, a condemned transaction or a failed commit; in the condemned case
  // motivo is empty, so the log line gives no extra reason.
  for (auto& relato : bd.DesfazerTransacao()) relato();
  AnexarArquivoLog(arqLog, LinhaLog("ERRO", "Numord: " + numord +
                                                ". O resultado da nota não foi gravado por falha no banco de dados "
                                                "(nenhuma alteração mantida)." +
                                                motivo +
                                                " A nota fica em andamento para a recuperação de pendentes."));
  return false;
}

}  // namespace zeb::bd
