// Status and consultation against the SEFAZ simulator over real HTTPS with client
// certificates, and the failure texts of the transport.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "configuracao/configuracao.hpp"
#include "nfe/sefaz/consulta.hpp"
#include "nfe/sefaz/http.hpp"
#include "nfe/sefaz/status.hpp"
#include "tests/support/arquivos.hpp"
#include "tests/support/simulador.hpp"
#include "tools/certgen/certgen.hpp"

using namespace zeb::nfe;
namespace fs = std::filesystem;

namespace {

const std::string kChave = "35251211222333000181550010000000011000000016";

Configuracoes ConfigPara(const teste::Simulador& sim) {
  Configuracoes cfg;
  cfg.PathSchemas = teste::PastaSchemasOficiais();
  cfg.WebServices.ArquivoServicos = sim.Tabela();
  cfg.WebServices.ArquivoCA = sim.CA();
  cfg.WebServices.UF = "SP";
  cfg.WebServices.TimeOut = 5000;
  cfg.Certificados.ArquivoPFX = sim.PFX();
  cfg.Certificados.Senha = sim.Senha();
  return cfg;
}

std::string ErroDoStatus(Configuracoes& cfg) {
  TMotorWS motor(cfg);
  TNFeStatusServico ws(motor);
  try {
    ws.Executar();
  } catch (const EDFeException& e) {
    return e.what();
  }
  return "(sem erro)";
}

class ContraSimulador : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { sim_ = new teste::Simulador(); }
  static void TearDownTestSuite() {
    delete sim_;
    sim_ = nullptr;
  }
  static teste::Simulador* sim_;
};
teste::Simulador* ContraSimulador::sim_ = nullptr;

}  // namespace

