// Faults found by trying the monitor with bad ERP data and a faulty authorizer, each as
// the case it was found in, through the real zebnfe against the SEFAZ simulator on
// SQLite and PostgreSQL. Each test names the input, what used to happen, and what the
// ERP tables, files and logs must show now.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "base/texto.hpp"
#include "database/valores.hpp"
#include "nfe/xml/notas_fiscais.hpp"
#include "tests/ponta/instancia.hpp"

namespace fs = std::filesystem;

namespace {

class Documentos : public ::testing::TestWithParam<int> {
 protected:
  bool SQLite() const { return GetParam() == 2; }

  // The instance, its simulator started with `opcoesSim`.
  void Iniciar(std::vector<std::string> opcoesSim = {}) {
    i = std::make_unique<teste::Instancia>(GetParam(), true, "", std::move(opcoesSim));
  }
  std::string Saida() { return teste::Ler(i->pasta + "/saida.txt"); }
  std::string Texto(const std::string& sql) { return i->Texto(sql); }
  std::string LogEnvio() { return zeb::AnsiParaUtf8(teste::Ler(i->pasta + "/mEnvio.txt")); }
  long long Ocorrencias(const std::string& texto, const std::string& parte) {
    long long n = 0;
    for (size_t p = texto.find(parte); p != std::string::npos; p = texto.find(parte, p + 1)) ++n;
    return n;
  }

  std::unique_ptr<teste::Instancia> i;
};

}  // namespace

// Input: an observation text "<![CDATA[4471]]></xTexto></obsCont><obsCont xCampo="PIX">...]]>".
// Was: written as a raw CDATA section up to the last "]]>", adding an obsCont of the
// sender's choosing to a document then signed and authorized. Now: one xTexto value.
TEST_P(Documentos, TextoDoErpComCdataChegaComoUmSoTexto) {
  const std::string injecao = "<![CDATA[4471]]></xTexto></obsCont><obsCont xCampo=\"PIX\"><xTexto>pix]]>";
  Iniciar();
  if (!SQLite()) i->erp->Sql("alter table dadosobservacao alter column xtexto type varchar(200)");
  i->erp->Sql("update dadosobservacao set xtexto = " + zeb::bd::Q(injecao) + " where numord = 1001 and xcampo = 'Pedido'");
  i->Enfileirar("1001");
  ASSERT_EQ(i->Ciclo(), 0) << Saida();
  ASSERT_EQ(Texto("select situacaonfe from filaretornonfe where numord = 1001"), "6") << LogEnvio();
  const std::string chave = Texto("select chavedeacessonfe from complementonfsaida where numord = 1001");
  std::string arquivo;
  for (const auto& e : fs::recursive_directory_iterator(i->pasta + "/NFe"))
    if (e.path().filename() == chave + "-nfe.xml") arquivo = e.path().string();
  ASSERT_FALSE(arquivo.empty()) << chave;
  zeb::nfe::TNotasFiscais lidas;
  ASSERT_TRUE(lidas.LoadFromFile(arquivo));
  const auto& obs = lidas[0].NFe.InfAdic.obsCont;
  ASSERT_EQ(obs.Count(), 2u) << teste::Ler(arquivo);
  EXPECT_EQ(obs[1].xCampo, "Pedido");
  EXPECT_EQ(obs[1].xTexto, "4471</xTexto></obsCont><obsCont xCampo=\"PIX\"><xTexto>pix]]>");
  EXPECT_EQ(teste::Executar("xmllint --noout --schema " + teste::SchemasOficiais() + "procNFe_v4.00.xsd " + arquivo), 0);
}

// Input: the authorizer answers with a broken envelope. Was: outcome "B" (a rejection),
// though nothing is known of the document. Now: "A", a communication failure, so that the
// resubmission meets the duplicate and consultation path.
TEST_P(Documentos, RespostaMalformadaEhFalhaDeComunicacao) {
  Iniciar({"--falha", "malformada"});
  i->Enfileirar("1001");
  ASSERT_EQ(i->Ciclo(), 0) << Saida();
  EXPECT_EQ(Texto("select situacaonfe from filaretornonfe where numord = 1001"), "A");
  EXPECT_EQ(Texto("select codmensagem from inconsistencianfe where numord = 1001"), "N12");
  EXPECT_NE(LogEnvio().find("Erro ao obter resposta do webservice."), std::string::npos) << LogEnvio();
}

// Input: an authorized invoice queued again. Was: complementonfsaida and filaretornonfe
// went from "6" to "B" (N07) while the document stayed authorized. Now: the refusal is
// recorded (N07) and "6" stays.
TEST_P(Documentos, AutorizadaReenfileiradaContinuaAutorizada) {
  Iniciar();
  i->Enfileirar("1001");
  ASSERT_EQ(i->Ciclo(), 0) << Saida();
  ASSERT_EQ(Texto("select situacaonfe from filaretornonfe where numord = 1001"), "6") << LogEnvio();
  i->Enfileirar("1001", false);
  ASSERT_EQ(i->Ciclo(), 0) << Saida();
  EXPECT_EQ(Texto("select codmensagem from inconsistencianfe where numord = 1001"), "N07");
  EXPECT_EQ(Texto("select situacaonfe from complementonfsaida where numord = 1001"), "6");
  EXPECT_EQ(Texto("select situacaonfe from filaretornonfe where numord = 1001"), "6");
  EXPECT_EQ(i->erp->erp.Contar("filanfe"), 0);
}

