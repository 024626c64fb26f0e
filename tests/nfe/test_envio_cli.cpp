// zebnfe-cli enviar, cancelar, cce and inutilizar on an instance INI against the SEFAZ
// simulator: exit codes, plain outcome lines, the files, and never the password.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "configuracao/configuracao.hpp"
#include "tests/nfe/test_envio_apoio.hpp"

using namespace zeb::nfe;
namespace fs = std::filesystem;

namespace {

// Exit code and captured output of one zebnfe-cli run.
struct Saida {
  int rc;
  std::string texto;
};

// Each test gets its own simulator and instance folder, and SetUp writes the INI that every Cmd
// passes with --config.
class EnvioCli : public ::testing::Test {
 protected:
  void SetUp() override {
    zeb::Configuracao c;
    c.arqIni = inst.Caminho("loja.ini");
    teste::Gravar(c.arqIni, "");
    c.tipoBd = 2;
    c.nomeBd = inst.Caminho("erp.db");
    c.caminhoCert = sim.PFX();
    c.senhaCert = sim.Senha();
    c.ufWs = "SP";
    c.ambienteWs = 2;
    c.localArquivo = inst.Caminho("docs");
    c.localNfe = inst.Caminho("nfe");
    c.localCan = inst.Caminho("can");
    c.localInu = inst.Caminho("inu");
    // With monthly folders off, the files land straight in nfe/, can/ and inu/, which is why the
    // paths checked below carry no month.
    c.pastaMensal = false;
    c.SSLLib = 1;  // libOpenSSL
    c.CryptLib = 1;
    c.HttpLib = 3;
    c.XmlSignLib = 4;
    c.arquivoCA = sim.CA();
    c.arquivoServicos = sim.Tabela();
    // The state table's zone, on a machine in UTC: events carry the issuer's clock.
    c.tzantigo = true;
    zeb::GravarConfiguracao(c, c.arqIni);
    ini_ = c.arqIni;
  }

  // The CLI runs with TZ=UTC, so the machine clock alone would give +00:00, and the issuer's
  // -03:00 has to come from the tzantigo setting.
  Saida Cmd(const std::string& args) {
    Saida s;
    s.rc = teste::Executar("TZ=UTC " + std::string(ZEBNFE_BINARY_DIR) + "/zebnfe-cli " + args + " --config " + ini_ +
                               " --schemas " + teste::PastaSchemasOficiais(),
                           &s.texto);
    // Checked on every run, failed ones included: the certificate password never reaches the
    // output.
    EXPECT_EQ(s.texto.find(sim.Senha()), std::string::npos);
    return s;
  }

