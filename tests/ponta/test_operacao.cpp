// Running it for real: the real zebnfe (window offscreen, --servico, --ciclo-unico) against
// the SEFAZ simulator and a real ERP database, on a Brazilian desktop's locale, through a
// database that goes away and comes back, and with a certificate password that is wrong.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "base/texto.hpp"
#include "tests/ponta/instancia.hpp"
#include "tests/support/filho.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::vector<std::string> kDemo{"1001", "1002", "1003", "1005", "1006"};

// Short timers: cycle and heartbeat every 300 ms, a failed cycle tried again after 1 s,
// then 2 s.
const std::string kEsperasCurtas = "ZEBNFE_ESPERAS_MS=300,300,1000,2000";

// The shared instance in automatic mode, with a heartbeat row and the voiding folder that
// Start checks (a missing one would wait for a click), and what these tests watch.
struct Operacao : teste::Instancia {
  explicit Operacao(int tipoBd)
      : teste::Instancia(tipoBd, true, "PathInu={pasta}/Inu\r\n", {},
                         "ModoExecucao=1\r\nNomeAppMonitoramento=ZEB-OPERACAO\r\n") {
    fs::create_directories(pasta + "/Inu");
    Sql("insert into MONITORA_APLICATIVO (NOME_APLICATIVO, CONTROLE) values ('ZEB-OPERACAO', 0)");
  }

  void Enfileirar(const std::vector<std::string>& numords) { erp->Enfileirar(numords); }
  void Sql(const std::string& sql) { erp->Sql(sql); }
  std::string Controle() { return Texto("select CONTROLE from MONITORA_APLICATIVO"); }
  bool Autorizadas(const std::vector<std::string>& numords) {
    for (const auto& n : numords)
      if (Texto("select situacaonfe from filaretornonfe where numord = " + n) != "6") return false;
    return true;
  }
  std::string Geral() { return zeb::AnsiParaUtf8(teste::Ler(pasta + "/mGeral.txt")); }
  std::string Saida() { return teste::Ler(pasta + "/saida.txt"); }
  std::string Diagnostico() {
    std::string d = "--- saída:\n" + Saida() + "\n--- geral:\n" + Geral() + "\n--- envio:\n" +
                    zeb::AnsiParaUtf8(teste::Ler(pasta + "/mEnvio.txt"));
    try {
      for (const auto& n : kDemo)
        d += "\n" + n + ": " + Texto("select descricao from inconsistencianfe where numord = " + n);
    } catch (const std::exception& e) {
      d += std::string("\n(banco: ") + e.what() + ")";
    }
    return d;
  }

  std::unique_ptr<teste::ProcessoFilho> Zebnfe(std::vector<std::string> opcoes, std::vector<std::string> ambiente) {
    std::vector<std::string> args{std::string(ZEBNFE_BINARY_DIR) + "/zebnfe", "--config", pasta + "/m.ini"};
    args.insert(args.end(), opcoes.begin(), opcoes.end());
    return std::make_unique<teste::ProcessoFilho>(args, ambiente, pasta + "/saida.txt");
  }
};

size_t Contar(const std::string& texto, const std::string& trecho) {
  size_t n = 0;
  for (size_t p = texto.find(trecho); p != std::string::npos; p = texto.find(trecho, p + 1)) ++n;
  return n;
}

// The same monitor on a Brazilian desktop (the window's toolkit sets the locale from
// LANG) and as a service: every demo invoice authorized, every number with a point.
class SobPtBr : public ::testing::TestWithParam<bool> {};

