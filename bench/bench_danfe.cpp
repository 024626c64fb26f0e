// DANFE rendering speed: pages per second for a one-page and a 60-item document.
#include <benchmark/benchmark.h>

#include "danfe/danfe_pdf.hpp"
#include "tests/support/nfe_exemplo_danfe.hpp"

namespace {

// Renders the same sample document on each iteration. "paginas" shows the last render's page
// count.
void Renderizar(benchmark::State& st, int itens) {
  zeb::nfe::TNFe n;
  teste::PreencherNFeExemplo(n, itens);
  zeb::danfe::TNFeDANFEPdf d;
  d.Configuracao.Sistema = "Gerado por Tessarim";
  int paginas = 0;
  int64_t total = 0;
  for (auto _ : st) {
    std::string pdf = d.GerarPDFEmMemoria(n, &paginas);
    // Passing the PDF's data to DoNotOptimize keeps the render from being optimized away.
    benchmark::DoNotOptimize(pdf.data());
    total += paginas;
  }
  st.counters["paginas"] = paginas;
  // kIsRate divides the total page count by the elapsed time, which gives pages per second.
  st.counters["paginas/s"] = benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
}

void BM_DanfeUmaPagina(benchmark::State& st) { Renderizar(st, 1); }
void BM_Danfe60Itens(benchmark::State& st) { Renderizar(st, 60); }

BENCHMARK(BM_DanfeUmaPagina)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Danfe60Itens)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
