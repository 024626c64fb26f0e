// build/zebnfe --ciclo-unico against real ERP databases made from data/erp-*.sql.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "configuracao/configuracao.hpp"
#include "base/texto.hpp"
#include "banco_teste.hpp"
#include "tests/support/filho.hpp"
#include "tests/support/schemas.hpp"
#include "tools/certgen/certgen.hpp"

namespace fs = std::filesystem;

namespace {

// Runs build/zebnfe with the arguments; the exit code, or -1 after 120 s (killed).
int RodarZebnfe(const std::vector<std::string>& args, const std::string& saida) {
  // argv[0] is the binary's path under ZEBNFE_BINARY_DIR, with the test's arguments appended after
  // it.
  std::vector<std::string> todos = {std::string(ZEBNFE_BINARY_DIR) + "/zebnfe"};
  todos.insert(todos.end(), args.begin(), args.end());
  return teste::ProcessoFilho(todos, {}, saida).Esperar(std::chrono::seconds(120));
}

using teste::PastaShared;

// Holds one fresh ERP database and its instance folder. It writes m.ini, runs one zebnfe cycle
// against that folder, and reads back the logs and the monitoring row.
class Instancia {
 public:
  explicit Instancia(int tipoBd) : erp(tipoBd) {
    // The real schemas of the instance folder, not the placeholder.
    fs::remove_all(erp.pasta.Caminho("Schemas"));
    // Copies the PL_010b_V1.30 schema set, so SemArquivoDeEsquemaSai4 can delete one file from
    // this copy without touching the shared folder.
    fs::copy(PastaShared() + "/nfe-schemas/PL_010b_V1.30", erp.pasta.Caminho("Schemas"),
             fs::copy_options::recursive);
    // The cycle is expected to set CONTROLE on this row, matched through
    // NomeAppMonitoramento=ZEB-TESTE in m.ini. Controle() reads it back.
    erp.SqlDireto("insert into MONITORA_APLICATIVO (NOME_APLICATIVO, CONTROLE) values ('ZEB-TESTE', 0)");
  }
  // The password is a parameter so a test can write a wrong one. Server, user and encoded password
  // are written only for engine 3; for other engine types only the database name is written.
  void Ini(const std::string& senhaBd, const std::string& modo = "1") {
    const auto& p = erp.params;
    std::string ini = "[Banco de Dados]\r\nTipo=" + std::to_string(p.tipoBd) + "\r\nDataBase=" + p.nomeBd + "\r\n";
    if (p.tipoBd == 3)
      ini += "Servidor=" + p.hostBd + "\r\nUsuario=" + p.usuarioBd + "\r\nSenha=" + zeb::CodificarSenha(senhaBd) + "\r\n";
    ini +=
        "[Certificado]\r\nNumSerie=0A1B2C\r\n[Geral]\r\nModoExecucao=" + modo + "\r\nNomeAppMonitoramento=ZEB-TESTE\r\n"
        "[WebService]\r\nUF=SP\r\nAmbiente=2\r\n";
    teste::Gravar(erp.pasta.Caminho("m.ini"), ini);
  }
  // --ciclo-unico makes the process run one cycle and return, and its console output goes to
  // saida.txt.
  int Rodar() { return RodarZebnfe({"--config", erp.pasta.Caminho("m.ini"), "--ciclo-unico"}, erp.pasta.Caminho("saida.txt")); }
  // mGeral.txt is read as ANSI and converted, so the accented expectations (such as "Ciclo único")
  // match.
  std::string Geral() { return zeb::AnsiParaUtf8(teste::Ler(erp.pasta.Caminho("mGeral.txt"))); }
  std::string Saida() { return teste::Ler(erp.pasta.Caminho("saida.txt")); }
  // Opens its own connection after RedefinirEsquemaVerificado, so the schema check is repeated
  // rather than reused. A failed connection yields "<esquema>" and a missing row yields "<sem
  // linha>".
  std::string Controle() {
    zeb::bd::Banco b;
    zeb::Memo m;
    b.DefinirTipoBd(erp.params.tipoBd);
    zeb::bd::RedefinirEsquemaVerificado();
    if (!b.Conectar(erp.params, erp.pasta.Caminho(), "", m)) return "<esquema>";
    auto l = zeb::bd::PrimeiraLinha(b, "select CONTROLE from MONITORA_APLICATIVO where NOME_APLICATIVO = 'ZEB-TESTE'");
    return l ? l->Texto("CONTROLE") : "<sem linha>";
  }

  teste::BancoErp erp;
};

class Processo : public ::testing::TestWithParam<int> {};

}  // namespace