TEST_P(SobPtBr, TodasAsNotasDoDemoSaoAutorizadas) {
  const bool janela = GetParam();
  Operacao i(2);
  i.Enfileirar(kDemo);
  std::vector<std::string> ambiente{"LANG=pt_BR.UTF-8", "LC_ALL=pt_BR.UTF-8", kEsperasCurtas};
  if (janela) ambiente.push_back("QT_QPA_PLATFORM=offscreen");
  auto z = i.Zebnfe(janela ? std::vector<std::string>{} : std::vector<std::string>{"--servico"}, ambiente);
  bool todas = teste::Aguardar([&] { return i.Autorizadas(kDemo) || !z->Rodando(); }, 120s) && i.Autorizadas(kDemo);
  EXPECT_EQ(z->Encerrar(), 0);
  ASSERT_TRUE(todas) << i.Diagnostico();
  EXPECT_EQ(i.erp->erp.Contar("inconsistencianfe"), 0) << i.Diagnostico();
  int arquivos = 0;
  for (const auto& e : fs::recursive_directory_iterator(i.pasta + "/NFe")) {
    if (!e.is_regular_file()) continue;
    ++arquivos;
    std::string xml = teste::Ler(e.path().string());
    EXPECT_NE(xml.find("<infNFe Id=\"NFe"), std::string::npos);
    EXPECT_NE(xml.find("versao=\"4.00\""), std::string::npos);
    EXPECT_FALSE(std::regex_search(xml, std::regex(">-?[0-9]+,[0-9]+<"))) << e.path();
  }
  EXPECT_EQ(arquivos, 5);
  if (janela) return;
  // Headless, every on-screen line also reached stderr: one line each, with area, time and level.
  const std::string saida = i.Saida();
  EXPECT_NE(saida.find("Envio: ["), std::string::npos) << saida;
  const std::regex linha(R"(^(Geral|Envio|Cancelamento|Inutilizacao|Contingencia|Email|CartaCorrecao): )"
                         R"(\[\d\d/\d\d/\d{4} \d\d:\d\d:\d\d ?[^\]]*\] ?.*$)");
  for (const auto& l : zeb::DividirLinhas(saida)) EXPECT_TRUE(std::regex_match(l, linha)) << l;
}

INSTANTIATE_TEST_SUITE_P(Frentes, SobPtBr, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "JanelaOffscreen" : "Servico"; });

// SQLite file gone when the service starts: each try says why on stderr and in the log,
// once; once the file is back the service processes by itself.
TEST(Servico, BancoAusenteNaPartidaEhTentadoDeNovoAteVoltar) {
  Operacao i(2);
  i.Enfileirar({"1001"});
  const std::string db = i.erp->erp.params.nomeBd;
  fs::rename(db, db + ".fora");  // the test's own connection keeps the file open
  auto z = i.Zebnfe({"--servico"}, {kEsperasCurtas});
  const std::string causa = "Ciclo interrompido por erro: Arquivo do banco de dados não encontrado: " + db + ".";
  ASSERT_TRUE(teste::Aguardar([&] { return Contar(i.Geral(), causa) >= 2; }, 30s)) << i.Diagnostico();
  fs::rename(db + ".fora", db);
  ASSERT_TRUE(teste::Aguardar([&] { return i.Autorizadas({"1001"}); }, 60s)) << i.Diagnostico();
  ASSERT_TRUE(teste::Aguardar([&] { return i.Controle() == "1"; }, 30s));
  EXPECT_EQ(z->Encerrar(), 0);

  const std::string geral = i.Geral();
  const size_t falhas = Contar(geral, "Ciclo interrompido por erro:");
  EXPECT_EQ(Contar(geral, causa), falhas) << geral;  // one line per failure, each with its cause
  EXPECT_NE(geral.find(causa + " Nova tentativa em 1 s."), std::string::npos) << geral;
  EXPECT_NE(geral.find(causa + " Nova tentativa em 2 s."), std::string::npos) << geral;
  EXPECT_NE(geral.find("OK] Processamento retomado após " + std::to_string(falhas) + " ciclos interrompidos."),
            std::string::npos)
      << geral;
  EXPECT_EQ(Contar(i.Saida(), causa), falhas) << i.Saida();  // the same lines on stderr
}

