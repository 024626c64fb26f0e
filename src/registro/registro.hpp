#pragma once
// The three steps that end a queued document's turn: each removes the queue row and
// writes the outcome code to the complement row and to filaretornonfe, so the ERP sees
// one result whichever component decided it. They raise nothing of their own: the
// database operations report their own failures. Each writes its rows as one transaction
// (bd::Atomicamente), joining the caller's when there is one: a failure of any of them
// leaves none written and the queue row in progress for the stuck-entry recovery.
//
// lista is the configured branch list as FormatarListaFiliais gives it (or empty).
#include <string>

#include "database/banco.hpp"
#include "database/valores.hpp"

namespace zeb {
class Memo;
}

namespace zeb::registro {

// A failure: history with the untranslated title, inconsistency with the translated
// message, queue row deleted, outcome code, the translated log line to the file and to
// the caller's memo.
void RegistrarErro(bd::Banco& bd, const std::string& numord, Memo& telaLog, const std::string& titulo,
                   const std::string& mensagem, const std::string& linhaLog, const std::string& codigo,
                   const std::string& situacao, const std::string& arqLog, const std::string& usuario,
                   const std::string& lista, const std::string& tiponfe);

// A success without protocol.
void FinalizarFila(bd::Banco& bd, const std::string& historico, const std::string& usuario, const std::string& numord,
                   const std::string& tiponfe, const std::string& lista, const std::string& arqLog,
                   const std::string& situacao);

// An authorization. origem "criacao" (normal issuing: mCriacao, XML type 1) or anything
// else (contingency: mContingencia, XML type 2).
struct DadosAutorizacao {
  std::string situacao, historico, textoTela;
  std::string recibo, protocolo, chave;
  std::string femail;
  std::string origem;
  std::string arquivoXml;
  bool salvarXmlBd = false;
  bd::DataHora dataProtocolo;
};
void ConcluirAutorizacao(bd::Banco& bd, const std::string& arqLog, const std::string& numord,
                         const std::string& tiponfe, const std::string& usuario, const std::string& lista,
                         const DadosAutorizacao& dados, Memo& mCriacao, Memo& mContingencia);

}  // namespace zeb::registro
