// Writing and reading a 50-item NF-e. Goal: writing costs less than one RSA-2048
// signature (compare with `openssl speed -seconds 2 rsa2048`). And the hostile inputs
// the reader refuses: each must be refused in time linear in its size (goal: well under
// a second; they used to take from a minute to hours).
#include <benchmark/benchmark.h>

#include "nfe/modelo/nfe_classes.hpp"
#include "nfe/xml/notas_fiscais.hpp"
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

std::string EntradaHostil(int caso) {
  switch (caso) {
    case 0:  // 100 KB of "<": the document splitter used to rescan the text for each one
      return std::string(100000, '<');
    case 1: {  // one element with 200,000 attributes: the parser's duplicate check is quadratic
      std::string s = "<NFe";
      for (int i = 0; i < 200000; ++i) s += " a" + std::to_string(i) + "=\"1\"";
      return s + "></NFe>";
    }
    case 2:  // a text node of 15 MB
      return "<NFe><infNFe Id=\"NFe1\" versao=\"4.00\"><infAdic><infCpl>" + std::string(15u << 20, 'A') +
             "</infCpl></infAdic></infNFe></NFe>";
    default: {  // 991 items, each a model item of some kilobytes
      std::string s = "<NFe><infNFe Id=\"NFe1\" versao=\"4.00\">";
      for (int i = 0; i < 991; ++i) s += "<det/>";
      return s + "</infNFe></NFe>";
    }
  }
}

void BM_RecusarEntradaHostil(benchmark::State& st) {
  static const char* nomes[] = {"menor", "atributos", "texto", "itens"};
  const std::string xml = EntradaHostil(static_cast<int>(st.range(0)));
  st.SetLabel(nomes[st.range(0)]);
  for (auto _ : st) {
    TNotasFiscais notas;
    bool recusada = false;
    try {
      recusada = !notas.LoadFromString(xml);
    } catch (const std::exception&) {
      recusada = true;
    }
    if (!recusada) st.SkipWithError("entrada aceita");
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * xml.size()));
}
BENCHMARK(BM_RecusarEntradaHostil)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
