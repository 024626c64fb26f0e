// Authorization against the SEFAZ simulator: synchronous and asynchronous batches, the
// receipt polling with its waits, the nfeProc files and the digest check.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/nfe/test_envio_apoio.hpp"

using namespace zeb::nfe;
namespace fs = std::filesystem;

namespace {

class Envio : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { sim_ = new teste::Simulador(); }
  static void TearDownTestSuite() {
    delete sim_;
    sim_ = nullptr;
  }
  static teste::Simulador* sim_;
  static int proximo_;
  teste::MotorNoSimulador m{*sim_};
};
teste::Simulador* Envio::sim_ = nullptr;
int Envio::proximo_ = 100;

// The nfeProc of an authorized document: over the file saved before sending, in the
// NF-e folder under the month, valid against procNFe, its signature still sound.
void ConferirNFeProc(teste::MotorNoSimulador& m, const teste::Simulador& sim, NotaFiscal& n, const std::string& antes) {
  const std::string chave = NumID(n);
  const std::string padrao = m.dir.Caminho("nfe/" + m.MesAtual() + "/" + chave + "-nfe.xml");
  ASSERT_TRUE(fs::exists(padrao));
  std::string proc = teste::Ler(padrao);
  EXPECT_EQ(proc, teste::Ler(antes));
  EXPECT_EQ(proc, n.XMLOriginal);
  EXPECT_EQ(n.NomeArq, padrao);
  EXPECT_EQ(proc.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc versao=\"4.00\" xmlns=", 0), 0u);
  EXPECT_EQ(teste::ValidarNoEsquema(proc, teste::Schema("procNFe_v4.00.xsd")), std::vector<std::string>{});
  std::string saida;
  int rc = teste::Executar("xmlsec1 --verify --id-attr:Id infNFe --trusted-pem " + sim.CA() + " " + padrao, &saida);
  EXPECT_EQ(rc, 0) << saida;
  EXPECT_EQ(n.NFe.procNFe.cStat, 100);
  EXPECT_EQ(n.NFe.procNFe.chNFe, chave);
  EXPECT_FALSE(n.NFe.procNFe.nProt.empty());
}

TEST_F(Envio, SincronoAutorizaEGravaNFeProc) {
  int nNF = proximo_++;
  auto& n = m.NovaNFe(nNF);
  auto& env = m.motor.WebServices.Enviar;
  ASSERT_TRUE(m.motor.Enviar("7", true));
  EXPECT_EQ(env.cStat(), 100);
  EXPECT_EQ(env.xMotivo(), "Autorizado o uso da NF-e");
  EXPECT_EQ(env.Protocolo().size(), 15u);
  EXPECT_EQ(env.Recibo(), "");
  EXPECT_EQ(env.DadosMsg().find("<?xml"), std::string::npos);
  EXPECT_NE(env.DadosMsg().find("<idLote>7</idLote><indSinc>1</indSinc><NFe"), std::string::npos);
  EXPECT_EQ(m.Trocas("TNFeRetRecepcao"), 0);
  ConferirNFeProc(m, *sim_, n, m.dir.Caminho("antes-" + std::to_string(nNF) + ".xml"));

  // The same document again: a rejection is a status, and no file is touched.
  std::string antes = teste::Ler(n.NomeArq);
  fs::remove_all(m.dir.Caminho("nfe"));
  n.XMLOriginal = n.XMLAssinado;
  EXPECT_FALSE(m.motor.Enviar("8", true));
  EXPECT_EQ(env.cStat(), 204);
  EXPECT_NE(env.xMotivo().find("Duplicidade"), std::string::npos);
  EXPECT_TRUE(env.Protocolo().empty());
  EXPECT_FALSE(fs::exists(m.dir.Caminho("nfe")));
}

TEST_F(Envio, AssincronoRecebe103Aguarda105EAutoriza) {
  int nNF = proximo_++;
  auto& n = m.NovaNFe(nNF);
  auto& env = m.motor.WebServices.Enviar;
  auto& ret = m.motor.WebServices.Retorno;
  m.motor.Configuracoes().WebServices.AguardarConsultaRet = 300;
  m.motor.Configuracoes().WebServices.IntervaloTentativas = 200;  // stored as at least 1000
  ASSERT_TRUE(m.motor.Enviar("9", false));
  EXPECT_EQ(env.cStat(), 103);
  EXPECT_EQ(env.Recibo().size(), 15u);
  EXPECT_EQ(env.TMed(), 1);
  EXPECT_EQ(ret.Recibo(), env.Recibo());
  EXPECT_EQ(m.Trocas("TNFeRetRecepcao"), 2);  // 105, then 104
  EXPECT_EQ(m.esperas, (std::vector<int>{300, 1000}));
  EXPECT_EQ(ret.cStat(), 100);
  EXPECT_EQ(ret.ChaveNFe(), NumID(n));
  EXPECT_EQ(ret.Protocolo(), n.NFe.procNFe.nProt);
  ASSERT_EQ(ret.NFeRetorno().ProtDFe.size(), 1u);
  EXPECT_EQ(m.motor.Status(), TStatusNFe::stIdle);
  ConferirNFeProc(m, *sim_, n, m.dir.Caminho("antes-" + std::to_string(nNF) + ".xml"));
  // The engine left in SVC (a later document of a branch in contingency): the receipt of
  // this normal document is still asked of its state's authorizer.
  m.motor.Configuracoes().Geral.FormaEmissao = 6;
  ret.Recibo(env.Recibo());
  ret.Executar();
  EXPECT_NE(ret.URL().find("/NFe_SP_H/NfeRetAutorizacao"), std::string::npos) << ret.URL();
}

