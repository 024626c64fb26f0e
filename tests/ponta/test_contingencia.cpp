// An authorizer outage end to end: the real zebnfe --ciclo-unico over several cycles
// against the simulator, on SQLite and on PostgreSQL. With SP out of service a branch in
// EPEC registers its invoices at the national environment (outcome "6", the receipt
// "EPEC-..." and a DANFE with the EPEC mark), a branch in FS-DA writes its file; once SP
// is back and the branch issues normally again, the ERP queues them again and the
// contingency queue takes them "5" → "Z" → authorized ("9"), and a DPEC is registered.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "base/texto.hpp"
#include "configuracao/configuracao.hpp"
#include "tests/builder/documentos_teste.hpp"
#include "tests/support/processo.hpp"
#include "tests/support/simulador.hpp"

namespace fs = std::filesystem;

namespace {

class Contingencia : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    erp = std::make_unique<teste::ErpComDocumentos>(GetParam());
    sim = std::make_unique<teste::Simulador>(
        std::vector<std::string>{"--cnpj", "12345678000195", "--fora-de-servico", "SP"});
    pasta = erp->erp.pasta.Caminho();
    fs::copy(teste::PastaSchemasOficiais(), pasta + "/Schemas",
             fs::copy_options::overwrite_existing | fs::copy_options::recursive);
    for (const char* d : {"NFe", "Eventos", "PDF"}) fs::create_directories(pasta + "/" + d);
    const auto& p = erp->erp.params;
    teste::Gravar(pasta + "/m.ini",
                  "[Banco de Dados]\r\nTipo=" + std::to_string(GetParam()) + "\r\nServidor=" + p.hostBd +
                      "\r\nDataBase=" + p.nomeBd + "\r\nUsuario=" + p.usuarioBd + "\r\nSenha=" +
                      zeb::CodificarSenha(p.senhaBd) + "\r\n[Certificado]\r\nSenha=" +
                      zeb::CodificarSenha(sim->Senha()) + "\r\nCaminho=" + sim->PFX() +
                      "\r\nSSLLib=1\r\nCryptLib=1\r\nHttpLib=3\r\nXmlSignLib=4\r\n[Geral]\r\nSalvarXmlBd=1\r\n"
                      "[Arquivo]\r\nPastaMensal=1\r\nPathNFe=" + pasta + "/NFe\r\nPathCan=" + pasta +
                      "/Eventos\r\nPathPdf=" + pasta + "/PDF\r\n[WebService]\r\nUF=SP\r\nAmbiente=2\r\n"
                      "Sincrono=0\r\nTimeout=1001\r\nIntervalo=1001\r\nTentativa=3\r\nArquivoServicos=" +
                      sim->Tabela() + "\r\nArquivoCA=" + sim->CA() + "\r\n");
    // Branch 01 in EPEC, 02 in FS-DA, 03 in DPEC.
    for (auto [oid, filial, modo] : {std::tuple{10, "01", 37499}, {20, "02", 33965}, {30, "03", 33964}}) {
      erp->Sql("insert into filialcad (oid, filial) values (" + std::to_string(oid) + ", '" + filial + "')");
      Modo(oid, 1, modo);
    }
  }
  void Modo(int oid, int item, int modo) {
    erp->Sql("insert into DadosModoEmissaoNFe (item, rfilial, rtipoemissao, xjust, dhcont) values (" +
             std::to_string(item) + ", " + std::to_string(oid) + ", " + std::to_string(modo) +
             ", 'SEFAZ autorizadora fora do ar', getdate())");
  }
  // A document queued by the ERP; a new one has nothing stored yet, one queued again keeps
  // its key and receipts.
  void Enfileirar(const std::string& numord, const std::string& filial, bool novo = true) {
    erp->Sql("delete from filaretornonfe where numord = " + numord);
    erp->Sql("insert into filanfe (numord, tiponfe, filial, situacaonfe, sitanterior, dataprocessamentonfe) values (" +
             numord + ", 'S', '" + filial + "', '1', '', getdate())");
    if (!novo) return;
    erp->Sql("delete from complementonfsaida where numord = " + numord);
    erp->Sql("insert into complementonfsaida (numord, situacaonfe, numeroprotocolo, recibonfe) values (" + numord +
             ", '1', 0, 0)");
  }
  void Ciclo() {
    ASSERT_EQ(teste::Executar(std::string(ZEBNFE_BINARY_DIR) + "/zebnfe --config " + pasta + "/m.ini --ciclo-unico"),
              0)
        << zeb::AnsiParaUtf8(teste::Ler(pasta + "/mGeral.txt"));
  }
  std::string Texto(const std::string& sql) { return erp->erp.Texto(sql); }
  std::string Retorno(const std::string& n) { return Texto("select situacaonfe from filaretornonfe where numord = " + n); }
  std::string Complemento(const std::string& n, const std::string& col) {
    return Texto("select " + col + " from complementonfsaida where numord = " + n);
  }
  std::string Logs() {
    std::string t;
    for (const char* a : {"Envio", "Dpec", "Fsda", "Contingencia", "Geral"})
      t += zeb::AnsiParaUtf8(teste::Ler(pasta + "/m" + a + ".txt"));
    return t;
  }

  std::unique_ptr<teste::ErpComDocumentos> erp;
  std::unique_ptr<teste::Simulador> sim;
  std::string pasta;
};

}  // namespace