// Headless, the monitor says it is alive whatever the execution mode (it processes whatever
// the mode too).
TEST_P(Processo, CicloCompletaEOMonitoramentoMarcaControle) {
  // Each mode gets a new Instancia, so the CONTROLE of 1 from the first run cannot satisfy the
  // second.
  for (const char* modo : {"1", "0"}) {
    SCOPED_TRACE(modo);
    Instancia i(GetParam());
    i.Ini(i.erp.params.senhaBd, modo);
    EXPECT_EQ(i.Rodar(), 0) << i.Saida() << i.Geral();
    EXPECT_NE(i.Geral().find("OK] Ciclo único concluído."), std::string::npos) << i.Geral();
    EXPECT_EQ(i.Controle(), "1");
  }
}

TEST_P(Processo, EsquemaIncompletoRelataTudoNumaPassadaESai4) {
  Instancia i(GetParam());
  // Removes one column and one table. The run must report both and exit 4, with the table error
  // logged before the column error.
  i.erp.SqlDireto("ALTER TABLE filanfe DROP COLUMN datahoraenvio");
  i.erp.SqlDireto("DROP TABLE dadosnotatributos");
  i.Ini(i.erp.params.senhaBd);
  EXPECT_EQ(i.Rodar(), 4) << i.Saida();
  auto geral = i.Geral();
  auto tabela = geral.find(" ERRO] Erro na base de dados falta a tabela DADOSNOTATRIBUTOS. \r\n");
  auto coluna = geral.find(" ERRO] Erro na base de dados falta a coluna DATAHORAENVIO da tabela FILANFE. \r\n");
  EXPECT_NE(tabela, std::string::npos) << geral;
  EXPECT_NE(coluna, std::string::npos) << geral;
  EXPECT_LT(tabela, coluna);
  // The test's own connection fails the same schema check, so Controle reports "<esquema>".
  EXPECT_EQ(i.Controle(), "<esquema>");
}

TEST_P(Processo, SemArquivoDeEsquemaSai4) {
  Instancia i(GetParam());
  // Without nfe_v4.00.xsd in the instance folder, the run must stop with code 4 and log "Esquema
  // desatualizado".
  fs::remove(i.erp.pasta.Caminho("Schemas/nfe_v4.00.xsd"));
  i.Ini(i.erp.params.senhaBd);
  EXPECT_EQ(i.Rodar(), 4);
  EXPECT_NE(i.Geral().find(" ERRO] Esquema desatualizado.\r\n"), std::string::npos) << i.Geral();
}

TEST(ProcessoPostgreSql, SenhaRecusadaSai4SemAparecerNoLog) {
  Instancia i(3);
  // The password is different on each run, so finding it in either log can only mean it was
  // written there.
  const std::string senha = "Recusada-" + zeb::certgen::SenhaAleatoria();  // made per run
  i.Ini(senha);
  EXPECT_EQ(i.Rodar(), 4);  // the database could not be opened
  auto geral = i.Geral();
  EXPECT_NE(geral.find(" ERRO] "), std::string::npos) << geral;
  EXPECT_EQ(geral.find(senha), std::string::npos);
  EXPECT_EQ(i.Saida().find(senha), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Motores, Processo, ::testing::Values(2, 3),
                         [](const auto& info) { return teste::NomeMotor(info.param); });

TEST(ProcessoOdbc, SqlServerInacessivelSai4SemMostrarASenha) {
  teste::PastaTemp pasta;
  const std::string senha = "Odbc-" + zeb::certgen::SenhaAleatoria();
  teste::Gravar(pasta.Caminho("m.ini"), "[Banco de Dados]\r\nTipo=0\r\nServidor=127.0.0.1\r\nDataBase=erp\r\nUsuario=sa\r\n"
                                        "Senha=" + zeb::CodificarSenha(senha) +
                                        "\r\n[Certificado]\r\nNumSerie=1\r\n[Geral]\r\nModoExecucao=1\r\n"
                                        "[WebService]\r\nUF=SP\r\nAmbiente=2\r\n");
  EXPECT_EQ(RodarZebnfe({"--config", pasta.Caminho("m.ini"), "--ciclo-unico"}, pasta.Caminho("saida.txt")), 4);
  const std::string geral = zeb::AnsiParaUtf8(teste::Ler(pasta.Caminho("mGeral.txt")));
  EXPECT_NE(geral.find(" ERRO] "), std::string::npos) << geral;
  EXPECT_EQ(geral.find(senha), std::string::npos);
  EXPECT_EQ(teste::Ler(pasta.Caminho("saida.txt")).find(senha), std::string::npos);
}
