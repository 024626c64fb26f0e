// Crash campaign: zebnfe killed with SIGKILL at random moments while it issues a queue of
// documents against a simulator with latency, restarted each time, the ERP queueing again
// what ended "C" or "A" (as it does). At the end every document is authorized once at
// SEFAZ, recorded whole once in the ERP, with its file, and nothing is left in progress.
//
// The suite runs a short form. tools/campanha-falhas runs the long one through the same
// test with ZEBNFE_CAMPANHA_NOTAS, ZEBNFE_CAMPANHA_MORTES, ZEBNFE_CAMPANHA_LATENCIA and
// ZEBNFE_CAMPANHA_JANELA_MS (kills fall uniformly in that many ms after each start) and
// ZEBNFE_CAMPANHA_ENVELHECER=0 (the recovery then waits its real minutes), and reads the
// figures from the line "campanha: ...".
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "base/texto.hpp"
#include "tests/ponta/instancia.hpp"
#include "tests/support/filho.hpp"

namespace fs = std::filesystem;

namespace {

int Ambiente(const char* nome, int padrao) {
  const char* v = std::getenv(nome);
  return v && *v ? std::atoi(v) : padrao;
}

class Campanha : public ::testing::TestWithParam<int> {
 protected:
  std::unique_ptr<teste::ProcessoFilho> Iniciar() {
    return std::make_unique<teste::ProcessoFilho>(
        std::vector<std::string>{std::string(ZEBNFE_BINARY_DIR) + "/zebnfe", "--config", i->pasta + "/m.ini",
                                 "--ciclo-unico"},
        std::vector<std::string>{}, i->pasta + "/saida.txt", true);
  }
  // What the ERP does with a document that ended "C" (cut off) or "A" (no answer): it
  // queues it again.
  void ErpReenfileira() {
    const std::string sql = "select numord from filaretornonfe where numord > 40000 and situacaonfe in ('C', 'A')";
    for (const auto& l : zeb::bd::TodasLinhas(i->erp->erp.banco, sql)) {
      const std::string n = zeb::Trim(l.Texto("numord"));
      if (i->erp->erp.Contar("filanfe", "numord = " + n) > 0) continue;
      i->erp->Sql("insert into filanfe (numord, tiponfe, filial, situacaonfe, sitanterior, dataprocessamentonfe) "
                  "values (" + n + ", 'S', '01', '1', '', getdate())");
      ++reenfileiradas;
    }
  }
  // Short form only: rows in progress and their history look older than the recovery's
  // minutes, so the suite need not wait them.
  void Envelhecer() {
    const std::string velho = i->erp->erp.tipoBd() == 2 ? "datetime('now', 'localtime', '-10 minutes')"
                                                        : "getdate() - interval '10 minutes'";
    i->erp->Sql("update filanfe set dataprocessamentonfe = " + velho + " where situacaonfe <> '1'");
    i->erp->Sql("update historiconfe set dataprocessamento = " + velho +
                " where numord in (select numord from filanfe where situacaonfe <> '1')");
  }
  std::set<std::string> EmAndamento() {
    std::set<std::string> r;
    for (const auto& l : zeb::bd::TodasLinhas(i->erp->erp.banco, "select numord from filanfe where numord > 40000 and situacaonfe = '2'"))
      r.insert(zeb::Trim(l.Texto("numord")));
    return r;
  }
  bool Terminado() { return i->erp->erp.Contar("filanfe", "numord > 40000") == 0 &&
                            i->erp->erp.Contar("filaretornonfe", "numord > 40000 and situacaonfe = '6'") == notas; }

  std::unique_ptr<teste::Instancia> i;
  int notas = 0, reenfileiradas = 0;
};

}  // namespace