TEST_P(Contingencia, QuedaDaAutorizadoraDeEpecAteAutorizada) {
  std::string status;
  teste::Executar(std::string(ZEBNFE_BINARY_DIR) + "/zebnfe-cli status --config " + pasta + "/m.ini", &status);
  EXPECT_NE(status.find("cStat: 108"), std::string::npos) << status;

  // Cycle 1: SP is down; EPEC at the national environment, FS-DA written.
  Enfileirar("1001", "01");
  Enfileirar("1002", "01");
  Enfileirar("1003", "02");
  Ciclo();
  SCOPED_TRACE(Logs());
  std::string chaves[2];
  for (int i = 0; i < 2; ++i) {
    const std::string n = i ? "1002" : "1001";
    EXPECT_EQ(Retorno(n), "6") << n;
    chaves[i] = Complemento(n, "chavedeacessonfe");
    ASSERT_EQ(chaves[i].size(), 44u);
    EXPECT_EQ(chaves[i][34], '4');
    EXPECT_EQ(Complemento(n, "recibodpec").rfind("EPEC-", 0), 0u) << Complemento(n, "recibodpec");
    EXPECT_EQ(Texto("select tpemis from dadosnotanfe where numord = " + n), "4");
    std::string pdf;
    teste::Executar("pdftotext '" + pasta + "/PDF/" + chaves[i] + "-nfe.pdf' -", &pdf);
    EXPECT_NE(pdf.find("NÚMERO DE REGISTRO DO EPEC"), std::string::npos) << pdf;
    EXPECT_NE(pdf.find(Complemento(n, "recibodpec").substr(5)), std::string::npos) << pdf;
  }
  EXPECT_EQ(Retorno("1003"), "6");
  const std::string chaveFsda = Complemento("1003", "chavedeacessonfe");
  EXPECT_TRUE(fs::exists(pasta + "/NFe/202403/" + chaveFsda + "-nfe.xml")) << chaveFsda;
  EXPECT_EQ(erp->erp.Contar("filanfe"), 0);

  // SP back and the branch in normal mode again: the ERP queues the EPEC documents again,
  // and a DPEC document of branch 03.
  sim->Paralisar("SP", 0);
  Modo(10, 2, 33963);
  Enfileirar("1001", "01", false);
  Enfileirar("1002", "01", false);
  Enfileirar("1005", "03");
  Ciclo();
  for (int i = 0; i < 2; ++i) {
    const std::string n = i ? "1002" : "1001";
    EXPECT_EQ(Retorno(n), "9") << n;
    EXPECT_EQ(Complemento(n, "chavedeacessonfe"), chaves[i]);
    EXPECT_EQ(Complemento(n, "numeroprotocolo").size(), 15u);
    EXPECT_EQ(erp->erp.Contar("historiconfe", "numord = " + n +
                                                  " and historico = 'NFe selecionada para envio com êxito[6]'"),
              1);
    std::time_t t = std::time(nullptr);
    char mes[8];
    std::strftime(mes, sizeof mes, "%Y%m", std::localtime(&t));
    const std::string proc = pasta + "/NFe/" + mes + "/" + chaves[i] + "-nfe.xml";
    ASSERT_TRUE(fs::exists(proc)) << proc;
    EXPECT_NE(teste::Ler(proc).find("<tpEmis>4</tpEmis>"), std::string::npos);
    EXPECT_EQ(teste::Executar("xmllint --noout --schema " + teste::SchemasOficiais() + "procNFe_v4.00.xsd " + proc), 0);
  }
  EXPECT_EQ(Retorno("1005"), "6");
  EXPECT_EQ(Complemento("1005", "recibodpec").size(), 15u);
  // Nothing left: a further cycle has nothing to do.
  Ciclo();
  EXPECT_EQ(erp->erp.Contar("filanfe"), 0);
  EXPECT_EQ(erp->erp.Contar("inconsistencianfe", "numord in (1001, 1002, 1003, 1005)"), 0) << Logs();
}

INSTANTIATE_TEST_SUITE_P(Motores, Contingencia, ::testing::Values(2, 3),
                         [](const auto& info) { return teste::NomeMotor(info.param); });