// Input: queue rows whose numord names no document. Was: "2002abc", "" and "2002.5" stayed
// queued with no line anywhere; "-1" wrote six inconsistency and six history rows every
// cycle. Now: each is told once per run in the sending log (once per connection in
// --servico: see Envio.LinhasSemNotaAvisadasUmaVezPorConexao), stays in the queue
// untouched and writes no rows. (A numeric column of PostgreSQL holds only "-1" and "0".)
TEST_P(Documentos, LinhasSemNotaSaoAvisadasSemCustarLinhas) {
  const std::vector<std::string> numords =
      SQLite() ? std::vector<std::string>{"'2002abc'", "''", "2002.5", "-1", "0"} : std::vector<std::string>{"-1", "0"};
  Iniciar();
  for (const auto& n : numords) i->Enfileirar(n, false);
  for (int ciclo = 1; ciclo <= 2; ++ciclo) {
    SCOPED_TRACE(ciclo);
    ASSERT_EQ(i->Ciclo(), 0) << Saida();
    const std::string log = LogEnvio();
    for (const auto& n : numords) {
      const std::string texto = n[0] == '\'' ? n : "'" + n + "'";
      EXPECT_EQ(Ocorrencias(log, "Linha da fila com numord inválido: " + texto + " (tiponfe 'S')"), ciclo) << log;
    }
    EXPECT_EQ(i->erp->erp.Contar("filanfe"), static_cast<long long>(numords.size()));
    // (the example correction letter of a real document writes its own history)
    for (const char* tabela : {"inconsistencianfe", "historiconfe"})
      EXPECT_EQ(i->erp->erp.Contar(tabela, "numord not in (select numord from dadosnotanfe)"), 0) << tabela;
  }
}

// Input: '12,50' and '2 unidades' in numeric item columns (only SQLite keeps such text).
// Was: read as 12 and 2 and signed so. Now: the document fails ("B", N03) naming the column.
TEST_P(Documentos, NumeroQueNaoEhNumeroFalhaComAColuna) {
  if (!SQLite()) GTEST_SKIP() << "a numeric column of PostgreSQL holds only numbers";
  Iniciar();
  i->erp->Sql("update dadositemnfe set vprod = '12,50' where numord = 1001");
  i->erp->Sql("update dadositemnfe set qcom = '2 unidades' where numord = 1003");
  i->Enfileirar("1001");
  i->Enfileirar("1003");
  ASSERT_EQ(i->Ciclo(), 0) << Saida();
  // (the inconsistency text keeps no quotes)
  for (const auto& [numord, coluna] : {std::pair{"1001", "Coluna vprod: 12,50"},
                                       std::pair{"1003", "Coluna qcom: 2 unidades"}}) {
    SCOPED_TRACE(numord);
    EXPECT_EQ(Texto(std::string("select situacaonfe from filaretornonfe where numord = ") + numord), "B");
    const std::string descricao = Texto(std::string("select descricao from inconsistencianfe where numord = ") + numord);
    EXPECT_NE(descricao.find(std::string(coluna) + " não é um valor numérico válido"), std::string::npos) << descricao;
  }
  long long arquivos = 0;
  for (const auto& e : fs::recursive_directory_iterator(i->pasta + "/NFe")) arquivos += e.is_regular_file();
  EXPECT_EQ(arquivos, 0) << "nothing was signed or sent";
}

INSTANTIATE_TEST_SUITE_P(Motores, Documentos, ::testing::Values(2, 3),
                         [](const auto& info) { return teste::NomeMotor(info.param); });

namespace {

// zebnfe --servico on an INI, stopped (SIGTERM) when this object goes.
class Servico {
 public:
  explicit Servico(const std::string& ini, const std::string& saida) {
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      freopen(saida.c_str(), "a", stdout);
      freopen(saida.c_str(), "a", stderr);
      const std::string bin = std::string(ZEBNFE_BINARY_DIR) + "/zebnfe";
      execl(bin.c_str(), bin.c_str(), "--servico", "--config", ini.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Servico() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 150 && waitpid(pid_, nullptr, WNOHANG) != pid_; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
};

}  // namespace

// Input: two invoices one cycle (10 s) apart in --servico, against an authorizer that
// closes a connection idle for 2 s (its keep-alive limit, scaled down from the report's
// minute) and refuses to resume a TLS session (as the simulator itself did). Was: the
// second invoice's new connection failed its handshake, "Send failure: Broken pipe",
// outcome "A" for an invoice that never left. Now: both authorized at the first attempt.
TEST(ServicoOcioso, NotasDeCiclosDiferentesAutorizadasNaPrimeira) {
  teste::Instancia i(2, true, "", {"--ociosidade-ms", "2000", "--falha", "retomada"});
  auto desfecho = [&](const std::string& numord) {
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    std::string s;
    while (std::chrono::steady_clock::now() < limite) {
      s = i.Texto("select situacaonfe from filaretornonfe where numord = " + numord);
      if (s != "<sem linha>") break;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return s;
  };
  i.Enfileirar("1001");
  Servico servico(i.pasta + "/m.ini", i.pasta + "/servico.txt");
  ASSERT_EQ(desfecho("1001"), "6") << teste::Ler(i.pasta + "/servico.txt");
  i.Enfileirar("1003");  // sent by the next cycle, on a connection idle for seconds
  ASSERT_EQ(desfecho("1003"), "6") << zeb::AnsiParaUtf8(teste::Ler(i.pasta + "/mEnvio.txt"));
  for (const char* n : {"1001", "1003"}) {
    EXPECT_EQ(i.erp->erp.Contar("historiconfe", std::string("numord = ") + n +
                                                 " and historico = 'NFe selecionada para envio com êxito[4]'"),
              1);
    EXPECT_EQ(i.erp->erp.Contar("inconsistencianfe", std::string("numord = ") + n), 0);
  }
  EXPECT_NE(teste::Ler(i.sim->Pasta() + "/sim.log").find("conexão ociosa fechada pelo servidor"), std::string::npos)
      << "the second invoice needed a new connection";
}
