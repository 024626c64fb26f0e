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
#include "configuracao/configuracao.hpp"
#include "database/valores.hpp"
#include "nfe/xml/notas_fiscais.hpp"
#include "tests/builder/documentos_teste.hpp"
#include "tests/support/processo.hpp"
#include "tests/support/simulador.hpp"

namespace fs = std::filesystem;

namespace {

class Documentos : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    erp = std::make_unique<teste::ErpComDocumentos>(GetParam());
    pasta = erp->erp.pasta.Caminho();
    fs::copy(teste::PastaSchemasOficiais(), pasta + "/Schemas",
             fs::copy_options::overwrite_existing | fs::copy_options::recursive);
  }
  bool SQLite() const { return GetParam() == 2; }

  // The simulator with `extras` and the instance's INI pointing at it.
  void Iniciar(std::vector<std::string> extras = {}, const std::string& webService = "Sincrono=1\r\n") {
    extras.insert(extras.end(), {"--cnpj", "12345678000195"});
    sim = std::make_unique<teste::Simulador>(extras);
    const auto& p = erp->erp.params;
    teste::Gravar(pasta + "/m.ini",
                  "[Banco de Dados]\r\nTipo=" + std::to_string(GetParam()) + "\r\nServidor=" + p.hostBd +
                      "\r\nDataBase=" + p.nomeBd + "\r\nUsuario=" + p.usuarioBd + "\r\nSenha=" +
                      zeb::CodificarSenha(p.senhaBd) + "\r\n[Certificado]\r\nSenha=" +
                      zeb::CodificarSenha(sim->Senha()) + "\r\nCaminho=" + sim->PFX() +
                      "\r\nSSLLib=1\r\nCryptLib=1\r\nHttpLib=3\r\nXmlSignLib=4\r\n[Geral]\r\nFilial=01\r\n"
                      "[Arquivo]\r\nPathNFe=" + pasta + "/NFe\r\n[WebService]\r\nUF=SP\r\nAmbiente=2\r\n" +
                      webService + "ArquivoServicos=" + sim->Tabela() + "\r\nArquivoCA=" + sim->CA() + "\r\n");
  }
  // Queued for sending. `complemento`: a fresh complement row, as for a first sending.
  void Enfileirar(const std::string& numord, bool complemento = true) {
    erp->Sql("insert into filanfe (numord, tiponfe, filial, situacaonfe, sitanterior, dataprocessamentonfe) values (" +
             numord + ", 'S', '01', '1', '', getdate())");
    if (!complemento) return;
    erp->Sql("delete from complementonfsaida where numord = " + numord);
    erp->Sql("insert into complementonfsaida (numord, situacaonfe, numeroprotocolo, recibonfe) values (" + numord +
             ", '1', 0, 0)");
  }
  int Ciclo() {
    return teste::Executar(std::string(ZEBNFE_BINARY_DIR) + "/zebnfe --config " + pasta + "/m.ini --ciclo-unico",
                           &saida);
  }
  std::string Texto(const std::string& sql) { return erp->erp.Texto(sql); }
  std::string LogEnvio() { return zeb::AnsiParaUtf8(teste::Ler(pasta + "/mEnvio.txt")); }
  long long Ocorrencias(const std::string& texto, const std::string& parte) {
    long long n = 0;
    for (size_t p = texto.find(parte); p != std::string::npos; p = texto.find(parte, p + 1)) ++n;
    return n;
  }

  std::unique_ptr<teste::ErpComDocumentos> erp;
  std::unique_ptr<teste::Simulador> sim;
  std::string pasta, saida;
};

}  // namespace