TEST_F(ContraSimulador, Status107EArquivosDaTroca) {
  teste::PastaTemp docs;
  Configuracoes cfg = ConfigPara(*sim_);
  cfg.Geral.Salvar = true;
  cfg.Arquivos.PathSalvar = docs.Caminho();
  cfg.WebServices.AjustaAguardaConsultaRet = true;
  TMotorWS motor(cfg);
  TNFeStatusServico ws(motor);
  ASSERT_TRUE(ws.Executar());
  EXPECT_EQ(ws.cStat(), 107);
  EXPECT_EQ(ws.xMotivo(), "Servico em Operacao");
  EXPECT_EQ(ws.cUF(), 35);
  EXPECT_EQ(ws.versao(), "4.00");
  EXPECT_EQ(ws.Msg(), "Servico em Operacao\r\n");
  EXPECT_EQ(cfg.WebServices.AguardarConsultaRet, 1000);
  EXPECT_EQ(ws.URL(), "https://localhost:" + std::to_string(sim_->Porta()) + "/ws/NFe_SP_H/NfeStatusServico");
  EXPECT_EQ(ws.DadosMsg(),
            "<consStatServ xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><tpAmb>2</tpAmb>"
            "<cUF>35</cUF><xServ>STATUS</xServ></consStatServ>");
  EXPECT_EQ(motor.Status, TStatusNFe::stIdle);
  // Request and answer, no envelopes (WebServices.Salvar is off).
  std::vector<std::string> nomes;
  for (auto& e : fs::directory_iterator(docs.Caminho())) nomes.push_back(e.path().filename().string());
  ASSERT_EQ(nomes.size(), 2u);
  std::sort(nomes.begin(), nomes.end());
  EXPECT_EQ(nomes[0].size(), std::string("20261213000000-ped-sta.xml").size());
  EXPECT_NE(nomes[0].find("-ped-sta.xml"), std::string::npos);
  EXPECT_NE(nomes[1].find("-sta.xml"), std::string::npos);
  EXPECT_EQ(teste::Ler(docs.Caminho(nomes[1])).rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?><retConsStatServ", 0), 0u);
}

TEST_F(ContraSimulador, ConsultaDeChaveDesconhecidaEContagem) {
  Configuracoes cfg = ConfigPara(*sim_);
  cfg.WebServices.UF = "MG";  // the key's state (SP) decides the authorizer
  TMotorWS motor(cfg);
  TNFeConsulta ws(motor);
  ws.NFeChave(kChave);
  EXPECT_FALSE(ws.Executar());
  EXPECT_EQ(ws.cStat(), 217);
  EXPECT_EQ(ws.Msg(), "Rejeição: NF-e não consta na base de dados da SEFAZ");
  EXPECT_TRUE(ws.Protocolo().empty());
  EXPECT_NE(ws.URL().find("/NFe_SP_H/NfeConsultaProtocolo"), std::string::npos);
  EXPECT_EQ(ws.DadosMsg(),
            "<consSitNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><tpAmb>2</tpAmb>"
            "<xServ>CONSULTAR</xServ><chNFe>" + kChave + "</chNFe></consSitNFe>");
  // The simulator counts what arrived for the key.
  std::string cmd = std::string(ZEBNFE_BINARY_DIR) + "/zebnfe-sefaz-sim --pasta " + sim_->Pasta() + " --contagem " + kChave;
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buf[64] = {0};
  ASSERT_NE(fgets(buf, sizeof buf, p), nullptr);
  pclose(p);
  EXPECT_EQ(std::string(buf), "1\n");
}

// SEFAZ answered: an answer file that cannot be written does not turn the answer into a failure.
TEST_F(ContraSimulador, RespostaQueNaoSePodeSalvarAindaVale) {
  teste::PastaTemp docs;
  Configuracoes cfg = ConfigPara(*sim_);
  cfg.Geral.Salvar = true;
  cfg.Arquivos.PathSalvar = docs.Caminho();
  fs::create_directory(docs.Caminho(kChave + "-sit.xml"));
  TMotorWS motor(cfg);
  TNFeConsulta ws(motor);
  ws.NFeChave(kChave);
  EXPECT_NO_THROW(ws.Executar());
  EXPECT_EQ(ws.cStat(), 217);
  EXPECT_TRUE(fs::is_regular_file(docs.Caminho(kChave + "-ped-sit.xml")));
}

TEST_F(ContraSimulador, ClienteSemCertificadoERecusado) {
  OpcoesHttp o;
  o.ArquivoCA = sim_->CA();
  THttpSefaz http(o);
  std::string m;
  try {
    http.Enviar("<x/>", "https://localhost:" + std::to_string(sim_->Porta()) + "/ws/NFe_SP_H/NfeStatusServico", true,
                "", "", "");
  } catch (const EDFeException& e) {
    m = e.what();
  }
  EXPECT_EQ(m.rfind("Erro Interno: ", 0), 0u) << m;
  EXPECT_NE(m.find("Erro HTTP: 0"), std::string::npos) << m;
  EXPECT_NE(m.find("certificate required"), std::string::npos) << m;
}

// The server's certificate must chain to the system store or ArquivoCA, unless the check is off.
TEST_F(ContraSimulador, CertificadoDoServidorVerificado) {
  teste::PastaTemp dir;
  auto outra = zeb::certgen::GerarCA("Outra AC");
  zeb::certgen::SalvarPem(dir.Caminho("outra.pem"), outra);

  Configuracoes cfg = ConfigPara(*sim_);
  cfg.WebServices.ArquivoCA.clear();
  EXPECT_NE(ErroDoStatus(cfg).find("Erro HTTP: 0"), std::string::npos);
  cfg.WebServices.ArquivoCA = dir.Caminho("outra.pem");
  std::string m = ErroDoStatus(cfg);
  EXPECT_NE(m.find("Erro Interno: 60"), std::string::npos) << m;
  cfg.WebServices.VerificarCertificadoServidor = false;
  EXPECT_EQ(ErroDoStatus(cfg), "(sem erro)");
  cfg.WebServices.VerificarCertificadoServidor = true;
  cfg.WebServices.ArquivoCA = sim_->CA();
  EXPECT_EQ(ErroDoStatus(cfg), "(sem erro)");
}

// One transport keeps its parsed authorities only while ArquivoCA stays the same file:
// rewritten in place it is read anew, and a file without a certificate is said so.
TEST_F(ContraSimulador, ArquivoCAReescritoValeNaTrocaSeguinte) {
  teste::PastaTemp dir;
  zeb::certgen::SalvarPem(dir.Caminho("outra.pem"), zeb::certgen::GerarCA("Outra AC"));
  const std::string ca = dir.Caminho("ca.pem");
  OpcoesHttp o;
  o.ArquivoPFX = sim_->PFX();
  o.Senha = sim_->Senha();
  o.ArquivoCA = ca;
  THttpSefaz http(o);
  auto erro = [&] {
    try {
      http.Enviar("<x/>", "https://localhost:" + std::to_string(sim_->Porta()) + "/ws/NFe_SP_H/NfeStatusServico",
                  false, "", "", "");
    } catch (const EDFeException& e) {
      return std::string(e.what());
    }
    return std::string("(sem erro)");
  };
  struct Caso {
    std::string conteudo, esperado;
  };
  const std::vector<Caso> casos{
      {teste::Ler(dir.Caminho("outra.pem")), "Erro Interno: 60"},
      {teste::Ler(sim_->CA()), "(sem erro)"},
      {"isto não é um certificado\n", "Arquivo de certificados de AC sem certificado PEM legível: " + ca},
      {"", "Arquivo de certificados de AC não encontrado ou vazio: " + ca},
      {teste::Ler(sim_->CA()), "(sem erro)"},
  };
  for (const auto& c : casos) {
    teste::Gravar(ca, c.conteudo);
    std::string m = erro();
    EXPECT_NE(m.find(c.esperado), std::string::npos) << "esperado: " << c.esperado << "\nveio: " << m;
  }
}

// Injected faults give the texts the command layer tells communication failures by.
TEST(Transporte, FalhasInjetadas) {
  struct Caso {
    std::vector<std::string> opcoes;
    std::vector<std::string> trechos;
    bool timeout = false;
  };
  const std::vector<Caso> casos{
      {{"--falha", "http500"}, {"Erro Interno: 0\r\nErro HTTP: 500\r\nURL: https://localhost:", "Falha interna simulada"}},
      {{"--falha", "queda"}, {"Erro Interno: 10054", "The connection with the server was reset"}},
      {{"--falha", "timeout", "--timeout-segundos", "5"}, {"Connection Time Out"}, true},
      {{"--falha", "malformada"}, {"Erro ao obter resposta do webservice.\r\n<soap:Envelope"}},
  };
  teste::PastaTemp pasta;  // certificates made once, reused by every start
  for (const auto& c : casos) {
    teste::Simulador sim(c.opcoes, pasta.Caminho("sim"));
    Configuracoes cfg = ConfigPara(sim);
    cfg.WebServices.TimeOut = 1000;
    TMotorWS motor(cfg);
    TNFeStatusServico ws(motor);
    std::string m;
    bool foiTimeout = false;
    try {
      ws.Executar();
    } catch (const EDFeExceptionTimeOut& e) {
      m = e.what(), foiTimeout = true;
    } catch (const EDFeException& e) {
      m = e.what();
    }
    for (const auto& t : c.trechos) EXPECT_NE(m.find(t), std::string::npos) << c.opcoes[1] << ": " << m;
    EXPECT_EQ(foiTimeout, c.timeout) << c.opcoes[1];
    if (c.timeout) {
      EXPECT_EQ(ws.InternalErrorCode(), 10060);
      EXPECT_NE(motor.SSL().SSLHttpClass().UltimoErro.find("The operation timed out"), std::string::npos);
    }
  }
}

// A kept-alive connection idle past the server's limit (300 ms here) is closed by the
// server; one idle past the client's own limit is not reused at all. A server that then
// refuses to resume the TLS session (the simulator's fault "retomada") gets the request
// once more on a fresh connection with a full handshake, and only full handshakes after.
TEST(Transporte, ConexaoOciosaNaoPerdeOPedido) {
  struct Troca {
    int espera;    // ms before the exchange
    int conexoes;  // connections it opened
  };
  const struct {
    const char* nome;
    std::vector<std::string> opcoes;
    int limiteCliente;  // ms
    std::vector<Troca> trocas;
  } casos[] = {
      {"reusada sem ociosidade", {}, 60000, {{0, 1}, {0, 0}}},
      {"ociosa alem do limite do cliente", {}, 200, {{0, 1}, {400, 1}}},
      {"fechada pelo servidor", {}, 60000, {{0, 1}, {600, 1}}},
      {"servidor recusa retomar a sessao", {"--falha", "retomada"}, 200, {{0, 1}, {600, 2}, {0, 0}, {600, 1}}},
  };
  teste::PastaTemp pasta;
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    std::vector<std::string> opcoes{"--ociosidade-ms", "300"};
    opcoes.insert(opcoes.end(), c.opcoes.begin(), c.opcoes.end());
    teste::Simulador sim(opcoes, pasta.Caminho("sim"));
    Configuracoes cfg = ConfigPara(sim);
    cfg.WebServices.OciosidadeMaximaConexao = c.limiteCliente;
    TMotorWS motor(cfg);
    TNFeStatusServico ws(motor);
    for (size_t i = 0; i < c.trocas.size(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(c.trocas[i].espera));
      ASSERT_NO_THROW(ws.Executar()) << i;
      EXPECT_EQ(ws.cStat(), 107);
      auto* http = dynamic_cast<TDFeHttpCurl*>(&motor.SSL().SSLHttpClass());
      ASSERT_NE(http, nullptr);
      EXPECT_EQ(http->ConexoesAbertas(), c.trocas[i].conexoes) << i;
    }
  }
}

