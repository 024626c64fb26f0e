/*
 * Writes the heading and the selected row on the memo, then claims the queue row under each code
 * of p.atuais in turn. Only after a claim succeeds are the history and the confirmations written.
 */
#include "queue/preambulo.hpp"

#include "database/operacoes.hpp"

namespace zeb::fila {

bool ExecutarPreambulo(bd::Banco& banco, Memo& memo, const std::string& arqLog, const std::string& lista,
                       const std::string& usuario, const std::string& numord, const std::string& tiponfe,
                       const Preambulo& p) {
  memo.Adicionar(LinhaLog("OK", "---------------------------" + p.titulo + "--------------------"));
  memo.Adicionar(LinhaLog("OK", "Nota selecionada para " + p.operacao + ": " + numord + ". Tipo: " + tiponfe));
  bool tomada = false;
  // The first code whose claim succeeds ends the loop. An empty atuais leaves tomada false, so the
  // row counts as taken by another instance.
  for (const auto& atual : p.atuais)
    if ((tomada = bd::ReivindicarFilaNFe(banco, arqLog, p.emProgresso, p.solicitado, numord, lista, tiponfe, usuario,
                                         atual)))
      break;
  if (!tomada) {
    memo.Adicionar(LinhaLog("Atenção", "Nota " + numord + " já foi tomada por outra instância."));
    return false;
  }
  bd::InserirHistorico(banco, arqLog, usuario, numord, p.historico);
  memo.Adicionar(LinhaLog("OK", "Histórico gravado: " + numord + ". Tipo: " + tiponfe));
  memo.Adicionar(LinhaLog("OK", "Filanfe atualizada: " + numord + ". Tipo: " + tiponfe));
  return true;
}

}  // namespace zeb::fila
