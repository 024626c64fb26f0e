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
//
// The second test does the same under faults of the authorizer (stopped, answering 500,
// resetting the connection, holding the answer past the time-out, killed at a random moment
// of a cycle) and of the database (SQLite locked by another connection for
// ZEBNFE_CAMPANHA_TRAVA_S seconds; PostgreSQL stopped at a random moment and started again),
// ZEBNFE_CAMPANHA_RODADAS rounds of them in turn.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>
#include <thread>

#include "base/texto.hpp"
#include "tests/ponta/instancia.hpp"
#include "tests/support/filho.hpp"
#include "tests/support/postgres.hpp"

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
  // takes the return row and queues the document again.
  void ErpReenfileira() {
    const std::string sql = "select numord from filaretornonfe where numord > 40000 and situacaonfe in ('C', 'A')";
    for (const auto& l : zeb::bd::TodasLinhas(i->erp->erp.banco, sql)) {
      const std::string n = zeb::Trim(l.Texto("numord"));
      i->erp->Sql("delete from filaretornonfe where numord = " + n + " and situacaonfe in ('C', 'A')");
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
  bool Terminado() {
    return i->erp->erp.Contar("filanfe", "numord > 40000") == 0 &&
           i->erp->erp.Contar("filaretornonfe", "numord > 40000 and situacaonfe = '6'") >= notas;
  }

  struct Contagem {
    int perdidas = 0, duplicadas = 0, metade = 0, reenvios = 0;
    std::string Texto() const {
      return "perdidas " + std::to_string(perdidas) + ", autorizadas duas vezes " + std::to_string(duplicadas) +
             ", gravadas pela metade " + std::to_string(metade) + ", reenviadas (204 recuperado) " +
             std::to_string(reenvios);
    }
  };
  // Every document: one outcome written whole, once; its processed file; one key at SEFAZ,
  // authorized once.
  Contagem Conferir() {
    Contagem c;
    for (int k = 1; k <= notas; ++k) {
      const std::string n = std::to_string(40000 + k);
      const std::string chave = i->Texto("select chavedeacessonfe from complementonfsaida where numord = " + n);
      const bool inteira =
          chave.size() == 44 && i->Texto("select situacaonfe from complementonfsaida where numord = " + n) == "6" &&
          i->Texto("select numeroprotocolo from complementonfsaida where numord = " + n) != "0" &&
          i->Texto("select femail from dadosnotanfe where numord = " + n) == "1" &&
          i->erp->erp.Contar("historiconfe", "numord = " + n + " and historico = 'NFe enviada com êxito'") == 1;
      const int autorizacoes = i->erp->erp.Contar("filaretornonfe", "numord = " + n + " and situacaonfe = '6'");
      if (autorizacoes == 0) ++c.perdidas;
      else if (autorizacoes > 1 || !inteira) ++c.metade;
      bool arquivo = false;
      for (const auto& e : fs::recursive_directory_iterator(i->pasta + "/NFe"))
        if (e.path().filename() == chave + "-nfe.xml")
          arquivo = teste::Ler(e.path().string()).find("<protNFe") != std::string::npos;
      if (!arquivo) ++c.metade;
      std::string saida;
      teste::Executar("sqlite3 " + i->sim->Pasta() + "/sefaz-sim.sqlite \"select count(*) from nfe where numero = '" +
                          std::to_string(8000 + k) + "'\"", &saida);
      if (zeb::Trim(saida) != "1") ++c.duplicadas;
      teste::Executar("sqlite3 " + i->sim->Pasta() + "/sefaz-sim.sqlite \"select quantidade from requisicoes_por_chave "
                      "where chave = '" + chave + "' and servico = 'NfeAutorizacao'\"", &saida);
      if (std::atoi(saida.c_str()) > 1) ++c.reenvios;
    }
    return c;
  }
  // Runs zebnfe until the queue is done (at most `limite`); the cycles it took.
  int AteTerminar(bool envelhecer, std::chrono::minutes limite) {
    const auto inicio = std::chrono::steady_clock::now();
    int ciclos = 0;
    while (!Terminado()) {
      if (std::chrono::steady_clock::now() - inicio > limite) {
        ADD_FAILURE() << "a fila não terminou: " << zeb::AnsiParaUtf8(teste::Ler(i->pasta + "/mGeral.txt"));
        break;
      }
      if (envelhecer) Envelhecer();
      Iniciar()->Esperar(std::chrono::minutes(5));
      ++ciclos;
      ErpReenfileira();
      if (!Terminado() && !envelhecer) std::this_thread::sleep_for(std::chrono::seconds(10));
    }
    return ciclos;
  }
  // The simulator again, on the same port and folder (its certificates and record of
  // requests kept: the first one owns the folder, so the stopped ones are kept too).
  void NovoSimulador(const std::vector<std::string>& opcoes) {
    const std::string porta = std::to_string(i->sim->Porta()), pasta = i->sim->Pasta();
    i->sim->Parar();
    parados.push_back(std::move(i->sim));
    std::vector<std::string> o{"--cnpj", "12345678000195", "--porta", porta};
    o.insert(o.end(), opcoes.begin(), opcoes.end());
    i->sim = std::make_unique<teste::Simulador>(o, pasta);
  }

  std::unique_ptr<teste::Instancia> i;
  std::vector<std::unique_ptr<teste::Simulador>> parados;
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
  const int ciclos = AteTerminar(envelhecer, std::chrono::minutes(envelhecer ? 3 : 15));
  const double recuperacao =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
  const Contagem c = Conferir();
  std::cout << "campanha: motor " << teste::NomeMotor(GetParam()) << ", " << notas << " notas, " << mortes
            << " SIGKILL (" << noMeio << " deixaram nota nova em andamento), " << reenfileiradas << " reenfileiradas pelo ERP, " << ciclos << " ciclos de recuperação em "
            << recuperacao << " s; " << c.Texto() << std::endl;
  EXPECT_EQ(c.perdidas, 0);
  EXPECT_EQ(c.duplicadas, 0);
  EXPECT_EQ(c.metade, 0);
}

TEST_P(Campanha, FalhasDoAutorizadorEDoBanco) {
  notas = Ambiente("ZEBNFE_CAMPANHA_NOTAS", 3);
  const int rodadas = Ambiente("ZEBNFE_CAMPANHA_RODADAS", 6);
  const bool envelhecer = Ambiente("ZEBNFE_CAMPANHA_ENVELHECER", 1) != 0;
  const int latencia = Ambiente("ZEBNFE_CAMPANHA_LATENCIA", 100);
  const int trava = Ambiente("ZEBNFE_CAMPANHA_TRAVA_S", 2);
  const unsigned semente = static_cast<unsigned>(Ambiente("ZEBNFE_CAMPANHA_SEMENTE", static_cast<int>(std::random_device{}())));
  SCOPED_TRACE("semente " + std::to_string(semente));
  const std::vector<std::string> lat{"--latencia", std::to_string(latencia)};
  i = std::make_unique<teste::Instancia>(GetParam(), true, "", lat);
  for (int k = 1; k <= notas; ++k) i->Copiar("1006", 40000 + k, 8000 + k);
  std::mt19937 aleatorio(semente);
  std::uniform_int_distribution<int> momento(0, 400 + 2 * latencia + 600);
  const std::vector<std::string> falhas{"parado", "http500", "queda", "timeout", "morto", "banco"};

  std::map<std::string, int> vezes;
  for (int r = 0; r < rodadas; ++r) {
    const std::string f = falhas[static_cast<size_t>(r) % falhas.size()];
    ++vezes[f];
    if (f == "parado") {
      i->sim->Parar();  // connections refused
      Iniciar()->Esperar(std::chrono::minutes(5));
    } else if (f == "http500" || f == "queda" || f == "timeout") {
      NovoSimulador({"--falha", f, "--timeout-segundos", "3"});
      Iniciar()->Esperar(std::chrono::minutes(5));
    } else if (f == "morto") {
      NovoSimulador(lat);
      auto z = Iniciar();
      std::this_thread::sleep_for(std::chrono::milliseconds(momento(aleatorio)));
      i->sim->Parar();
      z->Esperar(std::chrono::minutes(5));
    } else if (GetParam() == 2) {
      // Another program holds the ERP file locked while a cycle runs.
      NovoSimulador(lat);
      teste::ProcessoFilho trava_({"/bin/sh", "-c", "(echo 'begin exclusive;'; sleep " + std::to_string(trava) +
                                                        "; echo 'commit;') | sqlite3 '" + i->erp->erp.params.nomeBd + "'"},
                                  {}, i->pasta + "/trava.txt");
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      auto z = Iniciar();
      trava_.Esperar(std::chrono::seconds(trava + 30));
      z->Esperar(std::chrono::minutes(5));
    } else {
      NovoSimulador(lat);
      auto z = Iniciar();
      std::this_thread::sleep_for(std::chrono::milliseconds(momento(aleatorio)));
      teste::Postgres().Interromper();
      std::this_thread::sleep_for(std::chrono::seconds(2));
      teste::Postgres().Reiniciar();
      z->Esperar(std::chrono::minutes(5));
      i->erp->erp.banco.Desconectar("");  // the test's own session died with the server
      ASSERT_TRUE(i->erp->erp.Conectar());
    }
    if (f != "banco") NovoSimulador(lat);
    ErpReenfileira();
    if (envelhecer) Envelhecer();
  }

  // The faults gone: how long until every document is done.
  const auto inicio = std::chrono::steady_clock::now();
  const int ciclos = AteTerminar(envelhecer, std::chrono::minutes(envelhecer ? 3 : 15));
  const double recuperacao = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
  const Contagem c = Conferir();
  std::string quais;
  for (const auto& [f, n] : vezes) quais += (quais.empty() ? "" : ", ") + f + " " + std::to_string(n);
  std::cout << "campanha de falhas: motor " << teste::NomeMotor(GetParam()) << ", " << notas << " notas, " << rodadas
            << " rodadas (" << quais << "), " << reenfileiradas << " reenfileiradas pelo ERP, " << ciclos
            << " ciclos de recuperação em " << recuperacao << " s; " << c.Texto() << std::endl;
  EXPECT_EQ(c.perdidas, 0);
  EXPECT_EQ(c.duplicadas, 0);
  EXPECT_EQ(c.metade, 0);
}

INSTANTIATE_TEST_SUITE_P(Motores, Campanha, ::testing::Values(2, 3),
                         [](const auto& info) { return teste::NomeMotor(info.param); });
