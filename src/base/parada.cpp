/*
 * One process-wide atomic flag is set by the stop request and polled by waits. InterromperSeParada
 * turns the flag into an exception that unwinds the work in progress.
 */
#include "base/parada.hpp"

#include <atomic>
#include <chrono>
#include <thread>

namespace zeb {
namespace {

std::atomic<bool> g_parada{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the flag is written from a signal handler");

}  // namespace

void SolicitarParada() { g_parada.store(true, std::memory_order_relaxed); }
bool ParadaSolicitada() { return g_parada.load(std::memory_order_relaxed); }
void RedefinirParada() { g_parada.store(false, std::memory_order_relaxed); }

bool EsperarOuParar(int ms) {
  using namespace std::chrono;
  const auto fim = steady_clock::now() + milliseconds(ms > 0 ? ms : 0);
  while (!ParadaSolicitada()) {
    const auto agora = steady_clock::now();
    if (agora >= fim) return false;
    // Slices of at most 100 ms notice a stop within that time. An ms of zero or less returns at
    // once, true only when a stop is already pending.
    std::this_thread::sleep_for(std::min<steady_clock::duration>(milliseconds(100), fim - agora));
  }
  return true;
}

void InterromperSeParada() {
  if (ParadaSolicitada()) throw ParadaInterrompeu{};
}

}  // namespace zeb
