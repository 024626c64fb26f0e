#pragma once
// The per-row preamble of the queue processors: the area heading, the selected row, the
// row taken in progress, the history line and the confirmations on the area's memo.
#include <string>
#include <vector>

#include "base/log.hpp"

namespace zeb::bd {
class Banco;
}

namespace zeb::fila {

struct Preambulo {
  std::string titulo;     // between the dashes of the heading: "ENVIO NORMAL"
  std::string operacao;   // "Nota selecionada para " + operacao + ": "
  std::string historico;  // "NFe selecionada para envio com êxito[4]"
  std::string emProgresso, solicitado;  // the codes written: "2" and "1"
  // Taking the row is a claim: only while it still holds one of these codes.
  std::vector<std::string> atuais;
};

// False (with a line on the memo) when another instance took the row first; nothing else
// is written then.
bool ExecutarPreambulo(bd::Banco& banco, Memo& memo, const std::string& arqLog, const std::string& lista,
                       const std::string& usuario, const std::string& numord, const std::string& tiponfe,
                       const Preambulo& p);

}  // namespace zeb::fila
