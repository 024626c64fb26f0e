// Writing and reading a 50-item NF-e. Goal: writing costs less than one RSA-2048
// signature (compare with `openssl speed -seconds 2 rsa2048`).
#include <benchmark/benchmark.h>

#include "nfe/modelo/nfe_classes.hpp"
#include "nfe/xml/xml_reader.hpp"
#include "nfe/xml/xml_writer.hpp"
#include "tests/support/nfe_exemplos.hpp"

using namespace zeb::nfe;

namespace {

TNFe Documento50Itens() {
  TNFe n;
  teste::NFeRegimeNormal(n);
  // 13 sample items, each kind repeated until there are 50
  size_t base = n.Det.Count();
  for (size_t i = base; i < 50; ++i) {
    auto& d = n.Det.New();
    d = n.Det[i % base];
    d.Prod.nItem = static_cast<int>(i + 1);
  }
  return n;
}

void BM_Escrever50Itens(benchmark::State& st) {
  TNFe n = Documento50Itens();
  OpcoesXmlWriter op;
  size_t bytes = 0;
  for (auto _ : st) {
    TNFeXmlWriter w(n, op);
    w.GerarXml();
    bytes = w.Xml().size();
    benchmark::DoNotOptimize(bytes);
  }
  st.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Escrever50Itens)->Unit(benchmark::kMicrosecond);

void BM_Ler50Itens(benchmark::State& st) {
  TNFe n = Documento50Itens();
  TNFeXmlWriter w(n, {});
  w.GerarXml();
  const std::string xml = w.Xml();
  for (auto _ : st) {
    TNFe lido;
    TNFeXmlReader(&lido).LerXml(xml);
    benchmark::DoNotOptimize(lido.Det.Count());
  }
}
BENCHMARK(BM_Ler50Itens)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
