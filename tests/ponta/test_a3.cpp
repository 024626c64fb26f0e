// An A3 instance, its key on a SoftHSM2 token: zebnfe --ciclo-unico issues the example
// invoices against the simulator, which saw the token's certificate on TLS, and xmlsec1
// accepts the signatures. A wrong PIN, a missing module and a token pulled out in the
// middle of a cycle stop the cycle with one clear line, and nothing more is sent.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "base/texto.hpp"
#include "configuracao/configuracao.hpp"
#include "tests/builder/documentos_teste.hpp"
#include "tests/support/processo.hpp"
#include "tests/support/simulador.hpp"
#include "tests/support/token.hpp"

namespace fs = std::filesystem;

namespace {

// The five example documents that Preparar queues, and that the first test expects to be signed
// and sent.
const std::vector<std::string> kNumords{"1001", "1002", "1003", "1005", "1006"};

// Each test calls Preparar first. It builds the ERP on database type 2, a simulator for the issuer
// CNPJ, the schema copy, the NFe folder and a token holding the simulator's client certificate.
// Then it writes m.ini. Configurar can later rewrite m.ini with another PIN or module.
class A3PontaAPonta : public ::testing::Test {
 protected:
  void Preparar(const std::vector<std::string>& extrasSimulador = {}) {
    erp = std::make_unique<teste::ErpComDocumentos>(2);
    std::vector<std::string> extras{"--cnpj", "12345678000195"};
    extras.insert(extras.end(), extrasSimulador.begin(), extrasSimulador.end());
    sim = std::make_unique<teste::Simulador>(extras);
    pasta = erp->erp.pasta.Caminho();
    fs::copy(teste::PastaSchemasOficiais(), pasta + "/Schemas",
             fs::copy_options::overwrite_existing | fs::copy_options::recursive);
    fs::create_directories(pasta + "/NFe");
    auto cert = teste::ClienteDoSimulador(sim->Pasta(), "12345678000195");
    serie = teste::Serie(cert);
    // The token label uses the first 8 characters of the certificate serial. The same serial goes
    // into the INI as NumSerie.
    token = teste::NovoToken("A3 " + serie.substr(0, 8), cert);
    for (const auto& n : kNumords) {
      erp->Sql("insert into filanfe (numord, tiponfe, filial, situacaonfe, sitanterior, dataprocessamentonfe) values (" +
               n + ", 'S', '01', '1', '', getdate())");
      // A complement row is inserted only when missing. The update below then resets it either
      // way, so every note starts with situacaonfe '1' and zero protocol and receipt.
      if (erp->erp.Contar("complementonfsaida", "numord = " + n) == 0)
        erp->Sql("insert into complementonfsaida (numord) values (" + n + ")");
      erp->Sql("update complementonfsaida set situacaonfe = '1', numeroprotocolo = 0, recibonfe = 0 where numord = " + n);
    }
    Configurar(token.pin, "");
  }
  void Configurar(const std::string& pin, const std::string& modulo) {
    const auto& p = erp->erp.params;
    // An empty modulo leaves ModuloPKCS11 blank in the [Certificado] section.
    teste::Gravar(pasta + "/m.ini",
                  "[Banco de Dados]\r\nTipo=2\r\nDataBase=" + p.nomeBd + "\r\n[Certificado]\r\nNumSerie=" + serie +
                      "\r\nPinToken=" + zeb::CodificarSenha(pin) + "\r\nModuloPKCS11=" + modulo +
                      "\r\nSSLLib=1\r\nCryptLib=1\r\nHttpLib=3\r\nXmlSignLib=4\r\n[Geral]\r\nFilial=01\r\n"
                      "[Arquivo]\r\nPastaMensal=0\r\nPathNFe=" + pasta + "/NFe\r\n[WebService]\r\nUF=SP\r\n"
                      "Ambiente=2\r\nSincrono=1\r\nArquivoServicos=" + sim->Tabela() + "\r\nArquivoCA=" + sim->CA() +
                      "\r\n");
  }
  std::string Comando() const {
    // Output goes to saida.txt, which Diagnostico and the failure tests read.
    return std::string(ZEBNFE_BINARY_DIR) + "/zebnfe --config " + pasta + "/m.ini --ciclo-unico > " + pasta +
           "/saida.txt 2>&1";
  }
  long long Contar(const std::string& condicao) { return erp->erp.Contar("filanfe", condicao); }
  // The tests expect each line to begin with the presented certificate serial and a tab, and the
  // file to be empty when no TLS client connected.
  std::string Clientes() const { return teste::Ler(sim->Pasta() + "/clientes.txt"); }
  std::string Diagnostico() const {
    // mGeral.txt is converted from ANSI to UTF-8 so the accented messages can be compared.
    return teste::Ler(pasta + "/saida.txt") + zeb::AnsiParaUtf8(teste::Ler(pasta + "/mGeral.txt"));
  }

