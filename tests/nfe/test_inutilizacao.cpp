// Voiding of numbers against the SEFAZ simulator: the Id, the request as sent, the
// processed file for 102 and for 563 (which still raises), and the input checks.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/nfe/test_envio_apoio.hpp"

using namespace zeb::nfe;
namespace fs = std::filesystem;

namespace {

// The Id is "ID", two-digit cUF and year, the 14-digit CNPJ, two-digit model, three-digit series
// and nine-digit first and last numbers: 2+2+2+14+2+3+9+9 = 43 characters.
TEST(Inutilizacao, IdDaFaixa) {
  const std::string cnpj = "11222333000181";
  EXPECT_EQ(IdInutilizacao(35, 24, cnpj, 55, 1, 100, 120), "ID3524" + cnpj + "55001000000100000000120");
  EXPECT_EQ(IdInutilizacao(35, 24, cnpj, 55, 1, 100, 120).size(), 43u);
  // An 11-digit CPF is left-padded with three zeros to the 14-digit width, so "12345678909"
  // appears as "00012345678909".
  EXPECT_EQ(IdInutilizacao(51, 24, "12345678909", 55, 1, 1, 2), "ID5124000123456789095500100000000100000000" "2");
}

TEST(Inutilizacao, Homologa102Grava563GravaELevanta) {
  teste::Simulador sim;
  teste::MotorNoSimulador m(sim);
  auto& inu = m.motor.WebServices.Inutilizacao;
  const std::string cnpj = teste::kCnpjSimulador;
  // The punctuated CNPJ and the year 2024 are expected to reach the Id as the simulator's bare
  // CNPJ and 24, the arguments 120 and 100 as nNFIni 100 and nNFFin 120, and the padded
  // justification trimmed in xJust.
  m.motor.WebServices.Inutiliza("11.222.333/0001-81", "  Numeracao pulada por falha do ERP  ", 120, 100, 1, 55, 2024);
  const std::string id = "ID3524" + cnpj + "55001000000100000000120";
  EXPECT_EQ(inu.ID(), id);
  EXPECT_EQ(inu.cStat(), 102);
  EXPECT_EQ(inu.Protocolo().size(), 15u);
  // Kept because the rejection of the second request must quote this first protocol number.
  const std::string protocolo = inu.Protocolo();
  const std::string& msg = inu.DadosMsg();
  EXPECT_NE(msg.find("<infInut Id=\"" + id + "\"><tpAmb>2</tpAmb><xServ>INUTILIZAR</xServ><cUF>35</cUF><ano>24</ano>"
                     "<CNPJ>" + cnpj + "</CNPJ><mod>55</mod><serie>1</serie><nNFIni>100</nNFIni><nNFFin>120</nNFFin>"
                     "<xJust>Numeracao pulada por falha do ERP</xJust></infInut>"),
            std::string::npos)
      << msg;
  // The processed file goes under inu/<current month>/ and is named by the Id without its "ID"
  // prefix.
  const std::string arq = m.dir.Caminho("inu/" + m.MesAtual() + "/" + id.substr(2) + "-procInutNFe.xml");
  EXPECT_EQ(inu.NomeArquivo(), arq);
  ASSERT_TRUE(fs::exists(arq));
  EXPECT_EQ(teste::ValidarNoEsquema(teste::Ler(arq), teste::Schema("procInutNFe_v4.00.xsd")),
            std::vector<std::string>{});
  std::string saida;
  // xmlsec1 locates the signed element by the Id attribute of infInut and trusts only the
  // simulator's CA; exit status 0 means the signature verifies.
  EXPECT_EQ(teste::Executar("xmlsec1 --verify --id-attr:Id infInut --trusted-pem " + sim.CA() + " " + arq, &saida), 0)
      << saida;

  // The same range again: 563 writes the processed file and raises with the reason.
  fs::remove(arq);
  try {
    // The bare CNPJ and the two-digit year name the same range as the first call, so the simulator
    // answers 563.
    m.motor.WebServices.Inutiliza(cnpj, "Numeracao pulada por falha do ERP", 120, 100, 1, 55, 24);
    FAIL() << "sem exceção";
  } catch (const ENFeException& e) {
    EXPECT_EQ(std::string(e.what()), "Rejeição: Já existe pedido de Inutilização com a mesma faixa de inutilização"
                                      " [nProt:" + protocolo + "]");
  }
  EXPECT_EQ(inu.cStat(), 563);
  // The file was removed before this call, so finding it shows the 563 reply was written before
  // the exception.
  EXPECT_TRUE(fs::exists(arq));
}

TEST(Inutilizacao, EntradasInvalidasNaoSaem) {
  // No simulator: a request that got as far as the network would fail differently.
  TMotorNFe motor;
  motor.Configuracoes().PathSchemas = teste::PastaSchemasOficiais();
  struct Caso {
    std::string cnpj, just;
    int modelo;
    std::string mensagem;
  } casos[] = {
      {"11222333000180", "Justificativa suficiente", 55, "CNPJ: 11222333000180, inválido."},
      {"11222333000181", "   ", 55, "Informar uma Justificativa para Inutilização de numeração da Nota Fiscal Eletronica"},
      {"11222333000181", "  quatorze letr  ", 55,
       "A Justificativa para Inutilização de numeração da Nota Fiscal Eletronica deve ter no minimo 15 caracteres"},
      {"11222333000181", "Justificativa suficiente", 57, "Modelo Inválido: 57"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.mensagem);
    try {
      // "  quatorze letr  " is 17 characters but 13 after trimming, so the 15-character minimum is
      // checked on the trimmed text, and an all-space justification counts as missing.
      motor.WebServices.Inutiliza(c.cnpj, c.just, 2, 1, 1, c.modelo, 24);
      ADD_FAILURE() << "sem exceção";
    } catch (const ENFeException& e) {
      EXPECT_EQ(std::string(e.what()), c.mensagem);
    }
    // An empty DadosMsg shows each check fails before any request is assembled.
    EXPECT_TRUE(motor.WebServices.Inutilizacao.DadosMsg().empty());
  }
}

}  // namespace
