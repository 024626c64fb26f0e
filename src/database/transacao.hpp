#pragma once
// One document's outcome is written as one transaction: after any stop the ERP sees
// either the old state or the whole new one, never half of it.
//
// The single operations keep their rule of never raising. Inside the transaction a
// failure they report condemns the whole transaction: the statements after it are
// skipped, everything is rolled back, and only then are the reports (inconsistency,
// history) written, with a line saying that nothing of the outcome was kept. The queue
// row stays in progress, where the stuck-entry recovery finishes it.
#include <functional>
#include <string>

namespace zeb::bd {

class Banco;

// Raised by a statement of a condemned transaction, so the steps after a failure do not
// run (and report) on a transaction that is going to be undone. Not a std::exception:
// the operations' own error handling must let it pass to Atomicamente.
struct TransacaoCondenada {};

// Runs `passos` as one transaction. Inside another one it joins it (the outermost call
// commits). True when everything was committed; false when it was rolled back, after the
// reports and the line "Numord: " + numord + ... in arqLog. An exception other than a
// reported failure (a file that cannot be written, a stop request) rolls back and
// propagates.
bool Atomicamente(Banco& bd, const std::string& arqLog, const std::string& numord,
                  const std::function<void()>& passos);

}  // namespace zeb::bd
