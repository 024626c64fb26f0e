// The consultation limit of one access key, on SQLite and PostgreSQL: the growing waits,
// the ten per hour, the hour after a 656, the record shared by two connections.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "database/consultas_chave.hpp"
#include "tests/database/banco_teste.hpp"

using namespace zeb;
using std::chrono::minutes;

namespace {

const std::string kChave = "35240311222333000181550010000007771123456781";

class ConsultasChave : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    erp = std::make_unique<teste::BancoErp>(GetParam());
    ASSERT_TRUE(erp->Conectar()) << erp->Log();
    erp->Sql("insert into filanfe (numord, tiponfe, filial, situacaonfe, sitanterior) values (7, 'S', '01', 'Z', '5')");
    inicio = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
  }
  bd::PermissaoConsulta Reservar(bd::Banco& banco, int minuto) {
    return bd::ReservarConsultaChave(banco, erp->log, "1", "7", "S", kChave, inicio + minutes(minuto));
  }

  std::unique_ptr<teste::BancoErp> erp;
  bd::Instante inicio;
};

}  // namespace

TEST(EsperaAposConsultas, CresceUmMinutoPorConsulta) {
  const int esperadas[] = {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10, 10};
  for (int n = 0; n < 12; ++n) EXPECT_EQ(bd::EsperaAposConsultas(n), minutes(esperadas[n])) << n;
}

TEST_P(ConsultasChave, EsperasLimiteEConsumoIndevido) {
  // Minute of each attempt and whether it may go; two connections take turns.
  bd::Banco outra;
  Memo resp;
  ASSERT_TRUE(outra.Conectar(erp->params, erp->pasta.Caminho(), erp->log, resp));
  const std::pair<int, bool> tentativas[] = {{0, true},   {1, false}, {2, true},   {4, false}, {5, true},
                                            {9, true},   {13, false}, {14, true}, {20, true},  {27, true},
                                            {35, true},  {44, true},  {54, true},  {59, false}, {61, false},
                                            {64, true}};
  int i = 0;
  for (auto [minuto, permitida] : tentativas) {
    auto p = Reservar(i++ % 2 ? outra : erp->banco, minuto);
    EXPECT_EQ(p.permitida, permitida) << minuto << " " << erp->Log();
  }
  // 11 consultations in 64 minutes, never more than 10 in an hour.
  EXPECT_EQ(erp->Contar("historiconfe", "numord = 7 and historico = 'Consulta da situação na SEFAZ. Chave: " + kChave +
                                            "'"),
            11);
  // A 656 at minute 65 holds the key for an hour, whatever the count.
  bd::RegistrarConsumoIndevido(erp->banco, erp->log, "1", "7", kChave, inicio + minutes(65));
  auto p = bd::VerificarConsultaChave(erp->banco, erp->log, "7", kChave, inicio + minutes(100));
  EXPECT_FALSE(p.permitida);
  EXPECT_TRUE(p.consumoIndevido);
  EXPECT_EQ(p.proxima, inicio + minutes(125));
  EXPECT_NE(bd::MensagemConsultaAdiada(kChave, p).find("Consulta da chave " + kChave + " adiada até "),
            std::string::npos);
  EXPECT_TRUE(bd::VerificarConsultaChave(erp->banco, erp->log, "7", kChave, inicio + minutes(125)).permitida);
  outra.Desconectar("");
}

// A monitor whose zone is not the database server's (a PostgreSQL server keeps its own): the
// consultation is dated by the server's clock, as the other history rows are, and its limit
// still counts from it.
TEST(ConsultasChaveFuso, DataDoServidorComOMonitorEmOutroFuso) {
  const char* tz = std::getenv("TZ");
  const std::string antes = tz ? tz : "";
  setenv("TZ", "Asia/Tokyo", 1);
  tzset();
  {
    teste::BancoErp erp(3);
    ASSERT_TRUE(erp.Conectar()) << erp.Log();
    const auto agora = std::chrono::system_clock::now();
    EXPECT_TRUE(bd::ReservarConsultaChave(erp.banco, erp.log, "1", "7", "S", kChave, agora).permitida) << erp.Log();
    EXPECT_EQ(erp.Contar("historiconfe", "numord = 7 and abs(extract(epoch from (getdate() - dataprocessamento))) < 300"),
              1);
    EXPECT_FALSE(bd::VerificarConsultaChave(erp.banco, erp.log, "7", kChave, agora + minutes(1)).permitida);
    EXPECT_TRUE(bd::VerificarConsultaChave(erp.banco, erp.log, "7", kChave, agora + minutes(3)).permitida);
  }
  if (tz) setenv("TZ", antes.c_str(), 1); else unsetenv("TZ");
  tzset();
}

INSTANTIATE_TEST_SUITE_P(Motores, ConsultasChave, ::testing::Values(2, 3),
                         [](const auto& info) { return teste::NomeMotor(info.param); });