TEST_P(Campanha, SigkillEmMomentosAleatorios) {
  notas = Ambiente("ZEBNFE_CAMPANHA_NOTAS", 5);
  const int mortes = Ambiente("ZEBNFE_CAMPANHA_MORTES", 6);
  const bool envelhecer = Ambiente("ZEBNFE_CAMPANHA_ENVELHECER", 1) != 0;
  const int latencia = Ambiente("ZEBNFE_CAMPANHA_LATENCIA", 100);
  const unsigned semente = static_cast<unsigned>(Ambiente("ZEBNFE_CAMPANHA_SEMENTE", static_cast<int>(std::random_device{}())));
  SCOPED_TRACE("semente " + std::to_string(semente));
  i = std::make_unique<teste::Instancia>(GetParam(), true, "", std::vector<std::string>{"--latencia", std::to_string(latencia)});
  for (int k = 1; k <= notas; ++k) i->Copiar("1006", 40000 + k, 8000 + k);

  // Each run is killed somewhere in its first cycle: up to about one document's time plus
  // the start-up, so kills fall on every step.
  std::mt19937 aleatorio(semente);
  std::uniform_int_distribution<int> espera(0, Ambiente("ZEBNFE_CAMPANHA_JANELA_MS", 400 + 2 * latencia + 600));
  int noMeio = 0;  // kills that left another document claimed and without outcome
  for (int m = 0; m < mortes; ++m) {
    const auto antes = EmAndamento();
    {
      auto z = Iniciar();
      std::this_thread::sleep_for(std::chrono::milliseconds(espera(aleatorio)));
    }  // SIGKILL
    for (const auto& n : EmAndamento())
      if (!antes.count(n)) {
        ++noMeio;
        break;
      }
    ErpReenfileira();
    if (envelhecer) Envelhecer();
  }

  // Then it runs undisturbed until the queue is done.
  const auto inicio = std::chrono::steady_clock::now();
  int ciclos = 0;
  while (!Terminado()) {
    ASSERT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::minutes(envelhecer ? 3 : 15))
        << zeb::AnsiParaUtf8(teste::Ler(i->pasta + "/mGeral.txt"));
    if (envelhecer) Envelhecer();
    Iniciar()->Esperar(std::chrono::minutes(5));
    ++ciclos;
    ErpReenfileira();
    if (!Terminado() && !envelhecer) std::this_thread::sleep_for(std::chrono::seconds(10));
  }
  const double recuperacao =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();

  // Every document: one outcome written whole, once; its processed file; one key at SEFAZ,
  // authorized once.
  int perdidas = 0, duplicadas = 0, metade = 0, reenvios = 0;
  std::map<std::string, int> porChave;
  for (int k = 1; k <= notas; ++k) {
    const std::string n = std::to_string(40000 + k);
    const std::string chave = i->Texto("select chavedeacessonfe from complementonfsaida where numord = " + n);
    const bool inteira = chave.size() == 44 &&
                         i->Texto("select situacaonfe from complementonfsaida where numord = " + n) == "6" &&
                         i->Texto("select numeroprotocolo from complementonfsaida where numord = " + n) != "0" &&
                         i->Texto("select femail from dadosnotanfe where numord = " + n) == "1" &&
                         i->erp->erp.Contar("historiconfe", "numord = " + n + " and historico = 'NFe enviada com êxito'") == 1;
    if (i->Texto("select situacaonfe from filaretornonfe where numord = " + n) != "6") ++perdidas;
    else if (!inteira) ++metade;
    bool arquivo = false;
    for (const auto& e : fs::recursive_directory_iterator(i->pasta + "/NFe"))
      if (e.path().filename() == chave + "-nfe.xml") arquivo = teste::Ler(e.path().string()).find("<protNFe") != std::string::npos;
    if (!arquivo) ++metade;
    std::string saida;
    teste::Executar("sqlite3 " + i->sim->Pasta() + "/sefaz-sim.sqlite \"select count(*) from nfe where numero = '" +
                        std::to_string(8000 + k) + "'\"", &saida);
    if (zeb::Trim(saida) != "1") ++duplicadas;
    teste::Executar("sqlite3 " + i->sim->Pasta() + "/sefaz-sim.sqlite \"select quantidade from requisicoes_por_chave "
                    "where chave = '" + chave + "' and servico = 'NfeAutorizacao'\"", &saida);
    if (std::atoi(saida.c_str()) > 1) ++reenvios;
  }
  std::cout << "campanha: motor " << teste::NomeMotor(GetParam()) << ", " << notas << " notas, " << mortes
            << " SIGKILL (" << noMeio << " deixaram nota nova em andamento), " << reenfileiradas << " reenfileiradas pelo ERP, " << ciclos << " ciclos de recuperação em "
            << recuperacao << " s; perdidas " << perdidas << ", autorizadas duas vezes " << duplicadas
            << ", gravadas pela metade " << metade << ", reenviadas (204 recuperado) " << reenvios << std::endl;
  EXPECT_EQ(perdidas, 0);
  EXPECT_EQ(duplicadas, 0);
  EXPECT_EQ(metade, 0);
}

INSTANTIATE_TEST_SUITE_P(Motores, Campanha, ::testing::Values(2, 3),
                         [](const auto& info) { return teste::NomeMotor(info.param); });
