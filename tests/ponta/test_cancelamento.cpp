// Cancellation and voiding end to end: the real zebnfe --ciclo-unico against the SEFAZ
// simulator, on SQLite and on PostgreSQL. An authorized invoice is cancelled, a range
// whose justification carries commas is voided as requested, and a resubmitted invoice
// that SEFAZ never saw has its number voided, all in one cycle.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "base/texto.hpp"
#include "nfe/modelo/chave.hpp"
#include "nfe/sefaz/inutilizacao.hpp"
#include "tests/ponta/instancia.hpp"

namespace fs = std::filesystem;

namespace {

// One value serves as the issuer in the inserted ERP rows, in the key of 1102 and in the expected
// voiding Ids, so the file names checked below match what was asked.
const std::string kCnpj = "12345678000195";

// Gives the local month of the run as "YYYYMM" (six characters and the terminator fit in 8). Event
// and voiding files are filed by this month, not by the documents' March 2024 emission.
std::string MesAtual() {
  std::time_t t = std::time(nullptr);
  char mes[8];
  std::strftime(mes, sizeof mes, "%Y%m", std::localtime(&t));
  return mes;
}

// True only when xmllint exits with 0 against the named file in the official schema folder.
bool ValidaNoEsquema(const std::string& arquivo, const std::string& xsd) {
  return teste::Executar("xmllint --noout --schema " + teste::SchemasOficiais() + xsd + " " + arquivo) == 0;
}

// The parameter is the database engine: 2 and 3, as instantiated below.
class CancelamentoPontaAPonta : public ::testing::TestWithParam<int> {};

}  // namespace