  teste::Simulador sim;
  teste::PastaTemp inst;
  std::string ini_;
};

TEST_F(EnvioCli, EnviarCancelarCCeInutilizar) {
  // An unsigned NF-e of the simulator's company, as an ERP would export it.
  teste::MotorNoSimulador m(sim);
  auto& n = m.motor.NotasFiscais.Add();
  teste::PreencherEmitente(n.NFe, TCRT::crtRegimeNormal);
  n.NFe.Emit.CNPJCPF = teste::kCnpjSimulador;
  n.NFe.Dest.CNPJCPF = "98765432000198";
  n.NFe.Dest.xNome = "Cliente SA";
  n.NFe.Dest.indIEDest = TindIEDest::inNaoContribuinte;
  auto& d = teste::NovoItem(n.NFe);
  d.Imposto.ICMS.CST = TCSTIcms::cst40;
  teste::Totais(n.NFe);
  teste::Pagamento(n.NFe, TFormaPagamento::fpDinheiro, n.NFe.Total.ICMSTot.vNF);
  n.NFe.Ide.dEmi = DataHora::Agora();
  n.GerarXML();
  const std::string arq = inst.Caminho("nota.xml");
  teste::Gravar(arq, n.XMLOriginal);
  // The key of the generated document. It names the nfeProc and event files and sits inside each
  // event Id checked below.
  const std::string chave = NumID(n);

  auto s = Cmd("enviar " + arq + " --sincrono");
  ASSERT_EQ(s.rc, 0) << s.texto;
  EXPECT_NE(s.texto.find("Situação: 100 - Autorizado o uso da NF-e\n"), std::string::npos) << s.texto;
  // A successful send replaces the input file's content with the nfeProc.
  EXPECT_NE(teste::Ler(arq).find("<nfeProc versao=\"4.00\""), std::string::npos);
  EXPECT_TRUE(fs::exists(inst.Caminho("nfe/" + chave + "-nfe.xml")));

  // dhEvento is now, in the issuer's zone (SP, -03:00), not the machine's clock with that offset.
  auto conferirHora = [&](const std::string& nome) {
    SCOPED_TRACE(nome);
    std::string ev;
    for (const auto& e : fs::recursive_directory_iterator(inst.Caminho()))
      if (e.path().filename() == nome) ev = teste::Ler(e.path().string());
    const auto p = ev.find("<dhEvento>");
    ASSERT_NE(p, std::string::npos);
    // Adding 10 skips the "<dhEvento>" tag itself.
    const std::string dh = ev.substr(p + 10, 25);
    EXPECT_EQ(dh.substr(19), "-03:00") << dh;
    std::tm t{};
    ASSERT_NE(strptime(dh.substr(0, 19).c_str(), "%Y-%m-%dT%H:%M:%S", &t), nullptr) << dh;
    const std::time_t instante = timegm(&t) + 3 * 3600;
    EXPECT_LT(std::llabs(static_cast<long long>(instante - std::time(nullptr))), 120) << dh;
  };

  s = Cmd("cce " + chave + " 2 \"Correcao do endereco de entrega\"");
  EXPECT_EQ(s.rc, 0) << s.texto;
  // The CC-e Id is "ID", then 110110, the key, and the sequence 2 written as two digits, "02".
  EXPECT_NE(s.texto.find("Evento: ID110110" + chave + "02\n"), std::string::npos) << s.texto;

  s = Cmd("cancelar " + chave + " \"Pedido cancelado pelo cliente\"");
  EXPECT_EQ(s.rc, 0) << s.texto;
  EXPECT_NE(s.texto.find("Situação: 135"), std::string::npos) << s.texto;
  EXPECT_TRUE(fs::exists(inst.Caminho("can/110111" + chave + "01-procEventoNFe.xml"))) << s.texto;
  conferirHora("110111" + chave + "01-procEventoNFe.xml");
  // The CC-e proc file is not under can/, so it is found by the recursive search.
  conferirHora("110110" + chave + "02-procEventoNFe.xml");

  // After the cancellation the NF-e is no longer authorized, so a second request ends with exit
  // code 1 and this error.
  s = Cmd("cancelar " + chave + " \"Pedido cancelado pelo cliente\"");
  EXPECT_EQ(s.rc, 1) << s.texto;
  EXPECT_NE(s.texto.find("Erro: a NF-e não está autorizada"), std::string::npos) << s.texto;

  s = Cmd("inutilizar " + teste::kCnpjSimulador + " 24 55 1 100 120 \"Numeracao pulada pelo ERP\"");
  EXPECT_EQ(s.rc, 0) << s.texto;
  EXPECT_NE(s.texto.find("Situação: 102"), std::string::npos) << s.texto;
  // The repeated voiding is answered with 563 and exit code 3, and the output still names a file.
  s = Cmd("inutilizar " + teste::kCnpjSimulador + " 24 55 1 100 120 \"Numeracao pulada pelo ERP\"");
  EXPECT_EQ(s.rc, 3) << s.texto;
  EXPECT_NE(s.texto.find("Situação: 563"), std::string::npos) << s.texto;
  EXPECT_NE(s.texto.find("Arquivo: "), std::string::npos) << s.texto;
  // The repeated request does not replace the proof of the voiding.
  bool prova = false;
  // prova keeps the result of the last procInutNFe file visited, so the check passes only if that
  // file still holds the 102 answer and was not replaced by the 563 one.
  for (const auto& e : fs::recursive_directory_iterator(inst.Caminho()))
    if (e.path().string().find("-procInutNFe.xml") != std::string::npos)
      prova = teste::Ler(e.path().string()).find("<cStat>102</cStat>") != std::string::npos;
  EXPECT_TRUE(prova);

  // A justification under 15 characters is refused with exit code 1 and the minimum-length
  // message.
  s = Cmd("inutilizar " + teste::kCnpjSimulador + " 24 55 1 100 120 \"curta\"");
  EXPECT_EQ(s.rc, 1) << s.texto;
  EXPECT_NE(s.texto.find("deve ter no minimo 15 caracteres"), std::string::npos) << s.texto;
}

}  // namespace
