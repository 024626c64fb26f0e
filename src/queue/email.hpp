#pragma once
// The e-mail processor: the daily report of documents stuck without protocol, then every
// authorized document whose mail flag (dadosnotanfe.femail) asks for it, mailed to each of
// its recipients by the dispatcher (enviaremail). The flag ends in 2 (mailed), 3 (no
// recipient), 4 (XML file missing), 5 (access key missing) or 6 (sending failed).
#include <ctime>
#include <functional>
#include <optional>

#include "queue/envio.hpp"

namespace zeb::fila {

// When the stuck-documents report is due: at the first cycle of the process, then once per
// calendar day.
class RelatorioNotasParadas {
 public:
  using Relogio = std::function<std::tm()>;  // local time; the computer's clock when empty
  explicit RelatorioNotasParadas(Relogio relogio = {}) : relogio_(std::move(relogio)) {}
  // True when due; it then counts as done for the day.
  bool Devido();

 private:
  Relogio relogio_;
  std::optional<std::tm> ultimo_;
};

// One pass. A mail server that is down never ends the cycle: every failure is recorded in
// the e-mail log (and, for a document, in its flag) and the pass goes on.
void ProcessarFilaEmail(ContextoFila& ctx, RelatorioNotasParadas& relatorio);

}  // namespace zeb::fila
