// Parallel sending (EnvioParalelo): the real zebnfe sends 42 queued documents with 8
// workers against a simulator that answers after 100 ms, on SQLite and on PostgreSQL.
// Each document is authorized once at the simulator and leaves the same rows and files
// as when the documents are sent one after the other.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <vector>

#include "base/texto.hpp"
#include "tests/danfe/apoio.hpp"
#include "tests/ponta/instancia.hpp"

namespace fs = std::filesystem;

namespace {

constexpr int kCopias = 40;
constexpr int kPrimeiro = 30001;

// Copies of document 1006 under numord 30001... and nnf 7001..., queued for sending.
void SemearCopias(teste::Instancia& i) {
  auto& erp = i.erp->erp;
  const bool sqlite = erp.tipoBd() == 2;
  erp.Sql("create table copias (i integer)");
  for (int k = 0; k < kCopias; ++k) erp.Sql("insert into copias (i) values (" + std::to_string(k) + ")");
  for (const char* t : {"dadosnotanfe", "dadosnotatributos", "dadositemnfe", "dadositemtributos", "dadoslotenfe",
                        "dadoslocalnfe", "dadostransportenfe", "dadospagamentonfe", "dadoscobrancanfe",
                        "dadosobservacao", "dadosautorizacaoxml", "nfsaidacad"}) {
    const std::string sql = sqlite ? "select name as c from pragma_table_info('" + std::string(t) + "')"
                                   : "select column_name as c from information_schema.columns where table_name = '" +
                                         std::string(t) + "' order by ordinal_position";
    std::string colunas, valores;
    for (const auto& l : zeb::bd::TodasLinhas(erp.banco, sql)) {
      const std::string c = l.Texto("c");
      const std::string lc = zeb::Minusculas(c);
      colunas += (colunas.empty() ? "" : ", ") + c;
      valores += (valores.empty() ? "" : ", ") +
                 (lc == "numord"                                   ? std::to_string(kPrimeiro) + " + c.i"
                  : lc == "nnf" && std::string(t) == "dadosnotanfe" ? std::string("7001 + c.i")
                                                                     : "x." + c);
    }
    erp.Sql("insert into " + std::string(t) + " (" + colunas + ") select " + valores + " from " + t +
            " x, copias c where x.numord = 1006");
  }
  // Each copy has a logo of its own: its PDF must carry that one, whichever worker drew it.
  for (int k = 0; k < kCopias; ++k) {
    const std::string logo = i.pasta + "/logo-" + std::to_string(kPrimeiro + k) + ".jpg";
    teste::GravarJpeg(logo, 20 + k, 10);
    erp.Sql("update dadosnotanfe set logodanfe = '" + logo + "' where numord = " + std::to_string(kPrimeiro + k));
  }
  for (int k = 0; k < kCopias; ++k) i.Enfileirar(std::to_string(kPrimeiro + k));
}

// Protocols, keys (their random code) and the instance folder differ from run to run.
std::string SemValoresDaRodada(std::string t, const std::string& pasta) {
  t = zeb::SubstituirTodos(t, pasta, "{pasta}");
  std::string r;
  for (size_t i = 0; i < t.size();) {
    size_t j = i;
    while (j < t.size() && t[j] >= '0' && t[j] <= '9') ++j;
    if (j - i >= 9) {
      r += "#";
      i = j;
    } else {
      r.append(t, i, std::max(j, i + 1) - i);
      i = std::max(j, i + 1);
    }
  }
  return r;
}

// What the ERP and the disk hold of each copy after the cycle.
struct Resultado {
  std::map<std::string, std::string> porDocumento;
  std::set<std::string> chaves;
};

Resultado Rodar(int tipoBd, int grau) {
  teste::Instancia i(tipoBd, true, "PathPdf={pasta}/PDF\r\n", {"--latencia", "100", "--limite-consultas", "0"});
  i.erp->Sql("delete from CARTACORRECAO");
  // 1002 refers to the key of 1001, queued just before it: it must be built after 1001
  // is authorized, as one after the other.
  i.Enfileirar("1001");
  i.Enfileirar("1002");
  i.erp->Sql("update filanfe set dataprocessamentonfe = '2024-01-01 10:00:00' where numord = 1001");
  i.erp->Sql("update filanfe set dataprocessamentonfe = '2024-01-01 10:00:01' where numord = 1002");
  SemearCopias(i);
  if (grau > 1) {
    // [WebService] is the INI's last section.
    std::string ini = teste::Ler(i.pasta + "/m.ini") + "EnvioParalelo=" + std::to_string(grau) + "\r\n";
    teste::Gravar(i.pasta + "/m.ini", ini);
  }
  EXPECT_EQ(i.Ciclo(), 0) << teste::Ler(i.pasta + "/saida.txt");
  Resultado r;
  auto& erp = i.erp->erp;
  std::vector<std::string> numords{"1001", "1002"};
  for (int k = 0; k < kCopias; ++k) numords.push_back(std::to_string(kPrimeiro + k));
  for (const auto& n : numords) {
    const std::string chave = i.Texto("select chavedeacessonfe from complementonfsaida where numord = " + n);
    EXPECT_EQ(chave.size(), 44u) << n;
    // Authorized once: one authorization request of its key reached the simulator.
    EXPECT_EQ(i.sim->Contagem(chave, "NfeAutorizacao"), 1) << n;
    r.chaves.insert(chave);
    std::string d = "retorno " + i.Texto("select situacaonfe from filaretornonfe where numord = " + n) +
                    " complemento " + i.Texto("select situacaonfe from complementonfsaida where numord = " + n) +
                    " lote " + i.Texto("select lotenfe from complementonfsaida where numord = " + n) + " femail " +
                    i.Texto("select femail from dadosnotanfe where numord = " + n) + " fila " +
                    std::to_string(erp.Contar("filanfe", "numord = " + n)) + " inconsistencias " +
                    std::to_string(erp.Contar("inconsistencianfe", "numord = " + n)) + " protocolo " +
                    (i.Texto("select numeroprotocolo from complementonfsaida where numord = " + n) != "0" ? "sim"
                                                                                                          : "não");
    std::multiset<std::string> historico;
    for (const auto& l : zeb::bd::TodasLinhas(erp.banco, "select historico from historiconfe where numord = " + n))
      historico.insert(SemValoresDaRodada(l.Texto("historico"), i.pasta));
    for (const auto& h : historico) d += " | " + h;
    std::string arquivos;
    for (const auto& e : fs::recursive_directory_iterator(i.pasta + "/NFe"))
      if (e.path().filename().string().rfind(chave, 0) == 0)
        arquivos += " " + e.path().filename().string().substr(44) + (teste::Ler(e.path().string()).find("<nfeProc") !=
                                                                             std::string::npos
                                                                         ? "(nfeProc)"
                                                                         : "");
    if (n != "1001" && n != "1002") {
      std::string pdf;
      for (const auto& e : fs::recursive_directory_iterator(i.pasta + "/PDF"))
        if (e.path().filename() == chave + "-nfe.pdf") pdf = teste::Ler(e.path().string());
      d += pdf.find(teste::Ler(i.pasta + "/logo-" + n + ".jpg")) != std::string::npos ? " | o seu logo"
                                                                                      : " | logo de outra nota";
    }
    r.porDocumento[n] = d + " | arquivos" + arquivos;
  }
  return r;
}

class EnvioParalelo : public ::testing::TestWithParam<int> {};

TEST_P(EnvioParalelo, OitoTrabalhadoresDeixamOMesmoQueUmAUm) {
  const Resultado umAUm = Rodar(GetParam(), 1);
  const Resultado paralelo = Rodar(GetParam(), 8);
  EXPECT_EQ(paralelo.chaves.size(), static_cast<size_t>(kCopias) + 2);
  for (const auto& [n, d] : umAUm.porDocumento) {
    EXPECT_NE(d.find("retorno 6 complemento 6"), std::string::npos) << n << ": " << d;
    if (n != "1001" && n != "1002") EXPECT_NE(d.find("o seu logo"), std::string::npos) << n << ": " << d;
    EXPECT_EQ(paralelo.porDocumento.at(n), d) << n;
  }
}

INSTANTIATE_TEST_SUITE_P(Motores, EnvioParalelo, ::testing::Values(2, 3),
                         [](const auto& info) { return teste::NomeMotor(info.param); });

}  // namespace