// PostgreSQL stopped and started under a running service: processing resumes on its own,
// and the heartbeat writes nothing between the failure and the first good cycle.
TEST(Servico, PostgreSqlParadoERetomado) {
  Operacao i(3);
  i.Enfileirar({"1001"});
  // Tries 3 s apart while the server is away: room to see the heartbeat stay silent.
  auto z = i.Zebnfe({"--servico"}, {"ZEBNFE_ESPERAS_MS=300,300,3000,3000"});
  ASSERT_TRUE(teste::Aguardar([&] { return i.Autorizadas({"1001"}); }, 60s)) << i.Diagnostico();
  ASSERT_TRUE(teste::Aguardar([&] { return i.Controle() == "1"; }, 30s));

  auto& pg = teste::Postgres();
  pg.Interromper();
  ASSERT_TRUE(teste::Aguardar([&] { return i.Geral().find("Ciclo interrompido por erro:") != std::string::npos; }, 30s))
      << i.Diagnostico();
  pg.Reiniciar();
  i.erp->erp.banco.Desconectar("");  // the test's own session died with the server
  ASSERT_TRUE(i.erp->erp.Conectar());
  i.Sql("update MONITORA_APLICATIVO set CONTROLE = 0");
  i.Enfileirar({"1003"});

  bool vivoAntesDeRetomar = false, retomou = false;
  ASSERT_TRUE(teste::Aguardar(
      [&] {
        // Read the log first: a heartbeat that follows the resumed cycle comes after its line.
        retomou = i.Geral().find("OK] Processamento retomado após") != std::string::npos;
        if (i.Controle() == "1" && !retomou) vivoAntesDeRetomar = true;
        return retomou && i.Controle() == "1" && i.Autorizadas({"1003"});
      },
      60s))
      << i.Diagnostico();
  EXPECT_FALSE(vivoAntesDeRetomar) << i.Geral();
  EXPECT_EQ(z->Encerrar(), 0);
}

// A certificate password that is wrong is the instance's fault: the cycle stops with one
// clear line, and the queued invoices and requests are not touched, whichever queue holds
// them (sending, cancellation, voiding, contingency).
class CertificadoComSenhaErrada : public ::testing::TestWithParam<int> {};

TEST_P(CertificadoComSenhaErrada, CicloParaSemTocarNasNotas) {
  Operacao i(GetParam());
  i.GravarIni("Errada-" + i.sim->Senha());
  struct Caso {
    std::vector<std::string> numords;
    std::string situacao;
  };
  for (const Caso& c : {Caso{{"1001", "1003"}, "1"}, Caso{{"1001"}, "4"}, Caso{{"1002"}, "3"}, Caso{{"1003"}, "5"}}) {
    SCOPED_TRACE("fila " + c.situacao);
    i.Sql("delete from filanfe");
    fs::remove(i.pasta + "/mGeral.txt");
    i.Enfileirar(c.numords);
    i.Sql("update filanfe set situacaonfe = '" + c.situacao + "'");
    auto z = i.Zebnfe({"--ciclo-unico"}, {});
    ASSERT_TRUE(teste::Aguardar([&] { return !z->Rodando(); }, 60s));
    EXPECT_EQ(z->Encerrar(), 1);
    for (const auto& n : c.numords) {
      SCOPED_TRACE(n);
      EXPECT_EQ(i.Texto("select situacaonfe from filanfe where numord = " + n), c.situacao);
      EXPECT_EQ(i.erp->erp.Contar("filaretornonfe", "numord = " + n), 0);
      EXPECT_EQ(i.erp->erp.Contar("historiconfe", "numord = " + n), 0);
    }
    EXPECT_EQ(i.erp->erp.Contar("inconsistencianfe"), 0);
    const std::string linha = "Ciclo interrompido por erro: Certificado digital não carregado: Senha do certificado "
                              "inválida (" + i.sim->PFX() + ").";
    EXPECT_EQ(Contar(i.Geral(), linha), 1u) << i.Geral();
    EXPECT_NE(i.Saida().find(linha), std::string::npos) << i.Saida();
    EXPECT_EQ(i.Geral().find("fora do ar"), std::string::npos) << i.Geral();
    EXPECT_EQ(i.Geral().find(i.sim->Senha()), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Motores, CertificadoComSenhaErrada, ::testing::Values(2, 3),
                         [](const auto& info) { return teste::NomeMotor(info.param); });

}  // namespace
