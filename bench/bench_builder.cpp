// Construction of one 50-item NF-e from a SQLite ERP database (example document 1001
// with its first item repeated), the database reads included; serialization apart.
//   ZEBNFE_SHARED_DIR=/path/to/shared build/bench_builder
#include <benchmark/benchmark.h>
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "base/log.hpp"
#include "builder/funcoes.hpp"
#include "builder/gerar_nfe.hpp"
#include "database/banco.hpp"

namespace {

namespace fs = std::filesystem;

// Reads the file in binary mode, so the SQL scripts reach SQLite byte for byte.
std::string Ler(const std::string& caminho) {
  std::ifstream in(caminho, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Sets up one temporary workspace per benchmark: an empty schema under Schemas, a SQLite ERP
// database in which order 1001 holds 50 copies of its first item, the municipality files and a
// connected Banco. The destructor closes the connection and deletes the folder.
struct Ambiente {
  fs::path pasta;
  zeb::bd::Banco banco;
  zeb::nfe::Configuracoes motor;
  zeb::Memo memo;

  Ambiente() {
    std::random_device rd;
    // A random suffix keeps runs that happen at the same time out of each other's folders.
    pasta = fs::temp_directory_path() / ("zebnfe-bench-" + std::to_string(rd()));
    fs::create_directories(pasta / "Schemas");
    std::ofstream(pasta / "Schemas/nfe_v4.00.xsd") << "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"/>";
    const std::string db = (pasta / "erp.db").string();
    {
      // The soci session lives only in this block, so it is closed before Banco opens the same
      // file.
      soci::session s(soci::sqlite3, "db=\"" + db + "\"");
      auto* b = static_cast<soci::sqlite3_session_backend*>(s.get_backend());
      // The whole script runs in one transaction. The delete leaves order 1001 with only item 1,
      // and the temporary table t holds that row to be copied.
      std::string sql = "BEGIN;\n" + Ler(std::string(ZEBNFE_SOURCE_DIR) + "/data/erp-sqlite.sql") + "\n" +
                        Ler(std::string(ZEBNFE_SOURCE_DIR) + "/data/documentos-exemplo-sqlite.sql") +
                        "\ndelete from dadositemnfe where numord = 1001 and nitem > 1;"
                        "create temp table t as select * from dadositemnfe where numord = 1001;";
      // Each pass renumbers t's single row and inserts it again. For example, i = 2 adds a copy
      // numbered 2, so the order ends with items 1 to 50.
      for (int i = 2; i <= 50; ++i)
        sql += "update t set nitem = " + std::to_string(i) + "; insert into dadositemnfe select * from t;";
      sql += "\nCOMMIT;";
      char* erro = nullptr;
      // sqlite3_exec runs many statements in one call. A nonzero result stops setup with SQLite's
      // message.
      if (sqlite_api::sqlite3_exec(b->conn_, sql.c_str(), nullptr, nullptr, &erro) != 0)
        throw std::runtime_error(erro ? erro : "sqlite");
    }
    const char* env = std::getenv("ZEBNFE_SHARED_DIR");
    // A nonempty ZEBNFE_SHARED_DIR overrides the build-time folder.
    zeb::builder::GravarArquivosMunicipios(std::string(env && *env ? env : ZEBNFE_SHARED_DIR) +
                                               "/ibge-municipios.tsv",
                                           (pasta / "MunIBGE").string());
    zeb::bd::ParametrosBanco p;
    p.tipoBd = 2;
    p.nomeBd = db;
    if (!banco.Conectar(p, pasta.string(), (pasta / "log.txt").string(), memo))
      throw std::runtime_error("conexão");
  }
  // The error_code overload of remove_all keeps the destructor from throwing when deletion fails.
  ~Ambiente() {
    banco.Desconectar("");
    std::error_code ec;
    fs::remove_all(pasta, ec);
  }
};

void BM_GerarNFe50Itens(benchmark::State& state) {
  // Setup stays outside the timed loop, so each iteration measures only the database reads and the
  // building of the document.
  Ambiente a;
  zeb::nfe::TNotasFiscais notas(&a.motor);
  zeb::builder::ParametrosGerar p;
  p.metodo = "criarenviarnfe";
  p.numord = "1001";
  p.tpAmb = "2";
  p.pastaBase = a.pasta.string();
  zeb::Memo m1, m2;
  for (auto _ : state) {
    if (!zeb::builder::GerarNFeDoBanco(notas, a.motor, a.banco, p, m1, m2)) state.SkipWithError("falhou");
    // The item count confirms that the 50 copied rows were all read.
    if (notas[0].NFe.Det.Count() != 50) state.SkipWithError("itens");
  }
}
BENCHMARK(BM_GerarNFe50Itens)->Unit(benchmark::kMillisecond);

void BM_GerarNFe50ItensComXml(benchmark::State& state) {
  Ambiente a;
  zeb::nfe::TNotasFiscais notas(&a.motor);
  zeb::builder::ParametrosGerar p;
  p.metodo = "criarenviarnfe";
  p.numord = "1001";
  p.tpAmb = "2";
  p.pastaBase = a.pasta.string();
  zeb::Memo m1, m2;
  for (auto _ : state) {
    // Same as above plus serialization. Here the build result is not checked.
    zeb::builder::GerarNFeDoBanco(notas, a.motor, a.banco, p, m1, m2);
    benchmark::DoNotOptimize(notas[0].GerarXML());
  }
}
BENCHMARK(BM_GerarNFe50ItensComXml)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