// A request that left and got no answer may have been acted on: it is not sent again,
// even on a fresh connection after an earlier exchange.
TEST(Transporte, PedidoEntregueSemRespostaNaoVaiDeNovo) {
  teste::Simulador sim;
  sim.Programar(kChave, "consulta", "queda");
  Configuracoes cfg = ConfigPara(sim);
  cfg.WebServices.OciosidadeMaximaConexao = 0;  // every exchange on a new connection
  TMotorWS motor(cfg);
  TNFeStatusServico status(motor);
  ASSERT_NO_THROW(status.Executar());
  TNFeConsulta consulta(motor);
  consulta.NFeChave(kChave);
  EXPECT_THROW(consulta.Executar(), EDFeException);
  EXPECT_EQ(sim.Contagem(kChave, "NfeConsultaProtocolo"), 1);
}

// zebnfe-cli status on an instance INI: the answer's fields, never the password.
TEST_F(ContraSimulador, CliStatus) {
  teste::PastaTemp inst;
  zeb::Configuracao c;
  c.arqIni = inst.Caminho("loja.ini");
  teste::Gravar(c.arqIni, "");
  c.tipoBd = 2;
  c.nomeBd = inst.Caminho("erp.db");
  c.caminhoCert = sim_->PFX();
  c.senhaCert = sim_->Senha();
  c.SSLLib = 1;  // libOpenSSL
  c.CryptLib = 1;
  c.HttpLib = 3;
  c.XmlSignLib = 4;
  c.ufWs = "SP";
  c.ambienteWs = 2;
  c.arquivoCA = sim_->CA();
  c.arquivoServicos = sim_->Tabela();
  zeb::GravarConfiguracao(c, c.arqIni);
  std::string cmd = std::string(ZEBNFE_BINARY_DIR) + "/zebnfe-cli status --config " + c.arqIni + " --schemas " +
                    teste::PastaSchemasOficiais() + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string saida;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) saida += buf;
  int rc = pclose(p);
  EXPECT_EQ(WEXITSTATUS(rc), 0) << saida;
  EXPECT_NE(saida.find("cStat: 107\n"), std::string::npos) << saida;
  EXPECT_EQ(saida.find(sim_->Senha()), std::string::npos);
}