TEST_F(Envio, DigestDiferenteDoProtocoloLevantaErro) {
  auto& n = m.NovaNFe(proximo_++);
  m.motor.Configuracoes().WebServices.Tentativas = 1;
  auto& env = m.motor.WebServices.Enviar;
  env.Lote("10");
  env.Sincrono(false);
  ASSERT_TRUE(env.Executar());
  // Answer for a document whose signature the engine remembers differently.
  n.NFe.Signature.DigestValue = "AAAAAAAAAAAAAAAAAAAAAAAAAAA=";
  auto& ret = m.motor.WebServices.Retorno;
  ret.Recibo(env.Recibo());
  try {
    ret.Executar();
    FAIL() << "sem exceção";
  } catch (const ENFeException& e) {
    EXPECT_EQ(std::string(e.what()), "DigestValue do documento " + NumID(n) + " não confere.");
  }
  EXPECT_FALSE(fs::exists(m.dir.Caminho("nfe")));
}

// A signed file whose NFe carries a namespace prefix (another program's copy): its protocol
// is never attached as an nfeProc without the document, written over the file.
TEST(EnvioSemSimulador, ProtocoloNuncaGravaNFeProcSemODocumento) {
  teste::PastaTemp dir;
  TNotasFiscais notas;
  NotaFiscal& n = notas.Add();
  n.XMLAssinado =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfe:NFe xmlns:nfe=\"http://www.portalfiscal.inf.br/nfe\">"
      "<nfe:infNFe Id=\"NFe35\" versao=\"4.00\"/></nfe:NFe>";
  n.NomeArq = dir.Caminho("doc-nfe.xml");
  teste::Gravar(n.NomeArq, n.XMLAssinado);
  Configuracoes cfg;
  cfg.Arquivos.Salvar = true;
  cfg.Arquivos.PathNFe = dir.Caminho();
  TProtDFeCollectionItem p;
  p.cStat = 100;
  p.nProt = "135240000012345";
  p.XMLprotDFe = "<protNFe versao=\"4.00\"><infProt><cStat>100</cStat></infProt></protNFe>";
  EXPECT_THROW(AnexarProtocolo(n, p, cfg, "4.00", false), ENFeException);
  EXPECT_EQ(teste::Ler(n.NomeArq), n.XMLAssinado);
}

TEST_F(Envio, AmbienteDiferenteNaoChegaARede) {
  auto& n = m.NovaNFe(proximo_++);
  n.NFe.Ide.tpAmb = TTipoAmbiente::taProducao;
  try {
    m.motor.Enviar("11", true);
    FAIL() << "sem exceção";
  } catch (const ENFeException& e) {
    EXPECT_EQ(std::string(e.what()),
              "Ambiente do XML (tpAmb) é diferente do configurado no Componente "
              "(Configuracoes.WebServices.Ambiente)");
  }
  EXPECT_TRUE(m.motor.WebServices.Enviar.RetornoWS().empty());
}

// Every answer 105: Tentativas + 1 exchanges, Tentativas waits, false, 105.
TEST(EnvioEmProcessamento, CincoTentativasSeisTrocasCincoEsperas) {
  teste::Simulador sim({"--consultas-105", "1000"});
  teste::MotorNoSimulador m(sim);
  m.NovaNFe(1);
  m.motor.Configuracoes().WebServices.Tentativas = 5;
  auto& env = m.motor.WebServices.Enviar;
  EXPECT_FALSE(m.motor.Enviar("1", false));
  EXPECT_EQ(env.cStat(), 103);
  auto& ret = m.motor.WebServices.Retorno;
  EXPECT_EQ(m.Trocas("TNFeRetRecepcao"), 6);
  EXPECT_EQ(m.esperas, std::vector<int>(5, 1000));
  EXPECT_EQ(ret.cStat(), 105);
  EXPECT_EQ(ret.xMotivo(), "Lote em processamento");
  EXPECT_FALSE(fs::exists(m.dir.Caminho("nfe")));
}

}  // namespace
