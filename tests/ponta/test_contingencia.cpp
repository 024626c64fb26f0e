// An authorizer outage end to end: the real zebnfe --ciclo-unico over several cycles
// against the simulator, on SQLite and on PostgreSQL, while the ERP moves branch 01
// through the contingency modes. FS-DA writes its file; with SP out of service EPEC
// registers the invoices at the national environment (outcome "6", the receipt
// "EPEC-...", a DANFE with the EPEC mark); once SP is back and the branch issues normally
// again, the ERP queues them again and the contingency queue takes them "5" → "Z" →
// authorized ("9"); a DPEC is registered by its receipt.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "tests/ponta/instancia.hpp"

namespace fs = std::filesystem;

namespace {

class Contingencia : public ::testing::TestWithParam<int> {
 protected:
  Contingencia()
      : i(GetParam(), false, "PathCan={pasta}/Eventos\r\nPathPdf={pasta}/PDF\r\n", {"--fora-de-servico", "SP"}) {
    i.erp->Sql("insert into filialcad (oid, filial) values (10, '01')");
  }
  // The ERP's newest mode row for branch 01.
  void Modo(int modo) {
    i.erp->Sql("insert into DadosModoEmissaoNFe (item, rfilial, rtipoemissao, xjust, dhcont) values (" +
               std::to_string(++item_) + ", 10, " + std::to_string(modo) +
               ", 'SEFAZ autorizadora fora do ar', getdate())");
  }
  // A document queued again by the ERP: its key and receipts stay.
  void EnfileirarDeNovo(const std::string& numord) {
    i.erp->Sql("delete from filaretornonfe where numord = " + numord);
    i.erp->Sql("insert into filanfe (numord, tiponfe, filial, situacaonfe, sitanterior, dataprocessamentonfe) values (" +
               numord + ", 'S', '01', '1', '', getdate())");
  }
  void Ciclo() {
    ASSERT_EQ(i.Ciclo(), 0) << teste::Ler(i.pasta + "/saida.txt") << zeb::AnsiParaUtf8(teste::Ler(i.pasta + "/mGeral.txt"));
  }
  std::string Retorno(const std::string& n) { return i.Texto("select situacaonfe from filaretornonfe where numord = " + n); }
  std::string Complemento(const std::string& n, const std::string& col) {
    return i.Texto("select " + col + " from complementonfsaida where numord = " + n);
  }
  std::string Logs() {
    std::string t;
    for (const char* a : {"Envio", "Dpec", "Fsda", "Contingencia", "Geral"})
      t += zeb::AnsiParaUtf8(teste::Ler(i.pasta + "/m" + a + ".txt"));
    return t;
  }

  teste::Instancia i;
  int item_ = 0;
};

}  // namespace

TEST_P(Contingencia, QuedaDaAutorizadoraDeEpecAteAutorizada) {
  std::string status;
  teste::Executar(std::string(ZEBNFE_BINARY_DIR) + "/zebnfe-cli status --config " + i.pasta + "/m.ini", &status);
  EXPECT_NE(status.find("cStat: 108"), std::string::npos) << status;

  // FS-DA: the file in the NF-e folder, month of emission; nothing goes to SEFAZ.
  Modo(33965);
  i.Enfileirar("1003");
  Ciclo();
  SCOPED_TRACE(Logs());
  EXPECT_EQ(Retorno("1003"), "6");
  const std::string chaveFsda = Complemento("1003", "chavedeacessonfe");
  EXPECT_EQ(chaveFsda.substr(34, 1), "5");
  EXPECT_TRUE(fs::exists(i.pasta + "/NFe/202403/" + chaveFsda + "-nfe.xml")) << chaveFsda;

  // EPEC while SP is down: registered at the national environment, with its DANFE.
  Modo(37499);
  i.Enfileirar("1001");
  i.Enfileirar("1002");
  Ciclo();
  std::string chaves[2];
  for (int k = 0; k < 2; ++k) {
    const std::string n = k ? "1002" : "1001";
    EXPECT_EQ(Retorno(n), "6") << n;
    chaves[k] = Complemento(n, "chavedeacessonfe");
    ASSERT_EQ(chaves[k].size(), 44u);
    EXPECT_EQ(chaves[k][34], '4');
    const std::string recibo = Complemento(n, "recibodpec");
    ASSERT_EQ(recibo.rfind("EPEC-", 0), 0u) << recibo;
    EXPECT_EQ(i.Texto("select tpemis from dadosnotanfe where numord = " + n), "4");
    std::string pdf;
    teste::Executar("pdftotext '" + i.pasta + "/PDF/" + chaves[k] + "-nfe.pdf' -", &pdf);
    EXPECT_NE(pdf.find("NÚMERO DE REGISTRO DO EPEC"), std::string::npos) << pdf;
    EXPECT_NE(pdf.find(recibo.substr(5)), std::string::npos) << pdf;
  }
  EXPECT_EQ(i.erp->erp.Contar("filanfe"), 0);

  // SP back and the branch normal again: the ERP queues the EPEC documents again; the
  // sending moves them to "5" and the contingency queue has them authorized.
  i.sim->Paralisar("SP", 0);
  Modo(33963);
  EnfileirarDeNovo("1001");
  EnfileirarDeNovo("1002");
  Ciclo();
  std::time_t t = std::time(nullptr);
  char mes[8];
  std::strftime(mes, sizeof mes, "%Y%m", std::localtime(&t));
  for (int k = 0; k < 2; ++k) {
    const std::string n = k ? "1002" : "1001";
    EXPECT_EQ(Retorno(n), "9") << n;
    EXPECT_EQ(Complemento(n, "chavedeacessonfe"), chaves[k]);
    EXPECT_EQ(Complemento(n, "numeroprotocolo").size(), 15u);
    EXPECT_EQ(i.erp->erp.Contar("historiconfe",
                                "numord = " + n + " and historico = 'NFe selecionada para envio com êxito[6]'"),
              1);
    const std::string proc = i.pasta + "/NFe/" + mes + "/" + chaves[k] + "-nfe.xml";
    ASSERT_TRUE(fs::exists(proc)) << proc;
    EXPECT_NE(teste::Ler(proc).find("<tpEmis>4</tpEmis>"), std::string::npos);
    EXPECT_EQ(teste::Executar("xmllint --noout --schema " + teste::SchemasOficiais() + "procNFe_v4.00.xsd " + proc), 0);
  }

  // DPEC: the asynchronous batch's receipt is the registration.
  Modo(33964);
  i.Enfileirar("1005");
  Ciclo();
  EXPECT_EQ(Retorno("1005"), "6");
  EXPECT_EQ(Complemento("1005", "recibodpec").size(), 15u);
  EXPECT_EQ(i.erp->erp.Contar("filanfe"), 0);
  EXPECT_EQ(i.erp->erp.Contar("inconsistencianfe", "numord in (1001, 1002, 1003, 1005)"), 0);
}

INSTANTIATE_TEST_SUITE_P(Motores, Contingencia, ::testing::Values(2, 3),
                         [](const auto& info) { return teste::NomeMotor(info.param); });