TEST_P(CancelamentoPontaAPonta, CancelaInutilizaFaixaEReenvio) {
  // The extra INI lines give cancellation events and voidings their own folders under the instance
  // folder.
  teste::Instancia i(GetParam(), true, "PathCan={pasta}/Eventos\r\nPathInu={pasta}/Inutilizacao\r\n");
  const std::string& pasta = i.pasta;
  i.Enfileirar("1001");
  // 1001 must be authorized first so that it has a key and protocol to cancel.
  ASSERT_EQ(i.Ciclo(), 0) << teste::Ler(pasta + "/saida.txt");
  ASSERT_EQ(i.Texto("select situacaonfe from filaretornonfe where numord = 1001"), "6");
  const std::string chave = i.Texto("select chavedeacessonfe from complementonfsaida where numord = 1001");

  // The ERP asks: cancel 1001; void 300 to 302 (a justification full of commas); 1102 was
  // resubmitted after its sending was cut off and reissued in contingency.
  auto& erp = *i.erp;
  erp.Sql("update complementonfsaida set justificativa = 'Cliente desistiu da compra' where numord = 1001");
  // Queue state '4' asks for cancellation, using the justification just written to
  // complementonfsaida.
  erp.Sql("insert into filanfe (numord, tiponfe, filial, situacaonfe, sitanterior, dataprocessamentonfe) values "
          "(1001, 'S', '01', '4', '', getdate())");
  // The range is nnf 300 to nnffinal 302. The justification holds comma-separated numbers, so a
  // parser that split it into fields would void a different range.
  erp.Sql("insert into dadosnotanfe (numord, cnpj, demi, mod, serie, nnf, nnffinal, uf, justificativainutilizacao) "
          "values (1101, '" + kCnpj + "', '2024-03-15 10:00:00', 55, 1, 300, 302, 'SP', 'erro, 24, 55, 1, 1, 999')");
  erp.Sql("insert into complementonfsaida (numord, situacaonfe) values (1101, '3')");
  // Queue state '3' asks for voiding of the dadosnotanfe range.
  erp.Sql("insert into filanfe (numord, tiponfe, filial, situacaonfe, sitanterior, dataprocessamentonfe) values "
          "(1101, 'S', '01', '3', '', getdate())");
  // The key is only composed here and never sent, so the simulator has no record of number 310.
  const std::string nunca = zeb::nfe::ComporChaveAcesso(35, zeb::nfe::DataHora(2024, 3, 15), kCnpj, 55, 1, 310, 1, 310);
  erp.Sql("insert into dadosnotanfe (numord, cnpj, demi, mod, serie, nnf) values (1102, '" + kCnpj +
          "', '2024-03-15 10:00:00', 55, 1, 310)");
  // Outcome 'C' with protocol and receipt 0 and the contingency flag set.
  erp.Sql("insert into complementonfsaida (numord, situacaonfe, chavedeacessonfe, numeroprotocolo, recibonfe, "
          "flagemitcontingencia) values (1102, 'C', '" + nunca + "', 0, 0, 'S')");
  erp.Sql("insert into filanfe (numord, tiponfe, filial, situacaonfe, sitanterior, dataprocessamentonfe) values "
          "(1102, 'S', '01', '1', 'C', getdate())");
  // A single cycle must handle the cancellation, the range and the resubmission.
  ASSERT_EQ(i.Ciclo(), 0) << teste::Ler(pasta + "/saida.txt");
  SCOPED_TRACE(zeb::AnsiParaUtf8(teste::Ler(pasta + "/mCancelamento.txt") + teste::Ler(pasta + "/mInutilizacao.txt") +
                                 teste::Ler(pasta + "/mEnvio.txt")));
  EXPECT_EQ(erp.erp.Contar("filanfe"), 0);

  EXPECT_EQ(i.Texto("select situacaonfe from filaretornonfe where numord = 1001"), "8");
  EXPECT_EQ(i.Texto("select situacaonfe from complementonfsaida where numord = 1001"), "8");
  EXPECT_EQ(i.Texto("select numeroprotocolocancelamento from complementonfsaida where numord = 1001").size(), 15u);
  EXPECT_NE(i.Texto("select dhcancelamento from complementonfsaida where numord = 1001"), "");
  EXPECT_EQ(i.Texto("select femail from dadosnotanfe where numord = 1001"), "1");
  // The event file is named by event type 110111, the key and sequence 01.
  const std::string evento = pasta + "/Eventos/" + MesAtual() + "/110111" + chave + "01-procEventoNFe.xml";
  ASSERT_TRUE(fs::exists(evento)) << evento;
  EXPECT_TRUE(ValidaNoEsquema(evento, "procEventoNFe_v1.00.xsd"));
  std::string saida;
  // The signature is checked against the simulator's CA, with infEvento's Id attribute as the
  // reference.
  EXPECT_EQ(teste::Executar("xmlsec1 --verify --id-attr:Id infEvento --trusted-pem " + i.sim->CA() + " " + evento,
                            &saida),
            0)
      << saida;

  // Exactly the range of the columns, whatever the justification holds.
  EXPECT_EQ(i.Texto("select situacaonfe from filaretornonfe where numord = 1101"), "7");
  EXPECT_EQ(i.Texto("select numeroprotocoloinutilizacao from complementonfsaida where numord = 1101").size(), 15u);
  // The file name uses the Id without its first two characters. The arguments repeat the row's
  // model, series and range 300–302.
  const std::string id = zeb::nfe::IdInutilizacao(35, 24, kCnpj, 55, 1, 300, 302).substr(2);
  const std::string inu = pasta + "/Inutilizacao/" + MesAtual() + "/" + id + "-procInutNFe.xml";
  ASSERT_TRUE(fs::exists(inu)) << inu;
  EXPECT_TRUE(ValidaNoEsquema(inu, "procInutNFe_v4.00.xsd"));
  EXPECT_NE(teste::Ler(inu).find("<xJust>erro, 24, 55, 1, 1, 999</xJust>"), std::string::npos);

  EXPECT_EQ(i.Texto("select situacaonfe from filaretornonfe where numord = 1102"), "7");
  // Only 310 to 310 is voided, and zebnfe writes its own justification back to dadosnotanfe.
  EXPECT_TRUE(fs::exists(pasta + "/Inutilizacao/" + MesAtual() + "/" +
                         zeb::nfe::IdInutilizacao(35, 24, kCnpj, 55, 1, 310, 310).substr(2) + "-procInutNFe.xml"));
  EXPECT_EQ(i.Texto("select justificativainutilizacao from dadosnotanfe where numord = 1102"),
            "Tempo de resposta da SEFAZ muito alto para a nota fiscal eletronica");
}

// Each engine gets its own test instance, named by NomeMotor.
INSTANTIATE_TEST_SUITE_P(Motores, CancelamentoPontaAPonta, ::testing::Values(2, 3),
                         [](const auto& info) { return teste::NomeMotor(info.param); });
