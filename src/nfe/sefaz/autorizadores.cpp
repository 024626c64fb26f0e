/*
 * Tracks the transport health of each origin under one mutex. A failure marks the origin down for
 * the current cycle. A successful exchange or probe erases the origin's entry. NovoCiclo clears
 * the per-cycle flags, so each origin still down gets one probe in the next cycle. Warning lines
 * are queued only when an origin goes down or comes back, and Avisos drains them.
 */
#include "nfe/sefaz/autorizadores.hpp"

#include <utility>

namespace zeb::nfe {

std::string OrigemDaUrl(const std::string& url) {
  const auto esquema = url.find("://");
  const size_t inicio = esquema == std::string::npos ? 0 : esquema + 3;
  const auto fim = url.find_first_of("/?#", inicio);
  return fim == std::string::npos ? url : url.substr(0, fim);
}

void TAutorizadores::Falhou(const std::string& url, const std::string& motivo) {
  const std::string origem = OrigemDaUrl(url);
  std::lock_guard<std::mutex> trava(mutex_);
  Estado& e = estados_[origem];
  // Only the failure that takes an origin down queues a warning. Later failures only renew its
  // flags.
  if (!e.fora)
    avisos_.push_back("Autorizador " + origem + " fora do ar: " + motivo +
                      ". As notas dele ficam na fila, sem alteração, e serão tentadas no próximo ciclo.");
  e.fora = true;
  e.nesteCiclo = true;
}

// The caller must hold mutex_. Erasing the entry resets all its flags, so the origin's next
// failure warns again.
void TAutorizadores::RespondeuSemTrava(const std::string& origem) {
  auto it = estados_.find(origem);
  if (it == estados_.end()) return;
  if (it->second.fora) avisos_.push_back("Autorizador " + origem + " voltou a responder.");
  estados_.erase(it);
}

void TAutorizadores::Respondeu(const std::string& url) {
  const std::string origem = OrigemDaUrl(url);
  std::lock_guard<std::mutex> trava(mutex_);
  RespondeuSemTrava(origem);
}

void TAutorizadores::NovoCiclo() {
  std::lock_guard<std::mutex> trava(mutex_);
  for (auto& [_, e] : estados_) e.nesteCiclo = e.sondado = false;
}

bool TAutorizadores::Indisponivel(const std::string& url, const Sondagem& sondar) {
  const std::string origem = OrigemDaUrl(url);
  {
    std::lock_guard<std::mutex> trava(mutex_);
    auto it = estados_.find(origem);
    if (it == estados_.end() || !it->second.fora) return false;
    Estado& e = it->second;
    if (e.nesteCiclo) return true;
    // Without a probe function, or once this cycle's probe is taken, the origin is treated as
    // available.
    if (e.sondado || !sondar) return false;
    // One probe per cycle, by whoever asks first; the others go on meanwhile.
    e.sondado = true;
  }
  // The probe runs without the lock, so a slow probe does not block other threads.
  const std::string motivo = sondar(url);
  std::lock_guard<std::mutex> trava(mutex_);
  // An empty reason means the origin answered the probe.
  if (motivo.empty()) {
    RespondeuSemTrava(origem);
    return false;
  }
  auto it = estados_.find(origem);
  if (it == estados_.end()) return false;  // another exchange found it answering meanwhile
  it->second.nesteCiclo = true;
  return true;
}

std::vector<std::string> TAutorizadores::Avisos() {
  std::lock_guard<std::mutex> trava(mutex_);
  // exchange returns the queued lines and leaves the queue empty, so each line is handed out once.
  return std::exchange(avisos_, {});
}

}  // namespace zeb::nfe
