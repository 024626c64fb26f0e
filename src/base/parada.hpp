#pragma once
// The process's stop request (SIGTERM, SIGINT): set from a signal handler, read by every
// long wait, so a running SEFAZ exchange, receipt polling or database wait ends within
// seconds instead of running to its time-out.
namespace zeb {

// Async-signal-safe.
void SolicitarParada();
bool ParadaSolicitada();
// For tests and for a window that starts processing again.
void RedefinirParada();

// Sleeps up to `ms`, waking at once when a stop is requested. True when it was.
bool EsperarOuParar(int ms);

// Thrown where a stop request cuts work short. Deliberately not a std::exception: the
// protected steps that turn every error into an outcome must let it through, so the
// document stays in progress for the recovery instead of being recorded as a failure.
struct ParadaInterrompeu {};

// Throws ParadaInterrompeu when a stop was requested.
void InterromperSeParada();

}  // namespace zeb
