// One synchronous authorization against the SEFAZ simulator on loopback (no added
// latency): build, sign, validate, send, attach the protocol and save the nfeProc,
// beside the same document only built, signed and validated. The gap between the two
// is what the client side of the exchange (TLS, envelope, answer, nfeProc) adds.
//   build/bench_autorizacao
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <stdexcept>

#include "tests/nfe/test_envio_apoio.hpp"

namespace {

using namespace zeb::nfe;

teste::Simulador& Sim() {
  static teste::Simulador sim({"--latencia", "0"});
  return sim;
}

NotaFiscal& Nova(teste::MotorNoSimulador& m, int nNF) {
  m.motor.NotasFiscais.Clear();
  auto& n = m.motor.NotasFiscais.Add();
  teste::PreencherEmitente(n.NFe, TCRT::crtRegimeNormal);
  n.NFe.Emit.CNPJCPF = teste::kCnpjSimulador;
  n.NFe.Dest.CNPJCPF = "98765432000198";
  n.NFe.Dest.xNome = "Cliente SA";
  n.NFe.Dest.indIEDest = TindIEDest::inNaoContribuinte;
  auto& d = teste::NovoItem(n.NFe);
  d.Imposto.ICMS.CST = TCSTIcms::cst40;
  teste::Totais(n.NFe);
  teste::Pagamento(n.NFe, TFormaPagamento::fpDinheiro, n.NFe.Total.ICMSTot.vNF);
  n.NFe.Ide.nNF = nNF;
  n.NFe.Ide.cNF = 10000000 + nNF;
  n.NFe.Ide.dEmi = DataHora::Agora();
  n.GerarXML();
  m.motor.Assinar();
  m.motor.Validar();
  return n;
}

void BM_AssinarValidar(benchmark::State& st) {
  teste::MotorNoSimulador m(Sim());
  int nNF = 1;
  for (auto _ : st) benchmark::DoNotOptimize(Nova(m, nNF++).XMLAssinado.size());
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_AssinarValidar)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AutorizacaoSincrona(benchmark::State& st) {
  teste::MotorNoSimulador m(Sim());
  static int nNF = 100000;  // unique numbers across runs of the fixture
  for (auto _ : st) {
    Nova(m, nNF++);
    if (!m.motor.Enviar("1", true)) {
      st.SkipWithError(("não autorizada: " + std::to_string(m.motor.WebServices.Enviar.cStat()) + " " +
                        m.motor.WebServices.Enviar.xMotivo())
                           .c_str());
      break;
    }
  }
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_AutorizacaoSincrona)->Unit(benchmark::kMillisecond)->UseRealTime();

// The two above in alternation, so that both see the same load on a shared machine:
// each iteration builds, signs and validates one document, then authorizes another.
// Counters: documents per second of each (wall), the client's CPU per authorization,
// and how much CPU the authorization adds over build + sign + validate.
double CpuDaThread() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void BM_AutorizacaoAoLadoDeAssinarValidar(benchmark::State& st) {
  using Relogio = std::chrono::steady_clock;
  teste::MotorNoSimulador m(Sim());
  static int nNF = 500000;
  double avParede = 0, avCpu = 0, autParede = 0, autCpu = 0;
  for (auto _ : st) {
    auto t0 = Relogio::now();
    double c0 = CpuDaThread();
    Nova(m, nNF++);
    auto t1 = Relogio::now();
    double c1 = CpuDaThread();
    Nova(m, nNF++);
    bool ok = m.motor.Enviar("1", true);
    auto t2 = Relogio::now();
    double c2 = CpuDaThread();
    if (!ok) {
      st.SkipWithError("não autorizada");
      break;
    }
    avParede += std::chrono::duration<double>(t1 - t0).count();
    autParede += std::chrono::duration<double>(t2 - t1).count();
    avCpu += c1 - c0;
    autCpu += c2 - c1;
  }
  const double n = static_cast<double>(st.iterations());
  st.counters["docs_s_assinar_validar"] = n / avParede;
  st.counters["docs_s_autorizacao"] = n / autParede;
  st.counters["ms_cpu_assinar_validar"] = avCpu / n * 1e3;
  st.counters["ms_cpu_autorizacao"] = autCpu / n * 1e3;
  st.counters["cpu_autorizacao_sobre_av"] = autCpu / avCpu;
}
BENCHMARK(BM_AutorizacaoAoLadoDeAssinarValidar)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);

// One exchange with a tiny message: what the transport alone costs per request
// (connection, TLS handshake with the client certificate, envelope, reading).
void BM_TrocaStatusServico(benchmark::State& st) {
  teste::MotorNoSimulador m(Sim());
  for (auto _ : st)
    if (!m.motor.WebServices.StatusServico.Executar() && m.motor.WebServices.StatusServico.cStat() != 107) break;
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_TrocaStatusServico)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