  std::unique_ptr<teste::ErpComDocumentos> erp;
  std::unique_ptr<teste::Simulador> sim;
  std::string pasta, serie;
  zeb::certgen::TokenTeste token;
};

TEST_F(A3PontaAPonta, EmiteAsNotasDeExemploComAChaveDoToken) {
  Preparar();
  // Runs at most five cycles, stopping early once no queued row is still at situacaonfe '1'. Every
  // cycle must exit with 0.
  for (int ciclo = 0; ciclo < 5 && Contar("situacaonfe = '1'") > 0; ++ciclo) ASSERT_EQ(teste::Executar(Comando()), 0) << Diagnostico();
  for (const auto& n : kNumords) {
    SCOPED_TRACE(n + " " + erp->erp.Texto("select descricao from inconsistencianfe where numord = " + n));
    // "6" is the same return state the token test below counts for the note that was authorized.
    EXPECT_EQ(erp->erp.Texto("select situacaonfe from filaretornonfe where numord = " + n), "6");
  }
  // Every TLS connection presented the token's certificate.
  const std::string clientes = Clientes();
  ASSERT_FALSE(clientes.empty());
  for (const auto& linha : zeb::DividirLinhas(clientes)) EXPECT_EQ(linha.rfind(serie + "\t", 0), 0u) << linha;
  int arquivos = 0;
  for (const auto& e : fs::directory_iterator(pasta + "/NFe")) {
    ++arquivos;
    std::string saida;
    // xmlsec1 checks each saved file's signature against the simulator CA, with infNFe's Id
    // attribute as the reference target.
    EXPECT_EQ(teste::Executar("xmlsec1 --verify --id-attr:Id infNFe --trusted-pem " + sim->CA() + " " +
                                  e.path().string(),
                              &saida),
              0)
        << saida;
  }
  // One saved file per queued document.
  EXPECT_EQ(arquivos, 5);
}

// Each stops the cycle before any row is taken: one line says why, nothing reaches SEFAZ.
TEST_F(A3PontaAPonta, PinErradoOuModuloAusenteParamAntesDeTomarAsNotas) {
  Preparar();
  struct Caso {
    std::string pin, modulo, esperado;
  };
  // The first case uses a wrong PIN with the default module. The second uses the right PIN with a
  // module path that does not exist in the fresh instance folder.
  for (const Caso& c : {Caso{"99999999", "", "PIN do token PKCS#11 A3 "},
                        Caso{token.pin, pasta + "/libfabricante.so", "Módulo PKCS#11 não encontrado"}}) {
    SCOPED_TRACE(c.esperado);
    Configurar(c.pin, c.modulo);
    EXPECT_EQ(teste::Executar(Comando()), 1);
    const std::string log = zeb::AnsiParaUtf8(teste::Ler(pasta + "/mGeral.txt"));
    int linhas = 0;
    // Counts log lines that contain the reason, so a repeated message fails the case.
    for (const auto& l : zeb::DividirLinhas(log)) linhas += l.find(c.esperado) != std::string::npos;
    EXPECT_EQ(linhas, 1) << log;
    EXPECT_NE(log.find("ERRO] Ciclo interrompido por erro: Certificado digital não carregado: " + c.esperado), std::string::npos)
        << log;
    EXPECT_NE(teste::Ler(pasta + "/saida.txt").find(c.esperado), std::string::npos);
    // The real PIN must never be written to the log.
    EXPECT_EQ(log.find(token.pin), std::string::npos);
    // All five rows are still waiting untouched: no inconsistency rows, and no TLS connection
    // reached the simulator.
    EXPECT_EQ(Contar("situacaonfe = '1'"), 5);
    EXPECT_EQ(erp->erp.Contar("inconsistencianfe", "1 = 1"), 0);
    EXPECT_EQ(Clientes(), "");
    // Removing the log lets the next case count only its own lines.
    fs::remove(pasta + "/mGeral.txt");
  }
}

TEST_F(A3PontaAPonta, TokenRetiradoNoMeioDoCicloParaOCiclo) {
  // The answer takes long enough to pull the token out while the first note is in flight.
  Preparar({"--latencia", "1500"});
  // Runs the cycle in the background and polls every 20 ms, up to 60 s, until the simulator
  // records its first TLS client. The 1500 ms latency keeps that first note in flight while the
  // token is removed.
  auto ciclo = std::async(std::launch::async, [&] { return teste::Executar(Comando()); });
  const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (Clientes().empty() && std::chrono::steady_clock::now() < limite)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_FALSE(Clientes().empty()) << Diagnostico();
  zeb::certgen::RemoverToken(token);
  // Removing the token must end the cycle with exit code 1.
  EXPECT_EQ(ciclo.get(), 1) << Diagnostico();

  // The note already signed and sent is authorized; the others wait in the queue, untouched.
  EXPECT_EQ(erp->erp.Contar("filaretornonfe", "situacaonfe = '6'"), 1) << Diagnostico();
  EXPECT_EQ(Contar("situacaonfe = '1'"), 4) << Diagnostico();
  EXPECT_EQ(erp->erp.Contar("inconsistencianfe", "1 = 1"), 0);
  // Only the first connection happened. No later note reached the simulator.
  EXPECT_EQ(zeb::DividirLinhas(Clientes()).size(), 1u);
  const std::string log = zeb::AnsiParaUtf8(teste::Ler(pasta + "/mGeral.txt"));
  EXPECT_NE(log.find("não está presente: reconecte o token"), std::string::npos) << log;
}

// Cancellation, voiding and the correction letter sign too: with the token gone each of
// their queues stops before its row is taken, and the row waits as the ERP left it.
TEST_F(A3PontaAPonta, SemOTokenCancelamentoInutilizacaoECartaParamAntesDeTomarALinha) {
  Preparar();
  // Empties the queue so each case's own row is the only work in the cycle.
  erp->Sql("delete from filanfe");
  zeb::certgen::RemoverToken(token);
  struct Caso {
    std::string nome, fila, carta, linha, esperado;
  };
  const std::string filaCarta = "select RSITUACAO from CARTACORRECAO where OID = 900";
  // Rows with situacaonfe '4' and '3' are the cancellation and voiding cases by their names. The
  // correction letter case has no queue row; its letter state 35911 is the one selected.
  for (const Caso& c : {Caso{"cancelamento", "(1001, 'S', '01', '4', '', getdate())", "35910",
                             "select situacaonfe from filanfe where numord = 1001", "4"},
                        Caso{"inutilização", "(1002, 'S', '01', '3', '', getdate())", "35910",
                             "select situacaonfe from filanfe where numord = 1002", "3"},
                        Caso{"carta de correção", "", "35911", filaCarta, "35911"}}) {
    SCOPED_TRACE(c.nome);
    erp->Sql("delete from filanfe");
    if (!c.fila.empty())
      erp->Sql("insert into filanfe (numord, tiponfe, filial, situacaonfe, sitanterior, dataprocessamentonfe) values " +
               c.fila);
    // 35910: a letter the processor does not select.
    erp->Sql("update CARTACORRECAO set RSITUACAO = " + c.carta + " where OID = 900");
    EXPECT_EQ(teste::Executar(Comando()), 1) << Diagnostico();
    // The row keeps exactly the state the ERP gave it.
    EXPECT_EQ(erp->erp.Texto(c.linha), c.esperado);
    EXPECT_NE(Diagnostico().find("conecte o token do certificado"), std::string::npos) << Diagnostico();
    EXPECT_EQ(erp->erp.Contar("inconsistencianfe", "1 = 1"), 0);
    EXPECT_EQ(Clientes(), "");
    // Removing the log keeps each case's diagnostic search to its own cycle.
    fs::remove(pasta + "/mGeral.txt");
  }
}

}  // namespace