// Input: an observation text "<![CDATA[4471]]></xTexto></obsCont><obsCont xCampo="PIX">...]]>".
// Was: written as a raw CDATA section up to the last "]]>", adding an obsCont of the
// sender's choosing to a document then signed and authorized. Now: one xTexto value.
TEST_P(Documentos, TextoDoErpComCdataChegaComoUmSoTexto) {
  const std::string injecao = "<![CDATA[4471]]></xTexto></obsCont><obsCont xCampo=\"PIX\"><xTexto>pix]]>";
  if (!SQLite()) erp->Sql("alter table dadosobservacao alter column xtexto type varchar(200)");
  erp->Sql("update dadosobservacao set xtexto = " + zeb::bd::Q(injecao) + " where numord = 1001 and xcampo = 'Pedido'");
  Iniciar();
  Enfileirar("1001");
  ASSERT_EQ(Ciclo(), 0) << saida;
  ASSERT_EQ(Texto("select situacaonfe from filaretornonfe where numord = 1001"), "6") << LogEnvio();
  const std::string chave = Texto("select chavedeacessonfe from complementonfsaida where numord = 1001");
  std::string arquivo;
  for (const auto& e : fs::recursive_directory_iterator(pasta + "/NFe"))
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
  Enfileirar("1001");
  ASSERT_EQ(Ciclo(), 0) << saida;
  EXPECT_EQ(Texto("select situacaonfe from filaretornonfe where numord = 1001"), "A");
  EXPECT_EQ(Texto("select codmensagem from inconsistencianfe where numord = 1001"), "N12");
  EXPECT_NE(LogEnvio().find("Erro ao obter resposta do webservice."), std::string::npos) << LogEnvio();
}

// Input: an authorized invoice queued again. Was: complementonfsaida and filaretornonfe
// went from "6" to "B" (N07) while the document stayed authorized. Now: the refusal is
// recorded (N07) and "6" stays.
TEST_P(Documentos, AutorizadaReenfileiradaContinuaAutorizada) {
  Iniciar();
  Enfileirar("1001");
  ASSERT_EQ(Ciclo(), 0) << saida;
  ASSERT_EQ(Texto("select situacaonfe from filaretornonfe where numord = 1001"), "6") << LogEnvio();
  Enfileirar("1001", false);
  ASSERT_EQ(Ciclo(), 0) << saida;
  EXPECT_EQ(Texto("select codmensagem from inconsistencianfe where numord = 1001"), "N07");
  EXPECT_EQ(Texto("select situacaonfe from complementonfsaida where numord = 1001"), "6");
  EXPECT_EQ(Texto("select situacaonfe from filaretornonfe where numord = 1001"), "6");
  EXPECT_EQ(erp->erp.Contar("filanfe"), 0);
}

// Input: queue rows whose numord names no document. Was: "2002abc", "" and "2002.5" stayed
// queued with no line anywhere; "-1" wrote six inconsistency and six history rows every
// cycle. Now: each is told once per run in the sending log (once per connection in
// --servico: see Envio.LinhasSemNotaAvisadasUmaVezPorConexao), stays in the queue
// untouched and writes no rows. (A numeric column of PostgreSQL holds only "-1" and "0".)
TEST_P(Documentos, LinhasSemNotaSaoAvisadasSemCustarLinhas) {
  const std::vector<std::string> numords =
      SQLite() ? std::vector<std::string>{"'2002abc'", "''", "2002.5", "-1", "0"} : std::vector<std::string>{"-1", "0"};
  for (const auto& n : numords)
    erp->Sql("insert into filanfe (numord, tiponfe, filial, situacaonfe, sitanterior, dataprocessamentonfe) values (" +
             n + ", 'S', '01', '1', '', getdate())");
  Iniciar();
  for (int ciclo = 1; ciclo <= 2; ++ciclo) {
    SCOPED_TRACE(ciclo);
    ASSERT_EQ(Ciclo(), 0) << saida;
    const std::string log = LogEnvio();
    for (const auto& n : numords) {
      const std::string texto = n[0] == '\'' ? n : "'" + n + "'";
      EXPECT_EQ(Ocorrencias(log, "Linha da fila com numord inválido: " + texto + " (tiponfe 'S')"), ciclo) << log;
    }
    EXPECT_EQ(erp->erp.Contar("filanfe"), static_cast<long long>(numords.size()));
    EXPECT_EQ(erp->erp.Contar("inconsistencianfe"), 0);
    EXPECT_EQ(erp->erp.Contar("historiconfe"), 0);
  }
}

