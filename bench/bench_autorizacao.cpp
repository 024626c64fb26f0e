// One synchronous authorization against the SEFAZ simulator on loopback (no added
// latency): build, sign, validate, send, attach the protocol and save the nfeProc,
// beside the same document only built, signed and validated. The gap between the two
// is what the client side of the exchange (TLS, envelope, answer, nfeProc) adds.
//   build/bench_autorizacao
#include <benchmark/benchmark.h>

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