// Input: '12,50' and '2 unidades' in numeric item columns (only SQLite keeps such text).
// Was: read as 12 and 2 and signed so. Now: the document fails ("B", N03) naming the column.
TEST_P(Documentos, NumeroQueNaoEhNumeroFalhaComAColuna) {
  if (!SQLite()) GTEST_SKIP() << "a numeric column of PostgreSQL holds only numbers";
  erp->Sql("update dadositemnfe set vprod = '12,50' where numord = 1001");
  erp->Sql("update dadositemnfe set qcom = '2 unidades' where numord = 1003");
  Iniciar();
  Enfileirar("1001");
  Enfileirar("1003");
  ASSERT_EQ(Ciclo(), 0) << saida;
  // (the inconsistency text keeps no quotes)
  for (const auto& [numord, coluna] : {std::pair{"1001", "Coluna vprod: 12,50"},
                                       std::pair{"1003", "Coluna qcom: 2 unidades"}}) {
    SCOPED_TRACE(numord);
    EXPECT_EQ(Texto(std::string("select situacaonfe from filaretornonfe where numord = ") + numord), "B");
    const std::string descricao = Texto(std::string("select descricao from inconsistencianfe where numord = ") + numord);
    EXPECT_NE(descricao.find(std::string(coluna) + " não é um valor numérico válido"), std::string::npos) << descricao;
  }
  EXPECT_FALSE(fs::exists(pasta + "/NFe")) << "nothing was signed or sent";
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
  teste::ErpComDocumentos erp(2);
  teste::Simulador sim({"--cnpj", "12345678000195", "--ociosidade-ms", "2000", "--falha", "retomada"});
  const std::string pasta = erp.erp.pasta.Caminho();
  fs::copy(teste::PastaSchemasOficiais(), pasta + "/Schemas",
           fs::copy_options::overwrite_existing | fs::copy_options::recursive);
  teste::Gravar(pasta + "/m.ini",
                "[Banco de Dados]\r\nTipo=2\r\nDataBase=" + erp.erp.params.nomeBd + "\r\n[Certificado]\r\nSenha=" +
                    zeb::CodificarSenha(sim.Senha()) + "\r\nCaminho=" + sim.PFX() +
                    "\r\nSSLLib=1\r\nCryptLib=1\r\nHttpLib=3\r\nXmlSignLib=4\r\n[Geral]\r\nFilial=01\r\n"
                    "[Arquivo]\r\nPathNFe=" + pasta + "/NFe\r\n[WebService]\r\nUF=SP\r\nAmbiente=2\r\nSincrono=1\r\n"
                    "ArquivoServicos=" + sim.Tabela() + "\r\nArquivoCA=" + sim.CA() + "\r\n");
  auto enfileirar = [&](const std::string& numord) {
    erp.Sql("insert into filanfe (numord, tiponfe, filial, situacaonfe, sitanterior, dataprocessamentonfe) values (" +
            numord + ", 'S', '01', '1', '', getdate())");
    erp.Sql("delete from complementonfsaida where numord = " + numord);
    erp.Sql("insert into complementonfsaida (numord, situacaonfe, numeroprotocolo, recibonfe) values (" + numord +
            ", '1', 0, 0)");
  };
  auto desfecho = [&](const std::string& numord) {
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    std::string s;
    while (std::chrono::steady_clock::now() < limite) {
      s = erp.erp.Texto("select situacaonfe from filaretornonfe where numord = " + numord);
      if (s != "<sem linha>") break;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return s;
  };
  enfileirar("1001");
  Servico servico(pasta + "/m.ini", pasta + "/servico.txt");
  ASSERT_EQ(desfecho("1001"), "6") << teste::Ler(pasta + "/servico.txt");
  enfileirar("1003");  // sent by the next cycle, on a connection idle for seconds
  ASSERT_EQ(desfecho("1003"), "6") << zeb::AnsiParaUtf8(teste::Ler(pasta + "/mEnvio.txt"));
  for (const char* n : {"1001", "1003"}) {
    EXPECT_EQ(erp.erp.Contar("historiconfe", std::string("numord = ") + n +
                                                 " and historico = 'NFe selecionada para envio com êxito[4]'"),
              1);
    EXPECT_EQ(erp.erp.Contar("inconsistencianfe", std::string("numord = ") + n), 0);
  }
  EXPECT_NE(teste::Ler(sim.Pasta() + "/sim.log").find("conexão ociosa fechada pelo servidor"), std::string::npos)
      << "the second invoice needed a new connection";
}
